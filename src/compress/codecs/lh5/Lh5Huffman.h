#pragma once
// The canonical Huffman codes of the LH5 method: the code that a list of code lengths stands for
// (shared by the expander's decoding tables and the compressor's codes), and the compressor's
// building of a length-limited code from symbol counts.

#include <cstdint>

#include "compress/codecs/lh5/Lh5.h"

namespace vl::lh5 {

// The canonical code of a list of code lengths: codes by increasing length, within a length by
// increasing symbol, each left-aligned in 16 bits. Made from the number of codes of each length;
// Next hands out the codes of one length in turn.
class CanonicalCode {
 public:
  // count[len] (len 1-16): how many symbols have a code of that length.
  explicit CanonicalCode(const uint16_t* count) {
    next_[1] = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) next_[len + 1] = next_[len] + count[len] * Weight(len);
    end_ = next_[kMaxCodeLength + 1];
  }
  // How many 16-bit values the codes cover: 65,536 when the lengths form a complete prefix code.
  uint32_t End() const { return end_; }
  // The first code of length len, as long as Next has not been asked for that length.
  uint32_t First(int len) const { return next_[len]; }
  // The next code of length len.
  uint32_t Next(int len) {
    const uint32_t code = next_[len];
    next_[len] += Weight(len);
    return code;
  }
  // How many 16-bit values one code of length len covers.
  static uint32_t Weight(int len) { return 1u << (kMaxCodeLength - len); }

 private:
  uint32_t next_[kMaxCodeLength + 2];
  uint32_t end_;
};

// The nodes and depth counts that building a code needs.
struct HuffmanNodes {
  uint16_t NodeLeft[kNodeCount] = {};  // the children of the internal nodes n and above
  uint16_t NodeRight[kNodeCount] = {};
  uint16_t LenCount[kMaxCodeLength + 1] = {};
};

// Builds the Huffman code of n symbols from freq (which needs room for the n - 1 internal nodes as
// well), with lengths limited to 16 bits, and fills lengths and left-aligned canonical codes. Returns
// the root node, or the only symbol (0 when there is none) with length 0.
int BuildHuffmanTree(HuffmanNodes& nodes, int n, uint16_t* freq, uint8_t* lengths, uint16_t* codes);

}  // namespace vl::lh5
