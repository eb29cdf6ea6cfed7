// Writing one entry of real text or real binary data into an archive file,
// through both writers. Reports MB/s of input.
//   Session  the exports: INIT_ZQC, HDR_ZQC, DO_ZQC in chunks of 32767
//            bytes (as hosts feed), FLS_ZQC and END_ZQC, with RESTART_ZQC
//            and the bytes again when the entry grew, as a host must;
//   Handle   zq_writer_open_path, zq_writer_add_memory of the whole input,
//            zq_writer_finish, in caller-owned storage (the writer stores a
//            grown entry itself).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/corpus.h"
#include "support/instance_memory.h"
#include "zq.h"
#include "zqwin32.h"

namespace {

constexpr size_t kInputSize = 8u << 20;
constexpr size_t kChunk = 32767;

const zqbench::Bytes& input(bool text) {
  static const zqbench::Bytes text_data = zqbench::text_corpus(kInputSize);
  static const zqbench::Bytes binary_data = zqbench::binary_corpus(kInputSize);
  return text ? text_data : binary_data;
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

zq_writer* bench_writer() {
  static const zqbench::InstanceMemory memory(zq_writer_sizeof());
  static zq_writer* const writer = zq_writer_init(memory.data(), memory.size());
  return writer;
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

void encode(benchmark::State& state, bool text, Writer writer) {
  const zqbench::Bytes& data = input(text);
  const std::string path = "/tmp/zq-encode-bench-" + std::to_string(getpid()) + ".zq";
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

BENCHMARK_CAPTURE(encode, Text_Session, true, Writer::session)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, Text_Handle, true, Writer::handle)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, Binary_Session, false, Writer::session)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, Binary_Handle, false, Writer::handle)->Unit(benchmark::kMillisecond);

}  // namespace
