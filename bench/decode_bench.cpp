// Decoding speed: MB/s of output for stored, method-16 and method-18
// entries of real text and binary data, each through the three ways a host
// reads an entry, from the same archive file:
//   Callback  the exports (INIT_ZQD, HDR_ZQD, DO_ZQD, FLS_ZQD, END_ZQD),
//             one OutputCallback call per byte that stores the byte;
//   Sink      the handle API (zq_reader_open_path, zq_reader_next,
//             zq_reader_read, zq_reader_close) on one zq::reader kept for
//             the run, with a zq_sink that copies each block out;
//   Pull      the handle API's pull reading (zq_reader_open_entry, then
//             zq_reader_read_some into a 64 KiB buffer until it gives 0).
// Each sink does the least a host does with the bytes, so the difference is
// what the delivery costs. Records: the same text as a record entry, lines
// of 72 bytes each behind its length, which the record layer takes out.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "support/archive_maker.h"
#include "support/corpus.h"
#include "support/scratch.h"
#include "zq.h"
#include "zq.hpp"
#include "zqwin32.h"

namespace {

constexpr size_t kInputSize = 8u << 20;

// Where both sinks put the bytes: a block sink gets at most 65536 at once.
uint8_t g_sink[1 << 16];
uint32_t g_at;

int ZQ_CALL store_byte(int byte) {
  g_sink[g_at++ & 0xFFFF] = static_cast<uint8_t>(byte);
  return 0;
}

int copy_block(void* context, const void* bytes, size_t count) {
  std::memcpy(g_sink, bytes, count);
  *static_cast<uint64_t*>(context) += count;
  return 0;
}

struct Prepared {
  std::string path;
  size_t original = 0;
  size_t stored = 0;
};

std::string archive_path(int key) { return zqbench::scratch_file("decode-" + std::to_string(key) + ".zq"); }

// Records of text: lines of at most this many bytes, as a record entry.
constexpr size_t kRecordLength = 72;
constexpr int kRecordKey = 1000;

// One archive per (data kind, method), made once and kept for the run, so
// that both paths of a kind and method read the very same file; records
// of text are a kind of their own.
const Prepared& archive(bool text, int method, bool records = false) {
  static std::map<int, Prepared> made;
  int key = (records ? kRecordKey : 0) + (text ? 100 : 0) + method;
  auto it = made.find(key);
  if (it != made.end()) return it->second;
  static const zqbench::Bytes text_data = zqbench::text_corpus(kInputSize);
  static const zqbench::Bytes binary_data = zqbench::binary_corpus(kInputSize);
  const zqbench::Bytes& data = text ? text_data : binary_data;
  Prepared p;
  p.path = archive_path(key);
  p.original = data.size();
  p.stored = records ? zqbench::write_record_archive(p.path, data, method, kRecordLength)
                     : zqbench::write_archive(p.path, data, method, 72);
  return made[key] = p;
}

bool decode_callback(const Prepared& p, int options) {
  const bool ok = INIT_ZQD(p.path.c_str()) == 0 && HDR_ZQD("data", options) == 0 && DO_ZQD(store_byte) == 0 &&
                  FLS_ZQD() == 0;
  END_ZQD();
  return ok;
}

// The reader, allocated once as a host would keep it. The calls measured
// are those of zq.h on its instance, not the C++ layer's.
zq_reader* bench_reader() {
  static const zq::reader reader;
  return reader.get();
}

bool decode_sink(const Prepared& p, int options) {
  zq_reader* reader = bench_reader();
  zq_entry entry;
  uint64_t delivered = 0;
  const bool ok = reader != nullptr && zq_reader_open_path(reader, p.path.c_str()) == 0 &&
                  zq_reader_next(reader, &entry) == 1 &&
                  zq_reader_read(reader, &entry, options, copy_block, &delivered) == 0 && delivered >= p.original;
  zq_reader_close(reader);
  return ok;
}

// The same through pull reading (zq_reader_open_entry, zq_reader_read_some)
// into a 64 KiB buffer of the host's, as the sink's blocks are.
bool decode_pull(const Prepared& p, int options) {
  zq_reader* reader = bench_reader();
  zq_entry entry;
  uint64_t delivered = 0;
  bool ok = reader != nullptr && zq_reader_open_path(reader, p.path.c_str()) == 0 &&
            zq_reader_next(reader, &entry) == 1 && zq_reader_open_entry(reader, &entry, options) == 0;
  ptrdiff_t got = 0;
  while (ok && (got = zq_reader_read_some(reader, g_sink, sizeof g_sink)) > 0) delivered += static_cast<uint64_t>(got);
  ok = ok && got == 0 && delivered >= p.original;
  zq_reader_close(reader);
  return ok;
}

enum class Path { callback, sink, pull };

void decode_entry(benchmark::State& state, const Prepared& p, int options, Path path) {
  for (auto _ : state) {
    const bool ok = path == Path::callback ? decode_callback(p, options)
                    : path == Path::sink       ? decode_sink(p, options)
                                               : decode_pull(p, options);
    if (!ok) {
      state.SkipWithError("decoding failed");
      break;
    }
  }
  benchmark::DoNotOptimize(g_sink);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.original));
  state.counters["ratio%"] = 100.0 * static_cast<double>(p.stored) / static_cast<double>(p.original);
}

void decode(benchmark::State& state, bool text, int method, int options, Path path) {
  decode_entry(state, archive(text, method), options, path);
}

// A record entry of text through the record layer (its figures count the
// data bytes, not the record lengths).
void decode_records(benchmark::State& state, int method, int options, Path path) {
  decode_entry(state, archive(true, method, true), options, path);
}

// The converting stage: a CR before every LF and a break every 72 bytes.
constexpr int kConverted = ZQ_OPT_LF_TO_CRLF | ZQ_OPT_FIXED_LINES;

#define ZQ_DECODE_BENCH(name, text, method, options)                               \
  BENCHMARK_CAPTURE(decode, name##_Callback, text, method, options, Path::callback) \
      ->Unit(benchmark::kMillisecond);                                              \
  BENCHMARK_CAPTURE(decode, name##_Sink, text, method, options, Path::sink)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(decode, name##_Pull, text, method, options, Path::pull)->Unit(benchmark::kMillisecond)

ZQ_DECODE_BENCH(StoredText, true, 0, 0);
ZQ_DECODE_BENCH(StoredBinary, false, 0, 0);
ZQ_DECODE_BENCH(Method16Text, true, 16, 0);
ZQ_DECODE_BENCH(Method16Binary, false, 16, 0);
ZQ_DECODE_BENCH(Method18Text, true, 18, 0);
ZQ_DECODE_BENCH(Method18Binary, false, 18, 0);
ZQ_DECODE_BENCH(Method18TextConverted, true, 18, kConverted);

BENCHMARK_CAPTURE(decode_records, Method18Records_Callback, 18, 0, Path::callback)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_records, Method18Records_Sink, 18, 0, Path::sink)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_records, Method16Records_Sink, 16, 0, Path::sink)->Unit(benchmark::kMillisecond);

}  // namespace
