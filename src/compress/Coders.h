#pragma once
// The entry points of the coders, registered by method number in the codec engine's table. Each coder
// reads only through ReadSourceByte and writes only through WriteTargetByte.

#include <cstdint>

namespace vl {

class TCompThreadSafety;

// Method 1 "RLE".
void RleExpand(TCompThreadSafety& engine, int32_t destSize);
void RleCompress(TCompThreadSafety& engine);
// Method 2 "LZH".
void LzhExpand(TCompThreadSafety& engine, int32_t destSize);
void LzhCompress(TCompThreadSafety& engine);
// Method 4 "LH5".
void Lh5Expand(TCompThreadSafety& engine, int32_t destSize);
void Lh5Compress(TCompThreadSafety& engine);

}  // namespace vl
