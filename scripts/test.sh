#!/bin/sh
# Builds the library, the tool and the tests, and runs every test:
#   1. a release build with g++, its CTest suite (Windows DLL tests included
#      when the cross toolchain and wine are installed, else reported skipped);
#   2. zq built with the plain POSIX fallbacks of its platform layer instead
#      of the calls only Linux has (ZQ_PORTABLE_FALLBACKS), and the CLI
#      tests run against it: a release build of zq and those tests only;
#   3. g++ with UndefinedBehaviorSanitizer (-fsanitize=undefined), release:
#      g++'s warnings differ there (-Werror), and the suite runs under it,
#      but for the programs built outside the tree (consumers, Windows, Python);
#   4. the same suite built with clang++ and AddressSanitizer/UBSan;
#   5. a ThreadSanitizer build with clang++, running the concurrency test
#      (two readers and two writers in four threads) and the handle API's
#      tests, which are what could share state between instances, and the
#      tests of zq -j (its worker threads, under the sanitizer too) and of
#      the thread identity that names temporary archives; cheap
#      enough for every run (about 20 s in all on 15 cores, 5 s of it the
#      library's tests and 5 s those of -j);
#   6. the archive-reading fuzz targets for a bounded time, split between
#      the exports' reader and the handle API's reader (which starts from
#      the first one's corpus too), the salvage walk for a quarter of that
#      time (from the same corpora), then the write-and-read-back fuzz target
#      for half that time (clang only). A run over 1 s is a fault. The
#      decoders stop at an entry's declared size, but that does not bound
#      a run: a mutated entry may declare tens of megabytes and decode
#      them from a few kilobytes, seconds under the sanitizers. What bounds
#      it is the targets' budget (fuzz/decode_budget.h): an entry that
#      could decode more than 256 KiB plus 4 bytes per input byte is read
#      only up to that many bytes, by stopping its sink or pull loop, and
#      not at all where no stop reaches (the exports' DO_ZQD, a record
#      entry's length bytes, a checked copy). The salvage walk's own
#      verification of such an entry is the library's, bounded only by its
#      declared size and by what its stream decodes to: 0.9 s under the
#      sanitizers for the 530 MB of fuzz/seeds/high_ratio.zq's stream, so
#      the salvage target alone is given 5 s a run.
#      The fuzzers favour inputs that run fast (entropic_scale_per_exec_time).
#      The round trip's cost grows with its input (about 1 ms a KB), and once
#      inputs near the 90 KB that fill the dictionary enter its corpus they
#      crowd out the small ones: so it runs three quarters of its time on
#      inputs of up to 4 KB, then the last quarter on the same corpus with
#      inputs up to 100 KB;
#   7. 32-bit x86 Linux, cross-built with g++-i686-linux-gnu (GoogleTest
#      from its sources in /usr/src/googletest) and run on this machine
#      through the i386 loader (/lib/ld-linux.so.2): the library's, zq's
#      and the CLI's tests, with the thread identity made for systems other
#      than Linux (ZQ_PORTABLE_THREAD_ID); then zq list on a 3 GiB file,
#      past what a 32-bit off_t holds;
#   8. big-endian: the library's tests cross-built for s390x with
#      g++-s390x-linux-gnu and run under qemu-s390x.
#   The cross builds leave out the Windows, install and Python tests, which
#   the release build runs, and skip when their compiler or runner is
#   missing.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${ZQ_FUZZ_SECONDS:-60}
reader_seconds=$(((fuzz_seconds + 1) / 2))
handle_reader_seconds=$((fuzz_seconds - reader_seconds))
salvage_seconds=${ZQ_SALVAGE_SECONDS:-$(((fuzz_seconds + 3) / 4))}
roundtrip_seconds=${ZQ_ROUNDTRIP_SECONDS:-$(((fuzz_seconds + 1) / 2))}
roundtrip_long_seconds=$(((roundtrip_seconds + 3) / 4))
roundtrip_short_seconds=$((roundtrip_seconds - roundtrip_long_seconds))

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -E '^zq_exe_cli_'
# zq.exe's CLI suites run their hundred and more programs under wine, which
# on a loaded machine has failed a program now and then, each time another
# test and with no word from zq: a suite that fails gets one more run.
ctest --test-dir build --output-on-failure -j "$jobs" -R '^zq_exe_cli_' --repeat until-pass:2

cmake -S . -B build-fallback -DCMAKE_BUILD_TYPE=Release -DZQ_PORTABLE_FALLBACKS=ON -DZQ_BUILD_BENCH=OFF
cmake --build build-fallback -j "$jobs" --target zq zq_cli_tests
ctest --test-dir build-fallback --output-on-failure -j "$jobs" -L cli

cmake -S . -B build-gcc-ubsan -DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=undefined -DCMAKE_CXX_FLAGS=-fsanitize=undefined \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=undefined -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=undefined
cmake --build build-gcc-ubsan -j "$jobs"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --test-dir build-gcc-ubsan --output-on-failure -j "$jobs" \
  -E '^(consumer_|windows_|zq_exe_|python_)'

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
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^(Concurrency|Handle|CxxLayer|Parallel|ThreadIdentity)'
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
  if [ -x build-sanitize/fuzz/zq_fuzz_salvage ] && [ "$salvage_seconds" -gt 0 ]; then
    mkdir -p build-sanitize/fuzz/corpus build-sanitize/fuzz/salvage_corpus
    build-sanitize/fuzz/zq_fuzz_salvage -max_total_time="$salvage_seconds" -timeout=5 \
      -entropic_scale_per_exec_time=1 build-sanitize/fuzz/salvage_corpus build-sanitize/fuzz/corpus fuzz/seeds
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

if command -v i686-linux-gnu-g++ >/dev/null 2>&1 && [ -e /lib/ld-linux.so.2 ]; then
  cmake -S . -B build-i686 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-i686.cmake \
    -DZQ_GTEST_SOURCE_DIR=/usr/src/googletest -DZQ_BUILD_BENCH=OFF -DZQ_PORTABLE_THREAD_ID=ON
  cmake --build build-i686 -j "$jobs" --target zq zq_tests zq_cli_tests zq_c_host zq_handle_example \
    zq_handle_example_cxx zq_exports_example zq_option_table_dump
  # zq.exe does not depend on the host build: the release step runs its suites.
  ctest --test-dir build-i686 --output-on-failure -j "$jobs" -E '^(windows_|consumer_|zq_exe_)'
  large=$(mktemp -d)
  truncate -s 3G "$large/3GiB.bin"
  status=0
  build-i686/zq list "$large/3GiB.bin" 2>"$large/err" || status=$?
  if [ "$status" -ne 1 ] || ! grep -q 'no archive was found' "$large/err"; then
    echo "32-bit zq list of a 3 GiB file: status $status, expected 1 and 'no archive was found':" >&2
    cat "$large/err" >&2
    rm -rf "$large"
    exit 1
  fi
  rm -rf "$large"
else
  echo "i686-linux-gnu-g++ or /lib/ld-linux.so.2 not found: 32-bit Linux build skipped"
fi

if command -v s390x-linux-gnu-g++ >/dev/null 2>&1 && command -v qemu-s390x >/dev/null 2>&1; then
  cmake -S . -B build-s390x -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-s390x.cmake \
    -DZQ_GTEST_SOURCE_DIR=/usr/src/googletest -DZQ_BUILD_BENCH=OFF -DZQ_BUILD_TOOLS=OFF
  cmake --build build-s390x -j "$jobs" --target zq_tests zq_c_host
  # The examples run from a CMake script, outside the emulator.
  ctest --test-dir build-s390x --output-on-failure -j "$jobs" -E '^(windows_|consumer_|zq_handle_example|zq_exports_example)'
else
  echo "s390x-linux-gnu-g++ or qemu-s390x not found: big-endian build skipped"
fi
