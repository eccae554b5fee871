// Throughput of every coder in memory, in both directions: the stored method on random bytes, and
// RLE, LZH and LH5 on an 8 MB mixed input. Bytes processed are the uncompressed bytes in both
// directions; "ratio" is coded size / input size. The runs yield their time slice as the archive
// component's do. Names: Compress/<method> and Expand/<method>, e.g. --benchmark_filter=lh5.

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>

#include "MixedInput.h"
#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/Methods.h"
#include "platform/Platform.h"

namespace {

const std::vector<uint8_t>& Input(uint8_t method) {
  static const std::vector<uint8_t> mixed = vlbench::MixedInput(8 << 20);
  static const std::vector<uint8_t> random = [] {
    std::vector<uint8_t> data(8 << 20);
    std::mt19937 rng(7);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    return data;
  }();
  return method == vl::kMethodStored ? random : mixed;
}

int32_t Run(uint8_t method, vl::Direction direction, const std::vector<uint8_t>& source,
            vl::CodecSink& dest) {
  vl::TCompThreadSafety engine;
  vl::MemorySource input(source);
  vl::CodecSettings settings;
  settings.Yield = vl::YieldTimeSlice;
  // The output may grow beyond the input; the benchmark measures coding, not the budget.
  if (direction == vl::Direction::Compress) settings.CompressReserve = -static_cast<int32_t>(source.size());
  return vl::RunCoder(engine, dest, input,
                      {.SourceSize = static_cast<int32_t>(source.size()),
                       .DestSize = static_cast<int32_t>(Input(method).size()),
                       .Method = method,
                       .Direction = direction},
                      settings)
      .TargetCount;
}

const std::vector<uint8_t>& Coded(uint8_t method) {
  static std::map<uint8_t, std::vector<uint8_t>> coded;
  auto [it, added] = coded.try_emplace(method);
  if (added) {
    vl::MemorySink dest;
    Run(method, vl::Direction::Compress, Input(method), dest);
    it->second = dest.Bytes();
  }
  return it->second;
}

void Compress(benchmark::State& state, uint8_t method) {
  for (auto _ : state) {
    vl::CountingSink sink;
    benchmark::DoNotOptimize(Run(method, vl::Direction::Compress, Input(method), sink));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Input(method).size()));
  state.counters["ratio"] =
      static_cast<double>(Coded(method).size()) / static_cast<double>(Input(method).size());
}

void Expand(benchmark::State& state, uint8_t method) {
  const std::vector<uint8_t>& coded = Coded(method);
  for (auto _ : state) {
    vl::CountingSink sink;
    benchmark::DoNotOptimize(Run(method, vl::Direction::Expand, coded, sink));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Input(method).size()));
}

// Every method that codes in both directions.
const bool kRegistered = [] {
  for (const vl::CodingMethod& method : vl::CodingMethods()) {
    if (method.Expand == nullptr || method.Compress == nullptr) continue;
    benchmark::RegisterBenchmark((std::string("Compress/") + method.Name).c_str(), Compress, method.Number)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Expand/") + method.Name).c_str(), Expand, method.Number)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
