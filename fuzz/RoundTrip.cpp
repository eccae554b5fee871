// One compressor (VL_FUZZ_METHOD) over arbitrary data: compressing twice gives the same bytes, and
// expanding them gives the input back with the same checksum. The output budget is raised so that
// data the method cannot shrink still round-trip; every fourth input is scrambled with a key.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const auto length = static_cast<int32_t>(size);
  vl::TCodecSettings settings;
  settings.CompressReserve = -(3 * length + 4096);  // budget: four times the input and some
  settings.Key = size % 4 == 1 ? static_cast<int32_t>(0x9E3779B9u) : 0;

  vl::TCompThreadSafety engine;
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  uint32_t sum1 = 0;
  uint32_t sum2 = 0;
  const int32_t packed = vlfuzz::Code(engine, settings, data, size, 0, VL_FUZZ_METHOD, false, false, first, sum1);
  vlfuzz::Code(engine, settings, data, size, 0, VL_FUZZ_METHOD, false, false, second, sum2);
  if (first != second || sum1 != sum2) __builtin_trap();  // not deterministic
  if (packed != static_cast<int32_t>(first.size())) __builtin_trap();

  std::vector<uint8_t> expanded;
  uint32_t sum3 = 0;
  vlfuzz::Code(engine, settings, first.data(), first.size(), length, VL_FUZZ_METHOD, true, settings.Key != 0,
               expanded, sum3);
  if (expanded.size() != size || (size > 0 && std::memcmp(expanded.data(), data, size) != 0)) __builtin_trap();
  if (sum3 != sum1) __builtin_trap();
  return 0;
}
