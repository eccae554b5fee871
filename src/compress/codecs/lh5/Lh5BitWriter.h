#pragma once
// The LH5 compressor's bit output: bits go out most significant first into a buffer that is handed to
// the engine a stretch at a time (the same bytes, sums, key and budget as one WriteTargetByte per
// byte). Bits are added to a 64-bit word and its whole bytes moved to the buffer at once, eight bytes
// stored every time and only the whole ones counted, so that no step depends on how many there are.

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
  void PutCode(int n, uint16_t x) {
    Add(n, static_cast<uint32_t>(x) >> (16 - n));
    Commit();
  }
  // Writes the low n (0-16) bits of x.
  void PutBits(int n, uint32_t x) {
    Add(n, x & ((1u << n) - 1));
    Commit();
  }
  // Adds n (0-32) bits, which are all the bits set in bits; up to 56 bits in all between two Commits.
  void Add(int n, uint32_t bits) {
    bitBuf_ = (bitBuf_ << n) | bits;
    bitCount_ += n;
  }
  // Moves the whole bytes of the bits added to the buffer.
  void Commit() {
    uint64_t word = (bitBuf_ << 1) << (63 - bitCount_);  // the bits held, at the top
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(buffer_ + used_, &word, sizeof word);
    used_ += bitCount_ >> 3;
    bitCount_ &= 7;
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
  uint64_t bitBuf_ = 0;  // the bits not yet in the buffer, in the low bitCount_ (0-7 after Commit) bits
  int bitCount_ = 0;
};

}  // namespace lh5

}  // namespace vl
