// Throughput of every coder in memory, in both directions: the stored method on random bytes, and
// RLE, LZH and LH5 on an 8 MB generated mixed input; with --input=FILE also on FILE's bytes (for
// instance the realistic mix bench/corpus.sh gathers). Where libdeflate was found at build time,
// its gzip level 6 compression and its decompression (which checks the CRC-32, as our expansion
// checks the checksum) of the same inputs stand beside LH5 as the reference.
//
// Rows are named DIRECTION/CODER/INPUT. Bytes processed are the uncompressed bytes in both directions,
// so every row's rate (bytes_per_second in units of 1024, B/s in units of 1000) compares directly; "ratio" is
// coded size / input size.
//
//   bench_Codecs [--input=FILE] [Google Benchmark options, e.g. --benchmark_filter=lh5|libdeflate]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MixedInput.h"
#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/CodecIo.h"
#include "compress/codecs/Methods.h"

#ifdef VL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

struct Input {
  std::string Name;
  std::vector<uint8_t> Bytes;
};

// The output may grow beyond the input; the benchmark measures coding, not the budget. The runs do not
// yield their time slice at every buffer, as vlarc's do not (TCompress::YieldEachBuffer) and as
// libdeflate's do not.
int32_t Run(uint8_t method, vl::Direction direction, const std::vector<uint8_t>& source,
            int32_t uncompressedSize, vl::CodecSink& dest) {
  vl::TCompThreadSafety engine;
  vl::MemorySource input(source);
  vl::CodecSettings settings;
  if (direction == vl::Direction::Compress) settings.CompressReserve = -uncompressedSize;
  return vl::RunCoder(engine, dest, input,
                      {.SourceSize = static_cast<int32_t>(source.size()),
                       .DestSize = uncompressedSize,
                       .Method = method,
                       .Direction = direction},
                      settings)
      .TargetCount;
}

// The methods by the names vlarc create -m takes.
const char* MethodName(uint8_t method) {
  switch (method) {
    case vl::kMethodStored:
      return "store";
    case vl::kMethodRle:
      return "rle";
    case vl::kMethodLzh:
      return "lzh";
    default:
      return "lh5";
  }
}

// bytes_per_second counts in units of 1024; B/s is the same rate in units of 1000 (M/s: MB/s).
void SetCounters(benchmark::State& state, const Input& input, size_t codedSize) {
  const auto bytes = static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.Bytes.size());
  state.SetBytesProcessed(bytes);
  state.counters["B/s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate,
                                             benchmark::Counter::OneK::kIs1000);
  state.counters["ratio"] = static_cast<double>(codedSize) / static_cast<double>(input.Bytes.size());
}

void RegisterOurs(uint8_t method, const Input& input) {
  const auto size = static_cast<int32_t>(input.Bytes.size());
  const std::string suffix = std::string("/") + MethodName(method) + "/" + input.Name;
  // The coded form, made once, when the first of the two rows runs.
  auto coded = std::make_shared<std::vector<uint8_t>>();
  auto codedForm = [coded, method, &input, size]() -> const std::vector<uint8_t>& {
    if (coded->empty()) {
      vl::MemorySink dest;
      Run(method, vl::Direction::Compress, input.Bytes, size, dest);
      *coded = dest.Bytes();
    }
    return *coded;
  };
  benchmark::RegisterBenchmark(("compress" + suffix).c_str(), [=, &input](benchmark::State& state) {
    for (auto _ : state) {
      vl::CountingSink sink;
      benchmark::DoNotOptimize(Run(method, vl::Direction::Compress, input.Bytes, size, sink));
    }
    SetCounters(state, input, codedForm().size());
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("expand" + suffix).c_str(), [=](benchmark::State& state) {
    const std::vector<uint8_t>& source = codedForm();
    for (auto _ : state) {
      vl::CountingSink sink;
      benchmark::DoNotOptimize(Run(method, vl::Direction::Expand, source, size, sink));
    }
    SetCounters(state, input, source.size());
  })->Unit(benchmark::kMillisecond);
}

#ifdef VL_HAVE_LIBDEFLATE
// libdeflate works on whole buffers: compression into a buffer of its bound, decompression into one of
// the input's size.
struct DeflateCompressor {
  libdeflate_compressor* Handle = libdeflate_alloc_compressor(6);
  ~DeflateCompressor() { libdeflate_free_compressor(Handle); }
};
struct DeflateDecompressor {
  libdeflate_decompressor* Handle = libdeflate_alloc_decompressor();
  ~DeflateDecompressor() { libdeflate_free_decompressor(Handle); }
};

std::vector<uint8_t> Gzip6(const std::vector<uint8_t>& input) {
  DeflateCompressor compressor;
  std::vector<uint8_t> out(libdeflate_gzip_compress_bound(compressor.Handle, input.size()));
  out.resize(libdeflate_gzip_compress(compressor.Handle, input.data(), input.size(), out.data(), out.size()));
  return out;
}

void RegisterLibdeflate(const Input& input) {
  auto coded = std::make_shared<std::vector<uint8_t>>();
  auto codedForm = [coded, &input]() -> const std::vector<uint8_t>& {
    if (coded->empty()) *coded = Gzip6(input.Bytes);
    return *coded;
  };
  benchmark::RegisterBenchmark(
      ("compress/libdeflate-gzip6/" + input.Name).c_str(),
      [=, &input](benchmark::State& state) {
        DeflateCompressor compressor;
        std::vector<uint8_t> out(libdeflate_gzip_compress_bound(compressor.Handle, input.Bytes.size()));
        for (auto _ : state) {
          benchmark::DoNotOptimize(libdeflate_gzip_compress(compressor.Handle, input.Bytes.data(),
                                                            input.Bytes.size(), out.data(), out.size()));
        }
        SetCounters(state, input, codedForm().size());
      })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("expand/libdeflate-gzip6/" + input.Name).c_str(),
                               [=, &input](benchmark::State& state) {
                                 const std::vector<uint8_t>& source = codedForm();
                                 DeflateDecompressor decompressor;
                                 std::vector<uint8_t> out(input.Bytes.size());
                                 for (auto _ : state) {
                                   size_t produced = 0;
                                   const libdeflate_result result = libdeflate_gzip_decompress(
                                       decompressor.Handle, source.data(), source.size(), out.data(),
                                       out.size(), &produced);
                                   if (result != LIBDEFLATE_SUCCESS || produced != out.size()) {
                                     state.SkipWithError("libdeflate could not decompress its own output");
                                     break;
                                   }
                                   benchmark::ClobberMemory();
                                 }
                                 SetCounters(state, input, source.size());
                               })
      ->Unit(benchmark::kMillisecond);
}
#endif

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  // --input=FILE is ours; everything else goes to Google Benchmark.
  std::string inputPath;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--input=", 8) == 0) {
      inputPath = argv[i] + 8;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  static Input random{"random", std::vector<uint8_t>(8 << 20)};
  std::mt19937 rng(7);
  for (auto& b : random.Bytes) b = static_cast<uint8_t>(rng());
  static std::vector<Input> inputs;
  inputs.reserve(2);
  inputs.push_back({"generated", vlbench::MixedInput(8 << 20)});
  if (!inputPath.empty()) {
    std::vector<uint8_t> bytes = ReadFile(inputPath);
    if (bytes.empty() || bytes.size() > (1u << 30)) {
      std::fprintf(stderr, "bench_Codecs: %s: cannot read it, or it is empty or larger than 1 GiB\n",
                   inputPath.c_str());
      return 2;
    }
    const size_t slash = inputPath.find_last_of('/');
    inputs.push_back(
        {slash == std::string::npos ? inputPath : inputPath.substr(slash + 1), std::move(bytes)});
  }

  RegisterOurs(vl::kMethodStored, random);
  for (const Input& input : inputs) {
    for (const uint8_t method : {vl::kMethodRle, vl::kMethodLzh, vl::kMethodLh5}) RegisterOurs(method, input);
#ifdef VL_HAVE_LIBDEFLATE
    RegisterLibdeflate(input);
#endif
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
