#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "Lh5TestSupport.h"

namespace vl {
namespace {

using vltest::Bytes;
using vltest::ToBytes;
using vltest::lh5test::BitWriter;
using vltest::lh5test::Expand;

// A block whose three codes are all in the single-symbol form: its symbols take no bits.
BitWriter& SingleSymbolBlock(BitWriter& w, uint32_t size, uint32_t symbol) {
  return w.Put(16, size).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, symbol).Put(4, 0).Put(4, 0);
}

// 145 bytes of text as another -lh5- encoder (jLHA) codes them; our compressor writes other bytes.
const uint8_t kForeignStream[] = {
    0x00, 0x6e, 0x53, 0xb2, 0xad, 0x27, 0x0b, 0xe0, 0x67, 0xfd, 0x04, 0x78, 0x0c, 0xf0, 0x0e, 0xa9, 0x41,
    0xb1, 0x1b, 0x58, 0x5a, 0x62, 0x6e, 0x39, 0x3a, 0x6f, 0x16, 0xd0, 0x00, 0x01, 0x15, 0xac, 0x04, 0x70,
    0x42, 0x2f, 0x88, 0xe0, 0x61, 0x53, 0xd1, 0xdd, 0xca, 0xd6, 0xf6, 0x0b, 0x7e, 0x55, 0xb3, 0x63, 0x9d,
    0x4e, 0x72, 0x11, 0xc1, 0x47, 0x83, 0x3a, 0x2d, 0x6c, 0x63, 0xa2, 0x50, 0x8a, 0x3b, 0x67, 0x73, 0x77,
    0x46, 0x50, 0xd4, 0xf2, 0xda, 0xb3, 0x4c, 0x51, 0xaf, 0x18, 0x53, 0x90, 0xeb, 0x0f, 0x03, 0x63, 0xf8,
    0x46, 0x49, 0x63, 0xe8, 0x59, 0x4a, 0x1e, 0x83, 0xff, 0xac, 0xbf, 0x7b, 0x68};
const char kForeignText[] =
    "It is a truth universally acknowledged, that a single man in possession of a good fortune, must be in "
    "want of a wife. It is a truth, universally.";

TEST(Lh5Expand, KnownStreams) {
  struct Case {
    const char* name;
    Bytes coded;
    Bytes expected;
  };
  const Case cases[] = {
      {"one byte, all codes single-symbol", {0x00, 0x01, 0x00, 0x00, 0x04, 0x10, 0x00}, {0x41}},
      {"abc", {0x00, 0x03, 0x28, 0x08, 0x44, 0xC9, 0x13, 0x58, 0x02, 0x60}, ToBytes("abc")},
      {"literal and a match of 9 at position 0",
       {0x00, 0x02, 0x20, 0x04, 0x30, 0x71, 0x36, 0x48, 0x40, 0x10},
       ToBytes("aaaaaaaaaa")},
      {"written by another encoder", Bytes(std::begin(kForeignStream), std::end(kForeignStream)),
       ToBytes(kForeignText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Expand(c.coded, static_cast<int32_t>(c.expected.size())), c.expected);
  }
}

TEST(Lh5Expand, SizeZeroReadsAndWritesNothingAndNegativeWritesNothing) {
  const Bytes coded = {0x00, 0x01, 0x00, 0x00, 0x04, 0x10, 0x00};
  TCompThreadSafety engine;
  MemorySource source(coded);
  MemorySink dest;
  const CodecResult run = RunCoder(
      engine, dest, source, {.SourceSize = static_cast<int32_t>(coded.size()), .Method = kMethodLh5}, {});
  EXPECT_EQ(source.Position(), 0u);
  EXPECT_TRUE(dest.Bytes().empty());
  EXPECT_EQ(run.Checksum, 0u);
  EXPECT_TRUE(Expand(coded, -5).empty());
}

TEST(Lh5Expand, SingleSymbolBlocksTakeNoBitsPerSymbol) {
  // The second header follows the first at once: the three symbols of block one consumed nothing.
  BitWriter w;
  SingleSymbolBlock(w, 3, 'x');
  SingleSymbolBlock(w, 2, 'y');
  EXPECT_EQ(Expand(w.Finish(), 5), ToBytes("xxxyy"));
}

TEST(Lh5Expand, BlockSizeFieldZeroGives65536Symbols) {
  BitWriter w;
  SingleSymbolBlock(w, 0, 'x');
  SingleSymbolBlock(w, 1, 'y');
  Bytes expected(65536, 'x');
  expected.push_back('y');
  EXPECT_EQ(Expand(w.Finish(), 65537), expected);
}

TEST(Lh5Expand, PreCodeLengthsOfSevenAndEightAreUnary) {
  // Pre-code lengths 0 0 1 | no zeros | 2 3 4 5 6 7 8 8, so symbol 2 is "0", 3 is "10", 4 is "110", ...
  BitWriter w;
  w.Put(16, 4).Put(5, 11).Put(3, 0).Put(3, 0).Put(3, 1).Put(2, 0);
  for (uint32_t len = 2; len <= 6; ++len) w.Put(3, len);
  w.PutString("1110").PutString("11110").PutString("11110");
  // Literal lengths: 97 zeros (symbol 2, 20 + 77), then 'a' and 'b' of length 1 (symbol 3 twice).
  w.Put(9, 99).PutString("0").Put(9, 77).PutString("10").PutString("10");
  w.Put(4, 0).Put(4, 0);
  w.PutString("0110");  // a b b a
  EXPECT_EQ(Expand(w.Finish(), 4), ToBytes("abba"));
}

TEST(Lh5Expand, CountsAboveTheAlphabetReadExtraLengthsThatAreIgnored) {
  BitWriter w;
  // 22 pre-code lengths: symbols 2 and 3 of length 1, and three extra lengths of 5 past the 19.
  w.Put(16, 4).Put(5, 22).Put(3, 0).Put(3, 0).Put(3, 1).Put(2, 0).Put(3, 1);
  for (int i = 4; i < 19; ++i) w.Put(3, 0);
  for (int i = 19; i < 22; ++i) w.Put(3, 5);
  // 511 literal lengths: 97 zeros, 'a' and 'b' of length 1, 411 zeros (up to 510 exactly), and a 511th
  // length of 1 that is read and ignored.
  w.Put(9, 511).PutString("0").Put(9, 77).PutString("1").PutString("1").PutString("0").Put(9, 391);
  w.PutString("1");
  // 15 position lengths: 1 1, twelve zeros, and an extra 15th of 3.
  w.Put(4, 15).Put(3, 1).Put(3, 1);
  for (int i = 2; i < 14; ++i) w.Put(3, 0);
  w.Put(3, 3);
  w.PutString("0110");
  EXPECT_EQ(Expand(w.Finish(), 4), ToBytes("abba"));
}

TEST(Lh5Expand, ThreePreCodeLengthsStillReadTheZeroRunField) {
  BitWriter w;
  w.Put(16, 3).Put(5, 3).Put(3, 1).Put(3, 1).Put(3, 0).Put(2, 2);
  w.Put(9, 0).Put(9, 'z').Put(4, 0).Put(4, 0);
  EXPECT_EQ(Expand(w.Finish(), 3), ToBytes("zzz"));
}

TEST(Lh5Expand, MatchesReachBackIntoTheInitialSpacesAndRepeatWhatTheyWrite) {
  // Literal/length code: 'a' = "0" and the length symbol 509 (256 bytes) = "1"; position code single 0.
  BitWriter w;
  w.Put(16, 3).Put(5, 4).Put(3, 0).Put(3, 0).Put(3, 1).Put(2, 0).Put(3, 1);  // pre-code: 2 = "0", 3 = "1"
  // 97 zeros, 'a' of length 1, 411 zeros, symbol 509 of length 1.
  w.Put(9, 510).PutString("0").Put(9, 77).PutString("1").PutString("0").Put(9, 391).PutString("1");
  w.Put(4, 0).Put(4, 0);
  w.PutString("1");  // 256 copies of the byte before position 0: the window's initial space
  w.PutString("0");  // 'a'
  w.PutString("1");  // 256 copies of 'a'
  Bytes expected(256, ' ');
  expected.resize(513, 'a');
  EXPECT_EQ(Expand(w.Finish(), 513), expected);
}

TEST(Lh5Expand, TheLookAheadMayRunPastTheDataButNoCodeMay) {
  // A block of two symbols that take no bits: its size is all the data hold. One byte more needs a
  // block header from beyond the data.
  BitWriter w;
  SingleSymbolBlock(w, 2, 'q');
  const Bytes block = w.Finish();
  EXPECT_EQ(Expand(block, 2), vltest::ToBytes("qq"));
  EXPECT_THROW(Expand(block, 3), EDataEndsEarly);

  // A real stream cut anywhere, even by its last byte, ends early; whole, it expands (its look-ahead
  // takes two bytes past the end without fault).
  const Bytes text = vltest::lh5test::TextLike(5000, 3);
  const Bytes coded = vltest::lh5test::Compress(text);
  EXPECT_EQ(Expand(coded, 5000), text);
  for (size_t keep = 0; keep < coded.size(); keep += 1 + keep / 8) {
    SCOPED_TRACE(keep);
    EXPECT_THROW(Expand(Bytes(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(keep)), 5000),
                 EDataEndsEarly);
  }
  EXPECT_THROW(Expand(Bytes(coded.begin(), coded.end() - 1), 5000), EDataEndsEarly);
}

// Expands source into dest.
void ExpandInto(vltest::RecordingSink& dest, vltest::RecordingSource& source, int32_t sourceSize,
                int32_t destSize) {
  TCompThreadSafety engine;
  RunCoder(engine, dest, source, {.SourceSize = sourceSize, .DestSize = destSize, .Method = kMethodLh5}, {});
}

TEST(Lh5Expand, OutputReachesTheTargetInFullBuffersAsItIsProduced) {
  // 20,000 bytes over two blocks: two full buffers during the run and the rest at the end.
  BitWriter w;
  SingleSymbolBlock(w, 9000, 'x');
  SingleSymbolBlock(w, 11000, 'y');
  const Bytes coded = w.Finish();
  MemorySource source(coded);
  vltest::RecordingSink dest;
  TCompThreadSafety engine;
  const CodecResult run = RunCoder(
      engine, dest, source,
      {.SourceSize = static_cast<int32_t>(coded.size()), .DestSize = 20000, .Method = kMethodLh5}, {});
  EXPECT_EQ(dest.writes, (std::vector<int32_t>{8192, 8192, 3616}));
  EXPECT_EQ(run.Checksum, 9000u * 'x' + 11000u * 'y');
}

TEST(Lh5Expand, AFailureMidwayLeavesTheFullBuffersProducedBeforeIt) {
  // A bad second header: the 9,000 bytes before it were produced, so one full buffer was written.
  {
    BitWriter w;
    SingleSymbolBlock(w, 9000, 'x');
    w.Put(16, 1).Put(5, 0).Put(5, 25);
    const Bytes coded = w.Finish();
    vltest::RecordingSource source(coded);
    vltest::RecordingSink dest;
    EXPECT_THROW(ExpandInto(dest, source, static_cast<int32_t>(coded.size()), 20000), ELZHBadDecodeTable);
    EXPECT_EQ(dest.Bytes(), Bytes(8192, 'x'));
  }
  // The source fails at its second read, in the middle of a block: everything expanded from the
  // first 8,192 coded bytes has been handed on, in full buffers.
  {
    const Bytes text = vltest::lh5test::TextLike(60000, 12);
    const Bytes coded = vltest::lh5test::Compress(text);
    ASSERT_GT(coded.size(), 8192u);
    vltest::RecordingSource source(coded);
    source.failingRead = 2;
    vltest::RecordingSink dest;
    EXPECT_THROW(ExpandInto(dest, source, static_cast<int32_t>(coded.size()), 60000), EReadError);
    ASSERT_GE(dest.Bytes().size(), 16384u);
    EXPECT_EQ(dest.Bytes().size() % 8192, 0u);
    EXPECT_TRUE(std::equal(dest.Bytes().begin(), dest.Bytes().end(), text.begin()));
  }
}

// A source that hands out its bytes in reads of 1 to 13 bytes, whatever was asked for.
class ShortReadSource : public MemorySource {
 public:
  using MemorySource::MemorySource;
  int32_t Read(uint8_t* buffer, int32_t count) override {
    return MemorySource::Read(buffer, std::min(count, static_cast<int32_t>(1 + rng_() % 13)));
  }

 private:
  std::mt19937 rng_{5};
};

// What one expansion delivered: the bytes the sink got and how it ended.
struct Expansion {
  Bytes delivered;
  std::string failure;  // empty when it ran through
  uint32_t checksum = 0;
};

Expansion ExpandFrom(CodecSource& source, int32_t sourceSize, int32_t destSize, int32_t key) {
  TCompThreadSafety engine;
  MemorySink dest;
  CodecSettings settings;
  settings.Key = key;
  Expansion x;
  try {
    x.checksum =
        RunCoder(engine, dest, source,
                 {.SourceSize = sourceSize, .DestSize = destSize, .Method = kMethodLh5, .Locked = key != 0},
                 settings)
            .Checksum;
  } catch (const Exception& e) {
    x.failure = e.what();
  }
  x.delivered = dest.Bytes();
  return x;
}

TEST(Lh5Expand, ReadsOfAnySizeGiveTheSameExpansionAndTheSameEnd) {
  // The bit input takes eight bytes at a time where the buffer holds them and one at a time near its
  // end; short reads move that boundary everywhere. Several blocks, history moves, a locked stream, and
  // the stream cut at many places (ends early, after the same delivered bytes) all come out alike.
  Bytes text = vltest::lh5test::TextLike(90000, 4);
  const Bytes binary = vltest::BinaryLike(60000, 8);
  const Bytes noise = vltest::RandomBytes(20000, 6);
  text.insert(text.end(), binary.begin(), binary.end());
  text.insert(text.end(), noise.begin(), noise.end());
  const auto size = static_cast<int32_t>(text.size());
  for (const int32_t key : {0, 0x5A17C3E9}) {
    SCOPED_TRACE(key);
    TCompThreadSafety engine;
    MemorySource plain(text);
    MemorySink codedSink;
    CodecSettings settings;
    settings.Key = key;
    settings.CompressReserve = -size;
    RunCoder(engine, codedSink, plain,
             {.SourceSize = size, .Method = kMethodLh5, .Direction = Direction::Compress}, settings);
    const Bytes coded = codedSink.Bytes();
    for (size_t keep = coded.size(); keep > 0; keep = keep * 7 / 8) {
      SCOPED_TRACE(keep);
      MemorySource whole(coded.data(), keep);
      ShortReadSource pieces(coded.data(), keep);
      const Expansion a = ExpandFrom(whole, static_cast<int32_t>(keep), size, key);
      const Expansion b = ExpandFrom(pieces, static_cast<int32_t>(keep), size, key);
      EXPECT_EQ(a.failure, b.failure);
      EXPECT_EQ(a.checksum, b.checksum);
      EXPECT_EQ(a.delivered, b.delivered);
      if (keep == coded.size()) {
        EXPECT_EQ(a.failure, "");
        EXPECT_EQ(a.delivered, text);
      } else {
        EXPECT_EQ(a.failure, kDataEndsEarlyMessage);
        EXPECT_TRUE(std::equal(a.delivered.begin(), a.delivered.end(), text.begin()));
      }
    }
  }
}

// A block of literals alone whose bits after its header spell its bytes. With eightBits every literal
// has an 8-bit code, its own value. Otherwise 0-63 have the 7-bit codes 0-63 and 64-191 the 8-bit
// codes 128-255 (half of the code space each), and bytes 192-255 cannot be coded.
BitWriter& LiteralBlock(BitWriter& w, const Bytes& bytes, bool eightBits) {
  w.Put(16, static_cast<uint32_t>(bytes.size()));
  // Pre-code lengths of symbols 0-10 (a zero-run field after the third): symbol 2, a run of 20-531 zero
  // lengths, and symbols 9 and 10, the lengths 7 and 8.
  w.Put(5, 11).Put(3, 0).Put(3, 0).Put(3, 1).Put(2, 3).Put(3, 0).Put(3, 0).Put(3, 0);
  w.Put(3, eightBits ? 0 : 2).Put(3, eightBits ? 1 : 2);
  w.Put(9, 510);
  if (eightBits) {
    for (int i = 0; i < 256; ++i) w.PutString("1");  // symbol 10, "1"
    w.PutString("0").Put(9, 254 - 20);
  } else {
    for (int i = 0; i < 64; ++i) w.PutString("10");   // symbol 9
    for (int i = 0; i < 128; ++i) w.PutString("11");  // symbol 10
    w.PutString("0").Put(9, 318 - 20);
  }
  w.Put(4, 0).Put(4, 0);
  for (uint8_t b : bytes) {
    if (eightBits) {
      w.Put(8, b);
    } else if (b < 64) {
      w.Put(7, b);
    } else {
      w.Put(8, b + 64u);
    }
  }
  return w;
}

TEST(Lh5Expand, LiteralsStopAtTheSizeAndAtTheBlockEnd) {
  // The fast loops take literals several at a time (with one code length for most literals, four from
  // the same bits). Blocks of 1 to 7 symbols, and sizes that end anywhere among them, must stop them
  // at exactly that byte, read through the buffer whole or in pieces.
  for (const bool eightBits : {true, false}) {
    SCOPED_TRACE(eightBits);
    Bytes payload = vltest::RandomBytes(3000, 17);
    if (!eightBits) {
      for (uint8_t& b : payload) b = static_cast<uint8_t>(b % 192);
    }
    BitWriter w;
    size_t at = 0;
    for (size_t size : {1u, 2u, 3u, 4u, 5u, 7u, 1000u, 1978u}) {
      LiteralBlock(w,
                   Bytes(payload.begin() + static_cast<std::ptrdiff_t>(at),
                         payload.begin() + static_cast<std::ptrdiff_t>(at + size)),
                   eightBits);
      at += size;
    }
    ASSERT_EQ(at, payload.size());
    const Bytes coded = w.Finish();
    std::vector<int32_t> sizes;
    for (int32_t d = 1; d <= 48; ++d) sizes.push_back(d);
    for (int32_t d : {1020, 1021, 1022, 1023, 1024, 1025, 2996, 2997, 2998, 2999, 3000}) sizes.push_back(d);
    for (const int32_t d : sizes) {
      SCOPED_TRACE(d);
      const Bytes expected(payload.begin(), payload.begin() + d);
      EXPECT_EQ(Expand(coded, d), expected);
      ShortReadSource pieces(coded);
      const Expansion x = ExpandFrom(pieces, static_cast<int32_t>(coded.size()), d, 0);
      EXPECT_EQ(x.failure, "");
      EXPECT_EQ(x.delivered, expected);
    }
    EXPECT_THROW(Expand(coded, 3001), EDataEndsEarly);
  }
}

// ---- damaged streams ------------------------------------------------------------------------------

Bytes PreCodeSingle(uint32_t symbol) {
  return BitWriter().Put(16, 1).Put(5, 0).Put(5, symbol).Finish();
}
Bytes LiteralSingle(uint32_t symbol) {
  return BitWriter().Put(16, 1).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, symbol).Finish();
}
Bytes PositionSingle(uint32_t symbol) {
  return BitWriter().Put(16, 1).Put(5, 0).Put(5, 0).Put(9, 0).Put(9, 'a').Put(4, 0).Put(4, symbol).Finish();
}

TEST(Lh5Expand, DamagedTablesRaiseBadDecodeTable) {
  struct Case {
    const char* name;
    Bytes coded;
  };
  const Case cases[] = {
      {"pre-code single symbol 19", PreCodeSingle(19)},
      {"pre-code single symbol 31", PreCodeSingle(31)},
      {"literal single symbol 510", LiteralSingle(510)},
      {"literal single symbol 511", LiteralSingle(511)},
      {"position single symbol 14", PositionSingle(14)},
      {"position single symbol 15", PositionSingle(15)},
      {"over-full pre-code",
       BitWriter().Put(16, 1).Put(5, 3).Put(3, 1).Put(3, 1).Put(3, 1).Put(2, 0).Finish()},
      {"under-full pre-code", BitWriter().Put(16, 1).Put(5, 2).Put(3, 1).Put(3, 2).Finish()},
      {"all-zero pre-code",
       BitWriter().Put(16, 1).Put(5, 4).Put(3, 0).Put(3, 0).Put(3, 0).Put(2, 0).Put(3, 0).Finish()},
      {"pre-code length 17",
       BitWriter().Put(16, 1).Put(5, 1).PutString("111").PutString("1111111111").PutString("0").Finish()},
      {"over-full literal lengths",  // pre-code 3 = "0", 4 = "1"; three literals of length 1
       BitWriter()
           .Put(16, 1)
           .Put(5, 5)
           .Put(3, 0)
           .Put(3, 0)
           .Put(3, 0)
           .Put(2, 0)
           .Put(3, 1)
           .Put(3, 1)
           .Put(9, 3)
           .PutString("000")
           .Finish()},
      {"all-zero literal lengths",  // pre-code 0 = "0", 1 = "1"; 510 single zeros
       [] {
         BitWriter w;
         w.Put(16, 1).Put(5, 2).Put(3, 1).Put(3, 1).Put(9, 510);
         for (int i = 0; i < 510; ++i) w.PutString("0");
         return w.Finish();
       }()},
      {"under-full position code", BitWriter()
                                       .Put(16, 1)
                                       .Put(5, 0)
                                       .Put(5, 0)
                                       .Put(9, 0)
                                       .Put(9, 'a')
                                       .Put(4, 2)
                                       .Put(3, 1)
                                       .Put(3, 2)
                                       .Finish()},
      {"zero run of 20-531 past the literal list",  // pre-code 2 = "0", 3 = "1"
       BitWriter()
           .Put(16, 1)
           .Put(5, 4)
           .Put(3, 0)
           .Put(3, 0)
           .Put(3, 1)
           .Put(2, 0)
           .Put(3, 1)
           .Put(9, 511)
           .PutString("1")
           .PutString("0")
           .Put(9, 511)
           .Finish()},
      {"zero run of 3-18 past the literal list",  // pre-code 1 = "0", 2 = "10", 3 = "11"
       BitWriter()
           .Put(16, 1)
           .Put(5, 4)
           .Put(3, 0)
           .Put(3, 1)
           .Put(3, 2)
           .Put(2, 0)
           .Put(3, 2)
           .Put(9, 511)
           .PutString("11")
           .PutString("10")
           .Put(9, 487)
           .PutString("0")
           .Put(4, 0)
           .Finish()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      vltest::lh5test::Expand(c.coded, 10);
      ADD_FAILURE() << "no exception";
    } catch (const ELZHBadDecodeTable& e) {
      EXPECT_STREQ(e.what(), kBadDecodeTableMessage);
    }
  }
}

TEST(Lh5Expand, HostileStreamsNeverOverrunOrHang) {
  // Random bytes and bit-flipped real streams: each run either raises ELZHBadDecodeTable, ends early
  // or delivers the size, at most 255 bytes more (a match is always copied in full). The sanitizers
  // watch the tables.
  std::mt19937 rng(2024);
  const Bytes text = vltest::lh5test::TextLike(3000, 9);
  const Bytes real = vltest::lh5test::Compress(text);
  int decoded = 0;
  int endedEarly = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes coded;
    if (round % 2 == 0) {
      coded = vltest::RandomBytes(rng() % 80, static_cast<uint32_t>(round));
    } else {
      coded = real;
      for (uint32_t flips = 1 + rng() % 4; flips > 0; --flips) {
        coded[rng() % coded.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
      if (rng() % 4 == 0) coded.resize(rng() % coded.size());
    }
    const auto size = static_cast<int32_t>(1 + rng() % 4000);
    try {
      const Bytes out = vltest::lh5test::Expand(coded, size);
      ASSERT_GE(out.size(), static_cast<size_t>(size));
      ASSERT_LE(out.size(), static_cast<size_t>(size) + 255);
      ++decoded;
    } catch (const ELZHBadDecodeTable&) {
    } catch (const EDataEndsEarly&) {
      ++endedEarly;
    }
  }
  // The loop reaches the symbol decoding, not only the table checks.
  EXPECT_GT(decoded + endedEarly, 100);
  EXPECT_GT(decoded, 10);
}

}  // namespace
}  // namespace vl
