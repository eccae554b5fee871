// The LH5 expander: -lh5- blocks of static canonical Huffman codes over an 8,192-byte sliding window,
// decoded through lookup tables on the top 12 (or 8) bits of a 16-bit look-ahead, with a small overflow
// tree for the longer codes. Every coded byte comes from ReadSourceByte and every expanded byte goes to
// WriteTargetByte; the tables live only while a run expands.

#include <algorithm>
#include <cstring>
#include <memory>

#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/lh5/Lh5.h"
#include "compress/codecs/lh5/Lh5Huffman.h"

namespace vl {

using namespace lh5;

namespace {

// The tables and the bit input of one expansion, made by the entry point for the run; the tables are
// on the heap. The history's bytes are all written before they are read (its window part is filled
// with spaces first), so it is not cleared.
struct Lh5ExpandState {
  Lh5ExpandState()
      : TextBuf(new uint8_t[kExpandTextSize]),
        NodeLeft(new uint16_t[kNodeCount]()),
        NodeRight(new uint16_t[kNodeCount]()),
        SymbolLengths(new uint8_t[kSymbolCount]()),
        SymbolTable(new uint16_t[1u << kSymbolTableBits]()),
        SmallTable(new uint16_t[1u << kSmallTableBits]()) {}

  std::unique_ptr<uint8_t[]> TextBuf;    // the window as a straight history (72 KB)
  std::unique_ptr<uint16_t[]> NodeLeft;  // the overflow trees of the three tables (1019)
  std::unique_ptr<uint16_t[]> NodeRight;
  std::unique_ptr<uint8_t[]> SymbolLengths;      // 510
  uint8_t SmallLengths[kSmallLengthsSize] = {};  // pre-code, then position-code lengths
  std::unique_ptr<uint16_t[]> SymbolTable;       // 4096
  std::unique_ptr<uint16_t[]> SmallTable;        // 256
  uint16_t BitBuf = 0;
  uint8_t SubBitBuf = 0;
  uint8_t BitCount = 0;
  uint16_t BlockRemaining = 0;
};

[[noreturn]] void BadDecodeTable() {
  throw ELZHBadDecodeTable(kBadDecodeTableMessage);
}

// The bit input of a run: BitBuf in bits 23-8 and SubBitBuf in bits 7-0 of one value, so that the top
// 16 + Count bits are stream bits and the bits below them are zero; Count is BitCount. The hot loop
// keeps it in registers and the state's fields receive it after each block header and at the end.
struct BitInput {
  uint32_t Bits;
  uint32_t Count;
};

inline BitInput LoadBits(const Lh5ExpandState& state) {
  return {(static_cast<uint32_t>(state.BitBuf) << 8) | state.SubBitBuf, state.BitCount};
}

inline void StoreBits(Lh5ExpandState& state, BitInput in) {
  state.BitBuf = static_cast<uint16_t>(in.Bits >> 8);
  state.SubBitBuf = static_cast<uint8_t>(in.Bits);
  state.BitCount = static_cast<uint8_t>(in.Count);
}

// Discards the top n (0-17) bits of the look-ahead and shifts in the next n bits of the stream. Bytes are
// fetched only when needed; once the source is used up the stream goes on as zero bits and the source
// is asked for nothing more. At the end of the data the look-ahead holds two zero bytes beyond it: the
// one of the read that found the end, and one more. A third is fetched only when bits beyond the data
// are dropped, that is, when the decoder needs more than the data hold: EDataEndsEarly.
inline void DropBits(TCompThreadSafety& e, BitInput& in, uint32_t n) {
  while (n > in.Count) {
    n -= in.Count;
    const uint32_t next = e.EndOfInput ? e.ByteAfterEnd(1) : e.ReadSourceByte();
    in.Bits = ((in.Bits << in.Count) & 0xFFFF00u) | next;
    in.Count = 8;
  }
  in.Count -= n;
  in.Bits = (in.Bits << n) & 0xFFFFFFu;
}

// The top n (0-16) bits of the look-ahead as a number, then consumed.
inline uint32_t ReadBits(TCompThreadSafety& e, BitInput& in, uint32_t n) {
  const uint32_t value = (in.Bits >> (24 - n)) & ((1u << n) - 1);
  DropBits(e, in, n);
  return value;
}

// Builds the lookup table of a canonical code (codes by increasing length, within a length by
// increasing symbol) and its overflow tree for codes longer than tableBits. Raises ELZHBadDecodeTable,
// before any entry changes, unless the lengths form a complete prefix code of at most 16 bits.
void BuildDecodeTable(Lh5ExpandState& state, int symbolCount, const uint8_t* lengths, int tableBits,
                      uint16_t* table) {
  uint16_t count[kMaxCodeLength + 1] = {};
  for (int s = 0; s < symbolCount; ++s) {
    if (lengths[s] > kMaxCodeLength) BadDecodeTable();
    ++count[lengths[s]];
  }
  CanonicalCode code(count);
  if (code.End() != (1u << kMaxCodeLength)) BadDecodeTable();

  // A code of up to tableBits bits fills the entries of every index it begins; the others are 0
  // until an overflow tree takes them.
  const int jut = kMaxCodeLength - tableBits;
  const uint32_t tableSize = 1u << tableBits;
  for (uint32_t i = code.First(tableBits + 1) >> jut; i < tableSize; ++i) table[i] = 0;

  uint16_t* const left = state.NodeLeft.get();
  uint16_t* const right = state.NodeRight.get();
  uint32_t avail = static_cast<uint32_t>(symbolCount);
  for (int s = 0; s < symbolCount; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const uint32_t start = code.Next(len);
    if (len <= tableBits) {
      const uint32_t end = (start + CanonicalCode::Weight(len)) >> jut;
      for (uint32_t i = start >> jut; i < end; ++i) table[i] = static_cast<uint16_t>(s);
    } else {
      uint16_t* place = &table[start >> jut];
      for (int bit = tableBits; bit < len; ++bit) {
        if (*place == 0) {
          // A complete code of at most 16 bits never needs more nodes than the arrays hold.
          if (avail >= static_cast<uint32_t>(kNodeCount)) BadDecodeTable();
          left[avail] = right[avail] = 0;
          *place = static_cast<uint16_t>(avail++);
        }
        const uint16_t node = *place;
        place = ((start >> (kMaxCodeLength - 1 - bit)) & 1u) != 0 ? &right[node] : &left[node];
      }
      *place = static_cast<uint16_t>(s);
    }
  }
}

// Reads a pre-code (19, 5, 3) or position-code (14, 4, none) length list into SmallLengths and builds
// SmallTable. A 5-bit count can announce up to 31 lengths: they are read and the extra ones ignored.
void ReadSmallLengths(TCompThreadSafety& e, Lh5ExpandState& state, BitInput& in, int symbolCount,
                      uint32_t countBits, int specialIndex) {
  uint8_t* const lengths = state.SmallLengths;
  uint16_t* const table = state.SmallTable.get();
  const uint32_t n = ReadBits(e, in, countBits);
  if (n == 0) {
    const uint32_t only = ReadBits(e, in, countBits);
    if (only >= static_cast<uint32_t>(symbolCount)) BadDecodeTable();
    std::memset(lengths, 0, static_cast<size_t>(symbolCount));
    for (uint32_t i = 0; i < (1u << kSmallTableBits); ++i) table[i] = static_cast<uint16_t>(only);
    return;
  }
  uint32_t i = 0;
  while (i < n) {
    uint32_t len = in.Bits >> 21;  // the top 3 bits of BitBuf
    if (len == 7) {
      // 111 and then one more for each 1-bit, from bit 12 of BitBuf down to bit 0.
      for (uint32_t mask = 1u << 20; mask >= (1u << 8) && (in.Bits & mask) != 0; mask >>= 1) ++len;
    }
    DropBits(e, in, len < 7 ? 3 : len - 3);
    lengths[i++] = static_cast<uint8_t>(len);
    if (static_cast<int>(i) == specialIndex) {
      for (uint32_t zeros = ReadBits(e, in, 2); zeros > 0; --zeros) lengths[i++] = 0;
    }
  }
  for (; i < static_cast<uint32_t>(symbolCount); ++i) lengths[i] = 0;
  BuildDecodeTable(state, symbolCount, lengths, kSmallTableBits, table);
}

// Reads the literal/length lengths through the pre-code and builds SymbolTable.
void ReadSymbolLengths(TCompThreadSafety& e, Lh5ExpandState& state, BitInput& in) {
  uint8_t* const lengths = state.SymbolLengths.get();
  uint16_t* const table = state.SymbolTable.get();
  const uint32_t n = ReadBits(e, in, kSymbolCountBits);
  if (n == 0) {
    const uint32_t only = ReadBits(e, in, kSymbolCountBits);
    if (only >= static_cast<uint32_t>(kSymbolCount)) BadDecodeTable();
    std::memset(lengths, 0, kSymbolCount);
    for (uint32_t i = 0; i < (1u << kSymbolTableBits); ++i) table[i] = static_cast<uint16_t>(only);
    return;
  }
  const uint16_t* const preTable = state.SmallTable.get();
  const uint16_t* const left = state.NodeLeft.get();
  const uint16_t* const right = state.NodeRight.get();
  uint32_t i = 0;
  while (i < n) {
    uint32_t c = preTable[in.Bits >> 16];
    for (uint32_t mask = 1u << 15; c >= static_cast<uint32_t>(kPreCodeCount); mask >>= 1) {
      c = (in.Bits & mask) != 0 ? right[c] : left[c];
    }
    DropBits(e, in, state.SmallLengths[c]);
    if (c <= 2) {
      uint32_t zeros = 1;
      if (c == 1) zeros = ReadBits(e, in, 4) + 3;
      if (c == 2) zeros = ReadBits(e, in, 9) + 20;
      // A run may not carry the list past its 510 entries. A single zero as the 511th length (a count
      // of 511) is read and ignored, like any other 511th length.
      if (c != 0 && i + zeros > static_cast<uint32_t>(kSymbolCount)) BadDecodeTable();
      for (; zeros > 0; --zeros, ++i) {
        if (i < static_cast<uint32_t>(kSymbolCount)) lengths[i] = 0;
      }
    } else {
      if (i < static_cast<uint32_t>(kSymbolCount)) lengths[i] = static_cast<uint8_t>(c - 2);
      ++i;
    }
  }
  for (; i < static_cast<uint32_t>(kSymbolCount); ++i) lengths[i] = 0;
  BuildDecodeTable(state, kSymbolCount, lengths, kSymbolTableBits, table);
}

// Reads the head of a block: its symbol count and its three codes.
[[gnu::noinline]] BitInput ReadBlockHeader(TCompThreadSafety& e, Lh5ExpandState& state, BitInput in) {
  state.BlockRemaining = static_cast<uint16_t>(ReadBits(e, in, kBlockSizeBits));
  ReadSmallLengths(e, state, in, kPreCodeCount, kPreCodeCountBits, kPreCodeSpecialIndex);
  ReadSymbolLengths(e, state, in);
  ReadSmallLengths(e, state, in, kPositionCount, kPositionCountBits, kNoSpecialIndex);
  StoreBits(state, in);
  return in;
}

// The tables of the current block, as the hot loop sees them.
struct DecodeTables {
  const uint16_t* SymbolTable;
  const uint16_t* SmallTable;
  const uint16_t* Left;
  const uint16_t* Right;
  const uint8_t* SymbolLengths;
  const uint8_t* SmallLengths;
};

// The next literal/length symbol (0-509) of the current block.
inline uint32_t DecodeSymbol(TCompThreadSafety& e, BitInput& in, const DecodeTables& t) {
  uint32_t j = t.SymbolTable[in.Bits >> 12];
  // Codes longer than 12 bits: on through the tree, from the 13th bit of the look-ahead.
  for (uint32_t mask = 1u << 11; j >= static_cast<uint32_t>(kSymbolCount); mask >>= 1) {
    j = (in.Bits & mask) != 0 ? t.Right[j] : t.Left[j];
  }
  DropBits(e, in, t.SymbolLengths[j]);
  return j;
}

// The next position value (0-8,191): the match starts that many bytes plus one back in the window.
inline uint32_t DecodePosition(TCompThreadSafety& e, BitInput& in, const DecodeTables& t) {
  uint32_t j = t.SmallTable[in.Bits >> 16];
  for (uint32_t mask = 1u << 15; j >= static_cast<uint32_t>(kPositionCount); mask >>= 1) {
    j = (in.Bits & mask) != 0 ? t.Right[j] : t.Left[j];
  }
  DropBits(e, in, t.SmallLengths[j]);
  if (j == 0) return 0;
  return (1u << (j - 1)) + ReadBits(e, in, j - 1);
}

// Copies a match of length bytes from distance back to out, as a forward byte-by-byte copy would:
// a match closer than its length repeats what it has just written. The history has room for 16 bytes
// past the longest match, which the wide copies may touch.
inline void CopyMatch(uint8_t* out, uint32_t distance, uint32_t length) {
  const uint8_t* from = out - distance;
  uint8_t* const end = out + length;
  if (distance >= 16) {
    do {
      std::memcpy(out, from, 16);
      out += 16;
      from += 16;
    } while (out < end);
  } else if (distance == 1) {
    std::memset(out, *from, length);
  } else {
    do *out++ = *from++;
    while (out != end);
  }
}

// The decoding loop. The window is kept as a straight history: the 8,192 bytes before the current
// position are the window (at the start 8,192 spaces), so that a match is a plain copy from its
// distance back; when the history is nearly full its last 8,192 bytes move to the front. The bytes
// go to the engine a stretch at a time: before each block header, before the history moves, at the
// end, and before any exception leaves, so that the engine receives exactly what it would have
// received byte by byte.
void ExpandSymbols(TCompThreadSafety& e, Lh5ExpandState& state, int32_t destSize) {
  BitInput in = LoadBits(state);
  DropBits(e, in, 16);  // the first two bytes fill the look-ahead

  uint8_t* const history = state.TextBuf.get();
  uint8_t* const historyLimit = history + kExpandHistoryLimit;
  std::memset(history, kInitialWindowByte, kWindowSize);
  uint8_t* out = history + kWindowSize;
  const uint8_t* pending = out;  // the first byte not yet handed to the engine
  const DecodeTables tables{state.SymbolTable.get(), state.SmallTable.get(),    state.NodeLeft.get(),
                            state.NodeRight.get(),   state.SymbolLengths.get(), state.SmallLengths};
  uint16_t blockRemaining = state.BlockRemaining;
  // 64 bits: a damaged stream may run up to 255 bytes past the size, which must not wrap the count.
  int64_t produced = 0;
  bool decoding = true;
  try {
    while (produced < destSize) {
      if (out > historyLimit) {
        decoding = false;
        e.WriteTargetBytes(pending, static_cast<size_t>(out - pending));
        decoding = true;
        std::memmove(history, out - kWindowSize, kWindowSize);
        out = history + kWindowSize;
        pending = out;
      }
      if (blockRemaining == 0) {
        decoding = false;
        e.WriteTargetBytes(pending, static_cast<size_t>(out - pending));
        decoding = true;
        pending = out;
        in = ReadBlockHeader(e, state, in);
        blockRemaining = state.BlockRemaining;
      }
      --blockRemaining;  // a block-size field of 0 gives 65,536 symbols
      const uint32_t c = DecodeSymbol(e, in, tables);
      if (c < static_cast<uint32_t>(kLiteralCount)) {
        *out++ = static_cast<uint8_t>(c);
        ++produced;
      } else {
        const uint32_t length = c - (kLiteralCount - kMinMatch);
        const uint32_t p = DecodePosition(e, in, tables);
        CopyMatch(out, p + 1, length);
        out += length;
        produced += length;
      }
    }
  } catch (...) {
    // A failure while decoding (a bad table, the source stream): what was decoded before it still
    // reaches the engine, as it would have byte by byte.
    if (decoding) e.WriteTargetBytes(pending, static_cast<size_t>(out - pending));
    throw;
  }
  e.WriteTargetBytes(pending, static_cast<size_t>(out - pending));
  StoreBits(state, in);
  state.BlockRemaining = blockRemaining;
}

}  // namespace

void Lh5Expand(TCompThreadSafety& e, int32_t destSize) {
  if (destSize == 0) return;
  Lh5ExpandState state;
  ExpandSymbols(e, state, destSize);
}

}  // namespace vl
