// Throughput of a stored (method 0) coding run in memory, in both directions.

#include <benchmark/benchmark.h>

#include <random>

#include "compress/CodecEngine.h"
#include "platform/Streams.h"

namespace {

// The fixed seed 7 yields the same bytes on every call, and random bytes give the stored method
// nothing to exploit.
std::vector<uint8_t> Input(size_t size) {
  std::vector<uint8_t> data(size);
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

void BM_StoredRun(benchmark::State& state) {
  const bool expand = state.range(0) != 0;
  // Built before the loop, so generating the input is not timed.
  const std::vector<uint8_t> input = Input(8 << 20);
  vl::TCompThreadSafety engine;
  vl::TCodecSettings settings;
  for (auto _ : state) {
    vl::TReadOnlyStream source(input.data(), static_cast<int64_t>(input.size()));
    vl::TNullStream sink;
    uint32_t checksum = 0;
    // The input size is passed as both source and destination size, since stored data keeps its
    // length either way; state.range(0) picks the direction.
    vl::RunCodec(engine, settings, sink, source, static_cast<int32_t>(input.size()),
                 static_cast<int32_t>(input.size()), 0, checksum, expand, false);
    benchmark::DoNotOptimize(checksum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}
// Two registrations give the rows BM_StoredRun/expand:1 and BM_StoredRun/expand:0.
BENCHMARK(BM_StoredRun)->Arg(1)->ArgName("expand")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredRun)->Arg(0)->ArgName("expand")->Unit(benchmark::kMillisecond);

}  // namespace
