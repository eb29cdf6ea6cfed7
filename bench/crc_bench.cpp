// CRC-16 speed in MB/s over runs of the lengths the library takes it over
// (the stored copy's 2 KiB loads, the 64 KiB blocks): each kernel directly,
// and the dispatched one. Beside them memcpy of a 64 KiB block, the most a
// stored entry's decoding could reach on the machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "format/crc_kernels.h"
#include "format/crc_span.h"

namespace {

using Kernel = uint16_t (*)(uint16_t, const uint8_t*, uint32_t);

enum class Needs { nothing, fold, wide };

void crc(benchmark::State& state, Kernel kernel, Needs needs) {
  if ((needs == Needs::fold && !zq::crc16_fold_available()) ||
      (needs == Needs::wide && !zq::crc16_fold_wide_available())) {
    state.SkipWithError("the processor lacks the carry-less multiply this kernel needs");
    return;
  }
  const uint32_t length = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> data(length);
  for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  uint16_t value = zq::kCrcInit;
  for (auto _ : state) {
    value = kernel(value, data.data(), length);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

BENCHMARK_CAPTURE(crc, Table, zq::crc16_slice16, Needs::nothing)->Arg(2048)->Arg(65536);
BENCHMARK_CAPTURE(crc, Folding, zq::crc16_fold, Needs::fold)->Arg(2048)->Arg(65536);
BENCHMARK_CAPTURE(crc, WideFolding, zq::crc16_fold_wide, Needs::wide)->Arg(2048)->Arg(65536);
BENCHMARK_CAPTURE(crc, Dispatched, zq::crc16_span, Needs::nothing)->Arg(2048)->Arg(65536);

void copy_block(benchmark::State& state) {
  const size_t length = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> from(length, 0x5A), to(length);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), length);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}

BENCHMARK(copy_block)->Name("memcpy")->Arg(65536);

}  // namespace
