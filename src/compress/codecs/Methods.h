#pragma once
// The coding methods by number, as archive entries carry them: for each, the identifier an archive
// header names it by, the name people choose it by, and its coder in each direction. A new method is
// a row in Methods.cpp and a folder of its own.

#include <cstdint>
#include <span>

namespace vl {

class TCompThreadSafety;

inline constexpr uint8_t kMethodStored = 0;
inline constexpr uint8_t kMethodRle = 1;
inline constexpr uint8_t kMethodLzh = 2;
inline constexpr uint8_t kMethodCustom = 3;  // no coder: the application's own handlers (TCompress)
inline constexpr uint8_t kMethodLh5 = 4;

struct CodingMethod {
  uint8_t Number;
  const char* Id;    // three characters, as an archive header carries them ("LH5")
  const char* Name;  // as people choose it ("lh5")
  // The expander is told how many bytes to produce; either coder may be missing.
  void (*Expand)(TCompThreadSafety& engine, int32_t destSize);
  void (*Compress)(TCompThreadSafety& engine);
};

// Every method, each at its number.
std::span<const CodingMethod> CodingMethods();
// The method of a number; nullptr for a number without one.
const CodingMethod* MethodOf(uint8_t number);
// True when the method number has an expander.
bool HasExpander(uint8_t number);

}  // namespace vl
