#pragma once
// Helpers of the LH5 tests: coding runs in memory through the engine, and most-significant-bit-first
// bit writers and readers for hand-built streams.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/CodecTestSupport.h"
#include "compress/codecs/Methods.h"

namespace vltest::lh5test {

using vltest::BinaryLike;
using vltest::Runs;
using vltest::TextLike;

// Expands an LH5 stream to (at least) destSize bytes.
inline Bytes Expand(const Bytes& coded, int32_t destSize, vl::TCompThreadSafety& engine) {
  return ExpandWith(vl::kMethodLh5, coded, destSize, &engine).out;
}

inline Bytes Expand(const Bytes& coded, int32_t destSize) {
  vl::TCompThreadSafety engine;
  return Expand(coded, destSize, engine);
}

// Compresses source as an LH5 stream; the output budget leaves room for data that does not shrink.
inline Bytes Compress(const Bytes& source, vl::TCompThreadSafety& engine) {
  return CompressWith(vl::kMethodLh5, source, -static_cast<int32_t>(source.size() / 8 + 1024), &engine).out;
}

inline Bytes Compress(const Bytes& source) {
  vl::TCompThreadSafety engine;
  return Compress(source, engine);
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

}  // namespace vltest::lh5test
