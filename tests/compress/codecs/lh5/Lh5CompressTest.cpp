#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "Lh5TestSupport.h"
#include "compress/codecs/lh5/Lh5.h"
#include "compress/codecs/lh5/Lh5Huffman.h"

namespace vl {
namespace {

using vltest::Bytes;
using vltest::ToBytes;
using vltest::lh5test::BitReader;
using vltest::lh5test::Compress;
using vltest::lh5test::Expand;

// Bytes of 40 values at random: trie nodes with many children, which come and go.
Bytes SmallAlphabet(size_t size, uint32_t seed) {
  Bytes out = vltest::RandomBytes(size, seed);
  for (uint8_t& b : out) b = static_cast<uint8_t>(b % 40);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The symbol count of the first block: the stream's first 16 bits.
uint32_t FirstBlockSize(const Bytes& coded) {
  return BitReader(coded).Get(16);
}

TEST(Lh5Compress, KnownStreams) {
  struct Case {
    const char* name;
    Bytes source;
    Bytes coded;
  };
  const Case cases[] = {
      {"empty source: no bytes at all", {}, {}},
      {"one byte", {0x41}, {0x00, 0x01, 0x00, 0x00, 0x04, 0x10, 0x00}},
      {"abc", ToBytes("abc"), {0x00, 0x03, 0x28, 0x08, 0x44, 0xC9, 0x13, 0x58, 0x02, 0x60}},
      {"ten a: a literal and a match of 9 at position 0",
       ToBytes("aaaaaaaaaa"),
       {0x00, 0x02, 0x20, 0x04, 0x30, 0x71, 0x36, 0x48, 0x40, 0x10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compress(c.source), c.coded);
    EXPECT_EQ(Expand(c.coded, static_cast<int32_t>(c.source.size())), c.source);
  }
}

TEST(Lh5Compress, EmptySourceWritesNothingAndSumsZero) {
  const vltest::Coded coded = vltest::CompressWith(kMethodLh5, {});
  EXPECT_EQ(coded.result, 0);
  EXPECT_EQ(coded.checksum, 0u);
  EXPECT_TRUE(coded.out.empty());
}

TEST(Lh5Compress, LazyParseTakesTheLongerNextMatchAndTheEarlierOfTwoEqualOnes) {
  struct Case {
    const char* text;
    uint32_t symbols;
  };
  const Case cases[] = {
      // At the second "abcde": "abc" (3) here, "bcde" (4) one later: 'a' becomes a literal, then the
      // match of 4. Ten literals, one literal, one match.
      {"PabcQbcdeRabcde", 12},
      // At the second "abcd": "abc" (3) and "bcd" (3) one later tie, so "abc" is taken, and "dXY" (3)
      // follows. Thirteen literals and two matches; the later match would leave X and Y as literals.
      {"PabcQbcdRdXYSabcdXY", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Bytes source = ToBytes(c.text);
    const Bytes coded = Compress(source);
    EXPECT_EQ(FirstBlockSize(coded), c.symbols);
    EXPECT_EQ(Expand(coded, static_cast<int32_t>(source.size())), source);
  }
}

// 3,786 literals with no three-byte string repeated, in nine groups of equal counts, which skews the
// pre-code so far that it needs lengths of 7 and 8.
Bytes SkewedPreCodeSource() {
  const int groupSymbols[] = {8, 13, 3, 5, 2, 34, 1, 21, 1};
  const int groupCount[] = {233, 110, 52, 24, 11, 5, 2, 1, 1};
  std::vector<int> remaining;
  for (size_t g = 0; g < std::size(groupSymbols); ++g)
    remaining.insert(remaining.end(), groupSymbols[g], groupCount[g]);
  const int n = static_cast<int>(remaining.size());
  std::vector<bool> seen(static_cast<size_t>(n * n * n));
  Bytes out;
  for (;;) {
    int best = -1;
    for (int s = 0; s < n; ++s) {
      if (remaining[s] == 0) continue;
      if (out.size() >= 2 && seen[static_cast<size_t>((out[out.size() - 2] * n + out.back()) * n + s)])
        continue;
      if (best < 0 || remaining[s] > remaining[best]) best = s;
    }
    if (best < 0) break;
    if (out.size() >= 2) seen[static_cast<size_t>((out[out.size() - 2] * n + out.back()) * n + best)] = true;
    out.push_back(static_cast<uint8_t>(best));
    --remaining[best];
  }
  return out;
}

TEST(Lh5Compress, PreCodeLengthsOfSevenAndMoreAreWrittenInUnary) {
  const Bytes source = SkewedPreCodeSource();
  ASSERT_EQ(source.size(), 3786u);
  const Bytes coded = Compress(source);
  BitReader in(coded);
  ASSERT_EQ(in.Get(16), 3786u);  // all literals
  // The pre-code lengths: 3 bits, and after 111 one more for every 1-bit up to a 0-bit.
  const uint32_t count = in.Get(5);
  std::vector<uint32_t> lengths;
  while (lengths.size() < count) {
    uint32_t len = in.Get(3);
    if (len == 7) {
      while (in.Get(1) == 1) ++len;
    }
    lengths.push_back(len);
    if (lengths.size() == 3) lengths.insert(lengths.end(), in.Get(2), 0);
  }
  EXPECT_NE(std::find(lengths.begin(), lengths.end(), 7u), lengths.end());
  EXPECT_NE(std::find(lengths.begin(), lengths.end(), 8u), lengths.end());
  uint32_t kraft = 0;
  for (uint32_t len : lengths) kraft += len == 0 ? 0 : 65536u >> len;
  EXPECT_EQ(kraft, 65536u);  // read as written, the lengths form a complete code
  EXPECT_EQ(Expand(coded, static_cast<int32_t>(source.size())), source);
}

TEST(Lh5Compress, RoundTripsAVariedCorpus) {
  using namespace vltest::lh5test;
  struct Case {
    std::string name;
    Bytes source;
  };
  std::vector<Case> cases = {
      {"text", TextLike(200000, 1)},
      {"binary", BinaryLike(200000, 2)},
      {"random", vltest::RandomBytes(50000, 3)},
      {"runs", Runs(300000, 4)},
      {"zeros", Bytes(100000, 0)},
      {"spaces like the stale text past the end", Bytes(20000, ' ')},
      {"skewed pre-code", SkewedPreCodeSource()},
      {"periods 2 to 7",
       [] {
         // Long matches closer than 8 bytes, which repeat what they write.
         Bytes out;
         const Bytes noise = vltest::RandomBytes(700, 10);
         for (size_t period = 2; period <= 7; ++period) {
           for (size_t run : {5u, 9u, 40u, 300u, 1000u}) {
             for (size_t i = 0; i < run; ++i) out.push_back(noise[period * 50 + i % period]);
             out.insert(out.end(), noise.begin() + static_cast<std::ptrdiff_t>(run % 100),
                        noise.begin() + static_cast<std::ptrdiff_t>(run % 100 + 3));
           }
         }
         return out;
       }()},
  };
  // Sizes around the first fill (8,192), the first slide (16,384) and the text buffer (16,640).
  for (size_t size : {1u,     2u,     3u,     4u,     255u,   256u,   257u,   8191u,  8192u,  8193u, 16383u,
                      16384u, 16385u, 16447u, 16448u, 16449u, 16639u, 16640u, 16641u, 24576u, 24577u}) {
    cases.push_back({"text " + std::to_string(size), TextLike(size, static_cast<uint32_t>(size))});
    cases.push_back(
        {"random " + std::to_string(size), vltest::RandomBytes(size, static_cast<uint32_t>(size))});
    cases.push_back({"one byte value " + std::to_string(size), Bytes(size, 'a')});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes coded = Compress(c.source);
    ASSERT_EQ(Expand(coded, static_cast<int32_t>(c.source.size())), c.source);
  }
}

TEST(Lh5Compress, RoundTripsSeveralMegabytesInManyBlocksDeterministically) {
  using namespace vltest::lh5test;
  const Bytes source = Concat({TextLike(1200000, 5), BinaryLike(1000000, 6), vltest::RandomBytes(200000, 7),
                               Runs(400000, 8), TextLike(300000, 9)});
  const Bytes coded = Compress(source);  // a fresh engine
  EXPECT_LT(coded.size(), source.size() / 2);
  // An engine that has expanded and compressed before gives the same bytes: nothing carries over.
  TCompThreadSafety engine;
  ASSERT_EQ(Expand(coded, static_cast<int32_t>(source.size()), engine), source);
  EXPECT_EQ(Compress(source, engine), coded);
}

TEST(Lh5Compress, AnEngineThatCompressedBeforeGivesTheBytesOfAFreshOne) {
  // Each engine keeps its compressor's tables for its next run; whatever the run before left in them
  // (a full trie with wide nodes, or a run that gave up halfway) must not show.
  using namespace vltest::lh5test;
  const Bytes source = Concat({TextLike(40000, 31), BinaryLike(40000, 32), Runs(20000, 33)});
  const Bytes fresh = Compress(source);
  ASSERT_FALSE(fresh.empty());
  struct Case {
    const char* name;
    Bytes before;
    bool givesUp;
  };
  const Case cases[] = {
      {"after a larger varied input", Concat({BinaryLike(300000, 34), TextLike(200000, 35)}), false},
      {"after a small alphabet (nodes of many children)", SmallAlphabet(200000, 36), false},
      {"after a run that could not compress", vltest::RandomBytes(100000, 37), true},
  };
  vl::TCompThreadSafety engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.givesUp) {
      EXPECT_THROW(vltest::CompressWith(kMethodLh5, c.before, 0, &engine), EUnableToCompress);
    } else {
      Compress(c.before, engine);
    }
    EXPECT_EQ(Compress(source, engine), fresh);
  }
}

TEST(Lh5Compress, CodedBytesOfAMixedInputStayTheSame) {
  // The output is fixed to the byte. These are the size and FNV-1a hash of the coding of this input
  // by the first, step-by-step version of the compressor (lhasa extracts it): a faster compressor
  // must not change a single bit.
  using namespace vltest::lh5test;
  const Bytes source = Concat(
      {TextLike(300000, 21), BinaryLike(300000, 22), Runs(100000, 23), vltest::RandomBytes(30000, 24)});
  const Bytes coded = Compress(source);
  uint64_t hash = 0xcbf29ce484222325u;
  for (uint8_t b : coded) hash = (hash ^ b) * 0x100000001b3u;
  EXPECT_EQ(coded.size(), 267152u);
  EXPECT_EQ(hash, 0x7ca11f4a49326eddu);
}

TEST(Lh5Compress, KeyScramblesTheCodedStream) {
  const Bytes source = vltest::lh5test::TextLike(30000, 10);
  const Bytes plain = Compress(source);
  TCompThreadSafety engine;
  CodecSettings settings;
  settings.Key = 0x12345678;
  MemorySource in(source);
  MemorySink scrambled;
  RunCoder(engine, scrambled, in,
           {.SourceSize = static_cast<int32_t>(source.size()),
            .Method = kMethodLh5,
            .Direction = Direction::Compress},
           settings);
  ASSERT_EQ(scrambled.Bytes().size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(scrambled.Bytes()[i], plain[i] ^ static_cast<uint8_t>(0x12345678u >> (8 * (i % 4))));
  }
  MemorySource coded(scrambled.Bytes());
  MemorySink out;
  RunCoder(engine, out, coded,
           {.SourceSize = static_cast<int32_t>(plain.size()),
            .DestSize = static_cast<int32_t>(source.size()),
            .Method = kMethodLh5,
            .Locked = true},
           settings);
  EXPECT_EQ(out.Bytes(), source);
}

TEST(Lh5Compress, DataThatDoesNotShrinkRaisesUnableToCompress) {
  const Bytes source = vltest::RandomBytes(100000, 11);
  try {
    vltest::CompressWith(kMethodLh5, source, 0);
    ADD_FAILURE() << "no exception";
  } catch (const EUnableToCompress& e) {
    EXPECT_STREQ(e.what(), kUnableToCompressMessage);
  }
}

// Checks lengths and left-aligned codes of a Huffman code: at most 16 bits, complete, canonical.
void ExpectCompleteCanonicalCode(int n, const uint8_t* lengths, const uint16_t* codes) {
  uint32_t kraft = 0;
  std::vector<std::pair<int, int>> order;  // (length, symbol)
  for (int s = 0; s < n; ++s) {
    ASSERT_LE(lengths[s], 16);
    if (lengths[s] != 0) {
      kraft += 65536u >> lengths[s];
      order.emplace_back(lengths[s], s);
    }
  }
  EXPECT_EQ(kraft, 65536u);
  std::sort(order.begin(), order.end());
  uint32_t next = 0;
  for (const auto& [len, s] : order) {
    EXPECT_EQ(codes[s], next) << "symbol " << s;
    next += 65536u >> len;
  }
}

TEST(Lh5Compress, HuffmanCodesAreLimitedTo16Bits) {
  lh5::HuffmanNodes nodes;
  uint16_t freq[2 * lh5::kSymbolCount - 1] = {};
  uint8_t lengths[lh5::kSymbolCount] = {};
  uint16_t codes[lh5::kSymbolCount] = {};

  // Fibonacci counts make a tree 21 levels deep, spread over the alphabet.
  uint16_t a = 1;
  uint16_t b = 1;
  for (int i = 0; i < 22; ++i) {
    freq[i * 23] = a;
    const auto c = static_cast<uint16_t>(a + b);
    a = b;
    b = c;
  }
  int root = lh5::BuildHuffmanTree(nodes, lh5::kSymbolCount, freq, lengths, codes);
  EXPECT_GE(root, lh5::kSymbolCount);
  EXPECT_EQ(*std::max_element(lengths, lengths + lh5::kSymbolCount), 16);
  ExpectCompleteCanonicalCode(lh5::kSymbolCount, lengths, codes);
  // A more frequent symbol never gets a longer code.
  for (int i = 1; i < 22; ++i) EXPECT_LE(lengths[i * 23], lengths[(i - 1) * 23]);

  // Without the limit in play the lengths are the tree depths.
  std::fill(std::begin(freq), std::end(freq), 0);
  freq[3] = 1;
  freq[4] = 1;
  freq[5] = 2;
  freq[9] = 4;
  root = lh5::BuildHuffmanTree(nodes, 14, freq, lengths, codes);
  EXPECT_GE(root, 14);
  EXPECT_EQ(lengths[3], 3);
  EXPECT_EQ(lengths[4], 3);
  EXPECT_EQ(lengths[5], 2);
  EXPECT_EQ(lengths[9], 1);
  ExpectCompleteCanonicalCode(14, lengths, codes);

  // One symbol: no code at all, and the symbol itself comes back.
  std::fill(std::begin(freq), std::end(freq), 0);
  freq[7] = 5;
  EXPECT_EQ(lh5::BuildHuffmanTree(nodes, 14, freq, lengths, codes), 7);
  EXPECT_EQ(lengths[7], 0);
}

}  // namespace
}  // namespace vl
