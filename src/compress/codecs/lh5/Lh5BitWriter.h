#pragma once
// The LH5 compressor's bit output: bits go out most significant first, four bytes as soon as they are
// full, into a buffer that is handed to the engine a stretch at a time (the same bytes, sums, key and
// budget as one WriteTargetByte per byte), so that a call costs one test.

#include <bit>
#include <cstdint>
#include <cstring>

namespace vl {

class TCompThreadSafety;

namespace lh5 {

class BitWriter {
 public:
  // The bytes wait in buffer, which holds kBufferSize + kBufferSlack of them.
  static constexpr int kBufferSize = 4096;
  static constexpr int kBufferSlack = 8;

  BitWriter(TCompThreadSafety& engine, uint8_t* buffer) : e_(engine), buffer_(buffer) {}

  // Writes the top n (0-16) bits of x; the bits below them are zero.
  void PutCode(int n, uint16_t x) { PutLowBits(n, static_cast<uint32_t>(x) >> (16 - n)); }
  // Writes the low n (0-16) bits of x.
  void PutBits(int n, uint32_t x) { PutLowBits(n, x & ((1u << n) - 1)); }
  // Writes n (0-32) bits, which are all the bits set in bits. Whether four bytes are full is a coin
  // toss, so they are stored every time and counted only when they are.
  void PutLowBits(int n, uint32_t bits) {
    bitBuf_ = (bitBuf_ << n) | bits;
    bitCount_ += n;
    const int full = bitCount_ >> 5;  // 0 or 1
    bitCount_ -= full << 5;
    uint32_t word = static_cast<uint32_t>(bitBuf_ >> bitCount_);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    std::memcpy(buffer_ + used_, &word, sizeof word);
    used_ += full << 2;
    if (used_ >= kBufferSize) WriteOut();
  }
  // Writes the bits still held, the last byte filled up with 0-bits, and hands every byte on.
  void Flush();

 private:
  // Hands the buffered bytes to the engine.
  void WriteOut();

  TCompThreadSafety& e_;
  uint8_t* const buffer_;
  int used_ = 0;         // bytes in the buffer
  uint64_t bitBuf_ = 0;  // the output bits not yet in the buffer, in the low bitCount_ (0-31) bits
  int bitCount_ = 0;
};

}  // namespace lh5

}  // namespace vl
