#pragma once
// Shared pieces of the codec fuzz targets: a coding run in memory through the engine. These targets
// link the codecs library alone, which proves that it needs nothing else.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/codecs/CodecEngine.h"

namespace vlfuzz {

inline uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Runs the method described by run over the bytes; the output lands in out (cleared first).
inline vl::CodecResult Code(vl::TCompThreadSafety& engine, const vl::CodecSettings& settings,
                            const uint8_t* data, size_t size, vl::CodecRun run, std::vector<uint8_t>& out) {
  vl::MemorySource source(data, size);
  vl::MemorySink dest;
  run.SourceSize = static_cast<int32_t>(size);
  const vl::CodecResult result = vl::RunCoder(engine, dest, source, run, settings);
  out = std::move(dest.Bytes());
  return result;
}

}  // namespace vlfuzz
