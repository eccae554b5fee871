#pragma once
// Runs one coder through RunCodec on memory streams, and a varied corpus for round trips.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compress/CodecEngine.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace vltest {

struct CodecResult {
  Bytes out;
  uint32_t checksum = 0;
  int32_t result = 0;
};

// Compresses input with the given method. The default reserve lets the output grow well beyond the
// input, so that the coding itself can be checked; pass 0 to get the ordinary budget.
inline CodecResult CompressWith(uint8_t method, const Bytes& input, int32_t reserve = INT32_MIN,
                                vl::TCompThreadSafety* engine = nullptr) {
  vl::TCompThreadSafety own;
  vl::TCompThreadSafety& e = engine != nullptr ? *engine : own;
  vl::TCodecSettings settings;
  settings.CompressReserve =
      reserve == INT32_MIN ? -static_cast<int32_t>(2 * input.size() + 1024) : reserve;
  vl::TReadOnlyStream source(input.data(), static_cast<int64_t>(input.size()));
  vl::TMemoryStream dest;
  CodecResult r;
  r.result = vl::RunCodec(e, settings, dest, source, static_cast<int32_t>(input.size()), 0, method, r.checksum,
                          false, false);
  r.out = dest.Bytes();
  return r;
}

inline CodecResult ExpandWith(uint8_t method, const Bytes& coded, int32_t destSize,
                              vl::TCompThreadSafety* engine = nullptr) {
  vl::TCompThreadSafety own;
  vl::TCompThreadSafety& e = engine != nullptr ? *engine : own;
  vl::TReadOnlyStream source(coded.data(), static_cast<int64_t>(coded.size()));
  vl::TMemoryStream dest;
  CodecResult r;
  r.result = vl::RunCodec(e, vl::TCodecSettings{}, dest, source, static_cast<int32_t>(coded.size()), destSize,
                          method, r.checksum, true, false);
  r.out = dest.Bytes();
  return r;
}

inline uint32_t ByteSum(const Bytes& bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return sum;
}

// Text made of words with spaces, punctuation and line breaks.
inline Bytes TextBytes(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the",   "archive", "entry",  "window", "of",     "and",    "a",
                                       "setup", "folder",  "Lexorium", "translation", "dictionary",
                                       "is",    "to",      "file",   "with",   "in",     "manual"};
  std::mt19937 engine(seed);
  auto rng = [&engine] { return static_cast<uint32_t>(engine()); };
  std::string text;
  while (text.size() < size) {
    text += kWords[rng() % std::size(kWords)];
    const uint32_t k = rng() % 16;
    text += k == 0 ? ".\r\n" : k == 1 ? ", " : " ";
  }
  text.resize(size);
  return Bytes(text.begin(), text.end());
}

// Something like a program file: tables of small integers, zero padding, strings and code-like noise.
inline Bytes BinaryBytes(size_t size, uint32_t seed) {
  std::mt19937 engine(seed);
  auto rng = [&engine] { return static_cast<uint32_t>(engine()); };
  Bytes b;
  while (b.size() < size) {
    switch (rng() % 4) {
      case 0:
        for (uint32_t i = 0, n = 16 + rng() % 200; i < n; ++i) {
          const uint32_t v = i * i + seed;
          for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
        break;
      case 1: b.insert(b.end(), 1 + rng() % 700, 0); break;
      case 2: {
        const Bytes t = TextBytes(20 + rng() % 100, rng());
        b.insert(b.end(), t.begin(), t.end());
        break;
      }
      default:
        for (uint32_t i = 0, n = 1 + rng() % 300; i < n; ++i) {
          b.push_back(static_cast<uint8_t>(rng() % 7 == 0 ? 0x8B : rng()));
        }
    }
  }
  b.resize(size);
  return b;
}

// Runs of random length (1 to 600) of random bytes, 148 and spaces among them.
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
  c.push_back({"text", TextBytes(60000, 1)});
  c.push_back({"binary", BinaryBytes(70000, 2)});
  c.push_back({"random", RandomBytes(30000, 3)});
  c.push_back({"runs", RunBytes(50000, 4)});
  c.push_back({"all 148", Bytes(9000, 148)});
  c.push_back({"all spaces", Bytes(9000, 0x20)});
  for (size_t size : {8191u, 8192u, 8193u}) {
    c.push_back({"text " + std::to_string(size), TextBytes(size, static_cast<uint32_t>(size))});
    c.push_back({"binary " + std::to_string(size), BinaryBytes(size, static_cast<uint32_t>(size))});
  }
  for (size_t size : {16383u, 16384u, 16385u, 16448u, 16512u, 16575u, 16639u, 16640u, 16641u}) {
    c.push_back({"mixed " + std::to_string(size), BinaryBytes(size, static_cast<uint32_t>(size))});
  }
  Bytes big;  // a few megabytes of everything
  for (uint32_t part = 0; big.size() < (3u << 20); ++part) {
    const Bytes piece = part % 4 == 0   ? TextBytes(300000, part)
                        : part % 4 == 1 ? BinaryBytes(250000, part)
                        : part % 4 == 2 ? RunBytes(200000, part)
                                        : RandomBytes(100000, part);
    big.insert(big.end(), piece.begin(), piece.end());
  }
  c.push_back({"several megabytes", std::move(big)});
  return c;
}

}  // namespace vltest
