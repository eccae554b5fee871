// The CRC-32 that guards the resources a setup program carries.

#include <zlib.h>

#include "platform/Platform.h"

namespace vl {

uint32_t Crc32(const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(::crc32_z(::crc32_z(0, nullptr, 0), data, size));
}

}  // namespace vl
