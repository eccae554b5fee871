#pragma once
// The LH5 compressor's bit output: bits go out most significant first, four bytes as soon as they are
// full, so that a call costs one test; the four bytes are written out of line.

#include <cstdint>

namespace vl {

class TCompThreadSafety;

namespace lh5 {

class BitWriter {
 public:
  explicit BitWriter(TCompThreadSafety& engine) : e_(engine) {}

  // Writes the top n (0-16) bits of x; the bits below them are zero.
  void PutCode(int n, uint16_t x) { PutLowBits(n, static_cast<uint32_t>(x) >> (16 - n)); }
  // Writes the low n (0-16) bits of x.
  void PutBits(int n, uint32_t x) { PutLowBits(n, x & ((1u << n) - 1)); }
  // Writes n (0-16) bits, which are all the bits set in bits.
  void PutLowBits(int n, uint32_t bits) {
    bitBuf_ = (bitBuf_ << n) | bits;
    bitCount_ += n;
    if (bitCount_ >= 32) WriteWord();
  }
  // Writes the bytes still held, the last one filled up with 0-bits.
  void Flush();

 private:
  void WriteWord();

  TCompThreadSafety& e_;
  uint64_t bitBuf_ = 0;  // the output bits not yet written, in the low bitCount_ (0-31) bits
  int bitCount_ = 0;
};

}  // namespace lh5

}  // namespace vl
