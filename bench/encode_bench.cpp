// Writing an entry: INIT_ZQC, HDR_ZQC, DO_ZQC in chunks of 32767 bytes (as
// hosts feed), FLS_ZQC and END_ZQC, over real text and real binary data.
// Reports MB/s of input.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/corpus.h"
#include "zqwin32.h"

namespace {

constexpr size_t kInputSize = 8u << 20;
constexpr size_t kChunk = 32767;

void encode(benchmark::State& state, const zqbench::Bytes& data) {
  const std::string path = "/tmp/zq-encode-bench-" + std::to_string(getpid()) + ".zq";
  for (auto _ : state) {
    if (INIT_ZQC(path.c_str()) != 0 || HDR_ZQC("entry") != 0) {
      state.SkipWithError("INIT_ZQC or HDR_ZQC failed");
      break;
    }
    for (size_t at = 0; at < data.size(); at += kChunk) {
      DO_ZQC(data.data() + at, static_cast<int>(std::min(kChunk, data.size() - at)));
    }
    const int finished = FLS_ZQC();  // an expanded entry reports 302: not stored again here
    if (END_ZQC() != 0 || (finished != 0 && WZQERR() != ZQ_ERR_EXPANDED)) {
      state.SkipWithError("FLS_ZQC or END_ZQC failed");
      break;
    }
    state.counters["reduction_%"] = WREDUCAO();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
  std::remove(path.c_str());
}

void BM_EncodeText(benchmark::State& state) {
  static const zqbench::Bytes data = zqbench::text_corpus(kInputSize);
  encode(state, data);
}
BENCHMARK(BM_EncodeText)->Unit(benchmark::kMillisecond);

void BM_EncodeBinary(benchmark::State& state) {
  static const zqbench::Bytes data = zqbench::binary_corpus(kInputSize);
  encode(state, data);
}
BENCHMARK(BM_EncodeBinary)->Unit(benchmark::kMillisecond);

}  // namespace
