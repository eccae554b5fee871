#pragma once
// The resource overlay that carries a setup's resources on Linux. It is appended to the executable
// (the loader never looks past the program's own segments), all integers little-endian:
//
//   program bytes                    [0, start)
//   payloads, one after the other    [start, tableStart)
//   table                            [tableStart, tableStart + tableSize)
//   footer, 32 bytes                 at the very end of the file
//
// Table entry: u16 type length, type bytes, u16 name length, name bytes, u64 offset of the payload
// (from start), u64 payload size, and in version 2 a u32 CRC-32 of the payload's bytes (version 1,
// written by older tools, records none and is still read).
// Footer: u64 start, u32 table size, u32 entry count, u32 format version (2), u32 CRC-32 of the table
// followed by the footer's first 20 bytes, 8 magic bytes "VLRSRC\r\x1A".
// tableStart is the file size minus 32 minus the table size. Anything that does not add up (magic,
// version, checksum, bounds, counts) makes the whole overlay absent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vl::posix {

inline constexpr uint8_t kOverlayMagic[8] = {'V', 'L', 'R', 'S', 'R', 'C', '\r', 0x1A};
inline constexpr uint32_t kOverlayVersion = 2;
inline constexpr uint32_t kOverlayVersionWithoutCrcs = 1;
inline constexpr int64_t kOverlayFooterSize = 32;
// A table larger than this is taken as damage (a real one holds three short entries).
inline constexpr uint32_t kOverlayMaxTableSize = 1u << 20;

struct OverlayEntry {
  std::string Type;
  std::string Name;
  uint64_t Offset = 0;  // from the overlay start
  uint64_t Size = 0;
  std::optional<uint32_t> Crc;  // of the payload's bytes; nothing in a version 1 overlay
};

struct Overlay {
  uint64_t Start = 0;  // size of the program without the overlay
  std::vector<OverlayEntry> Entries;
};

// Parses the overlay of an open file of the given size; nothing when it has none or it is damaged.
// pread-style reads through fd.
std::optional<Overlay> ReadOverlay(int fd, uint64_t fileSize);

// The overlay bytes (payloads, table, footer) for resources placed after a program of `start` bytes.
std::string BuildOverlay(uint64_t start, const std::vector<OverlayEntry>& entries,
                         const std::vector<const std::vector<uint8_t>*>& payloads);

}  // namespace vl::posix
