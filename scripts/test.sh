#!/bin/sh
# Builds the library, the tool and the tests, and runs every test:
#   1. a release build with g++, its CTest suite (Windows DLL tests included
#      when the cross toolchain and wine are installed, else reported skipped);
#   2. zq built with the plain POSIX fallbacks of its platform layer instead
#      of the calls only Linux has (ZQ_PORTABLE_FALLBACKS), and the CLI
#      tests run against it: a release build of zq and those tests only;
#   3. the same suite built with clang++ and AddressSanitizer/UBSan;
#   4. a ThreadSanitizer build with clang++, running the concurrency test
#      (two readers and two writers in four threads) and the handle API's
#      tests, which are what could share state between instances, and the
#      tests of zq -j (its worker threads, under the sanitizer too); cheap
#      enough for every run (about 20 s in all on 15 cores, 5 s of it the
#      library's tests and 5 s those of -j);
#   5. the archive-reading fuzz targets for a bounded time, split between
#      the exports' reader and the handle API's reader (which starts from
#      the first one's corpus too), then the write-and-read-back fuzz target
#      for half that time (clang only). A run over 1 s is a fault: the
#      decoders stop at an entry's declared size, so no input costs more.
#      The fuzzers favour inputs that run fast (entropic_scale_per_exec_time).
#      The round trip's cost grows with its input (about 1 ms a KB), and once
#      inputs near the 90 KB that fill the dictionary enter its corpus they
#      crowd out the small ones: so it runs three quarters of its time on
#      inputs of up to 4 KB, then the last quarter on the same corpus with
#      inputs up to 100 KB.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${ZQ_FUZZ_SECONDS:-60}
reader_seconds=$(((fuzz_seconds + 1) / 2))
handle_reader_seconds=$((fuzz_seconds - reader_seconds))
roundtrip_seconds=${ZQ_ROUNDTRIP_SECONDS:-$(((fuzz_seconds + 1) / 2))}
roundtrip_long_seconds=$(((roundtrip_seconds + 3) / 4))
roundtrip_short_seconds=$((roundtrip_seconds - roundtrip_long_seconds))

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-fallback -DCMAKE_BUILD_TYPE=Release -DZQ_PORTABLE_FALLBACKS=ON -DZQ_BUILD_BENCH=OFF
cmake --build build-fallback -j "$jobs" --target zq zq_cli_tests
ctest --test-dir build-fallback --output-on-failure -j "$jobs" -L cli

if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON \
    -DZQ_FUZZ=ON -DZQ_BUILD_BENCH=OFF
  cmake --build build-sanitize -j "$jobs"
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
  CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
    -DZQ_BUILD_BENCH=OFF
  cmake --build build-tsan -j "$jobs" --target zq_tests zq_cli_tests
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^(Concurrency|Handle|CxxLayer|Parallel)'
  if [ -x build-sanitize/fuzz/zq_fuzz_reader ]; then
    mkdir -p build-sanitize/fuzz/corpus
    build-sanitize/fuzz/zq_fuzz_reader -max_total_time="$reader_seconds" -timeout=1 \
      -entropic_scale_per_exec_time=1 build-sanitize/fuzz/corpus fuzz/seeds
  fi
  if [ -x build-sanitize/fuzz/zq_fuzz_handle_reader ] && [ "$handle_reader_seconds" -gt 0 ]; then
    mkdir -p build-sanitize/fuzz/corpus build-sanitize/fuzz/handle_corpus
    build-sanitize/fuzz/zq_fuzz_handle_reader -max_total_time="$handle_reader_seconds" -timeout=1 \
      -entropic_scale_per_exec_time=1 build-sanitize/fuzz/handle_corpus build-sanitize/fuzz/corpus fuzz/seeds
  fi
  if [ -x build-sanitize/fuzz/zq_fuzz_roundtrip ]; then
    mkdir -p build-sanitize/fuzz/roundtrip_corpus
    if [ "$roundtrip_short_seconds" -gt 0 ]; then
      build-sanitize/fuzz/zq_fuzz_roundtrip -max_total_time="$roundtrip_short_seconds" -timeout=1 \
        -entropic_scale_per_exec_time=1 -max_len=4096 build-sanitize/fuzz/roundtrip_corpus fuzz/roundtrip_seeds
    fi
    build-sanitize/fuzz/zq_fuzz_roundtrip -max_total_time="$roundtrip_long_seconds" -timeout=1 \
      -entropic_scale_per_exec_time=1 -max_len=100000 build-sanitize/fuzz/roundtrip_corpus fuzz/roundtrip_seeds
  fi
else
  echo "clang++ not found: sanitizer builds and fuzzing skipped"
fi
