#pragma once
// What the LH5 expander and compressor share: the constants that fix the -lh5- stream format, the
// allocation of the method's tables in the run's engine state, and the Huffman tree builder (exposed
// for tests of the length limiting).

#include <cstdint>

namespace vl {

class TCompThreadSafety;

namespace lh5 {

inline constexpr int kWindowSize = 8192;         // the dictionary; positions are taken modulo it
inline constexpr int kWindowMask = kWindowSize - 1;
inline constexpr uint8_t kInitialWindowByte = 0x20;
inline constexpr int kMinMatch = 3;
inline constexpr int kMaxMatch = 256;
inline constexpr int kLiteralCount = 256;
inline constexpr int kSymbolCount = 510;         // 0-255 literals, 256-509 match lengths 3-256
inline constexpr int kPositionCount = 14;        // position symbols 0-13
inline constexpr int kPreCodeCount = 19;         // carries the literal/length code lengths
inline constexpr int kSymbolCountBits = 9;
inline constexpr int kPositionCountBits = 4;
inline constexpr int kPreCodeCountBits = 5;
inline constexpr int kPreCodeSpecialIndex = 3;   // the zero-run field follows the third pre-code length
inline constexpr int kNoSpecialIndex = -1;
inline constexpr int kMaxCodeLength = 16;
inline constexpr int kSymbolTableBits = 12;
inline constexpr int kSmallTableBits = 8;
inline constexpr int kBlockSizeBits = 16;
// Node numbers of the decoding trees (and of the Huffman trees of the compressor): each alphabet's
// internal nodes follow its symbols, and the literal/length code needs the most.
inline constexpr int kNodeCount = 2 * kSymbolCount - 1;  // 1019
inline constexpr int kSmallLengthsSize = 32;     // a 5-bit count delivers up to 31 lengths

// The expander keeps its window as a straight history: the window, 64 KB of output, and room for the
// longest match and the 16-byte copies that may run past it.
inline constexpr int kExpandHistoryLimit = kWindowSize + 65536;
inline constexpr int kExpandTextSize = kExpandHistoryLimit + kMaxMatch + 16;

// Compressor layout.
inline constexpr int kTextSize = 2 * kWindowSize + kMaxMatch;  // 16640
inline constexpr int kFirstTextPos = kWindowSize + kMaxMatch;  // 8448
inline constexpr int kRootBase = kWindowSize;                  // root of byte b: 8192 + b
inline constexpr int kLeafBase = kWindowSize;                  // leaves 8192-16383
inline constexpr int kTrieNodeCount = kRootBase + 256;         // NodeLevel/ChildCount/Position: 0-8447
inline constexpr int kParentCount = 2 * kWindowSize;           // NodeParent/NodePrev: 0-16383
// The children of a node are found through chains by (node, byte), whose heads follow the nodes in
// NodeLink. The chains only speed up the lookup: which chain a child lies in has no effect on the trie
// and so none on the output. 32,768 heads keep them short; the head numbers still fit in 16 bits. A
// link holds the next node of the chain and that node's parent, so that a walk reads one entry a step.
inline constexpr int kHashBase = 2 * kWindowSize;              // chain heads 16384-49151
inline constexpr int kHashBits = 15;
inline constexpr int kHashCount = 1 << kHashBits;
inline constexpr int kLinkCount = kHashBase + kHashCount;      // NodeLink: 0-49151
inline constexpr int kBlockBufSize = 16384;
inline constexpr int kBlockSendThreshold = 16360;
inline constexpr uint16_t kLazyMark = 0x8000;                  // NodePosition not yet passed upwards

}  // namespace lh5

// The compressor's text and match-finder trie, in one block so that one base register reaches every
// table in the hot loop (see Lh5Compress.cpp for the node numbers).
struct TLh5Trie {
  uint8_t Text[lh5::kTextSize];
  uint8_t NodeLevel[lh5::kTrieNodeCount];       // nodes 1-8447
  uint8_t NodeChildCount[lh5::kTrieNodeCount];  // nodes 1-8447
  uint16_t NodePosition[lh5::kTrieNodeCount];   // nodes 1-8447
  uint16_t NodeParent[lh5::kParentCount];       // 0-16383
  uint16_t NodePrev[lh5::kParentCount];         // 0-16383
  uint32_t NodeLink[lh5::kLinkCount];           // 0-49151 (nodes, then the chain heads): next | its parent << 16
};

// Allocates the LH5 tables of a run in the engine state: the expander's lookup tables, or the
// compressor's trie, block buffer and code tables, and resets the bit state.
void AllocateLh5Tables(TCompThreadSafety& e, bool forCompression);
// Frees every LH5 table that is present (safe after either mode, and when none is).
void ReleaseLh5Tables(TCompThreadSafety& e);

// Builds the Huffman code of n symbols from freq (which needs room for the n - 1 internal nodes as
// well), with lengths limited to 16 bits, and fills lengths and left-aligned canonical codes. Returns
// the root node, or the only symbol (0 when there is none) with length 0. Needs the compressor's tables.
int BuildHuffmanTree(TCompThreadSafety& e, int n, uint16_t* freq, uint8_t* lengths, uint16_t* codes);

// Frees the LH5 tables when it goes out of scope, also when an exception passes.
class TLh5TableGuard {
 public:
  explicit TLh5TableGuard(TCompThreadSafety& e) : e_(e) {}
  ~TLh5TableGuard() { ReleaseLh5Tables(e_); }
  TLh5TableGuard(const TLh5TableGuard&) = delete;
  TLh5TableGuard& operator=(const TLh5TableGuard&) = delete;

 private:
  TCompThreadSafety& e_;
};

}  // namespace vl
