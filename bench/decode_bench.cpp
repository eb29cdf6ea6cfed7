// Decoding speed: MB/s of output for stored, method-16 and method-18
// entries of real text and binary data, through the whole reader (INIT_ZQD,
// HDR_ZQD, DO_ZQD, FLS_ZQD, END_ZQD), with a callback that does the least a
// host does: store the byte.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "support/archive_maker.h"
#include "support/corpus.h"
#include "zqwin32.h"

namespace {

constexpr size_t kInputSize = 8u << 20;

uint8_t g_sink[1 << 16];
uint32_t g_at;

int ZQ_CALL store_byte(int byte) {
  g_sink[g_at++ & 0xFFFF] = static_cast<uint8_t>(byte);
  return 0;
}

struct Prepared {
  std::string path;
  size_t original = 0;
  size_t stored = 0;
};

// One archive per (data kind, method), made once and kept for the run.
const Prepared& archive(bool text, int method) {
  static std::map<int, Prepared> made;
  int key = (text ? 100 : 0) + method;
  auto it = made.find(key);
  if (it != made.end()) return it->second;
  static const zqbench::Bytes text_data = zqbench::text_corpus(kInputSize);
  static const zqbench::Bytes binary_data = zqbench::binary_corpus(kInputSize);
  const zqbench::Bytes& data = text ? text_data : binary_data;
  Prepared p;
  p.path = "/tmp/zq-decode-bench-" + std::to_string(getpid()) + "-" + std::to_string(key) + ".zq";
  p.original = data.size();
  p.stored = zqbench::write_archive(p.path, data, method, 72);
  return made[key] = p;
}

void decode(benchmark::State& state, bool text, int method, int options) {
  const Prepared& p = archive(text, method);
  for (auto _ : state) {
    if (INIT_ZQD(p.path.c_str()) != 0 || HDR_ZQD("data", options) != 0 || DO_ZQD(store_byte) != 0 ||
        FLS_ZQD() != 0) {
      state.SkipWithError("decoding failed");
      END_ZQD();
      break;
    }
    END_ZQD();
  }
  benchmark::DoNotOptimize(g_sink);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.original));
  state.counters["ratio%"] = 100.0 * static_cast<double>(p.stored) / static_cast<double>(p.original);
}

void BM_DecodeStoredText(benchmark::State& s) { decode(s, true, 0, 0); }
void BM_DecodeStoredBinary(benchmark::State& s) { decode(s, false, 0, 0); }
void BM_DecodeMethod16Text(benchmark::State& s) { decode(s, true, 16, 0); }
void BM_DecodeMethod16Binary(benchmark::State& s) { decode(s, false, 16, 0); }
void BM_DecodeMethod18Text(benchmark::State& s) { decode(s, true, 18, 0); }
void BM_DecodeMethod18Binary(benchmark::State& s) { decode(s, false, 18, 0); }
// The converting stage: a CR before every LF and a break every 72 bytes.
void BM_DecodeMethod18TextConverted(benchmark::State& s) {
  decode(s, true, 18, ZQ_OPT_LF_TO_CRLF | ZQ_OPT_FIXED_LINES);
}

BENCHMARK(BM_DecodeStoredText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStoredBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMethod16Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMethod16Binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMethod18Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMethod18Binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMethod18TextConverted)->Unit(benchmark::kMillisecond);

// The archives are removed when the program ends.
struct Cleanup {
  ~Cleanup() {
    for (bool text : {false, true}) {
      for (int method : {0, 16, 18}) {
        std::remove(("/tmp/zq-decode-bench-" + std::to_string(getpid()) + "-" +
                     std::to_string((text ? 100 : 0) + method) + ".zq")
                        .c_str());
      }
    }
  }
} g_cleanup;

}  // namespace
