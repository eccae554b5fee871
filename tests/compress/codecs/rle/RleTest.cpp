/*
 * Tests the run-length codec with id 1 through the vltest helpers. It checks the exact coded bytes
 * for edge cases and their expansion, the decoding of item sequences the compressor never writes,
 * the expansion of random bytes, the failure when coding would not shrink the data, and round
 * trips over the corpus. The cases fix the format: a byte followed by the escape 148 and a count n
 * stands for n copies of that byte. Runs of one or two bytes are written literally, and a literal
 * 148 is written as 148 0.
 */
#include <gtest/gtest.h>

#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/CodecTestSupport.h"

namespace vl {
namespace {

using vltest::Bytes;

constexpr uint8_t kRle = 1;
// After a byte, E with a count n brings the run to n copies by adding n - 1 more (x E 3 gives xxx,
// x E 1 gives just x), while E 0 is a literal 148; the second test shows that at the very start
// the repeated byte is 0 and after a run it is 148.
constexpr uint8_t E = 148;  // the escape byte
constexpr uint8_t x = 'x';

Bytes Repeat(size_t n, uint8_t b) {
  return Bytes(n, b);
}
// Joins the parts in order, so 4 'a' and 5 'b' give aaaabbbbb.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct CodingCase {
  const char* name;
  Bytes input;
  Bytes coded;
};

// Each input codes to exactly these bytes, and they expand back to the input.
TEST(Rle, CodesEdgeCasesExactlyAndBack) {
  // A count never exceeds 255, so 258 equal bytes become a full run of 255, a literal x and a run
  // of 3 that adds 2 copies (255 + 1 + 2 = 258); a leftover of one or two copies is written
  // literally instead.
  const CodingCase cases[] = {
      {.name = "empty", .input = {}, .coded = {}},
      {.name = "one byte", .input = {x}, .coded = {x}},
      {.name = "two equal", .input = {x, x}, .coded = {x, x}},
      {.name = "three equal", .input = {x, x, x}, .coded = {x, E, 3}},
      {.name = "255 equal", .input = Repeat(255, x), .coded = {x, E, 255}},
      {.name = "256 equal", .input = Repeat(256, x), .coded = {x, E, 255, x}},
      {.name = "257 equal", .input = Repeat(257, x), .coded = {x, E, 255, x, x}},
      {.name = "258 equal", .input = Repeat(258, x), .coded = {x, E, 255, x, E, 3}},
      {.name = "single 148", .input = {E}, .coded = {E, 0}},
      {.name = "three 148", .input = {E, E, E}, .coded = {E, 0, E, 0, E, 0}},
      {.name = "x 148 148 x", .input = {x, E, E, x}, .coded = {x, E, 0, E, 0, x}},
      {.name = "x 148 3", .input = {x, E, 3}, .coded = {x, E, 0, 3}},
      {.name = "run then 148", .input = {x, x, x, E, x}, .coded = {x, E, 3, E, 0, x}},
      {.name = "pair then other", .input = {x, x, 'y'}, .coded = {x, x, 'y'}},
      {.name = "two zero bytes first", .input = {0, 0}, .coded = {0, 0}},
      {.name = "three zero bytes first", .input = {0, 0, 0}, .coded = {0, E, 3}},
      {.name = "runs side by side",
       .input = Cat({Repeat(4, 'a'), Repeat(5, 'b')}),
       .coded = {'a', E, 4, 'b', E, 5}},
  };
  for (const CodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The result equals the coded length, and the checksum is the byte sum of the input, not of
    // the coded bytes.
    const vltest::Coded compressed = vltest::CompressWith(kRle, c.input);
    EXPECT_EQ(compressed.out, c.coded);
    EXPECT_EQ(compressed.result, static_cast<int32_t>(c.coded.size()));
    EXPECT_EQ(compressed.checksum, vltest::ByteSum(c.input));
    const vltest::Coded expanded = vltest::ExpandWith(kRle, c.coded, 0);
    EXPECT_EQ(expanded.out, c.input);
    EXPECT_EQ(expanded.checksum, vltest::ByteSum(c.input));
  }
}

// Streams the compressor never writes still decode by the same rules.
TEST(Rle, ExpandsAnyItemSequence) {
  const CodingCase cases[] = {
      {.name = "run of 1 adds nothing", .input = {x}, .coded = {x, E, 1}},
      {.name = "run of 2 adds one copy", .input = {x, x}, .coded = {x, E, 2}},
      {.name = "run at the start repeats 0", .input = {0, 0, 0, 0}, .coded = {E, 5}},
      {.name = "run after escaped 148", .input = {E, E, E}, .coded = {E, 0, E, 3}},
      {.name = "run after a run repeats 148", .input = {x, x, x, E, E}, .coded = {x, E, 3, E, 3}},
  };
  for (const CodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vltest::ExpandWith(kRle, c.coded, 0).out, c.input);
  }
  // An escape without its count byte, and data that end before the size, end early.
  EXPECT_THROW(vltest::ExpandWith(kRle, {x, E}, 0), EDataEndsEarly);
  EXPECT_THROW(vltest::ExpandWith(kRle, {x, E, 3}, 4), EDataEndsEarly);
  EXPECT_EQ(vltest::ExpandWith(kRle, {x, E, 3}, 3).out, (Bytes{x, x, x}));
}

TEST(Rle, ExpandsRandomBytesWithoutFault) {
  for (uint32_t seed = 0; seed < 20; ++seed) {
    const Bytes coded = vltest::RandomBytes(5000 + seed, seed);
    try {
      const vltest::Coded expanded = vltest::ExpandWith(kRle, coded, 0);
      // A count of 255 adds at most 254 copies, so no coded byte can stand for more than 254
      // output bytes.
      EXPECT_LE(expanded.out.size(), coded.size() * 254);
    } catch (const EDataEndsEarly&) {
      // Random data may end on the escape, and that is the one failure accepted here.
      EXPECT_EQ(coded.back(), E);  // only an escape without its count byte
    }
  }
}

// 100 bytes of 148 code to 200 bytes: the budget of 100 runs out at the 101st coded byte.
TEST(Rle, RaisesWhenTheOutputWouldNotBeSmaller) {
  // The engine records the budget it was given, which is the input length, 100 here.
  TCompThreadSafety engine;
  EXPECT_THROW(vltest::CompressWith(kRle, Repeat(100, E), 0, &engine), EUnableToCompress);
  EXPECT_EQ(engine.TargetCount, 100);
  // Exactly as long as the budget allows is fine: 3 bytes in, 3 out.
  EXPECT_EQ(vltest::CompressWith(kRle, {x, 'y', 'z'}, 0).out, (Bytes{x, 'y', 'z'}));
}

// Every corpus item must survive compression and expansion with the same checksum on both sides.
TEST(Rle, RoundTripsTheCorpus) {
  for (const vltest::CorpusItem& item : vltest::Corpus()) {
    SCOPED_TRACE(item.name);
    const vltest::Coded compressed = vltest::CompressWith(kRle, item.data);
    EXPECT_EQ(compressed.checksum, vltest::ByteSum(item.data));
    const vltest::Coded expanded = vltest::ExpandWith(kRle, compressed.out, 0);
    EXPECT_TRUE(expanded.out == item.data);
    EXPECT_EQ(expanded.checksum, compressed.checksum);
  }
}

}  // namespace
}  // namespace vl
