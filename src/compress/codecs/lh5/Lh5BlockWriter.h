#pragma once
// The LH5 compressor's blocks: the parse records literals and matches in a block buffer, counting
// them; a full buffer (and the last one) is sent with static canonical Huffman codes built from the
// block's own counts and limited to 16 bits, after the code lengths that let the expander rebuild them.

#include <bit>
#include <cstdint>

#include "compress/codecs/lh5/Lh5.h"
#include "compress/codecs/lh5/Lh5BitWriter.h"
#include "compress/codecs/lh5/Lh5Huffman.h"

namespace vl::lh5 {

// A block ends where its symbols, stored as a flag byte before each group of eight and one byte for a
// literal or three for a match, would have a new group start at byte 16,360 or later. Such a buffer of
// 16,384 bytes holds at most 14,544 symbols.
inline constexpr int kBlockSendThreshold = 16360;
inline constexpr int kMaxBlockSymbols = 14544;
inline constexpr int kMatchEntry = 16;  // a match's entry in the position tables of SendBlock: 16 + bits

// Number of bits of p (0 for 0, 13 for 4,096-8,191): the position symbol of a position value.
inline int BitLength(uint32_t p) {
  return std::bit_width(p);
}

// The tables of the blocks, kept from one run to the next: a run sets up what it needs.
struct BlockTables {
  // A literal c (c), or a length symbol c and position p of b bits: c | p << 9 | (kMatchEntry + b) << 22.
  uint32_t Symbols[kMaxBlockSymbols];
  uint16_t SymbolFreq[kNodeCount];  // the symbols' counts, then the tree's
  uint16_t PositionFreq[2 * kPositionCount - 1];
  uint16_t PreCodeFreq[2 * kPreCodeCount - 1];
  uint16_t SymbolCodes[kSymbolCount];    // left-aligned
  uint32_t SymbolEntries[kSymbolCount];  // the same codes in the low bits, their lengths above: len << 16
  uint8_t SymbolLengths[kSymbolCount];
  HuffmanNodes Nodes;
  uint8_t Output[BitWriter::kBufferSize + BitWriter::kBufferSlack];
};

class BlockWriter {
 public:
  BlockWriter(TCompThreadSafety& engine, BlockTables& tables);

  // Records a literal c (0-255).
  void RecordLiteral(int c) {
    StartSymbol();
    t_.Symbols[count_++] = static_cast<uint32_t>(c);
    ++t_.SymbolFreq[c];
  }
  // Records a match: its length symbol c (256-509) and its position value p (0-8,191).
  void RecordMatch(int c, int p) {
    StartSymbol();
    const int bits = BitLength(static_cast<uint32_t>(p));
    t_.Symbols[count_++] = static_cast<uint32_t>(c) | static_cast<uint32_t>(p) << 9 |
                           static_cast<uint32_t>(kMatchEntry + bits) << 22;
    ++t_.SymbolFreq[c];
    ++t_.PositionFreq[bits];
    ++matches_;
  }
  // Sends the symbols recorded since the last block, and starts a new count.
  void SendBlock();
  // Writes the bits still held, the last byte filled up with 0-bits.
  void Flush() { bits_.Flush(); }

 private:
  // A full block is sent before the symbol that would open a new group at its limit.
  void StartSymbol() {
    if ((count_ & 7) == 0 && count_ + 2 * matches_ + (count_ >> 3) >= kBlockSendThreshold) SendBlock();
  }
  template <typename Emit>
  void ForEachPreCodeSymbol(Emit emit) const;
  void CountPreCodeFreq();
  void WriteSmallLengths(int n, int countBits, int specialIndex);
  void WriteSymbolLengths();
  // Length of the literal/length list without its trailing zeros.
  int SymbolListLength() const;

  BlockTables& t_;
  uint8_t smallLengths_[kSmallLengthsSize] = {};  // pre-code, then position-code lengths
  uint16_t smallCodes_[kPreCodeCount] = {};
  int count_ = 0;    // symbols recorded in the block
  int matches_ = 0;  // of which matches
  BitWriter bits_;
};

}  // namespace vl::lh5
