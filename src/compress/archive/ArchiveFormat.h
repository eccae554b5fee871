#pragma once
// The byte layout of the multi-file archive: a 21-byte archive header, then entries of a 25-byte entry
// header, the name and the coded data. All integers are little-endian and read byte by byte.

#include <array>
#include <cstdint>
#include <string>

#include "compress/codecs/Methods.h"
#include "platform/DosTime.h"

namespace vl {

inline constexpr int32_t kArchiveHeaderSize = 21;
inline constexpr int32_t kEntryHeaderSize = 25;
inline constexpr uint8_t kSignature[5] = {'S', 'P', 'I', 'S', 0x1A};
inline constexpr uint8_t caMulti = 1;

// An entry's method number, and the identifier an archive header names a method by: see
// codecs/Methods.h.

// Entry lock states.
inline constexpr int32_t kLockNone = 0;
inline constexpr int32_t kLockKeyed = 1;      // a key is needed; data not scrambled
inline constexpr int32_t kLockScrambled = 2;  // a key is needed and the data are scrambled with it

inline int32_t GetInt32LE(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline int16_t GetInt16LE(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}
inline void PutInt32LE(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
inline void PutInt16LE(uint8_t* p, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
}

// The 21 bytes of an archive header, with its fields.
struct ArchiveHeader {
  std::array<uint8_t, kArchiveHeaderSize> Bytes{};

  std::string MethodID() const { return std::string(reinterpret_cast<const char*>(&Bytes[5]), 3); }
  int32_t TotalSize() const { return GetInt32LE(&Bytes[8]); }
  uint8_t ArchiveType() const { return Bytes[12]; }
  int32_t Reserved() const { return GetInt32LE(&Bytes[13]); }
  int32_t LockFlag() const { return GetInt32LE(&Bytes[17]); }
};

// The values of one entry header.
struct EntryHeader {
  int16_t NameLength = 0;
  int32_t FileDate = 0;
  int16_t Attributes = 0;
  int32_t UncompressedSize = 0;
  int32_t CompressedSize = 0;
  uint8_t MethodIndex = 0;
  int32_t Checksum = 0;
  int32_t LockFlag = 0;

  static EntryHeader Decode(const uint8_t* p) {
    EntryHeader h;
    h.NameLength = GetInt16LE(p + 0);
    h.FileDate = GetInt32LE(p + 2);
    h.Attributes = GetInt16LE(p + 6);
    h.UncompressedSize = GetInt32LE(p + 8);
    h.CompressedSize = GetInt32LE(p + 12);
    h.MethodIndex = p[16];
    h.Checksum = GetInt32LE(p + 17);
    h.LockFlag = GetInt32LE(p + 21);
    return h;
  }
  void Encode(uint8_t* p) const {
    PutInt16LE(p + 0, NameLength);
    PutInt32LE(p + 2, FileDate);
    PutInt16LE(p + 6, Attributes);
    PutInt32LE(p + 8, UncompressedSize);
    PutInt32LE(p + 12, CompressedSize);
    p[16] = MethodIndex;
    PutInt32LE(p + 17, Checksum);
    PutInt32LE(p + 21, LockFlag);
  }
};

// The checksum of a file's bytes: their 32-bit wrapping sum, each taken as 0-255.
inline uint32_t ByteSum(const uint8_t* data, size_t size, uint32_t sum = 0) {
  for (size_t i = 0; i < size; ++i) sum += data[i];
  return sum;
}

}  // namespace vl
