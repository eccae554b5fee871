#include "compress/codecs/lh5/Lh5BitWriter.h"

#include "compress/codecs/CodecEngine.h"

namespace vl::lh5 {

void BitWriter::WriteOut() {
  e_.WriteTargetBytes(buffer_, static_cast<size_t>(run_.Used));
  run_.Used = 0;
}

void BitWriter::Flush() {
  PutBits(7, 0);  // what is left below a whole byte is that padding
  WriteOut();
}

}  // namespace vl::lh5
