// Writing one entry into an archive file, through both writers: real text,
// real binary data, the input of scripts/bench_create.sh (so that the
// whole-process figure of zq create can be set against the encoder alone),
// a run of one byte, and data made to defeat the encoder's hash table (whose
// searches the fallback keeps bounded). Reports MB/s of input.
//   Session  the exports: INIT_ZQC, HDR_ZQC, DO_ZQC in chunks of 32767
//            bytes (as hosts feed), FLS_ZQC and END_ZQC, with RESTART_ZQC
//            and the bytes again when the entry grew, as a host must;
//   Handle   zq_writer_open_path, zq_writer_add_memory of the whole input,
//            zq_writer_finish, on one zq::writer kept for the run (the
//            writer stores a grown entry itself).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/colliding_keys.h"
#include "support/corpus.h"
#include "support/scratch.h"
#include "zq.h"
#include "zq.hpp"
#include "zqwin32.h"

namespace {

constexpr size_t kInputSize = 8u << 20;
constexpr size_t kChunk = 32767;

enum class Input { text, binary, create_corpus, run, colliding };

// What scripts/bench_create.sh compresses: the large English word list (or
// the system's), the C headers of /usr/include in name order and
// libstdc++, one after the other. Empty when the word list or libstdc++ is
// missing.
zqbench::Bytes create_corpus() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path huge = "/usr/share/dict/american-english-huge";
  const fs::path words = fs::exists(huge, ec) ? huge : fs::path("/usr/share/dict/words");
  const fs::path libstdcxx = "/usr/lib/x86_64-linux-gnu/libstdc++.so.6";
  if (!fs::exists(words, ec) || !fs::exists(libstdcxx, ec)) return {};
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator("/usr/include", ec)) {
    if (item.path().extension() == ".h" && item.is_regular_file(ec)) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  files.insert(files.begin(), words);
  files.push_back(libstdcxx);
  zqbench::Bytes out;
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

const zqbench::Bytes& input(Input which) {
  static const zqbench::Bytes text = zqbench::text_corpus(kInputSize);
  static const zqbench::Bytes binary = zqbench::binary_corpus(kInputSize);
  static const zqbench::Bytes corpus = create_corpus();
  static const zqbench::Bytes run(kInputSize, 'a');
  static const zqbench::Bytes colliding = zqtest::colliding_keys();
  switch (which) {
    case Input::text: return text;
    case Input::binary: return binary;
    case Input::create_corpus: return corpus;
    case Input::run: return run;
    case Input::colliding: break;
  }
  return colliding;
}

void feed(const zqbench::Bytes& data) {
  for (size_t at = 0; at < data.size(); at += kChunk) {
    DO_ZQC(data.data() + at, static_cast<int>(std::min(kChunk, data.size() - at)));
  }
}

// The reduction figure of the entry written, in percent; negative on failure.
double encode_session(const std::string& path, const zqbench::Bytes& data) {
  if (INIT_ZQC(path.c_str()) != 0 || HDR_ZQC("entry") != 0) return -1;
  feed(data);
  if (FLS_ZQC() != 0) {
    if (WZQERR() != ZQ_ERR_EXPANDED || RESTART_ZQC() != 0) return -1;
    feed(data);
    if (FLS_ZQC() != 0) return -1;
  }
  const double figure = WREDUCAO();
  return END_ZQC() == 0 ? figure : -1;
}

// The writer, allocated once as a host would keep it; the calls measured
// are those of zq.h on its instance.
zq_writer* bench_writer() {
  static const zq::writer writer;
  return writer.get();
}

double encode_handle(const std::string& path, const zqbench::Bytes& data) {
  zq_writer* writer = bench_writer();
  zq_entry entry;
  if (writer == nullptr || zq_writer_open_path(writer, path.c_str()) != 0) return -1;
  if (zq_writer_add_memory(writer, "entry", data.data(), data.size()) != 0 ||
      zq_writer_last_entry(writer, &entry) != 0) {
    zq_writer_abort(writer);
    return -1;
  }
  if (zq_writer_finish(writer) != 0) return -1;
  return 100.0 * (1.0 - static_cast<double>(entry.stored_size) / static_cast<double>(entry.original_size));
}

enum class Writer { session, handle };

void encode(benchmark::State& state, Input which, Writer writer) {
  const zqbench::Bytes& data = input(which);
  if (data.empty()) {
    state.SkipWithError("input missing (the word list or libstdc++)");
    return;
  }
  const std::string path = zqbench::scratch_file("encode.zq");
  for (auto _ : state) {
    const double figure = writer == Writer::session ? encode_session(path, data) : encode_handle(path, data);
    if (figure < 0) {
      state.SkipWithError("writing failed");
      break;
    }
    state.counters["reduction%"] = figure;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
  std::remove(path.c_str());
}

BENCHMARK_CAPTURE(encode, Text_Session, Input::text, Writer::session)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, Text_Handle, Input::text, Writer::handle)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, Binary_Session, Input::binary, Writer::session)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, Binary_Handle, Input::binary, Writer::handle)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, CreateCorpus_Session, Input::create_corpus, Writer::session)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, CreateCorpus_Handle, Input::create_corpus, Writer::handle)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, Run_Handle, Input::run, Writer::handle)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, Colliding_Handle, Input::colliding, Writer::handle)->Unit(benchmark::kMillisecond);

}  // namespace
