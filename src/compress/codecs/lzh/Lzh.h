#pragma once
// Method 2 ("LZH"): its two entry points, and what the two directions share: the constants of the
// method, the adaptive Huffman tree of literals and match lengths, the fixed code for the upper six
// bits of a match position, and the state of one run.
//
// The code stream is an LZSS code over a 4096-byte window with matches of 3 to 60 bytes. Literals and
// match lengths share one adaptive Huffman code of 314 symbols; a match position (distance - 1) follows
// its length symbol as a prefix code for its upper 6 bits and its lower 6 bits as they are. Bits are
// packed most significant first. The stream carries no length: the expander is told how many bytes to
// produce.

#include <array>
#include <cstdint>
#include <memory>

namespace vl {

class TCompThreadSafety;

inline constexpr int kLzhWindowSize = 4096;  // window positions are taken mod 4096
inline constexpr int kLzhMaxMatch = 60;
inline constexpr int kLzhThreshold = 2;    // the shortest match is 3 bytes
inline constexpr int kLzhSymbols = 314;    // 0-255: a literal; 256-313: a match of symbol - 253 bytes
inline constexpr int kLzhTreeNodes = 627;  // 2 * 314 - 1
inline constexpr int kLzhRoot = 626;
inline constexpr int kLzhLeafBase = 627;         // Child[i] >= 627: node i is the leaf of Child[i] - 627
inline constexpr uint16_t kLzhMaxFreq = 0x8000;  // a root frequency equal to this rebuilds the tree
inline constexpr int kLzhStartPos = 4036;        // the first byte goes here; 0-4035 start as spaces
inline constexpr uint8_t kLzhFillByte = 0x20;    // what the window holds before any input reaches it
inline constexpr int kLzhNil = 4096;             // "no node" in the compressor's match trees
inline constexpr int kLzhFirstRoot = 4097;       // the roots of the 4096 match trees are 4097-8192

// Table sizes (elements).
inline constexpr int kLzhWindowBytes = 4156;  // 4096 + a mirror of positions 0-58 (+1 spare)
inline constexpr int kLzhWindowSlack = 8;     // allocated beyond it: the compressor compares 8 at a time
inline constexpr int kLzhLeftChildSize = 4097;
inline constexpr int kLzhRightChildSize = 8194;
inline constexpr int kLzhTreeParentSize = 4098;
inline constexpr int kLzhNodeMatchLenSize = 4098;
inline constexpr int kLzhNodeFreqSize = 628;  // 627 nodes and a 0xFFFF sentinel
inline constexpr int kLzhParentSize = 942;    // 627 nodes, then the leaf of each of the 314 symbols
inline constexpr int kLzhChildSize = 628;

// The upper six bits u of a match position are coded with a fixed canonical prefix code: u = 0 takes 3
// bits, 1-3 four, 4-11 five, 12-23 six, 24-47 seven, 48-63 eight. Indexed by the next 8 bits of the
// stream: the value u whose code begins them, and the length of that code.
extern const std::array<uint8_t, 256> kPositionUpper;
extern const std::array<uint8_t, 256> kPositionCodeLen;
// Indexed by u: its code, aligned to the top of 8 bits, and the code's length.
extern const std::array<uint8_t, 64> kPositionCode;
extern const std::array<uint8_t, 64> kPositionLen;

void LzhExpand(TCompThreadSafety& engine, int32_t destSize);
void LzhCompress(TCompThreadSafety& engine);

// The tables and registers of one LZH run. The coder's entry point makes one for the run, its tables
// on the heap, and they go with it, also when the run ends in an exception. The window starts as spaces
// throughout (the compressor's mirror area and the positions a short input never reaches included), so that
// every run is deterministic. The match-finder tables are allocated only for the compressor.
struct LzhState {
  explicit LzhState(bool matchFinder);

  std::unique_ptr<uint8_t[]> Window;     // kLzhWindowBytes + kLzhWindowSlack
  std::unique_ptr<uint16_t[]> NodeFreq;  // 628
  std::unique_ptr<int16_t[]> Parent;     // 942
  std::unique_ptr<int16_t[]> Child;      // 628
  // the compressor's match finder
  std::unique_ptr<int16_t[]> LeftChild;     // 4097
  std::unique_ptr<int16_t[]> RightChild;    // 8194 (tree roots included)
  std::unique_ptr<int16_t[]> TreeParent;    // 4098
  std::unique_ptr<uint8_t[]> NodeMatchLen;  // 4098
  uint16_t OutBits = 0;
  uint8_t OutBitCount = 0;
  uint16_t InBits = 0;
  uint8_t InBitCount = 0;
  uint16_t BestMatchPos = 0;
  uint16_t BestMatchLen = 0;
};

// The adaptive tree, in the same state on both sides: a fresh tree with every symbol at frequency 1
// (and the bit input and output cleared).
void StartTree(LzhState& state);
// Counts symbol s and restores the order of the tree; rebuilds it first when the root has reached 0x8000.
void UpdateTree(LzhState& state, int s);
// Halves every leaf's frequency and builds the tree anew from the leaves in their old order.
void RebuildTree(LzhState& state);

// The compressor's match finder and bit output over the tables of one run (see LzhCompress.cpp).
// NIL (4096) stands for "no node"; node p stands for the 60-byte string Window[p .. p + 59].
class LzhEncoder {
 public:
  LzhEncoder(TCompThreadSafety& engine, LzhState& state);

  // Empties the 4096 match trees.
  void InitMatchTrees();
  // Inserts node r and leaves its best match in the state's BestMatchPos (distance - 1) and
  // BestMatchLen (below 3: none). A node equal to r in all 60 bytes leaves its tree for r.
  void TreeInsert(int r);
  // Takes node p out of its tree; nothing when it is in none.
  void TreeDelete(int p);
  // NodeMatchLen[b] = the common prefix of nodes b and a, known to be at least k bytes (1 under a root).
  void SetNodeMatchLen(int b, int a, int k);
  // Corrects NodeMatchLen[y] when node y takes the place of its parent x below x's parent d.
  void FixNodeMatchLen(int d, int x, int y);

  // Writes the n (1-16) top bits of c; the bits below them are 0.
  void LzhPutBits(int n, unsigned c);
  // Writes the code of symbol s and counts it in the adaptive tree.
  void WriteSymbol(int s);
  // Writes a match position 0-4095.
  void WritePosition(int p);
  // Writes the last partial byte, if any, with zeros below its bits.
  void LzhFlushBits();

 private:
  void ReplaceNode(int p, int r);

  TCompThreadSafety& e_;
  LzhState& s_;
  uint8_t* window_;
  int16_t* left_;
  int16_t* right_;
  int16_t* up_;
  uint8_t* matchLen_;
  const int16_t* parent_;
};

}  // namespace vl
