#include "compress/codecs/lh5/Lh5BitWriter.h"

#include "compress/codecs/CodecEngine.h"

namespace vl::lh5 {

void BitWriter::WriteWord() {
  bitCount_ -= 32;
  const auto word = static_cast<uint32_t>(bitBuf_ >> bitCount_);
  e_.WriteTargetByte(static_cast<uint8_t>(word >> 24));
  e_.WriteTargetByte(static_cast<uint8_t>(word >> 16));
  e_.WriteTargetByte(static_cast<uint8_t>(word >> 8));
  e_.WriteTargetByte(static_cast<uint8_t>(word));
}

void BitWriter::Flush() {
  PutBits(7, 0);
  for (; bitCount_ >= 8; bitCount_ -= 8) e_.WriteTargetByte(static_cast<uint8_t>(bitBuf_ >> (bitCount_ - 8)));
}

}  // namespace vl::lh5
