#include "compress/codecs/lh5/Lh5BlockWriter.h"

namespace vl::lh5 {

BlockWriter::BlockWriter(TCompThreadSafety& engine)
    : blockBuf_(new uint8_t[kBlockBufSize]()),
      symbolFreq_(new uint16_t[kNodeCount]()),
      positionFreq_(new uint16_t[2 * kPositionCount - 1]()),
      preCodeFreq_(new uint16_t[2 * kPreCodeCount - 1]()),
      symbolCodes_(new uint16_t[kSymbolCount]()),
      symbolLengths_(new uint8_t[kSymbolCount]()),
      bits_(engine) {}

int BlockWriter::SymbolListLength() const {
  int n = kSymbolCount;
  while (n > 0 && symbolLengths_[n - 1] == 0) --n;
  return n;
}

// Codes the literal/length lengths as pre-code symbols: a length L as symbol L + 2, a run of zero
// lengths as symbol 0 once or twice, as 1 with 4 bits (3-18 zeros; 19 zeros go as 0, then 1 with 15)
// or as 2 with 9 bits (20 zeros and more). emit(symbol, extraBitCount, extraBits) takes each symbol.
template <typename Emit>
void BlockWriter::ForEachPreCodeSymbol(Emit emit) const {
  const int n = SymbolListLength();
  for (int i = 0; i < n;) {
    const int len = symbolLengths_[i++];
    if (len != 0) {
      emit(len + 2, 0, 0u);
      continue;
    }
    int run = 1;
    while (i < n && symbolLengths_[i] == 0) {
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
  uint16_t* const freq = preCodeFreq_.get();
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

inline void BlockWriter::EncodePosition(int p) {
  const int bits = BitLength(static_cast<uint32_t>(p));
  bits_.PutCode(smallLengths_[bits], smallCodes_[bits]);
  if (bits > 1) bits_.PutBits(bits - 1, static_cast<uint32_t>(p));  // without its leading 1-bit
}

void BlockWriter::SendBlock() {
  uint16_t* const symbolFreq = symbolFreq_.get();
  uint16_t* const positionFreq = positionFreq_.get();
  const uint8_t* const blockBuf = blockBuf_.get();
  const int root =
      BuildHuffmanTree(nodes_, kSymbolCount, symbolFreq, symbolLengths_.get(), symbolCodes_.get());
  const int size = symbolFreq[root];
  bits_.PutBits(kBlockSizeBits, static_cast<uint32_t>(size));
  if (root >= kSymbolCount) {
    CountPreCodeFreq();
    const int r = BuildHuffmanTree(nodes_, kPreCodeCount, preCodeFreq_.get(), smallLengths_, smallCodes_);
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
  const int r = BuildHuffmanTree(nodes_, kPositionCount, positionFreq, smallLengths_, smallCodes_);
  if (r >= kPositionCount) {
    WriteSmallLengths(kPositionCount, kPositionCountBits, kNoSpecialIndex);
  } else {
    bits_.PutBits(kPositionCountBits, 0);
    bits_.PutBits(kPositionCountBits, static_cast<uint32_t>(r));
  }

  int pos = 0;
  uint32_t flags = 0;
  for (int i = 0; i < size; ++i) {
    if ((i & 7) == 0) {
      flags = blockBuf[pos++];
    } else {
      flags <<= 1;
    }
    if ((flags & 0x80) != 0) {
      EncodeSymbol(blockBuf[pos] + kLiteralCount);
      EncodePosition((blockBuf[pos + 1] << 8) | blockBuf[pos + 2]);
      pos += 3;
    } else {
      EncodeSymbol(blockBuf[pos++]);
    }
  }
  for (int i = 0; i < kSymbolCount; ++i) symbolFreq[i] = 0;
  for (int i = 0; i < kPositionCount; ++i) positionFreq[i] = 0;
}

}  // namespace vl::lh5
