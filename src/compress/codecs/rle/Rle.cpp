// Method 1 ("RLE"): a byte-oriented run-length code with the escape byte 148.
//
// The coded stream is a sequence of items:
//   b        (b != 148)   the byte b
//   148, 0                one byte 148
//   148, n   (1-255)      n - 1 further copies of the first byte of the item before: that literal's byte,
//                         148 after an escaped or run item, 0 at the very start
// The compressor writes a run of n equal bytes b (b != 148, 3 <= n <= 255) as b, 148, n, and never
// forms runs of 148.

#include "compress/codecs/rle/Rle.h"

#include "compress/codecs/CodecEngine.h"

namespace vl {

namespace {

constexpr uint8_t kRleEscape = 148;

// Closes a run of count bytes whose first byte is already out, or (count 0) escapes a 148.
void EmitRun(TCompThreadSafety& e, int32_t count, uint8_t b) {
  if (count >= 1 && count <= 2) {
    if (count == 2) e.WriteTargetByte(b);
    return;
  }
  e.WriteTargetByte(kRleEscape);
  e.WriteTargetByte(static_cast<uint8_t>(count));
}

}  // namespace

void RleCompress(TCompThreadSafety& e) {
  // The run's state: the previous byte, and the run being counted.
  uint8_t lastByte = 0;
  bool atFirstByte = true;
  bool inRun = false;
  int32_t runCount = 0;
  for (;;) {
    const uint8_t b = e.ReadSourceByte();
    if (e.EndOfInput) {
      if (inRun) EmitRun(e, runCount, lastByte);
      return;
    }
    if (inRun) {
      if (b == lastByte && runCount < 255) {
        ++runCount;
      } else {
        EmitRun(e, runCount, lastByte);
        lastByte = b;
        if (b == kRleEscape) {
          EmitRun(e, 0, b);
        } else {
          e.WriteTargetByte(b);
        }
        inRun = false;
      }
    } else {
      if (b == kRleEscape) {
        EmitRun(e, 0, b);
      } else if (b == lastByte && !atFirstByte) {
        // The first byte of the run is already out as a literal.
        runCount = 2;
        inRun = true;
      } else {
        e.WriteTargetByte(b);
      }
      lastByte = b;
    }
    atFirstByte = false;
  }
}

namespace {

// Decodes until the data end; false when they end inside an item (an escape without its count byte).
bool RleDecode(TCompThreadSafety& e) {
  uint8_t lastByte = 0;  // the first byte of the item before
  for (;;) {
    const uint8_t b = e.ReadSourceByte();
    if (e.EndOfInput) return true;
    if (b != kRleEscape) {
      e.WriteTargetByte(b);
    } else {
      const uint8_t n = e.ReadSourceByte();
      if (n == 0) {
        if (e.EndOfInput) return false;  // a missing count byte reads as 0
        e.WriteTargetByte(kRleEscape);
      } else {
        for (int i = 1; i < n; ++i) e.WriteTargetByte(lastByte);
      }
    }
    lastByte = b;
  }
}

}  // namespace

// Data that end inside an item, or before destSize bytes are out, end early.
void RleExpand(TCompThreadSafety& e, int32_t destSize) {
  if (!RleDecode(e) || e.TargetCount < destSize) TCompThreadSafety::ThrowDataEndsEarly();
}

}  // namespace vl
