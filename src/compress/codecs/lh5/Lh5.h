#pragma once
// Method 4 ("LH5"): its two entry points, and the constants that fix the -lh5- stream format and the
// layout of the expander's and the compressor's tables.

#include <cstdint>

namespace vl {

class TCompThreadSafety;

// Expands -lh5- blocks until destSize bytes are out (Lh5Expand.cpp).
void Lh5Expand(TCompThreadSafety& engine, int32_t destSize);
// Compresses the source into -lh5- blocks (Lh5Compress.cpp and the files it names).
void Lh5Compress(TCompThreadSafety& engine);

namespace lh5 {

inline constexpr int kWindowSize = 8192;  // the dictionary; positions are taken modulo it
inline constexpr int kWindowMask = kWindowSize - 1;
inline constexpr uint8_t kInitialWindowByte = 0x20;
inline constexpr int kMinMatch = 3;
inline constexpr int kMaxMatch = 256;
inline constexpr int kLiteralCount = 256;
inline constexpr int kSymbolCount = 510;   // 0-255 literals, 256-509 match lengths 3-256
inline constexpr int kPositionCount = 14;  // position symbols 0-13
inline constexpr int kPreCodeCount = 19;   // carries the literal/length code lengths
inline constexpr int kSymbolCountBits = 9;
inline constexpr int kPositionCountBits = 4;
inline constexpr int kPreCodeCountBits = 5;
inline constexpr int kPreCodeSpecialIndex = 3;  // the zero-run field follows the third pre-code length
inline constexpr int kNoSpecialIndex = -1;
inline constexpr int kMaxCodeLength = 16;
inline constexpr int kSymbolTableBits = 11;
inline constexpr int kSmallTableBits = 8;
inline constexpr int kBlockSizeBits = 16;
// Node numbers of the decoding trees (and of the Huffman trees of the compressor): each alphabet's
// internal nodes follow its symbols, and the literal/length code needs the most.
inline constexpr int kNodeCount = 2 * kSymbolCount - 1;  // 1019
inline constexpr int kSmallLengthsSize = 32;             // a 5-bit count delivers up to 31 lengths

// The expander keeps its window as a straight history: the window, 64 KB of output, and room for the
// longest match and the 16-byte copies that may run past it.
inline constexpr int kExpandHistoryLimit = kWindowSize + 65536;
inline constexpr int kExpandTextSize = kExpandHistoryLimit + kMaxMatch + 16;

}  // namespace lh5

}  // namespace vl
