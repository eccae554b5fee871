#pragma once
// Method 1 ("RLE"): a byte-oriented run-length code with the escape byte 148 (see Rle.cpp).

#include <cstdint>

namespace vl {

class TCompThreadSafety;

void RleExpand(TCompThreadSafety& engine, int32_t destSize);
void RleCompress(TCompThreadSafety& engine);

}  // namespace vl
