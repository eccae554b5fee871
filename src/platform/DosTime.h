#pragma once
// The DOS packed date-time of archive entries and file time stamps (local time, 2-second resolution).

#include <cstdint>

namespace vl {

// DOS packed date-time: date in the high half (year-1980, month, day), time in the low half
// (hours, minutes, seconds/2).
struct DosDateTime {
  int Year, Month, Day, Hour, Minute, Second;
};
inline DosDateTime UnpackDosDateTime(int32_t dos) {
  const auto u = static_cast<uint32_t>(dos);
  return {static_cast<int>((u >> 25) & 0x7F) + 1980, static_cast<int>((u >> 21) & 0x0F),
          static_cast<int>((u >> 16) & 0x1F),        static_cast<int>((u >> 11) & 0x1F),
          static_cast<int>((u >> 5) & 0x3F),         static_cast<int>(u & 0x1F) * 2};
}
inline int32_t PackDosDateTime(const DosDateTime& t) {
  const uint32_t u = static_cast<uint32_t>(t.Year - 1980) << 25 | static_cast<uint32_t>(t.Month) << 21 |
                     static_cast<uint32_t>(t.Day) << 16 | static_cast<uint32_t>(t.Hour) << 11 |
                     static_cast<uint32_t>(t.Minute) << 5 | static_cast<uint32_t>(t.Second / 2);
  return static_cast<int32_t>(u);
}

}  // namespace vl
