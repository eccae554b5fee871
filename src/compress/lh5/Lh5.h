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
inline constexpr int kParentCount = 2 * kWindowSize;           // NodeParent/NodeSlot: 0-16383
// The children of a node are found in one open-addressing table keyed by (node, byte). A key's home is
// a bucket of eight slots (one cache line) picked by a multiplicative hash; a full bucket passes keys on
// to the next one and counts them, so that a lookup goes on past a bucket only while keys passed it. A
// lookup compares the eight keys of a bucket at once and mostly ends there. Each node keeps the slot of
// its own key, and whether that lies past the key's home bucket, so that taking it out of its parent is
// a single store (the key is read only when it lies past its home) and putting another node in its
// place needs no lookup. The table only speeds up the lookup: where a child lies in it has no effect on
// the trie and so none on the output. At most 16,383 nodes have a parent at once, so 4,096 buckets keep
// it at most half full.
inline constexpr int kChildBucketBits = 12;
inline constexpr int kChildBucketCount = 1 << kChildBucketBits;
inline constexpr int kChildBucketMask = kChildBucketCount - 1;
inline constexpr int kChildBucketSlots = 8;
inline constexpr int kSlotPastHome = 0x8000;                   // NodeSlot: the key lies past its home
static_assert(kChildBucketBits + 3 < 16, "a slot number and kSlotPastHome share 16 bits");
inline constexpr int kBlockBufSize = 16384;
inline constexpr int kBlockSendThreshold = 16360;
inline constexpr uint16_t kLazyMark = 0x8000;                  // NodePosition not yet passed upwards

}  // namespace lh5

// The compressor's text and match-finder trie, in one block so that one base register reaches every
// table in the hot loop (see Lh5Compress.cpp for the node numbers).
struct alignas(64) TLh5Trie {
  // A bucket of the child table: a slot holds a key node << 8 | byte and the child, or key 0 (free).
  // PassedOn counts the keys whose home lies before or at this bucket but that lie after it.
  struct alignas(64) TChildBucket {
    uint32_t Key[lh5::kChildBucketSlots];
    uint16_t Child[lh5::kChildBucketSlots];
    uint16_t PassedOn;
  };
  TChildBucket ChildBucket[lh5::kChildBucketCount];
  uint8_t Text[lh5::kTextSize + 8];             // with room for the 8-byte compares of a leaf's string
  uint8_t NodeLevel[lh5::kTrieNodeCount];       // nodes 1-8447
  uint8_t NodeChildCount[lh5::kTrieNodeCount];  // nodes 1-8191 (a root's is not kept)
  uint16_t NodePosition[lh5::kTrieNodeCount];   // nodes 1-8447; a free node: the next free one
  uint16_t NodeParent[lh5::kParentCount];       // 0-16383
  uint16_t NodeSlot[lh5::kParentCount];         // 1-16383: the slot of the node's key, bucket << 3 | slot,
                                                // with kSlotPastHome when the bucket is not the key's home
  uint16_t LeafReplacement[lh5::kWindowSize];   // leaves 8192-16383, once replaced (NodeParent 0)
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
