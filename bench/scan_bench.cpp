// Signature scan: INIT_ZQD over a file whose archive header stands after a
// long run of bytes without a signature. Reports the bytes scanned per
// second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "zqwin32.h"

namespace {

std::string make_file(size_t prefix_bytes) {
  std::string path = zqbench::scratch_file("scan.zq");
  std::vector<uint8_t> bytes(prefix_bytes);
  std::mt19937 random(7);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  // A signature never completes in the prefix: break every 0x06 'M' pair.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0x06 && bytes[i + 1] == 'M') bytes[i + 1] = 'N';
  }
  const uint8_t header[15] = {0x06, 'M', 'I', 'R', 'A', 'B', 0x1A, 4, 17, 17, 0, 1, 0, 0, 0};
  bytes.insert(bytes.end(), header, header + 15);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

void BM_SignatureScan(benchmark::State& state) {
  const size_t prefix = static_cast<size_t>(state.range(0)) << 20;
  std::string path = make_file(prefix);
  for (auto _ : state) {
    if (INIT_ZQD(path.c_str()) != 0) state.SkipWithError("INIT_ZQD failed");
    END_ZQD();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(prefix));
  std::remove(path.c_str());
}
BENCHMARK(BM_SignatureScan)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
