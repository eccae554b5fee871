#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/Platform.h"

namespace vl {
namespace {

// The CRC-32 by its definition, a byte at a time (reflected, polynomial 0xEDB88320).
uint32_t ReferenceCrc32(const uint8_t* data, size_t size) {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

TEST(Crc32, IsTheSumOfZipAndPngAtEverySize) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  // Inputs of several megabytes are summed in pieces on several processors (where there are
  // several); sizes that split unevenly and one that is just too small to split.
  std::vector<uint8_t> bytes((size_t{25} << 20) + 7);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  for (const size_t size : {bytes.size(), (size_t{8} << 20) + 1, (size_t{8} << 20) - 1}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Crc32(bytes.data(), size), ReferenceCrc32(bytes.data(), size));
  }
}

}  // namespace
}  // namespace vl
