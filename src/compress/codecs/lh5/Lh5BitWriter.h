#pragma once
// The LH5 compressor's bit output: bits go out most significant first into a buffer that is handed to
// the engine a stretch at a time (the same bytes, sums, key and budget as one WriteTargetByte per
// byte). Bits are added to a 64-bit word and its whole bytes moved to the buffer at once, eight bytes
// stored every time and only the whole ones counted, so that no step depends on how many there are.

#include <bit>
#include <cstddef>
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

  // The output's state, taken out for a long run of codes (BlockWriter::SendBlock) so that it stays in
  // registers: were it in memory, every byte stored into the buffer could change it.
  struct Run {
    uint64_t BitBuf;  // the bits not yet in the buffer, in the low BitCount (0-7 after Commit) bits
    std::ptrdiff_t BitCount;
    std::ptrdiff_t Used;  // bytes in the buffer (as wide as a pointer: it indexes the buffer)

    // Adds n (0-32) bits, which are all the bits set in bits; up to 56 bits in all between two Commits.
    void Add(int n, uint32_t bits) {
      BitBuf = (BitBuf << n) | bits;
      BitCount += n;
    }
    // Moves the whole bytes of the bits added to buffer; true when the buffer is then full.
    bool Commit(uint8_t* buffer) {
      // The bits held, at the top. (With none held nothing moves, and no byte stored counts.)
      uint64_t word = BitBuf << ((64 - BitCount) & 63);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      std::memcpy(buffer + Used, &word, sizeof word);
      Used += BitCount >> 3;
      BitCount &= 7;
      return Used >= kBufferSize;
    }
  };

  BitWriter(TCompThreadSafety& engine, uint8_t* buffer) : e_(engine), buffer_(buffer) {}

  // Writes the top n (0-16) bits of x; the bits below them are zero.
  void PutCode(int n, uint16_t x) { Put(n, static_cast<uint32_t>(x) >> (16 - n)); }
  // Writes the low n (0-16) bits of x.
  void PutBits(int n, uint32_t x) { Put(n, x & ((1u << n) - 1)); }
  // Writes n (0-32) bits, which are all the bits set in bits.
  void Put(int n, uint32_t bits) {
    run_.Add(n, bits);
    if (run_.Commit(buffer_)) WriteOut();
  }

  // A run of codes: Begin takes the state out, End puts it back; WriteOut in between hands the buffer
  // on (after End, and Begin again).
  Run Begin() const { return run_; }
  void End(const Run& run) { run_ = run; }
  uint8_t* Buffer() const { return buffer_; }

  // Hands the buffered bytes to the engine.
  void WriteOut();
  // Writes the bits still held, the last byte filled up with 0-bits, and hands every byte on.
  void Flush();

 private:
  TCompThreadSafety& e_;
  uint8_t* const buffer_;
  Run run_{0, 0, 0};
};

}  // namespace lh5

}  // namespace vl
