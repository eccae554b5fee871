// Method 2 ("LZH"), expanding: decodes symbols with the adaptive tree and copies matches out of the
// 4096-byte window until the requested number of bytes has been written.
//
// Any byte sequence decodes to something: every symbol and position the tree and the tables can yield
// is valid, and the run stops once DestSize bytes are out (a final match may overshoot by up to 59
// bytes). Damage shows up in the caller's checksum, with one exception: data that end before DestSize
// bytes are out. Past the end of the data the look-ahead fills with zero bytes, which is no fault; a
// decoder that takes bits from them is given less data than it needs, and the run stops with
// EDataEndsEarly (at the next refill, or at the end of the run).

#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/lzh/Lzh.h"

namespace vl {

namespace {

// The bit input and the symbol and position decoding of one run. Bits are taken most significant
// first; the unread bits (InBits) and their count (InBitCount) are held here during the run, where they
// can stay in registers, and handed back to the run's state at the end.
class LzhDecoder {
 public:
  LzhDecoder(TCompThreadSafety& engine, LzhState& state)
      : e_(engine), s_(state), child_(state.Child.get()), bits_(state.InBits), count_(state.InBitCount) {}
  ~LzhDecoder() {
    s_.InBits = static_cast<uint16_t>(bits_);
    s_.InBitCount = static_cast<uint8_t>(count_);
  }
  LzhDecoder(const LzhDecoder&) = delete;
  LzhDecoder& operator=(const LzhDecoder&) = delete;

  // One source byte whenever 8 bits or fewer are held, so that at least 8 are held after it (no read
  // takes more). A source that has ended gives zero bytes, as long as none of their bits has been taken.
  void Refill() {
    if (count_ <= 8) {
      uint8_t c = e_.ReadSourceByte();
      if (e_.EndOfInput) [[unlikely]] {
        CheckDataSuffice();
        ++pastEnd_;
        c = 0;
      }
      bits_ |= static_cast<unsigned>(c) << (8 - count_);
      count_ += 8;
    }
  }

  unsigned LzhGetBit() {
    Refill();
    const unsigned bit = bits_ >> 15;
    bits_ = (bits_ << 1) & 0xFFFF;
    --count_;
    return bit;
  }

  unsigned LzhGetByte() {
    Refill();
    const unsigned byte = bits_ >> 8;
    bits_ = (bits_ << 8) & 0xFFFF;
    count_ -= 8;
    return byte;
  }

  // 1 <= n <= 6.
  unsigned LzhGetBits(unsigned n) {
    Refill();
    const unsigned bits = bits_ >> (16 - n);
    bits_ = (bits_ << n) & 0xFFFF;
    count_ -= n;
    return bits;
  }

  // The zero bytes taken in after the end of the data are the newest bits held; EDataEndsEarly once
  // fewer bits are held than those bytes gave, that is, once the decoder has taken some of them.
  void CheckDataSuffice() const {
    if (8 * pastEnd_ > count_) TCompThreadSafety::ThrowDataEndsEarly();
  }

  // Walks from the root to a leaf, one bit per level (codes have no length limit).
  int ReadSymbol() {
    int n = child_[kLzhRoot];
    while (n < kLzhLeafBase) n = child_[n + static_cast<int>(LzhGetBit())];
    const int s = n - kLzhLeafBase;
    UpdateTree(s_, s);
    return s;
  }

  // A match position 0-4095: the prefix-coded upper 6 bits, then the lower 6 bits as they are.
  int ReadPosition() {
    const unsigned b = LzhGetByte();
    const unsigned upper = kPositionUpper[b];
    const unsigned len = kPositionCodeLen[b];
    // The bits of b after the code and the len - 2 bits read now form the lower 6 bits.
    const unsigned low = ((b << (len - 2)) | LzhGetBits(len - 2)) & 63;
    return static_cast<int>(upper * 64 + low);
  }

 private:
  TCompThreadSafety& e_;
  LzhState& s_;
  const int16_t* child_;
  unsigned bits_;         // InBits: 16 bits, the unread ones left-aligned
  unsigned count_;        // InBitCount
  unsigned pastEnd_ = 0;  // zero bytes taken in after the end of the data
};

}  // namespace

void LzhExpand(TCompThreadSafety& e, int32_t destSize) {
  if (destSize <= 0) return;
  LzhState state(false);
  StartTree(state);
  LzhDecoder decoder(e, state);
  uint8_t* window = state.Window.get();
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
  decoder.CheckDataSuffice();
}

}  // namespace vl
