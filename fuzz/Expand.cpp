// One expander (VL_FUZZ_METHOD) over hostile coded data. The first four bytes give the size to
// produce (below 128 KiB), the rest is the coded stream. Damaged data may raise the library's
// exceptions; anything else (a crash, an overrun, a hang, a foreign exception) is a finding.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const auto destSize = static_cast<int32_t>(vlfuzz::GetLE32(data) % (1u << 17));
  vl::TCompThreadSafety engine;
  vl::TCodecSettings settings;
  vl::TReadOnlyStream source(data + 4, static_cast<int64_t>(size - 4));
  vl::TNullStream sink;
  uint32_t checksum = 0;
  try {
    vl::RunCodec(engine, settings, sink, source, static_cast<int32_t>(size - 4), destSize, VL_FUZZ_METHOD, checksum,
                 true, false);
  } catch (const vl::Exception&) {
    return 0;
  }
  // No expander reads past the coded stream it was given.
  if (source.Position() > static_cast<int64_t>(size - 4)) __builtin_trap();
  return 0;
}
