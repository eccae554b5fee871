// One expander (VL_FUZZ_METHOD) over hostile coded data. The first four bytes give the size to
// produce (below 128 KiB), the rest is the coded stream. Damaged data may raise the library's
// exceptions; anything else (a crash, an overrun, a hang, a foreign exception) is a finding.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const auto destSize = static_cast<int32_t>(vlfuzz::GetLE32(data) % (1u << 17));
  vl::TCompThreadSafety engine;
  vl::MemorySource source(data + 4, size - 4);
  vl::CountingSink sink;
  try {
    vl::RunCoder(
        engine, sink, source,
        {.SourceSize = static_cast<int32_t>(size - 4), .DestSize = destSize, .Method = VL_FUZZ_METHOD}, {});
  } catch (const vl::Exception&) {
    return 0;
  }
  // No expander reads past the coded stream it was given.
  if (source.Position() > size - 4) __builtin_trap();
  return 0;
}
