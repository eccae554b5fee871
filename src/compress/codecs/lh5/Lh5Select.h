#pragma once
// Branch-free selects for the walks of the LH5 match finder, where the outcome of a compare is a coin
// toss and GCC keeps a plain ?: as a jump: conditional moves written as x86 asm where GCC-style asm is
// at hand, a mask elsewhere. Each compare stands right before its moves, so that no flag byte and no
// second test sit between them on the walks' chains of loads.

#include <cstddef>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VL_LH5_X86_CMOV 1
#else
#define VL_LH5_X86_CMOV 0
#endif

namespace vl::lh5 {

// A node number, text position or length in the match finder's walks: as wide as a pointer, so that
// it indexes the tables as it is, with no widening before each load.
using Index = std::ptrdiff_t;

// a when c, else b.
inline Index Select(bool c, Index a, Index b) {
#if VL_LH5_X86_CMOV
  asm("testb %b1, %b1\n\tcmovnz %2, %0" : "+r"(b) : "q"(c), "rm"(a) : "cc");
  return b;
#else
  const Index mask = -static_cast<Index>(c);
  return b ^ ((a ^ b) & mask);
#endif
}

// When x >= y, d1 = s1 and then d2 = s2.
inline void MoveIfAtLeast(Index x, Index y, Index& d1, Index s1, Index& d2, Index s2) {
#if VL_LH5_X86_CMOV
  asm("cmp %[y], %[x]\n\tcmovge %[s1], %[d1]\n\tcmovge %[s2], %[d2]"
      : [d1] "+&r"(d1), [d2] "+r"(d2)
      : [x] "r"(x), [y] "rm"(y), [s1] "rm"(s1), [s2] "rm"(s2)
      : "cc");
#else
  const bool c = x >= y;
  d1 = Select(c, s1, d1);
  d2 = Select(c, s2, d2);
#endif
}

// When x < y, d = s.
inline void MoveIfBelow(Index x, Index y, Index& d, Index s) {
#if VL_LH5_X86_CMOV
  asm("cmp %[y], %[x]\n\tcmovl %[s], %[d]" : [d] "+r"(d) : [x] "r"(x), [y] "rm"(y), [s] "rm"(s) : "cc");
#else
  d = Select(x < y, s, d);
#endif
}

// When x has one of the bits of mask, d1 = s1 and then d2 = s2.
inline void MoveIfAnyBit(Index x, Index mask, Index& d1, Index s1, Index& d2, Index s2) {
#if VL_LH5_X86_CMOV
  asm("test %[mask], %[x]\n\tcmovnz %[s1], %[d1]\n\tcmovnz %[s2], %[d2]"
      : [d1] "+&r"(d1), [d2] "+r"(d2)
      : [x] "r"(x), [mask] "ri"(mask), [s1] "rm"(s1), [s2] "rm"(s2)
      : "cc");
#else
  const bool c = (x & mask) != 0;
  d1 = Select(c, s1, d1);
  d2 = Select(c, s2, d2);
#endif
}

}  // namespace vl::lh5
