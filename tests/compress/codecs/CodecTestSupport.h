#pragma once
// Runs one coder through the engine in memory, and a varied corpus for round trips.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compress/archive/ArchiveFormat.h"
#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/Methods.h"
#include "support/TestSupport.h"

namespace vltest {

struct Coded {
  Bytes out;
  uint32_t checksum = 0;
  int32_t result = 0;
};

// Compresses input with the given method. The default reserve lets the output grow well beyond the
// input, so that the coding itself can be checked; pass 0 to get the ordinary budget.
inline Coded CompressWith(uint8_t method, const Bytes& input, int32_t reserve = INT32_MIN,
                          vl::TCompThreadSafety* engine = nullptr) {
  vl::TCompThreadSafety own;
  vl::CodecSettings settings;
  settings.CompressReserve = reserve == INT32_MIN ? -static_cast<int32_t>(2 * input.size() + 1024) : reserve;
  vl::MemorySource source(input);
  vl::MemorySink dest;
  const vl::CodecResult run = vl::RunCoder(engine != nullptr ? *engine : own, dest, source,
                                           {.SourceSize = static_cast<int32_t>(input.size()),
                                            .Method = method,
                                            .Direction = vl::Direction::Compress},
                                           settings);
  return {dest.Bytes(), run.Checksum, run.TargetCount};
}

inline Coded ExpandWith(uint8_t method, const Bytes& coded, int32_t destSize,
                        vl::TCompThreadSafety* engine = nullptr) {
  vl::TCompThreadSafety own;
  vl::MemorySource source(coded);
  vl::MemorySink dest;
  const vl::CodecResult run = vl::RunCoder(
      engine != nullptr ? *engine : own, dest, source,
      {.SourceSize = static_cast<int32_t>(coded.size()), .DestSize = destSize, .Method = method}, {});
  return {dest.Bytes(), run.Checksum, run.TargetCount};
}

// A source that records the size of every read request, and can fail its n-th read (EReadError).
class RecordingSource : public vl::MemorySource {
 public:
  using vl::MemorySource::MemorySource;
  int32_t Read(uint8_t* buffer, int32_t count) override {
    readRequests.push_back(count);
    if (static_cast<int>(readRequests.size()) == failingRead) throw vl::EReadError("read failed");
    return vl::MemorySource::Read(buffer, count);
  }
  std::vector<int32_t> readRequests;
  int failingRead = 0;
};

// A sink that records the size of every write.
class RecordingSink : public vl::MemorySink {
 public:
  void Write(const uint8_t* bytes, int32_t count) override {
    writes.push_back(count);
    vl::MemorySink::Write(bytes, count);
  }
  std::vector<int32_t> writes;
};

inline uint32_t ByteSum(const Bytes& bytes) {
  return vl::ByteSum(bytes.data(), bytes.size());
}

// A deterministic source of 32-bit numbers.
class Rng {
 public:
  explicit Rng(uint32_t seed) : engine_(seed) {}
  uint32_t operator()() { return static_cast<uint32_t>(engine_()); }

 private:
  std::mt19937 engine_;
};

// Text made of words, spaces, punctuation and line breaks.
inline Bytes TextLike(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the",     "archive", "setup",   "dictionary", "of",     "and",    "translation", "a",
      "folder",  "install", "program", "manual",     "to",     "is",     "Verbolante",  "Lexorium",
      "project", "files",   "entry",   "with",       "method", "window", "expansion",   "checksum",
      "in",      "user",    "data",    "for",        "which",  "stream", "header",      "byte"};
  Rng rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const std::string word = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), word.begin(), word.end());
    const uint32_t r = rng() % 20;
    out.push_back(r == 0 ? '\n' : r == 1 ? ',' : r == 2 ? '.' : ' ');
  }
  out.resize(size);
  return out;
}

// Binary-like data: records with counters, small numbers, padding, tables of pointers and noise.
inline Bytes BinaryLike(size_t size, uint32_t seed) {
  Rng rng(seed);
  Bytes out;
  out.reserve(size);
  uint32_t counter = rng();
  while (out.size() < size) {
    switch (rng() % 5) {
      case 0:  // a record: counter, flags, a small length, padding
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(counter >> (8 * i)));
        counter += 1 + rng() % 4;
        out.push_back(static_cast<uint8_t>(rng() % 4));
        out.push_back(static_cast<uint8_t>(rng() % 64));
        out.insert(out.end(), 2 + rng() % 6, 0);
        break;
      case 1: {  // pointers into a table
        const uint32_t base = 0x00401000u + (rng() % 16) * 0x100;
        for (int k = 0; k < 8; ++k) {
          const uint32_t p = base + (rng() % 64) * 4;
          for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(p >> (8 * i)));
        }
        break;
      }
      case 2:  // noise
        for (uint32_t k = rng() % 48; k > 0; --k) out.push_back(static_cast<uint8_t>(rng()));
        break;
      case 3:  // a run of one value
        out.insert(out.end(), 1 + rng() % 40, static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : 0));
        break;
      default:  // instruction-like bytes from a small set
        for (uint32_t k = 4 + rng() % 32; k > 0; --k) {
          static const uint8_t kOps[] = {0x8B, 0x89, 0x55, 0xE8, 0xC3, 0x83, 0x45, 0xFC, 0x50, 0x5D};
          out.push_back(kOps[rng() % std::size(kOps)]);
        }
    }
  }
  out.resize(size);
  return out;
}

// Runs of bytes with lengths 1-600.
inline Bytes Runs(size_t size, uint32_t seed) {
  Rng rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) out.insert(out.end(), 1 + rng() % 600, static_cast<uint8_t>(rng() % 4));
  out.resize(size);
  return out;
}

// Runs of random length (1 to 600) of random bytes, 148 (the RLE escape byte) and spaces among them;
// most runs are short.
inline Bytes RunBytes(size_t size, uint32_t seed) {
  std::mt19937 engine(seed);
  auto rng = [&engine] { return static_cast<uint32_t>(engine()); };
  Bytes b;
  while (b.size() < size) {
    const uint32_t k = rng() % 8;
    const auto value = static_cast<uint8_t>(k == 0 ? 148 : k == 1 ? 0x20 : k == 2 ? 0 : rng());
    const uint32_t n = rng() % 3 == 0 ? 1 + rng() % 600 : 1 + rng() % 5;
    b.insert(b.end(), n, value);
  }
  b.resize(size);
  return b;
}

struct CorpusItem {
  std::string name;
  Bytes data;
};

// A varied corpus: text, binaries, random bytes, runs, and sizes around the buffer size and twice it.
inline std::vector<CorpusItem> Corpus() {
  std::vector<CorpusItem> c;
  c.push_back({"empty", {}});
  c.push_back({"one byte", {0x94}});
  c.push_back({"text", TextLike(60000, 1)});
  c.push_back({"binary", BinaryLike(70000, 2)});
  c.push_back({"random", RandomBytes(30000, 3)});
  c.push_back({"runs", RunBytes(50000, 4)});
  c.push_back({"all 148", Bytes(9000, 148)});
  c.push_back({"all spaces", Bytes(9000, 0x20)});
  for (size_t size : {8191u, 8192u, 8193u}) {
    c.push_back({"text " + std::to_string(size), TextLike(size, static_cast<uint32_t>(size))});
    c.push_back({"binary " + std::to_string(size), BinaryLike(size, static_cast<uint32_t>(size))});
  }
  for (size_t size : {16383u, 16384u, 16385u, 16448u, 16512u, 16575u, 16639u, 16640u, 16641u}) {
    c.push_back({"mixed " + std::to_string(size), BinaryLike(size, static_cast<uint32_t>(size))});
  }
  Bytes big;  // a few megabytes of everything
  for (uint32_t part = 0; big.size() < (3u << 20); ++part) {
    const Bytes piece = part % 4 == 0   ? TextLike(300000, part)
                        : part % 4 == 1 ? BinaryLike(250000, part)
                        : part % 4 == 2 ? RunBytes(200000, part)
                                        : RandomBytes(100000, part);
    big.insert(big.end(), piece.begin(), piece.end());
  }
  c.push_back({"several megabytes", std::move(big)});
  return c;
}

}  // namespace vltest
