// The LH5 expander: -lh5- blocks of static canonical Huffman codes over an 8,192-byte sliding window.
// Each code is decoded by one lookup on its top 12 (literal/length) or 8 (pre-code, position) bits;
// a longer code's entry there leads to a second table on the bits that remain up to 16. An entry
// holds the symbol and its code length, so one lookup (two for a long code) decodes one symbol.
// The coded bytes are taken from the engine's input buffer eight at a time into a 64-bit bit buffer
// while eight remain there, and one at a time near its end and at the end of the data; the expanded
// bytes are written straight into the history and handed to the engine a stretch at a time. The tables
// live only while a run expands.

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>

#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/lh5/Lh5.h"
#include "compress/codecs/lh5/Lh5Huffman.h"

namespace vl {

using namespace lh5;

namespace {

// A decoding table entry: the code length in bits 0-5 (0-16, so that the entry itself can serve as the
// count of a 64-bit shift) and the symbol in bits 6-14; or, with bit 15 set, where in the table the
// second-level table of the entry's longer codes starts. A position code's entry holds in bits 0-5 the
// length and the count of extra bits that follow the code (0-12), which bits 6-9 hold alone, and the
// position symbol in bits 10-13: one shift takes the code and its extra bits.
constexpr uint32_t kLengthMask = 0x3F;
constexpr uint32_t kSymbolShift = 6;
constexpr uint32_t kExtraMask = 0xF;
constexpr uint32_t kPositionShift = 10;
constexpr uint32_t kLinkFlag = 0x8000;

// The entry of a literal/length or pre-code symbol with a code of len bits.
uint16_t SymbolEntry(uint32_t symbol, uint32_t len) {
  return static_cast<uint16_t>(len | symbol << kSymbolShift);
}

// The entry of a position symbol j with a code of len bits. The position is j - 1 extra bits after 2
// to the power of j - 1 (0 and 1 for j 0 and 1, with no extra bits).
uint16_t PositionEntry(uint32_t j, uint32_t len) {
  const uint32_t extra = j == 0 ? 0 : j - 1;
  return static_cast<uint16_t>((len + extra) | extra << kSymbolShift | j << kPositionShift);
}

using EntryMaker = uint16_t (*)(uint32_t symbol, uint32_t len);

// A table of tableBits bits and room for a second-level table of the remaining bits for each symbol
// (each holds at least one code).
constexpr int TableSize(int tableBits, int symbolCount) {
  return (1 << tableBits) + symbolCount * (1 << (kMaxCodeLength - tableBits));
}
constexpr int kSymbolTableSize = TableSize(kSymbolTableBits, kSymbolCount);
constexpr int kSmallTableSize = TableSize(kSmallTableBits, kPreCodeCount);
static_assert(kSymbolTableSize <= static_cast<int>(kLinkFlag) &&
              kSmallTableSize <= static_cast<int>(kLinkFlag));
static_assert(kPreCodeCount >= kPositionCount);

// The tables of one expansion, made by the entry point for the run, on the heap. The history's bytes
// are all written before they are read (its window part is filled with spaces first), so it is not
// cleared.
struct Lh5ExpandState {
  Lh5ExpandState()
      : TextBuf(new uint8_t[kExpandTextSize]),
        SymbolTable(new uint16_t[kSymbolTableSize]),
        SmallTable(new uint16_t[kSmallTableSize]) {}

  std::unique_ptr<uint8_t[]> TextBuf;            // the window as a straight history (72 KB)
  uint8_t SmallLengths[kSmallLengthsSize] = {};  // pre-code lengths, then position-code lengths
  uint8_t SymbolLengths[kSymbolCount] = {};
  std::unique_ptr<uint16_t[]> SymbolTable;  // literal/length code
  std::unique_ptr<uint16_t[]> SmallTable;   // pre-code while the lengths are read, then position code
  std::exception_ptr SourceFailure;         // what a refill in the decoding loop raised
};

[[noreturn]] void BadDecodeTable() {
  throw ELZHBadDecodeTable(kBadDecodeTableMessage);
}

// The bit input of a run. The top Count bits of Buf are the next bits of the stream; the bits below
// them are zero or the bits that follow them in the stream. Pos and End are the engine's InPos and
// InEnd while the run holds them. Once the data have ended the stream goes on with zero bytes, whose
// bits PastEnd counts; when the decoder drops any of them (Count < PastEnd), it needs bits that the
// data do not hold: EDataEndsEarly. The source is asked for nothing after it has ended.
struct BitInput {
  uint64_t Buf;
  uint32_t Count;
  uint32_t PastEnd;
  uint8_t* Pos;
  uint8_t* End;
};

// After this refills, Count is at least this (57 to 64 bits).
constexpr uint32_t kRefilledBits = 57;

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Takes bytes in one at a time until Count is at least kRefilledBits: from the buffer, from a refill,
// or zero bytes once the data have ended.
[[gnu::noinline]] BitInput RefillByBytes(TCompThreadSafety& e, BitInput in) {
  while (in.Count < kRefilledBits) {
    uint64_t b = 0;
    if (in.Pos != in.End) {
      b = *in.Pos++;
    } else if (!e.EndOfInput && e.Refill()) {
      in.Pos = e.InPos;
      in.End = e.InEnd;
      continue;
    } else {
      in.PastEnd += 8;
    }
    in.Buf |= b << (56 - in.Count);
    in.Count += 8;
  }
  e.InPos = in.Pos;
  return in;
}

// RefillByBytes for the decoding loop, which raises nothing: when the source raises, the exception is
// kept in SourceFailure and the stream goes on as zero bits that all lie beyond the data, so that the
// loop stops at its next symbol.
[[gnu::noinline]] BitInput RefillInLoop(TCompThreadSafety& e, Lh5ExpandState& state, BitInput in) noexcept {
  try {
    return RefillByBytes(e, in);
  } catch (...) {
    state.SourceFailure = std::current_exception();
    in.Buf &= ~(~uint64_t{0} >> in.Count);  // only the Count bits, zero below them
    in.Count = 64;
    in.PastEnd = ~uint32_t{0};
    in.Pos = in.End;
    return in;
  }
}

// Fills Count up to at least 56 bits with one 8-byte load while eight bytes remain in the buffer,
// otherwise through slowRefill.
template <typename SlowRefill>
[[gnu::always_inline]] inline void Refill(BitInput& in, SlowRefill slowRefill) {
  if (in.End - in.Pos >= 8) {
    in.Buf |= LoadBigEndian64(in.Pos) >> in.Count;
    in.Pos += (63 - in.Count) >> 3;
    in.Count |= 56;
  } else {
    in = slowRefill(in);
  }
}

inline void Refill(TCompThreadSafety& e, BitInput& in) {
  Refill(in, [&e](BitInput i) { return RefillByBytes(e, i); });
}

// Whether bits beyond the data have been dropped.
inline bool BeyondData(const BitInput& in) {
  return in.Count < in.PastEnd;
}

// Raises EDataEndsEarly when bits beyond the data have been dropped.
inline void CheckWithinData(const BitInput& in) {
  if (BeyondData(in)) [[unlikely]]
    TCompThreadSafety::ThrowDataEndsEarly();
}

// Discards the top n (0-32) bits, which Count holds.
inline void Drop(BitInput& in, uint32_t n) {
  in.Buf <<= n;
  in.Count -= n;
}

// Discards the bits of the code of a table entry.
inline void DropCode(BitInput& in, uint32_t entry) {
  // The mask is the one the processor applies to a shift count anyway.
  in.Buf <<= entry & kLengthMask;
  in.Count -= entry & kLengthMask;
}

// The top n (0-32) bits as a number.
inline uint32_t Peek(const BitInput& in, uint32_t n) {
  return static_cast<uint32_t>((in.Buf >> 1) >> (63 - n));
}

// The top n (0-16) bits as a number, then consumed, at a block header.
uint32_t ReadBits(TCompThreadSafety& e, BitInput& in, uint32_t n) {
  if (in.Count < 32) Refill(e, in);
  const uint32_t value = Peek(in, n);
  Drop(in, n);
  CheckWithinData(in);
  return value;
}

// The entry of the code at the top of the bits, through a table of tableBits bits.
template <int tableBits>
inline uint32_t Lookup(const uint16_t* table, uint64_t bits) {
  uint32_t entry = table[bits >> (64 - tableBits)];
  if ((entry & kLinkFlag) != 0) [[unlikely]] {
    constexpr int subBits = kMaxCodeLength - tableBits;
    entry = table[(entry & ~kLinkFlag) + ((bits >> (64 - kMaxCodeLength)) & ((1u << subBits) - 1))];
  }
  return entry;
}

// Builds the lookup table of a canonical code (codes by increasing length, within a length by
// increasing symbol), with a second-level table for each tableBits prefix of the longer codes.
// Raises ELZHBadDecodeTable, before any entry changes, unless the lengths form a complete prefix code
// of at most 16 bits.
void BuildDecodeTable(int symbolCount, const uint8_t* lengths, int tableBits, uint16_t* table,
                      EntryMaker makeEntry) {
  uint16_t count[kMaxCodeLength + 1] = {};
  for (int s = 0; s < symbolCount; ++s) {
    if (lengths[s] > kMaxCodeLength) BadDecodeTable();
    ++count[lengths[s]];
  }
  CanonicalCode code(count);
  if (code.End() != (1u << kMaxCodeLength)) BadDecodeTable();

  // In a complete code the prefixes from the first longer code on are all prefixes of longer codes:
  // each gets its second-level table.
  const int jut = kMaxCodeLength - tableBits;
  const uint32_t tableSize = 1u << tableBits;
  uint32_t next = tableSize;
  for (uint32_t i = code.First(tableBits + 1) >> jut; i < tableSize; ++i) {
    table[i] = static_cast<uint16_t>(kLinkFlag | next);
    next += 1u << jut;
  }
  for (int s = 0; s < symbolCount; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const uint32_t start = code.Next(len);
    const uint16_t entry = makeEntry(static_cast<uint32_t>(s), static_cast<uint32_t>(len));
    uint16_t* first;
    uint32_t n;
    if (len <= tableBits) {
      first = &table[start >> jut];
      n = CanonicalCode::Weight(len) >> jut;
    } else {
      first = &table[(table[start >> jut] & ~kLinkFlag) + (start & ((1u << jut) - 1))];
      n = CanonicalCode::Weight(len);
    }
    std::fill(first, first + n, entry);
  }
}

// Fills a table with the one symbol of a code that takes no bits.
void FillSingleSymbol(uint16_t* table, int tableBits, uint32_t symbol, EntryMaker makeEntry) {
  std::fill(table, table + (1u << tableBits), makeEntry(symbol, 0));
}

// Reads a pre-code (19, 5, 3) or position-code (14, 4, none) length list into SmallLengths and builds
// SmallTable. A 5-bit count can announce up to 31 lengths: they are read and the extra ones ignored.
void ReadSmallLengths(TCompThreadSafety& e, Lh5ExpandState& state, BitInput& in, int symbolCount,
                      uint32_t countBits, int specialIndex, EntryMaker makeEntry) {
  uint8_t* const lengths = state.SmallLengths;
  uint16_t* const table = state.SmallTable.get();
  const uint32_t n = ReadBits(e, in, countBits);
  if (n == 0) {
    const uint32_t only = ReadBits(e, in, countBits);
    if (only >= static_cast<uint32_t>(symbolCount)) BadDecodeTable();
    std::memset(lengths, 0, static_cast<size_t>(symbolCount));
    FillSingleSymbol(table, kSmallTableBits, only, makeEntry);
    return;
  }
  uint32_t i = 0;
  while (i < n) {
    if (in.Count < 32) Refill(e, in);
    const uint32_t top = Peek(in, 16);
    uint32_t len = top >> 13;  // the top 3 bits
    if (len == 7) {
      // 111 and then one more for each 1-bit, from the 4th bit of the top 16 to the 16th.
      for (uint32_t mask = 1u << 12; mask != 0 && (top & mask) != 0; mask >>= 1) ++len;
    }
    Drop(in, len < 7 ? 3 : len - 3);
    CheckWithinData(in);
    lengths[i++] = static_cast<uint8_t>(len);
    if (static_cast<int>(i) == specialIndex) {
      for (uint32_t zeros = ReadBits(e, in, 2); zeros > 0; --zeros) lengths[i++] = 0;
    }
  }
  for (; i < static_cast<uint32_t>(symbolCount); ++i) lengths[i] = 0;
  BuildDecodeTable(symbolCount, lengths, kSmallTableBits, table, makeEntry);
}

// Reads the literal/length lengths through the pre-code and builds SymbolTable.
void ReadSymbolLengths(TCompThreadSafety& e, Lh5ExpandState& state, BitInput& in) {
  uint8_t* const lengths = state.SymbolLengths;
  uint16_t* const table = state.SymbolTable.get();
  const uint32_t n = ReadBits(e, in, kSymbolCountBits);
  if (n == 0) {
    const uint32_t only = ReadBits(e, in, kSymbolCountBits);
    if (only >= static_cast<uint32_t>(kSymbolCount)) BadDecodeTable();
    std::memset(lengths, 0, kSymbolCount);
    FillSingleSymbol(table, kSymbolTableBits, only, SymbolEntry);
    return;
  }
  const uint16_t* const preTable = state.SmallTable.get();
  uint32_t i = 0;
  while (i < n) {
    if (in.Count < 32) Refill(e, in);
    const uint32_t entry = Lookup<kSmallTableBits>(preTable, in.Buf);
    const uint32_t c = entry >> kSymbolShift;
    DropCode(in, entry);
    CheckWithinData(in);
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
  BuildDecodeTable(kSymbolCount, lengths, kSymbolTableBits, table, SymbolEntry);
}

// Reads the head of a block: its symbol count and its three codes. Returns the symbol count.
[[gnu::noinline]] uint32_t ReadBlockHeader(TCompThreadSafety& e, Lh5ExpandState& state, BitInput& in) {
  const uint32_t symbols = ReadBits(e, in, kBlockSizeBits);
  ReadSmallLengths(e, state, in, kPreCodeCount, kPreCodeCountBits, kPreCodeSpecialIndex, SymbolEntry);
  ReadSymbolLengths(e, state, in);
  ReadSmallLengths(e, state, in, kPositionCount, kPositionCountBits, kNoSpecialIndex, PositionEntry);
  return symbols;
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
  } else if (distance >= 8) {
    do {
      std::memcpy(out, from, 8);
      out += 8;
      from += 8;
    } while (out < end);
  } else if (distance == 1) {
    std::memset(out, *from, length);
  } else {
    do *out++ = *from++;
    while (out != end);
  }
}

// The most bits one symbol takes: a 16-bit literal/length code, and a position code (at most 13 bits
// in a complete code of 14 symbols) with its 12 extra bits.
constexpr uint32_t kMaxSymbolBits = 16 + 13 + 12;
static_assert(kMaxSymbolBits <= 56);

// Decodes the symbols of the current block into out until symbols are used up or out reaches stop.
// Returns the new out. Stops early, with BeyondData(in), when a symbol needs bits beyond the data (or
// the source failed): that symbol is not written. Raises nothing, so that nothing it holds has to be
// kept in memory for an exception's sake: the loop's state stays in registers.
[[gnu::noinline]] uint8_t* DecodeSymbols(TCompThreadSafety& e, Lh5ExpandState& state, BitInput& in,
                                         uint8_t* out, uint8_t* const stop, uint32_t& symbols) {
  const uint16_t* const symbolTable = state.SymbolTable.get();
  const uint16_t* const positionTable = state.SmallTable.get();
  auto slowRefill = [&e, &state](BitInput i) { return RefillInLoop(e, state, i); };
  BitInput bits = in;
  uint32_t n = symbols;
  do {
    if (bits.Count < kMaxSymbolBits) Refill(bits, slowRefill);
    const uint32_t entry = Lookup<kSymbolTableBits>(symbolTable, bits.Buf);
    DropCode(bits, entry);
    const uint32_t c = entry >> kSymbolShift;
    if (c < static_cast<uint32_t>(kLiteralCount)) {
      if (BeyondData(bits)) [[unlikely]]
        break;
      *out++ = static_cast<uint8_t>(c);
    } else {
      const uint32_t length = c - (kLiteralCount - kMinMatch);
      // The position: 2 to the power of j - 1 (0 for j 0) and the extra bits, the last of the entry's.
      const uint32_t positionEntry = Lookup<kSmallTableBits>(positionTable, bits.Buf);
      const uint32_t extra = (positionEntry >> kSymbolShift) & kExtraMask;
      const uint32_t p = ((2u << (positionEntry >> kPositionShift)) >> 2) +
                         (Peek(bits, positionEntry & kLengthMask) & ((1u << extra) - 1));
      DropCode(bits, positionEntry);
      if (BeyondData(bits)) [[unlikely]]
        break;
      CopyMatch(out, p + 1, length);
      out += length;
    }
  } while (--n != 0 && out < stop);
  in = bits;
  symbols = n;
  return out;
}

// The decoding loop. The window is kept as a straight history: the 8,192 bytes before the current
// position are the window (at the start 8,192 spaces), so that a match is a plain copy from its
// distance back; when the history is nearly full its last 8,192 bytes move to the front. The bytes
// go to the engine a stretch at a time: before each block header, before the history moves, at the
// end, and before any exception leaves, so that the engine receives exactly what it would have
// received byte by byte.
void ExpandSymbols(TCompThreadSafety& e, Lh5ExpandState& state, int32_t destSize) {
  BitInput in{0, 0, 0, e.InPos, e.InEnd};
  Refill(e, in);  // the first bytes, before anything else

  uint8_t* const history = state.TextBuf.get();
  uint8_t* const historyLimit = history + kExpandHistoryLimit;
  std::memset(history, kInitialWindowByte, kWindowSize);
  uint8_t* out = history + kWindowSize;
  uint32_t blockRemaining = 0;
  // 64 bits: a damaged stream may run up to 255 bytes past the size, which must not wrap the count.
  int64_t produced = 0;
  while (produced < destSize) {
    // Everything before out has reached the engine; a block header raises only here.
    if (out > historyLimit) {
      std::memmove(history, out - kWindowSize, kWindowSize);
      out = history + kWindowSize;
    }
    if (blockRemaining == 0) {
      blockRemaining = ReadBlockHeader(e, state, in);
      if (blockRemaining == 0) blockRemaining = 65536;  // a block-size field of 0
    }
    // Symbols up to the end of the block, the history's limit or the size.
    uint8_t* const start = out;
    uint8_t* const stop = out + std::min<int64_t>(historyLimit + 1 - out, destSize - produced);
    out = DecodeSymbols(e, state, in, out, stop, blockRemaining);
    produced += out - start;
    e.WriteTargetBytes(start, static_cast<size_t>(out - start));
    if (BeyondData(in)) {
      if (state.SourceFailure) std::rethrow_exception(state.SourceFailure);
      TCompThreadSafety::ThrowDataEndsEarly();
    }
  }
}

}  // namespace

void Lh5Expand(TCompThreadSafety& e, int32_t destSize) {
  if (destSize == 0) return;
  Lh5ExpandState state;
  ExpandSymbols(e, state, destSize);
}

}  // namespace vl
