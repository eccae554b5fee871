#pragma once
// Helpers of the LH5 tests: coding runs in memory through RunCodec, a most-significant-bit-first bit
// writer for hand-built streams, and generated inputs.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compress/ArchiveFormat.h"
#include "compress/CodecEngine.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace vltest::lh5test {

// Expands an LH5 stream to (at least) destSize bytes.
inline Bytes Expand(const Bytes& coded, int32_t destSize, vl::TCompThreadSafety& engine) {
  vl::TCodecSettings settings;
  vl::TReadOnlyStream source(coded.data(), static_cast<int64_t>(coded.size()));
  vl::TMemoryStream dest;
  uint32_t checksum = 0;
  vl::RunCodec(engine, settings, dest, source, static_cast<int32_t>(coded.size()), destSize, vl::kMethodLh5,
               checksum, true, false);
  return dest.Bytes();
}

inline Bytes Expand(const Bytes& coded, int32_t destSize) {
  vl::TCompThreadSafety engine;
  return Expand(coded, destSize, engine);
}

// Compresses source as an LH5 stream; the output budget leaves room for data that does not shrink.
inline Bytes Compress(const Bytes& source, vl::TCompThreadSafety& engine) {
  vl::TCodecSettings settings;
  settings.CompressReserve = -static_cast<int32_t>(source.size() / 8 + 1024);
  vl::TReadOnlyStream in(source.data(), static_cast<int64_t>(source.size()));
  vl::TMemoryStream dest;
  uint32_t checksum = 0;
  vl::RunCodec(engine, settings, dest, in, static_cast<int32_t>(source.size()), 0, vl::kMethodLh5, checksum,
               false, false);
  return dest.Bytes();
}

inline Bytes Compress(const Bytes& source) {
  vl::TCompThreadSafety engine;
  return Compress(source, engine);
}

// True when no LH5 table of the engine is allocated.
inline bool Lh5TablesReleased(const vl::TCompThreadSafety& e) {
  return !e.TextBuf && !e.NodeLeft && !e.NodeRight && !e.SymbolLengths && !e.SymbolTable && !e.SmallTable &&
         !e.Trie &&
         !e.BlockBuf && !e.SymbolFreq && !e.PositionFreq && !e.PreCodeFreq && !e.SymbolCodes;
}

// Writes bit fields most significant bit first; Finish pads the last byte with zero bits.
class BitWriter {
 public:
  BitWriter& Put(int n, uint32_t value) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1u) != 0);
    return *this;
  }
  BitWriter& PutString(const std::string& bits) {
    for (char c : bits) bits_.push_back(c == '1');
    return *this;
  }
  size_t BitCount() const { return bits_.size(); }
  Bytes Finish() const {
    Bytes out((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); ++i) {
      if (bits_[i]) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80u >> (i % 8)));
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

// Reads bit fields most significant bit first; past the end it reads zero bits.
class BitReader {
 public:
  explicit BitReader(const Bytes& bytes) : bytes_(bytes) {}
  uint32_t Get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) {
      const uint8_t byte = pos_ / 8 < bytes_.size() ? bytes_[pos_ / 8] : 0;
      v = (v << 1) | ((byte >> (7 - pos_ % 8)) & 1u);
    }
    return v;
  }

 private:
  const Bytes& bytes_;
  size_t pos_ = 0;
};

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
      "the",     "archive", "setup",   "dictionary", "of",     "and",     "translation", "a",
      "folder",  "install", "program", "manual",     "to",     "is",      "Verbolante",  "Lexorium",
      "project", "files",   "entry",   "with",       "method", "window",  "expansion",   "checksum",
      "in",      "user",    "data",    "for",        "which",  "stream",  "header",      "byte"};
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

}  // namespace vltest::lh5test
