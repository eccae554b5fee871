// Throughput of the LH5 method (method 4) in memory, in both directions, on an 8 MB mixed input.
// Bytes processed are the uncompressed bytes in both directions.

#include <benchmark/benchmark.h>

#include "MixedInput.h"
#include "compress/CodecEngine.h"
#include "platform/Streams.h"

namespace {

// Passed as the method to every RunCodec run in this file, both when the coded form is built and
// in the two timed loops.
constexpr uint8_t kMethod = 4;

// A function-local static, so the 8 MiB (8 << 20 = 8,388,608 bytes) input is generated once, on
// first call, and shared by both benchmarks and by Coded.
const std::vector<uint8_t>& Input() {
  static const std::vector<uint8_t> input = vlbench::MixedInput(8 << 20);
  return input;
}

// The output may grow beyond the input; the benchmark measures coding, not the budget.
vl::TCodecSettings Settings() {
  vl::TCodecSettings settings;
  settings.CompressReserve = -static_cast<int32_t>(Input().size());
  return settings;
}

// Compressed once, on first call, by a lambda that runs at once. BM_Lh5Compress reads only its
// size for the ratio, and BM_Lh5Expand uses it as its source.
const std::vector<uint8_t>& Coded() {
  static const std::vector<uint8_t> coded = [] {
    vl::TCompThreadSafety engine;
    vl::TReadOnlyStream source(Input().data(), static_cast<int64_t>(Input().size()));
    vl::TMemoryStream dest;
    uint32_t checksum = 0;
    // The destination size is 0 and the first flag is false, which selects compression;
    // BM_Lh5Expand passes true there.
    vl::RunCodec(engine, Settings(), dest, source, static_cast<int32_t>(Input().size()), 0, kMethod, checksum,
                 false, false);
    return dest.Bytes();
  }();
  return coded;
}

void BM_Lh5Compress(benchmark::State& state) {
  const std::vector<uint8_t>& input = Input();
  // Copied once before the loop, so the timed passes cover only the coding run.
  const vl::TCodecSettings settings = Settings();
  vl::TCompThreadSafety engine;
  for (auto _ : state) {
    // A fresh source each pass, so every run reads the input from its start.
    vl::TReadOnlyStream source(input.data(), static_cast<int64_t>(input.size()));
    vl::TNullStream sink;
    uint32_t checksum = 0;
    vl::RunCodec(engine, settings, sink, source, static_cast<int32_t>(input.size()), 0, kMethod, checksum, false,
                 false);
    benchmark::DoNotOptimize(checksum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
  // Coded() is called after the loop, so the one-time compression it may run is not timed; the
  // ratio is coded size divided by 8,388,608.
  state.counters["ratio"] = static_cast<double>(Coded().size()) / static_cast<double>(input.size());
}
BENCHMARK(BM_Lh5Compress)->Unit(benchmark::kMillisecond);

void BM_Lh5Expand(benchmark::State& state) {
  const std::vector<uint8_t>& input = Input();
  // Fetched before the loop, so building the coded form falls outside the timed passes.
  const std::vector<uint8_t>& coded = Coded();
  vl::TCompThreadSafety engine;
  for (auto _ : state) {
    vl::TReadOnlyStream source(coded.data(), static_cast<int64_t>(coded.size()));
    vl::TNullStream sink;
    uint32_t checksum = 0;
    // The default settings are used here, with the coded size as source size, the input size as
    // destination size, and true to expand.
    vl::RunCodec(engine, vl::TCodecSettings{}, sink, source, static_cast<int32_t>(coded.size()),
                 static_cast<int32_t>(input.size()), kMethod, checksum, true, false);
    benchmark::DoNotOptimize(checksum);
  }
  // The uncompressed size is counted although the source is the coded form, so this rate compares
  // directly with the compress row.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_Lh5Expand)->Unit(benchmark::kMillisecond);

}  // namespace
