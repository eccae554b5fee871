#pragma once
// A minimal .lzh (LHA) container for interoperability tests: writes a one-file archive with a level-0
// header around a coded stream, and finds the coded data of the first member of an archive made by
// another tool (header levels 0, 1 and 2).
//
// Level-0 header: size of the rest of the header (1 byte), checksum of the rest (1 byte, sum mod 256),
// method "-lh5-" (5), packed size (4), original size (4), DOS time and date (4), attributes (1),
// level 0 (1), name length (1), name, CRC-16 of the original data (2). Then the packed data; a zero
// byte ends the archive. Integers are little-endian.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vltest {

// CRC-16 as LHA computes it: reflected polynomial 0xA001, starting at 0.
inline uint16_t LhaCrc16(const std::vector<uint8_t>& data) {
  uint16_t crc = 0;
  for (uint8_t b : data) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

// A one-file .lzh archive: method is the five characters such as "-lh5-"; coded is the member's data
// as that method codes original; name is at most 255 bytes.
inline std::vector<uint8_t> MakeLhaArchive(const std::string& method, const std::vector<uint8_t>& coded,
                                           const std::vector<uint8_t>& original, const std::string& name,
                                           uint32_t dosDateTime = 0x2B4F85AD, uint8_t attributes = 0x20) {
  std::vector<uint8_t> rest;  // the header after its first two bytes
  auto put32 = [&rest](uint32_t v) {
    for (int i = 0; i < 4; ++i) rest.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  rest.insert(rest.end(), method.begin(), method.end());
  put32(static_cast<uint32_t>(coded.size()));
  put32(static_cast<uint32_t>(original.size()));
  put32(dosDateTime);
  rest.push_back(attributes);
  rest.push_back(0);  // header level
  rest.push_back(static_cast<uint8_t>(name.size()));
  rest.insert(rest.end(), name.begin(), name.end());
  const uint16_t crc = LhaCrc16(original);
  rest.push_back(static_cast<uint8_t>(crc));
  rest.push_back(static_cast<uint8_t>(crc >> 8));

  uint8_t sum = 0;
  for (uint8_t b : rest) sum = static_cast<uint8_t>(sum + b);
  // Room for everything first: growing a two-byte vector by insert is what GCC 12 misreads at -O2.
  std::vector<uint8_t> archive;
  archive.reserve(2 + rest.size() + coded.size() + 1);
  archive.push_back(static_cast<uint8_t>(rest.size()));
  archive.push_back(sum);
  archive.insert(archive.end(), rest.begin(), rest.end());
  archive.insert(archive.end(), coded.begin(), coded.end());
  archive.push_back(0);  // end of archive
  return archive;
}

struct LhaMember {
  std::string method;  // "-lh5-"
  int level = 0;
  uint32_t originalSize = 0;
  uint16_t crc = 0;
  std::vector<uint8_t> coded;
};

// The first member of an .lzh archive, or nothing when its header cannot be read.
inline std::optional<LhaMember> ReadFirstLhaMember(const std::vector<uint8_t>& a) {
  auto get16 = [&a](size_t p) { return static_cast<uint32_t>(a[p] | a[p + 1] << 8); };
  auto get32 = [&a](size_t p) {
    return static_cast<uint32_t>(a[p]) | static_cast<uint32_t>(a[p + 1]) << 8 |
           static_cast<uint32_t>(a[p + 2]) << 16 | static_cast<uint32_t>(a[p + 3]) << 24;
  };
  if (a.size() < 24) return std::nullopt;
  LhaMember m;
  m.method.assign(a.begin() + 2, a.begin() + 7);
  m.level = a[20];
  m.originalSize = get32(11);
  size_t dataStart = 0;
  size_t packed = 0;
  if (m.level == 0 || m.level == 1) {
    const size_t base = 2 + a[0];
    const size_t nameLength = a[21];
    if (base > a.size() || 22 + nameLength + 2 > base) return std::nullopt;
    m.crc = static_cast<uint16_t>(get16(22 + nameLength));
    packed = get32(7);
    dataStart = base;
    if (m.level == 1) {
      // The base header ends with the size of the first extended header; each extended header ends
      // with the size of the next; the packed size counts the extended headers too.
      size_t next = get16(base - 2);
      while (next != 0) {
        if (dataStart + next > a.size() || next < 2) return std::nullopt;
        dataStart += next;
        next = get16(dataStart - 2);
      }
      if (dataStart - base > packed) return std::nullopt;
      packed -= dataStart - base;
    }
  } else if (m.level == 2) {
    dataStart = get16(0);
    packed = get32(7);
    m.crc = static_cast<uint16_t>(get16(21));
  } else {
    return std::nullopt;
  }
  if (dataStart > a.size() || packed > a.size() - dataStart) return std::nullopt;
  m.coded.assign(a.begin() + static_cast<std::ptrdiff_t>(dataStart),
                 a.begin() + static_cast<std::ptrdiff_t>(dataStart + packed));
  return m;
}

}  // namespace vltest
