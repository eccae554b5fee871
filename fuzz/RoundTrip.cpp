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
  vl::CodecSettings settings;
  settings.CompressReserve = -(3 * length + 4096);  // budget: four times the input and some
  settings.Key = size % 4 == 1 ? static_cast<int32_t>(0x9E3779B9u) : 0;

  vl::TCompThreadSafety engine;
  const vl::CodecRun compress{.Method = VL_FUZZ_METHOD, .Direction = vl::Direction::Compress};
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  const vl::CodecResult one = vlfuzz::Code(engine, settings, data, size, compress, first);
  const vl::CodecResult two = vlfuzz::Code(engine, settings, data, size, compress, second);
  if (first != second || one.Checksum != two.Checksum) __builtin_trap();  // not deterministic
  if (one.TargetCount != static_cast<int32_t>(first.size())) __builtin_trap();

  std::vector<uint8_t> expanded;
  const vl::CodecResult back = vlfuzz::Code(engine, settings, first.data(), first.size(),
                                            {.DestSize = length,
                                             .Method = VL_FUZZ_METHOD,
                                             .Direction = vl::Direction::Expand,
                                             .Locked = settings.Key != 0},
                                            expanded);
  if (expanded.size() != size || (size > 0 && std::memcmp(expanded.data(), data, size) != 0))
    __builtin_trap();
  if (back.Checksum != one.Checksum) __builtin_trap();
  return 0;
}
