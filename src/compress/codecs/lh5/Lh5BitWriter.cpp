#include "compress/codecs/lh5/Lh5BitWriter.h"

#include "compress/codecs/CodecEngine.h"

namespace vl::lh5 {

void BitWriter::WriteOut() {
  e_.WriteTargetBytes(buffer_, static_cast<size_t>(used_));
  used_ = 0;
}

void BitWriter::Flush() {
  PutBits(7, 0);
  for (; bitCount_ >= 8; bitCount_ -= 8) buffer_[used_++] = static_cast<uint8_t>(bitBuf_ >> (bitCount_ - 8));
  WriteOut();
}

}  // namespace vl::lh5
