// Throughput of every coder in memory, in both directions: the stored method on random bytes, and
// RLE, LZH and LH5 on an 8 MB mixed input. Bytes processed are the uncompressed bytes in both
// directions; "ratio" is coded size / input size.

#include <benchmark/benchmark.h>

#include <map>
#include <random>

#include "MixedInput.h"
#include "compress/ArchiveFormat.h"
#include "compress/CodecEngine.h"
#include "platform/Streams.h"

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

// The output may grow beyond the input; the benchmark measures coding, not the budget.
vl::TCodecSettings Settings(uint8_t method) {
  vl::TCodecSettings settings;
  settings.CompressReserve = -static_cast<int32_t>(Input(method).size());
  return settings;
}

int32_t Run(uint8_t method, bool expand, const std::vector<uint8_t>& source, vl::TStream& dest) {
  vl::TCompThreadSafety engine;
  vl::TReadOnlyStream stream(source.data(), static_cast<int64_t>(source.size()));
  uint32_t checksum = 0;
  return vl::RunCodec(engine, expand ? vl::TCodecSettings{} : Settings(method), dest, stream,
                      static_cast<int32_t>(source.size()), static_cast<int32_t>(Input(method).size()), method,
                      checksum, expand, false);
}

const std::vector<uint8_t>& Coded(uint8_t method) {
  static std::map<uint8_t, std::vector<uint8_t>> coded;
  auto [it, added] = coded.try_emplace(method);
  if (added) {
    vl::TMemoryStream dest;
    Run(method, false, Input(method), dest);
    it->second = dest.Bytes();
  }
  return it->second;
}

void BM_Compress(benchmark::State& state) {
  const auto method = static_cast<uint8_t>(state.range(0));
  state.SetLabel(vl::kMethodIds[method]);
  for (auto _ : state) {
    vl::TNullStream sink;
    benchmark::DoNotOptimize(Run(method, false, Input(method), sink));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Input(method).size()));
  state.counters["ratio"] =
      static_cast<double>(Coded(method).size()) / static_cast<double>(Input(method).size());
}

void BM_Expand(benchmark::State& state) {
  const auto method = static_cast<uint8_t>(state.range(0));
  state.SetLabel(vl::kMethodIds[method]);
  const std::vector<uint8_t>& coded = Coded(method);
  for (auto _ : state) {
    vl::TNullStream sink;
    benchmark::DoNotOptimize(Run(method, true, coded, sink));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Input(method).size()));
}

void Methods(benchmark::internal::Benchmark* b) {
  for (const uint8_t method : {vl::kMethodStored, vl::kMethodRle, vl::kMethodLzh, vl::kMethodLh5}) {
    b->Arg(method);
  }
  b->ArgName("method")->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Compress)->Apply(Methods);
BENCHMARK(BM_Expand)->Apply(Methods);

}  // namespace
