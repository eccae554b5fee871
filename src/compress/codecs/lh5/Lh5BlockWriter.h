#pragma once
// The LH5 compressor's blocks: the parse records literals and matches in a block buffer, counting
// them; a full buffer (and the last one) is sent with static canonical Huffman codes built from the
// block's own counts and limited to 16 bits, after the code lengths that let the expander rebuild them.

#include <bit>
#include <cstdint>
#include <memory>

#include "compress/codecs/lh5/Lh5.h"
#include "compress/codecs/lh5/Lh5BitWriter.h"
#include "compress/codecs/lh5/Lh5Huffman.h"

namespace vl::lh5 {

inline constexpr int kBlockBufSize = 16384;
inline constexpr int kBlockSendThreshold = 16360;

// Number of bits of p (0 for 0, 13 for 4,096-8,191): the position symbol of a position value.
inline int BitLength(uint32_t p) {
  return std::bit_width(p);
}

class BlockWriter {
 public:
  explicit BlockWriter(TCompThreadSafety& engine);

  // Records a literal c (0-255), or a match: its length symbol c (256-509) and its position value p.
  // The buffer groups eight symbols behind a flag byte whose bits mark the matches; a full buffer is
  // sent before a new group opens.
  void RecordSymbol(int c, int p) {
    flagMask_ >>= 1;
    if (flagMask_ == 0) {
      flagMask_ = 0x80;
      if (blockPos_ >= kBlockSendThreshold) {
        SendBlock();
        blockPos_ = 0;
      }
      flagPos_ = blockPos_;
      blockBuf_[flagPos_] = 0;
      ++blockPos_;
    }
    blockBuf_[blockPos_++] = static_cast<uint8_t>(c);
    ++symbolFreq_[c];
    if (c >= kLiteralCount) {
      blockBuf_[flagPos_] = static_cast<uint8_t>(blockBuf_[flagPos_] | flagMask_);
      blockBuf_[blockPos_] = static_cast<uint8_t>(p >> 8);
      blockBuf_[blockPos_ + 1] = static_cast<uint8_t>(p);
      blockPos_ += 2;
      ++positionFreq_[BitLength(static_cast<uint32_t>(p))];
    }
  }
  // Sends the symbols recorded since the last block, and starts a new count.
  void SendBlock();
  // Writes the bits still held, the last byte filled up with 0-bits.
  void Flush() { bits_.Flush(); }

 private:
  template <typename Emit>
  void ForEachPreCodeSymbol(Emit emit) const;
  void CountPreCodeFreq();
  void WriteSmallLengths(int n, int countBits, int specialIndex);
  void WriteSymbolLengths();
  void EncodeSymbol(int c) { bits_.PutCode(symbolLengths_[c], symbolCodes_[c]); }
  void EncodePosition(int p);
  // Length of the literal/length list without its trailing zeros.
  int SymbolListLength() const;

  // The block buffer and the codes, allocated once for the run.
  const std::unique_ptr<uint8_t[]> blockBuf_;     // kBlockBufSize
  const std::unique_ptr<uint16_t[]> symbolFreq_;  // kNodeCount: the symbols' counts, then the tree's
  const std::unique_ptr<uint16_t[]> positionFreq_;
  const std::unique_ptr<uint16_t[]> preCodeFreq_;
  const std::unique_ptr<uint16_t[]> symbolCodes_;
  const std::unique_ptr<uint8_t[]> symbolLengths_;
  uint8_t smallLengths_[kSmallLengthsSize] = {};  // pre-code, then position-code lengths
  uint16_t smallCodes_[kPreCodeCount] = {};
  HuffmanNodes nodes_;
  int blockPos_ = 0;  // next free byte of the block buffer
  int flagPos_ = 0;   // its current flag byte
  int flagMask_ = 0;  // flag bit of the symbol recorded last; 0 opens a group with the next symbol
  BitWriter bits_;
};

}  // namespace vl::lh5
