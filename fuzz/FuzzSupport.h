#pragma once
// Shared pieces of the fuzz targets: a codec run over memory with the engine's own entry point.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/CodecEngine.h"
#include "platform/Streams.h"

namespace vlfuzz {

inline uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Runs method over the bytes in the given direction; the output lands in out (cleared first).
inline int32_t Code(vl::TCompThreadSafety& engine, const vl::TCodecSettings& settings, const uint8_t* data,
                    size_t size, int32_t destSize, uint8_t method, bool expand, bool locked,
                    std::vector<uint8_t>& out, uint32_t& checksum) {
  vl::TReadOnlyStream source(data, static_cast<int64_t>(size));
  vl::TMemoryStream dest;
  const int32_t result = vl::RunCodec(engine, settings, dest, source, static_cast<int32_t>(size), destSize, method,
                                      checksum, expand, locked);
  out = std::move(dest.Bytes());
  return result;
}

}  // namespace vlfuzz
