#include "compress/codecs/lh5/Lh5BlockWriter.h"

#include <algorithm>

namespace vl::lh5 {

BlockWriter::BlockWriter(TCompThreadSafety& engine, BlockTables& tables)
    : t_(tables), bits_(engine, tables.Output) {
  std::fill_n(t_.SymbolFreq, kSymbolCount, 0);
  std::fill_n(t_.PositionFreq, kPositionCount, 0);
}

int BlockWriter::SymbolListLength() const {
  int n = kSymbolCount;
  while (n > 0 && t_.SymbolLengths[n - 1] == 0) --n;
  return n;
}

// Codes the literal/length lengths as pre-code symbols: a length L as symbol L + 2, a run of zero
// lengths as symbol 0 once or twice, as 1 with 4 bits (3-18 zeros; 19 zeros go as 0, then 1 with 15)
// or as 2 with 9 bits (20 zeros and more). emit(symbol, extraBitCount, extraBits) takes each symbol.
template <typename Emit>
void BlockWriter::ForEachPreCodeSymbol(Emit emit) const {
  const int n = SymbolListLength();
  for (int i = 0; i < n;) {
    const int len = t_.SymbolLengths[i++];
    if (len != 0) {
      emit(len + 2, 0, 0u);
      continue;
    }
    int run = 1;
    while (i < n && t_.SymbolLengths[i] == 0) {
      ++i;
      ++run;
    }
    if (run <= 2) {
      for (int k = 0; k < run; ++k) emit(0, 0, 0u);
    } else if (run <= 18) {
      emit(1, 4, static_cast<uint32_t>(run - 3));
    } else if (run == 19) {
      emit(0, 0, 0u);
      emit(1, 4, 15u);
    } else {
      emit(2, 9, static_cast<uint32_t>(run - 20));
    }
  }
}

void BlockWriter::CountPreCodeFreq() {
  uint16_t* const freq = t_.PreCodeFreq;
  for (int i = 0; i < kPreCodeCount; ++i) freq[i] = 0;
  ForEachPreCodeSymbol([freq](int symbol, int, uint32_t) { ++freq[symbol]; });
}

void BlockWriter::WriteSymbolLengths() {
  bits_.PutBits(kSymbolCountBits, static_cast<uint32_t>(SymbolListLength()));
  ForEachPreCodeSymbol([this](int symbol, int extraBitCount, uint32_t extraBits) {
    bits_.PutCode(smallLengths_[symbol], smallCodes_[symbol]);
    if (extraBitCount != 0) bits_.PutBits(extraBitCount, extraBits);
  });
}

void BlockWriter::WriteSmallLengths(int n, int countBits, int specialIndex) {
  while (n > 0 && smallLengths_[n - 1] == 0) --n;
  bits_.PutBits(countBits, static_cast<uint32_t>(n));
  for (int i = 0; i < n;) {
    const int len = smallLengths_[i++];
    if (len <= 6) {
      bits_.PutBits(3, static_cast<uint32_t>(len));
    } else {
      bits_.PutBits(len - 3, (1u << (len - 3)) - 2);  // len - 4 one-bits and a 0-bit
    }
    if (i == specialIndex) {
      while (i < 6 && smallLengths_[i] == 0) ++i;
      bits_.PutBits(2, static_cast<uint32_t>(i - 3));
    }
  }
}

void BlockWriter::SendBlock() {
  BlockTables& t = t_;
  const int root = BuildHuffmanTree(t.Nodes, kSymbolCount, t.SymbolFreq, t.SymbolLengths, t.SymbolCodes);
  const int size = t.SymbolFreq[root];
  bits_.PutBits(kBlockSizeBits, static_cast<uint32_t>(size));
  if (root >= kSymbolCount) {
    CountPreCodeFreq();
    const int r = BuildHuffmanTree(t.Nodes, kPreCodeCount, t.PreCodeFreq, smallLengths_, smallCodes_);
    if (r >= kPreCodeCount) {
      WriteSmallLengths(kPreCodeCount, kPreCodeCountBits, kPreCodeSpecialIndex);
    } else {
      bits_.PutBits(kPreCodeCountBits, 0);
      bits_.PutBits(kPreCodeCountBits, static_cast<uint32_t>(r));
    }
    WriteSymbolLengths();
  } else {
    bits_.PutBits(kPreCodeCountBits, 0);
    bits_.PutBits(kPreCodeCountBits, 0);
    bits_.PutBits(kSymbolCountBits, 0);
    bits_.PutBits(kSymbolCountBits, static_cast<uint32_t>(root));
  }
  const int r = BuildHuffmanTree(t.Nodes, kPositionCount, t.PositionFreq, smallLengths_, smallCodes_);
  if (r >= kPositionCount) {
    WriteSmallLengths(kPositionCount, kPositionCountBits, kNoSpecialIndex);
  } else {
    bits_.PutBits(kPositionCountBits, 0);
    bits_.PutBits(kPositionCountBits, static_cast<uint32_t>(r));
  }

  // The symbols. A code of length 0 (the only symbol of its code) writes nothing. A position value p
  // of b bits goes out as the code of b and then p without its leading 1-bit, in one go. Whether a
  // symbol is a literal or a match is a coin toss, so there is no test: the symbol names its entry in
  // the position tables, 16 + b for a match and 0 (an empty position) for a literal.
  uint32_t* const symbolEntries = t.SymbolEntries;
  for (int c = 0; c < kSymbolCount; ++c) {
    const int len = t.SymbolLengths[c];
    symbolEntries[c] =
        static_cast<uint32_t>(len) << 16 | static_cast<uint32_t>(t.SymbolCodes[c]) >> (16 - len);
  }
  uint8_t positionLength[32] = {};
  uint32_t positionPrefix[32] = {};
  uint32_t positionMask[32] = {};
  for (int b = 0; b < kPositionCount; ++b) {
    const int extra = b > 1 ? b - 1 : 0;
    const int len = smallLengths_[b];
    positionLength[kMatchEntry + b] = static_cast<uint8_t>(len + extra);
    positionPrefix[kMatchEntry + b] = (static_cast<uint32_t>(smallCodes_[b]) >> (16 - len)) << extra;
    positionMask[kMatchEntry + b] = (1u << extra) - 1;
  }
  const uint32_t* const symbols = t.Symbols;
  uint8_t* const buffer = bits_.Buffer();
  BitWriter::Run run = bits_.Begin();
  for (int i = 0; i < size; ++i) {
    const uint32_t symbol = symbols[i];
    const uint32_t entry = symbolEntries[symbol & 511];
    run.Add(static_cast<int>(entry >> 16), entry & 0xFFFF);
    const uint32_t p = symbol >> 9;  // the mask keeps only the bits below the leading 1-bit of p
    const uint32_t e = symbol >> 22;
    run.Add(positionLength[e], positionPrefix[e] | (p & positionMask[e]));
    if (run.Commit(buffer)) {  // at most 16 + 16 + 12 bits since the last
      bits_.End(run);
      bits_.WriteOut();
      run = bits_.Begin();
    }
  }
  bits_.End(run);
  std::fill_n(t.SymbolFreq, kSymbolCount, 0);
  std::fill_n(t.PositionFreq, kPositionCount, 0);
  count_ = 0;
  matches_ = 0;
}

}  // namespace vl::lh5
