// The LH5 expander: -lh5- blocks of static canonical Huffman codes over an 8,192-byte sliding window.
// Each code is decoded by one lookup on its top 11 (literal/length) or 8 (pre-code, position) bits;
// a longer code's entry there leads to a second table on the bits that remain up to 16. An entry
// holds the symbol and its code length, so one lookup (two for a long code) decodes one symbol; a
// match length's entry holds the position code and its extra bits too where they fit in the 11 bits,
// so that most matches take one lookup as well.
// The coded bytes are taken from the engine's input buffer eight at a time into a 64-bit bit buffer
// while eight remain there, and one at a time near its end and at the end of the data; the expanded
// bytes are written straight into the history and handed to the engine a stretch at a time. A fast
// loop decodes while the input buffer, the block and the output have room for a few symbols more, so
// that it checks none of them per symbol, and it decodes a literal as it decodes a match, without a
// branch on which of them comes; a careful loop takes the symbols near those ends. The large tables
// are kept on the engine for its next run (KeptTables.h).

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>

#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/KeptTables.h"
#include "compress/codecs/lh5/Lh5.h"
#include "compress/codecs/lh5/Lh5Huffman.h"

namespace vl {

using namespace lh5;

namespace {

// Decoding table entries. In every kind, bits 0-5 hold the bits that the entry takes (so that the
// entry itself can serve as the count of a 64-bit shift, and be subtracted whole from a bit count
// that is kept modulo 64).
//
// A pre-code entry (32 bits) holds the symbol in bits 16-24; with the link flag (bit 15) it holds
// where in the table the second-level table of its longer codes starts, in bits 16-31.
//
// A position entry (32 bits) counts in bits 0-4 the code and the extra bits that follow it, so that
// one shift takes both. Bits 6-31 hold, as a signed number, what the distance back (the position
// value + 1) is beyond the value of those bits read as one number (the code's bits make that value
// larger than the extra bits alone): one addition gives the distance. Its link flag is bit 5, and a
// link holds the start of the second-level table in bits 6-31.
//
// A literal/length entry (64 bits) is made so that a literal and a match are decoded alike: bits
// 6-11 hold the shift (63 less their number) that leaves the bits that belong to the distance, bits
// 16-24 how far the output moves on (1 for a literal, the length 3-256 for a match), and bits 32-63
// a signed offset: the distance is the offset plus those bits, and the bytes are copied from the
// distance back, for a literal from behind the literal's place in kByteValues (there are no bits then,
// and the offset is kLiteralBias less the literal). A match length's first-level entry has the
// position flag when its bits hold the whole position code too: it then takes the bits of both codes
// and of the position's extra bits, which all belong to the distance; a match without it finds its
// position through the position table. Bits 25-29 hold the code length of the first symbol alone.
// With the link flag bits 32-63 hold where in the table the second-level table of its longer codes
// starts.
constexpr uint32_t kDropMask = 0x3F;
constexpr uint32_t kLinkFlag = 1u << 15;
constexpr uint32_t kValueShift = 16;
constexpr uint32_t kPositionLinkFlag = 1u << 5;
constexpr uint32_t kPositionValueShift = 6;

constexpr uint32_t kKeepShift = 6;
constexpr uint64_t kLiteralFlag = 1u << 12;
constexpr uint64_t kPositionFlag = 1u << 13;
constexpr uint64_t kSymbolLinkFlag = 1u << 14;
constexpr uint32_t kAdvanceShift = 16;
constexpr uint32_t kAdvanceMask = 0x1FF;
constexpr uint32_t kFirstShift = 25;
constexpr uint32_t kFirstMask = 0x1F;
constexpr uint32_t kOffsetShift = 32;
// Above 16 plus the largest literal, so that a literal's distance is never that of a match that
// overlaps its own bytes.
constexpr int32_t kLiteralBias = 16 + kLiteralCount;

// How the entries of a table are made: Entry for a symbol with a code of len bits whose value is
// code, Link for the start of a second-level table, and LinkStart to read it back.
struct PreCodeEntries {
  using Type = uint32_t;
  static uint32_t Entry(uint32_t symbol, uint32_t len, uint32_t /*code*/) {
    return len | symbol << kValueShift;
  }
  static uint32_t Link(uint32_t start) { return kLinkFlag | start << kValueShift; }
  static uint32_t LinkStart(uint32_t entry) { return entry >> kValueShift; }
};

// Position symbol j stands for the position 2 to the power of j - 1 plus j - 1 extra bits (0 and 1
// for j 0 and 1, with no extra bits).
constexpr uint32_t PositionExtraBits(uint32_t j) {
  return j == 0 ? 0 : j - 1;
}
constexpr uint32_t PositionDistance(uint32_t j) {
  return (j == 0 ? 0 : 1u << PositionExtraBits(j)) + 1;
}

struct PositionEntries {
  using Type = uint32_t;
  static uint32_t Entry(uint32_t j, uint32_t len, uint32_t code) {
    const uint32_t extra = PositionExtraBits(j);
    // The code of at most 13 bits (14 symbols) before 12 extra bits: the difference fits 26 bits.
    const auto beyond = static_cast<int32_t>(PositionDistance(j)) - static_cast<int32_t>(code << extra);
    return (len + extra) | static_cast<uint32_t>(beyond) << kPositionValueShift;
  }
  static uint32_t Link(uint32_t start) { return kPositionLinkFlag | start << kPositionValueShift; }
  static uint32_t LinkStart(uint32_t entry) { return entry >> kPositionValueShift; }
};

// A literal/length entry of bits bits of which distanceBits belong to the distance.
constexpr uint64_t SymbolEntry(uint32_t bits, uint32_t distanceBits, uint32_t advance, uint32_t first,
                               int32_t offset) {
  return bits | (63 - distanceBits) << kKeepShift | advance << kAdvanceShift | first << kFirstShift |
         uint64_t{static_cast<uint32_t>(offset)} << kOffsetShift;
}

struct SymbolEntries {
  using Type = uint64_t;
  static uint64_t Entry(uint32_t symbol, uint32_t len, uint32_t /*code*/) {
    if (symbol < static_cast<uint32_t>(kLiteralCount))
      return SymbolEntry(len, 0, 1, len, kLiteralBias - static_cast<int32_t>(symbol)) | kLiteralFlag;
    return SymbolEntry(len, 0, symbol - (kLiteralCount - kMinMatch), len, 0);
  }
  static uint64_t Link(uint32_t start) { return kSymbolLinkFlag | uint64_t{start} << kOffsetShift; }
  static uint32_t LinkStart(uint64_t entry) { return static_cast<uint32_t>(entry >> kOffsetShift); }
};

inline uint8_t LiteralOf(uint64_t entry) {
  return static_cast<uint8_t>(kLiteralBias - static_cast<int32_t>(entry >> kOffsetShift));
}
inline uint32_t AdvanceOf(uint64_t entry) {
  return static_cast<uint32_t>(entry >> kAdvanceShift) & kAdvanceMask;
}

// A table of tableBits bits and room for a second-level table of the remaining bits for each symbol
// (each holds at least one code).
constexpr int TableSize(int tableBits, int symbolCount) {
  return (1 << tableBits) + symbolCount * (1 << (kMaxCodeLength - tableBits));
}
constexpr int kSymbolTableSize = TableSize(kSymbolTableBits, kSymbolCount);
constexpr int kSmallTableSize = TableSize(kSmallTableBits, kPreCodeCount);
static_assert(kSymbolTableSize < (1 << 16) && kSmallTableSize < (1 << 16));
static_assert(kPreCodeCount >= kPositionCount);

// The large tables of an expansion, on the heap, kept on the engine for its next one. Each run
// writes every byte of them before it reads it: the history's window part is filled with spaces
// first, and each block builds its tables before it decodes, so nothing of an earlier run is seen.
struct Lh5ExpandTables {
  Lh5ExpandTables()
      : TextBuf(new uint8_t[kExpandTextSize]),
        SymbolTable(new uint64_t[kSymbolTableSize]),
        SmallTable(new uint32_t[kSmallTableSize]) {}

  std::unique_ptr<uint8_t[]> TextBuf;
  std::unique_ptr<uint64_t[]> SymbolTable;
  std::unique_ptr<uint32_t[]> SmallTable;
};

// The state of one expansion, made by the entry point for the run, with the engine's tables.
struct Lh5ExpandState {
  explicit Lh5ExpandState(Lh5ExpandTables& tables)
      : TextBuf(tables.TextBuf.get()),
        SymbolTable(tables.SymbolTable.get()),
        SmallTable(tables.SmallTable.get()) {}

  uint8_t* const TextBuf;                        // the window as a straight history (72 KB)
  uint8_t SmallLengths[kSmallLengthsSize] = {};  // pre-code lengths, then position-code lengths
  uint8_t SymbolLengths[kSymbolCount] = {};
  uint16_t SymbolLengthCounts[kMaxCodeLength + 1] = {};
  uint16_t LiteralLengthCounts[kMaxCodeLength + 1] = {};
  uint64_t* const SymbolTable;       // literal/length code
  uint32_t* const SmallTable;        // pre-code while the lengths are read, then position code
  std::exception_ptr SourceFailure;  // what a refill in the decoding loop raised
  // The code length of the block's most frequent literals when DecodeRuns is to decode it, or 0.
  uint32_t RunLength = 0;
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

// Fills Count up to 56-63 bits with one 8-byte load, which the caller has made sure the buffer holds.
// The bits it takes in beyond Count are the ones that follow, as the next load takes them again.
[[gnu::always_inline]] inline void RefillWord(uint64_t& buf, uint32_t& count, const uint8_t*& pos) {
  buf |= LoadBigEndian64(pos) >> count;
  pos += (63 - count) >> 3;
  count |= 56;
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

// Discards the bits of all the symbols of a table entry.
inline void DropCode(BitInput& in, uint32_t entry) {
  // The mask is the one the processor applies to a shift count anyway.
  in.Buf <<= entry & kDropMask;
  in.Count -= entry & kDropMask;
}

// The top n (0-32) bits as a number.
inline uint32_t Peek(uint64_t bits, uint32_t n) {
  return static_cast<uint32_t>((bits >> 1) >> (63 - n));
}
inline uint32_t Peek(const BitInput& in, uint32_t n) {
  return Peek(in.Buf, n);
}

// The top n (0-16) bits as a number, then consumed, at a block header.
[[gnu::always_inline]] inline uint32_t ReadBits(TCompThreadSafety& e, BitInput& in, uint32_t n) {
  if (in.Count < 32) Refill(e, in);
  const uint32_t value = Peek(in, n);
  Drop(in, n);
  CheckWithinData(in);
  return value;
}

// The entry of the code at the top of the bits (at least 16 of them), through a table of tableBits
// bits.
template <int tableBits>
[[gnu::always_inline]] inline uint32_t Lookup(const uint32_t* table, uint64_t bits) {
  uint32_t entry = table[bits >> (64 - tableBits)];
  if ((entry & kLinkFlag) != 0) [[unlikely]] {
    constexpr int subBits = kMaxCodeLength - tableBits;
    entry = table[(entry >> kValueShift) + ((bits >> (64 - kMaxCodeLength)) & ((1u << subBits) - 1))];
  }
  return entry;
}

// The literal/length entry of the code at the top of the bits (at least 16 of them).
[[gnu::always_inline]] inline uint64_t LookupSymbol(const uint64_t* table, uint64_t bits) {
  uint64_t entry = table[bits >> (64 - kSymbolTableBits)];
  if ((entry & kSymbolLinkFlag) != 0) [[unlikely]] {
    constexpr int subBits = kMaxCodeLength - kSymbolTableBits;
    entry =
        table[SymbolEntries::LinkStart(entry) + ((bits >> (64 - kMaxCodeLength)) & ((1u << subBits) - 1))];
  }
  return entry;
}

// The position entry of the code at the top of the bits (at least 16 of them).
[[gnu::always_inline]] inline uint32_t LookupPosition(const uint32_t* table, uint64_t bits) {
  uint32_t entry = table[bits >> (64 - kSmallTableBits)];
  if ((entry & kPositionLinkFlag) != 0) [[unlikely]] {
    constexpr int subBits = kMaxCodeLength - kSmallTableBits;
    entry = table[(entry >> kPositionValueShift) + ((bits >> (64 - kMaxCodeLength)) & ((1u << subBits) - 1))];
  }
  return entry;
}

// The distance back of the match whose position entry is at the top of the bits.
[[gnu::always_inline]] inline uint32_t Distance(uint32_t positionEntry, uint64_t bits) {
  const auto beyond = static_cast<uint32_t>(static_cast<int32_t>(positionEntry) >> kPositionValueShift);
  return beyond + Peek(bits, positionEntry & kDropMask);
}

// Counts the codes of each length (count[0]: the symbols without one), and into firstCount those of
// the symbols below first. Raises ELZHBadDecodeTable unless the lengths form a complete prefix code of
// at most 16 bits. Four counts, for the symbols below first and above, even and odd, are kept apart:
// each addition to a count waits for the one before to the same count.
void CountLengths(int symbolCount, const uint8_t* lengths, int first, uint16_t* count, uint16_t* firstCount) {
  constexpr int kTooLong = kMaxCodeLength + 1;
  uint16_t counts[4][kTooLong + 1] = {};
  auto add = [&](int part, int s) { ++counts[part][std::min<int>(lengths[s], kTooLong)]; };
  int s = 0;
  for (; s + 1 < first; s += 2) {
    add(0, s);
    add(1, s + 1);
  }
  if (s < first) add(0, s++);
  for (; s + 1 < symbolCount; s += 2) {
    add(2, s);
    add(3, s + 1);
  }
  if (s < symbolCount) add(2, s);
  for (int len = 0; len <= kTooLong; ++len) {
    const auto below = static_cast<uint16_t>(counts[0][len] + counts[1][len]);
    if (len == kTooLong) {
      if (below + counts[2][len] + counts[3][len] != 0) BadDecodeTable();
      break;
    }
    firstCount[len] = below;
    count[len] = static_cast<uint16_t>(below + counts[2][len] + counts[3][len]);
  }
  if (CanonicalCode(count).End() != (1u << kMaxCodeLength)) BadDecodeTable();
}

// Fills n entries from p on; returns the end.
template <typename T>
[[gnu::always_inline]] inline T* FillEntries(T* p, uint32_t n, T entry) {
  for (uint32_t i = 0; i < n; ++i) p[i] = entry;
  return p + n;
}

// Builds the lookup table of the canonical code (codes by increasing length, within a length by
// increasing symbol) of lengths, which CountLengths has checked and counted (first and firstCount as
// given to it), with a second-level table for each tableBits prefix of the longer codes. The table
// is written from its start on, in the order of the codes: fillShort(p, symbol, len, code) writes the
// 2 to the power of tableBits - len entries of a code of len bits at most tableBits at p and returns
// their end.
template <typename Entries, int tableBits, typename FillShort>
void BuildTable(int symbolCount, const uint8_t* lengths, int first, const uint16_t* count,
                const uint16_t* firstCount, typename Entries::Type* table, FillShort fillShort) {
  // The symbols in the order of their codes, those below first and the others placed apart (so that
  // the places of the two kinds are counted on independently); the symbols without a code are
  // written to a place of their own and left there.
  constexpr int kNowhere = kSymbolCount;
  uint16_t sorted[kSymbolCount + 2];
  uint16_t below[kMaxCodeLength + 1];
  uint16_t above[kMaxCodeLength + 1];
  below[0] = kNowhere;
  above[0] = kNowhere + 1;
  uint16_t place = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    below[len] = place;
    above[len] = static_cast<uint16_t>(place + firstCount[len]);
    place = static_cast<uint16_t>(place + count[len]);
  }
  for (int i = 0; i < std::max(first, symbolCount - first); ++i) {
    if (i < first) {
      const int len = lengths[i];
      sorted[below[len]] = static_cast<uint16_t>(i);
      below[len] = static_cast<uint16_t>(below[len] + (len != 0));
    }
    if (first + i < symbolCount) {
      const int len = lengths[first + i];
      sorted[above[len]] = static_cast<uint16_t>(first + i);
      above[len] = static_cast<uint16_t>(above[len] + (len != 0));
    }
  }
  typename Entries::Type* p = table;
  int k = 0;
  for (int len = 1; len <= tableBits; ++len) {
    for (int c = count[len]; c > 0; --c, ++k) {
      const auto code = static_cast<uint32_t>(p - table) >> (tableBits - len);
      p = fillShort(p, static_cast<uint32_t>(sorted[k]), static_cast<uint32_t>(len), code);
    }
  }
  // In a complete code the prefixes from the first longer code on are all prefixes of longer codes:
  // each gets its second-level table, one after the other behind the first level.
  constexpr int jut = kMaxCodeLength - tableBits;
  constexpr uint32_t tableSize = 1u << tableBits;
  const auto firstLong = static_cast<uint32_t>(p - table);
  for (uint32_t i = firstLong; i < tableSize; ++i)
    table[i] = Entries::Link(tableSize + ((i - firstLong) << jut));
  uint32_t start = firstLong << jut;  // the next code, left-aligned in 16 bits
  for (int len = tableBits + 1; len <= kMaxCodeLength; ++len) {
    for (int c = count[len]; c > 0; --c, ++k) {
      typename Entries::Type* const sub = table + tableSize + (((start >> jut) - firstLong) << jut);
      FillEntries(sub + (start & ((1u << jut) - 1)), CanonicalCode::Weight(len),
                  Entries::Entry(sorted[k], static_cast<uint32_t>(len), start >> (kMaxCodeLength - len)));
      start += CanonicalCode::Weight(len);
    }
  }
}

// BuildTable with the same entry in all the slots of a short code.
template <typename Entries, int tableBits>
void BuildPlainTable(int symbolCount, const uint8_t* lengths, const uint16_t* count,
                     typename Entries::Type* table) {
  BuildTable<Entries, tableBits>(symbolCount, lengths, symbolCount, count, count, table,
                                 [](typename Entries::Type* p, uint32_t symbol, uint32_t len, uint32_t code) {
                                   return FillEntries(p, 1u << (tableBits - len),
                                                      Entries::Entry(symbol, len, code));
                                 });
}

// Fills a table with the one symbol of a code that takes no bits.
template <typename Entries>
void FillSingleSymbol(typename Entries::Type* table, int tableBits, uint32_t symbol) {
  std::fill(table, table + (1u << tableBits), Entries::Entry(symbol, 0, 0));
}

// Reads a pre-code (19, 5, 3) or position-code (14, 4, none) length list into SmallLengths and builds
// SmallTable. A 5-bit count can announce up to 31 lengths: they are read and the extra ones ignored.
// Returns the symbol of a single-symbol code, or -1.
template <typename Entries>
int ReadSmallLengths(TCompThreadSafety& e, Lh5ExpandState& state, BitInput& in, int symbolCount,
                     uint32_t countBits, int specialIndex) {
  uint8_t* const lengths = state.SmallLengths;
  uint32_t* const table = state.SmallTable;
  const uint32_t n = ReadBits(e, in, countBits);
  if (n == 0) {
    const uint32_t only = ReadBits(e, in, countBits);
    if (only >= static_cast<uint32_t>(symbolCount)) BadDecodeTable();
    std::memset(lengths, 0, static_cast<size_t>(symbolCount));
    FillSingleSymbol<Entries>(table, kSmallTableBits, only);
    return static_cast<int>(only);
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
  uint16_t count[kMaxCodeLength + 1];
  uint16_t all[kMaxCodeLength + 1];
  CountLengths(symbolCount, lengths, symbolCount, count, all);
  BuildPlainTable<Entries, kSmallTableBits>(symbolCount, lengths, count, table);
  return -1;
}

// Reads the literal/length lengths through the pre-code into SymbolLengths and counts them into
// SymbolLengthCounts (and those of the literals into LiteralLengthCounts). The table is built once the
// position code is known (BuildSymbolTable). Returns the symbol of a single-symbol code, or -1.
int ReadSymbolLengths(TCompThreadSafety& e, Lh5ExpandState& state, BitInput& in) {
  uint8_t* const lengths = state.SymbolLengths;
  const uint32_t n = ReadBits(e, in, kSymbolCountBits);
  if (n == 0) {
    const uint32_t only = ReadBits(e, in, kSymbolCountBits);
    if (only >= static_cast<uint32_t>(kSymbolCount)) BadDecodeTable();
    std::memset(lengths, 0, kSymbolCount);
    return static_cast<int>(only);
  }
  const uint32_t* const preTable = state.SmallTable;
  uint32_t i = 0;
  while (i < n) {
    if (in.Count < 32) Refill(e, in);
    const uint32_t entry = Lookup<kSmallTableBits>(preTable, in.Buf);
    const uint32_t c = entry >> kValueShift;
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
  CountLengths(kSymbolCount, lengths, kLiteralCount, state.SymbolLengthCounts, state.LiteralLengthCounts);
  return -1;
}

// The share of the code space (of 65,536) that the literals of one length need for DecodeRuns.
constexpr uint32_t kRunShare = 65536 * 8 / 10;

// Builds SymbolTable. A match length's first-level entries whose bits also hold the whole position
// code that follows take the position as well (see the entry layout above). The position code is
// the single symbol onlyPosition, or else the one whose lengths are in SmallLengths.
void BuildSymbolTable(Lh5ExpandState& state, int onlySymbol, int onlyPosition) {
  uint64_t* const table = state.SymbolTable;
  state.RunLength = 0;
  if (onlySymbol >= 0) {
    FillSingleSymbol<SymbolEntries>(table, kSymbolTableBits, static_cast<uint32_t>(onlySymbol));
    return;
  }
  // A code of len bits stands for about 2 to the power of -len of the symbols: DecodeRuns pays where
  // the literals of one length make most of them.
  {
    const uint16_t* const literalCount = state.LiteralLengthCounts;
    uint32_t best = 0;
    for (uint32_t len = 1; len <= static_cast<uint32_t>(kSymbolTableBits); ++len) {
      const uint32_t share = uint32_t{literalCount[len]} << (kMaxCodeLength - len);  // of 65,536
      if (share > best) {
        best = share;
        state.RunLength = len;
      }
    }
    if (best < kRunShare) state.RunLength = 0;
  }
  // The code length and symbol of the position code on each 8-bit prefix (len << 4 | j), 0xFF where
  // the code is longer.
  uint8_t shortCodes[1 << kSmallTableBits];
  uint32_t shortest = kSymbolTableBits;
  if (onlyPosition >= 0) {
    std::memset(shortCodes, onlyPosition, sizeof shortCodes);
    shortest = 0;
  } else {
    std::memset(shortCodes, 0xFF, sizeof shortCodes);
    const uint8_t* const lengths = state.SmallLengths;
    uint16_t count[kMaxCodeLength + 1] = {};
    for (int j = 0; j < kPositionCount; ++j) ++count[lengths[j]];
    CanonicalCode code(count);
    for (int j = 0; j < kPositionCount; ++j) {
      const int len = lengths[j];
      if (len == 0) continue;
      const uint32_t start = code.Next(len);
      if (len > kSmallTableBits) continue;
      std::memset(shortCodes + (start >> (kMaxCodeLength - kSmallTableBits)), len << 4 | j,
                  1u << (kSmallTableBits - len));
      shortest = std::min(shortest, static_cast<uint32_t>(len));
    }
  }
  // For a match length code of templateLength bits and each value t of the bits after it: the entry
  // without the length and offset, the offset without the length code's part, and where the length
  // code's bits stand in the bits of the distance (the offset takes the code shifted by that).
  constexpr int kTemplateSize = 1 << (kSymbolTableBits - 1);
  uint64_t entries[kTemplateSize];
  int32_t offsets[kTemplateSize];
  uint8_t codeShifts[kTemplateSize];
  uint32_t templateLength = 0;
  auto makeTemplate = [&](uint32_t len) {
    templateLength = len;
    const uint32_t rest = kSymbolTableBits - len;
    for (uint32_t t = 0; t < 1u << rest; ++t) {
      const uint32_t position = shortCodes[(t << len) >> (kSymbolTableBits - kSmallTableBits)];
      const uint32_t positionLength = position >> 4;
      entries[t] = SymbolEntry(len, 0, 0, len, 0);
      offsets[t] = 0;
      codeShifts[t] = 0;
      if (positionLength <= rest) {  // not 0xFF
        const uint32_t j = position & 0xF;
        const uint32_t extra = PositionExtraBits(j);
        const uint32_t bits = len + positionLength + extra;
        entries[t] = SymbolEntry(bits, bits, 0, len, 0) | kPositionFlag;
        const uint32_t positionCode = t >> (rest - positionLength);
        offsets[t] = static_cast<int32_t>(PositionDistance(j)) - static_cast<int32_t>(positionCode << extra);
        codeShifts[t] = static_cast<uint8_t>(positionLength + extra);
      }
    }
  };
  BuildTable<SymbolEntries, kSymbolTableBits>(
      kSymbolCount, state.SymbolLengths, kLiteralCount, state.SymbolLengthCounts, state.LiteralLengthCounts,
      table, [&](uint64_t* p, uint32_t symbol, uint32_t len, uint32_t code) {
        const uint32_t n = 1u << (kSymbolTableBits - len);
        if (symbol < static_cast<uint32_t>(kLiteralCount) ||
            len + shortest > static_cast<uint32_t>(kSymbolTableBits))
          return FillEntries(p, n, SymbolEntries::Entry(symbol, len, code));
        if (len != templateLength) makeTemplate(len);
        const uint64_t length = uint64_t{symbol - (kLiteralCount - kMinMatch)} << kAdvanceShift;
        for (uint32_t t = 0; t < n; ++t) {
          const auto offset = static_cast<uint32_t>(offsets[t]) - (code << codeShifts[t]);
          p[t] = entries[t] | length | uint64_t{offset} << kOffsetShift;
        }
        return p + n;
      });
}

// Reads the head of a block: its symbol count and its three codes. Returns the symbol count.
[[gnu::noinline]] uint32_t ReadBlockHeader(TCompThreadSafety& e, Lh5ExpandState& state, BitInput& in) {
  // The bit input in registers while the lengths are read; an exception ends the run.
  BitInput bits = in;
  const uint32_t symbols = ReadBits(e, bits, kBlockSizeBits);
  ReadSmallLengths<PreCodeEntries>(e, state, bits, kPreCodeCount, kPreCodeCountBits, kPreCodeSpecialIndex);
  const int onlySymbol = ReadSymbolLengths(e, state, bits);
  const int onlyPosition =
      ReadSmallLengths<PositionEntries>(e, state, bits, kPositionCount, kPositionCountBits, kNoSpecialIndex);
  in = bits;
  BuildSymbolTable(state, onlySymbol, onlyPosition);
  return symbols;
}

// Copies a match of length bytes from distance back to out, as a forward byte-by-byte copy would:
// a match closer than its length repeats what it has just written. The history has room for 32 bytes
// past any match start and 16 past the longest match, which the wide copies may touch.
[[gnu::always_inline]] inline void CopyMatch(uint8_t* out, uint32_t distance, uint32_t length) {
  const uint8_t* from = out - distance;
  if (distance >= 16) [[likely]] {
    std::memcpy(out, from, 16);
    std::memcpy(out + 16, from + 16, 16);
    if (length > 32) [[unlikely]] {
      uint8_t* const end = out + length;
      out += 32;
      from += 32;
      do {
        std::memcpy(out, from, 16);
        out += 16;
        from += 16;
      } while (out < end);
    }
    return;
  }
  uint8_t* const end = out + length;
  if (distance >= 8) {
    do {
      std::memcpy(out, from, 8);
      out += 8;
      from += 8;
    } while (out < end);
  } else if (distance == 1) {
    std::memset(out, *from, length);
  } else {
    // The bytes repeat every distance bytes: the first 8 one at a time, then 8 at a time from the
    // smallest multiple of the distance that is 8 or more back (8 to 14), which is written by then.
    for (int i = 0; i < 8; ++i) out[i] = from[i];
    const uint32_t back = (8 + distance - 1) / distance * distance;
    for (uint8_t* to = out + 8; to < end; to += 8) std::memcpy(to, to - back, 8);
  }
}

// The most bits one symbol takes: a 16-bit literal/length code, and a position code (at most 13 bits
// in a complete code of 14 symbols) with its 12 extra bits.
constexpr uint32_t kMaxSymbolBits = 16 + 13 + 12;
static_assert(kMaxSymbolBits <= 56);

// Each byte value at its own place, and room behind the last for a 32-byte copy: a literal is copied
// from here as a match is copied from the history.
struct ByteValues {
  uint8_t Bytes[kLiteralBias + 32];
  constexpr ByteValues() : Bytes() {
    for (int i = 0; i < kLiteralCount; ++i) Bytes[i] = static_cast<uint8_t>(i);
  }
};
constexpr ByteValues kByteValues;

// The state of the fast loops, in registers while they run. They decode while nothing can stop a
// symbol: the input buffer holds eight bytes for the next refill, more than a round's symbols are
// left in the block, and out has not reached stop (nor, for runs, the last 4 bytes before it). Every
// refill is then one 8-byte load, and no bit that it takes in can lie beyond the data, so the loops
// check none of that per symbol.
struct FastDecoder {
  const uint64_t* SymbolTable;
  const uint32_t* PositionTable;
  uint64_t Buf;
  uint32_t Count;  // modulo 64
  const uint8_t* Pos;
  uint8_t* Out;
  uint32_t Symbols;

  // Hands the bit input and the symbols left back to the careful loop; returns the new out.
  uint8_t* Finish(BitInput& in, uint32_t& symbolsLeft) const {
    in.Buf = Buf;
    in.Count = Count & 63;
    in.Pos = const_cast<uint8_t*>(Pos);
    symbolsLeft = Symbols;
    return Out;
  }
  [[gnu::always_inline]] void Refill() {
    Buf |= LoadBigEndian64(Pos) >> (Count & 63);
    Pos += 7 - ((Count >> 3) & 7);
    Count |= 56;
  }
  [[gnu::always_inline]] void Take(uint64_t entry) {
    Buf <<= entry & kDropMask;
    Count -= static_cast<uint32_t>(entry);
  }
  [[gnu::always_inline]] uint64_t Lookup(uint32_t skip = 0) const {
    return SymbolTable[(Buf << skip) >> (64 - kSymbolTableBits)];
  }
  // A literal or a match with the position in its entry, decoded alike, without a branch on which
  // of them it is (see the entry layout): 32 bytes are copied from the distance back and out moves
  // on. Only a match that overlaps its own bytes closer than 16, or one longer than 32, branches off.
  // It takes 23 bits at most.
  [[gnu::always_inline]] void Common(uint64_t entry) {
    const auto distanceBits = static_cast<uint32_t>((Buf >> 1) >> ((entry >> kKeepShift) & 63));
    const uint32_t distance = static_cast<uint32_t>(entry >> kOffsetShift) + distanceBits;
    Take(entry);
    const uint8_t* base = Out;
    if ((entry & kLiteralFlag) != 0) base = kByteValues.Bytes + kLiteralBias;
    const uint8_t* const from = base - distance;
    const uint32_t advance = AdvanceOf(entry);
    if (distance < 16 || advance > 32) [[unlikely]] {
      CopyMatch(Out, distance, advance);
    } else {
      std::memcpy(Out, from, 16);
      std::memcpy(Out + 16, from + 16, 16);
    }
    Out += advance;
    --Symbols;
  }
  // Any other symbol: a code longer than 11 bits, or a match whose position needs its own lookup. It
  // takes 41 bits at most.
  [[gnu::always_inline]] void Other(uint64_t entry) {
    if ((entry & kSymbolLinkFlag) != 0) [[unlikely]] {
      entry =
          SymbolTable[SymbolEntries::LinkStart(entry) +
                      ((Buf >> (64 - kMaxCodeLength)) & ((1u << (kMaxCodeLength - kSymbolTableBits)) - 1))];
    }
    Take(entry);
    if ((entry & kLiteralFlag) != 0) {
      *Out++ = LiteralOf(entry);
    } else {
      const uint32_t positionEntry = LookupPosition(PositionTable, Buf);
      const uint32_t distance = Distance(positionEntry, Buf);
      Buf <<= positionEntry & kDropMask;
      Count -= positionEntry;
      const uint32_t length = AdvanceOf(entry);
      CopyMatch(Out, distance, length);
      Out += length;
    }
    --Symbols;
  }
};

constexpr uint64_t kCommonFlags = kLiteralFlag | kPositionFlag;

// A round of DecodeFast decodes two symbols: from 56 bits, a literal or a match with the position in
// its entry takes 23 at most, and the entry of the next is looked up on the 11 bits after it. Any
// other symbol ends the round.
constexpr uint32_t kFastRoundSymbols = 2;

// Decodes symbols of the current block into out while nothing can stop one (see FastDecoder). Each
// entry is looked up before the bits of the one before are taken in (the bits it needs are there
// already).
[[gnu::always_inline]] inline uint8_t* DecodeFast(const uint64_t* symbolTable, const uint32_t* positionTable,
                                                  BitInput& in, uint8_t* out, uint8_t* const stop,
                                                  uint32_t& symbols) {
  if (symbols < kFastRoundSymbols || in.End - in.Pos < 8) return out;
  const uint8_t* const lastLoad = in.End - 8;
  FastDecoder d{symbolTable, positionTable, in.Buf, in.Count, in.Pos, out, symbols};
  d.Refill();
  uint64_t entry = d.Lookup();
  for (;;) {
    // Rounds that can neither run out of symbols nor refill from beyond the buffer: each takes two
    // symbols at most and ends with a refill of 7 bytes at most.
    if (d.Pos > lastLoad) break;
    auto rounds = static_cast<uint32_t>(std::min<std::ptrdiff_t>((lastLoad - d.Pos) / 7 + 1, d.Symbols / 2));
    if (rounds == 0) break;
    do {
      if ((entry & kCommonFlags) != 0) [[likely]] {
        d.Common(entry);
        entry = d.Lookup();
        if ((entry & kCommonFlags) != 0 && d.Out < stop) {
          d.Common(entry);
          if (d.Out >= stop) goto done;
          d.Refill();
          entry = d.Lookup();
          continue;
        }
        if (d.Out >= stop) goto done;
        d.Refill();
      } else {
        d.Other(entry);
        if (d.Out >= stop) goto done;
        d.Refill();
        entry = d.Lookup();
      }
    } while (--rounds != 0);
  }
done:
  return d.Finish(in, symbols);
}

// The literals that DecodeRuns takes at once.
constexpr uint32_t kRunSymbols = 4;

// Decodes symbols of the current block, in a block where most symbols are literals of runLength bits,
// into out while nothing can stop one (see FastDecoder). Each round looks up the four codes that
// follow if all of them are runLength bits long, at once and from the same bits; when they are all
// literals of that length it takes them with one shift by a fixed count, so that the lookups of one
// round do not wait for those of the round before. Otherwise it decodes one symbol.
[[gnu::always_inline]] inline uint8_t* DecodeRuns(const uint64_t* symbolTable, const uint32_t* positionTable,
                                                  BitInput& in, uint8_t* out, uint8_t* const stop,
                                                  uint32_t& symbols, uint32_t runLength) {
  if (stop - out < static_cast<std::ptrdiff_t>(kRunSymbols) || in.End - in.Pos < 8) return out;
  const uint8_t* const lastLoad = in.End - 8;
  uint8_t* const lastOut = stop - kRunSymbols;
  FastDecoder d{symbolTable, positionTable, in.Buf, in.Count, in.Pos, out, symbols};
  const uint64_t run = kLiteralFlag | runLength;
  // 4 codes of 11 bits at most take 44 of the 56 bits of a refill.
  const uint32_t runBits = kRunSymbols * runLength;
  for (;;) {
    // Rounds that can neither run out of symbols nor refill from beyond the buffer: each begins with
    // a refill of 7 bytes at most and takes four symbols at most.
    if (d.Pos > lastLoad) break;
    auto rounds =
        static_cast<uint32_t>(std::min<std::ptrdiff_t>((lastLoad - d.Pos) / 7 + 1, d.Symbols / kRunSymbols));
    if (rounds == 0) break;
    do {
      d.Refill();
      const uint64_t e0 = d.Lookup();
      const uint64_t e1 = d.Lookup(runLength);
      const uint64_t e2 = d.Lookup(2 * runLength);
      const uint64_t e3 = d.Lookup(3 * runLength);
      if ((((e0 ^ run) | (e1 ^ run) | (e2 ^ run) | (e3 ^ run)) & (kLiteralFlag | kDropMask)) == 0)
          [[likely]] {
        d.Out[0] = LiteralOf(e0);
        d.Out[1] = LiteralOf(e1);
        d.Out[2] = LiteralOf(e2);
        d.Out[3] = LiteralOf(e3);
        d.Out += kRunSymbols;
        d.Symbols -= kRunSymbols;
        d.Buf <<= runBits;
        d.Count -= runBits;
      } else if ((e0 & kCommonFlags) != 0) {
        d.Common(e0);
      } else {
        d.Other(e0);
      }
      if (d.Out > lastOut) goto done;
    } while (--rounds != 0);
  }
done:
  return d.Finish(in, symbols);
}

// Decodes the symbols of the current block into out until symbols are used up or out reaches stop.
// Returns the new out. Stops early, with BeyondData(in), when a symbol needs bits beyond the data (or
// the source failed): that symbol is not written. Raises nothing, so that nothing it holds has to be
// kept in memory for an exception's sake: the loop's state stays in registers. The fast loop takes
// the symbols while it can; the rest, near the ends of the block, of the input buffer and of the
// output, are taken one at a time with every check.
[[gnu::always_inline]] inline uint8_t* DecodeSymbolsWith(TCompThreadSafety& e, Lh5ExpandState& state,
                                                         BitInput& in, uint8_t* out, uint8_t* const stop,
                                                         uint32_t& symbols) {
  const uint64_t* const symbolTable = state.SymbolTable;
  const uint32_t* const positionTable = state.SmallTable;
  auto slowRefill = [&e, &state](BitInput i) { return RefillInLoop(e, state, i); };
  BitInput bits = in;
  uint32_t n = symbols;
  const uint32_t runLength = state.RunLength;
  while (n != 0 && out < stop) {
    if (runLength != 0) {
      out = DecodeRuns(symbolTable, positionTable, bits, out, stop, n, runLength);
    } else {
      out = DecodeFast(symbolTable, positionTable, bits, out, stop, n);
    }
    if (n == 0 || out >= stop) break;
    if (bits.Count < kMaxSymbolBits) Refill(bits, slowRefill);
    const uint64_t entry = LookupSymbol(symbolTable, bits.Buf);
    // The length code only, of an entry that holds the position too.
    Drop(bits, static_cast<uint32_t>(entry >> kFirstShift) & kFirstMask);
    if ((entry & kLiteralFlag) != 0) {
      if (BeyondData(bits)) [[unlikely]]
        break;
      *out++ = LiteralOf(entry);
    } else {
      const uint32_t length = AdvanceOf(entry);
      const uint32_t positionEntry = LookupPosition(positionTable, bits.Buf);
      const uint32_t distance = Distance(positionEntry, bits.Buf);
      DropCode(bits, positionEntry);
      if (BeyondData(bits)) [[unlikely]]
        break;
      CopyMatch(out, distance, length);
      out += length;
    }
    --n;
  }
  in = bits;
  symbols = n;
  return out;
}

using DecodeSymbolsFunction = uint8_t* (*)(TCompThreadSafety& e, Lh5ExpandState& state, BitInput& in,
                                           uint8_t* out, uint8_t* stop, uint32_t& symbols);

[[gnu::noinline]] uint8_t* DecodeSymbolsPlain(TCompThreadSafety& e, Lh5ExpandState& state, BitInput& in,
                                              uint8_t* out, uint8_t* const stop, uint32_t& symbols) {
  return DecodeSymbolsWith(e, state, in, out, stop, symbols);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__BMI2__)
// The same loop with the shifts of BMI2 (on x86-64 processors from 2013 on), which take their count
// in any register, leave the flags alone and take one cycle: the decoding runs along a chain of one
// shift and one table lookup per code.
[[gnu::noinline, gnu::target("bmi2")]] uint8_t* DecodeSymbolsBmi2(TCompThreadSafety& e, Lh5ExpandState& state,
                                                                  BitInput& in, uint8_t* out,
                                                                  uint8_t* const stop, uint32_t& symbols) {
  return DecodeSymbolsWith(e, state, in, out, stop, symbols);
}

DecodeSymbolsFunction ChooseDecodeSymbols() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2") ? DecodeSymbolsBmi2 : DecodeSymbolsPlain;
}
#else
DecodeSymbolsFunction ChooseDecodeSymbols() {
  return DecodeSymbolsPlain;
}
#endif

// The loop for this processor.
uint8_t* DecodeSymbols(TCompThreadSafety& e, Lh5ExpandState& state, BitInput& in, uint8_t* out,
                       uint8_t* const stop, uint32_t& symbols) {
  static const DecodeSymbolsFunction decode = ChooseDecodeSymbols();
  return decode(e, state, in, out, stop, symbols);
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

  uint8_t* const history = state.TextBuf;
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
  Lh5ExpandState state(KeptTables<Lh5ExpandTables>(e));
  ExpandSymbols(e, state, destSize);
}

}  // namespace vl
