#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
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

TEST(Sha256, BytesAddedInPiecesGiveTheDigestOfTheWhole) {
  const auto digest = [](const std::string& text) {
    Sha256 sha;
    sha.Add(text.data(), text.size());
    return sha.HexDigest();
  };
  EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string bytes(300000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  Sha256 pieces;
  for (size_t at = 0, n = 1; at < bytes.size(); at += n, n = n * 3 + 1) {
    pieces.Add(bytes.data() + at, std::min(n, bytes.size() - at));
  }
  EXPECT_EQ(pieces.HexDigest(), digest(bytes));
}

}  // namespace
}  // namespace vl
