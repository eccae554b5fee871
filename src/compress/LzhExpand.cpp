// Method 2 ("LZH"), expanding: decodes symbols with the adaptive tree and copies matches out of the
// 4096-byte window until the requested number of bytes has been written.
//
// Any byte sequence decodes to something: every symbol and position the tree and the tables can yield
// is valid, a source that ends reads as zero bits, and the run stops once DestSize bytes are out (a
// final match may overshoot by up to 59 bytes). Damage shows up in the caller's checksum.

#include "compress/CodecEngine.h"
#include "compress/Coders.h"
#include "compress/Lzh.h"

namespace vl {

namespace {

// The bit input and the symbol and position decoding of one run. The bit state lives in the engine's
// InBits and InBitCount; bits are taken most significant first.
class TLzhDecoder {
 public:
  explicit TLzhDecoder(TCompThreadSafety& engine)
      : e_(engine), child_(engine.Child.get()) {}

  // At least 8 bits are held after a refill; a source that has ended gives zero bits.
  void Refill() {
    if (e_.InBitCount <= 8) {
      uint8_t c = e_.ReadSourceByte();
      if (e_.EndOfInput) c = 0;
      e_.InBits = static_cast<uint16_t>(e_.InBits | (c << (8 - e_.InBitCount)));
      e_.InBitCount = static_cast<uint8_t>(e_.InBitCount + 8);
    }
  }

  int LzhGetBit() {
    Refill();
    const int bit = e_.InBits >> 15;
    e_.InBits = static_cast<uint16_t>(e_.InBits << 1);
    e_.InBitCount = static_cast<uint8_t>(e_.InBitCount - 1);
    return bit;
  }

  int LzhGetByte() {
    Refill();
    const int byte = e_.InBits >> 8;
    e_.InBits = static_cast<uint16_t>(e_.InBits << 8);
    e_.InBitCount = static_cast<uint8_t>(e_.InBitCount - 8);
    return byte;
  }

  // 1 <= n <= 6.
  int LzhGetBits(int n) {
    Refill();
    const int bits = e_.InBits >> (16 - n);
    e_.InBits = static_cast<uint16_t>(e_.InBits << n);
    e_.InBitCount = static_cast<uint8_t>(e_.InBitCount - n);
    return bits;
  }

  // Walks from the root to a leaf, one bit per level (codes have no length limit).
  int ReadSymbol() {
    int n = child_[kLzhRoot];
    while (n < kLzhLeafBase) n = child_[n + LzhGetBit()];
    const int s = n - kLzhLeafBase;
    UpdateTree(e_, s);
    return s;
  }

  // A match position 0-4095: the prefix-coded upper 6 bits, then the lower 6 bits as they are.
  int ReadPosition() {
    const int b = LzhGetByte();
    const int upper = kPositionUpper[b];
    const int len = kPositionCodeLen[b];
    const int low = ((b << (len - 2)) | LzhGetBits(len - 2)) & 63;
    return upper * 64 + low;
  }

 private:
  TCompThreadSafety& e_;
  const int16_t* child_;
};

}  // namespace

void LzhExpand(TCompThreadSafety& e, int32_t destSize) {
  if (destSize <= 0) return;
  TLzhTables tables(e, false);
  StartTree(e);
  TLzhDecoder decoder(e);
  uint8_t* window = e.Window.get();
  int r = kLzhStartPos;
  int64_t count = 0;
  while (count < destSize) {
    const int s = decoder.ReadSymbol();
    if (s < 256) {
      const auto c = static_cast<uint8_t>(s);
      e.WriteTargetByte(c);
      window[r] = c;
      r = (r + 1) & (kLzhWindowSize - 1);
      ++count;
    } else {
      const int p = decoder.ReadPosition();
      int from = (r - p - 1) & (kLzhWindowSize - 1);
      const int length = s - (256 - kLzhThreshold - 1);
      // Byte by byte: a match may overlap the bytes it produces. It is not cut short at destSize.
      for (int k = 0; k < length; ++k) {
        const uint8_t c = window[from];
        e.WriteTargetByte(c);
        window[r] = c;
        from = (from + 1) & (kLzhWindowSize - 1);
        r = (r + 1) & (kLzhWindowSize - 1);
      }
      count += length;
    }
  }
}

}  // namespace vl
