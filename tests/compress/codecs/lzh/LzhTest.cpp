#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/CodecTestSupport.h"
#include "compress/codecs/lzh/Lzh.h"

namespace vl {
namespace {

using vltest::Bytes;

constexpr uint8_t kLzh = 2;

// One symbol of a code stream: a literal, or a match of a length (3-60) at a position (distance - 1).
struct Sym {
  int symbol;
  int position = -1;
};
Sym Lit(uint8_t b) {
  return {b};
}
Sym Match(int length, int position) {
  return {length + 253, position};
}

// The prefix code of the upper six position bits, from its definition: the first value of each code
// length and that length's first code.
void AppendPositionBits(std::vector<bool>& bits, int p) {
  struct Band {
    int first, length, code;
  };
  static constexpr Band kBands[] = {{0, 3, 0b000},     {1, 4, 0b0010},     {4, 5, 0b01010},
                                    {12, 6, 0b100100}, {24, 7, 0b1100000}, {48, 8, 0b11110000}};
  const int u = p >> 6;
  const Band* band = &kBands[0];
  for (const Band& b : kBands) {
    if (u >= b.first) band = &b;
  }
  const int code = band->code + (u - band->first);
  for (int i = band->length - 1; i >= 0; --i) bits.push_back(((code >> i) & 1) != 0);
  for (int i = 5; i >= 0; --i) bits.push_back(((p >> i) & 1) != 0);
}

// The code stream of a symbol sequence, written bit by bit with the adaptive tree: the reference
// against which the compressor's parsing and bit packing are checked.
Bytes Encode(const std::vector<Sym>& symbols) {
  LzhState e(false);
  StartTree(e);
  std::vector<bool> bits;
  for (const Sym& sym : symbols) {
    std::vector<bool> path;
    for (int k = e.Parent[kLzhLeafBase + sym.symbol]; k != kLzhRoot; k = e.Parent[k])
      path.push_back((k & 1) != 0);
    bits.insert(bits.end(), path.rbegin(), path.rend());
    UpdateTree(e, sym.symbol);
    if (sym.symbol >= 256) AppendPositionBits(bits, sym.position);
  }
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
  }
  return out;
}

std::vector<Sym> Literals(const Bytes& bytes) {
  std::vector<Sym> s;
  for (uint8_t b : bytes) s.push_back(Lit(b));
  return s;
}

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Random bytes without spaces in which no three-byte sequence occurs twice: the compressor finds no
// match anywhere and codes one literal per byte.
Bytes MatchlessBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::set<uint32_t> seen;
  Bytes b;
  while (b.size() < size) {
    const auto c = static_cast<uint8_t>(rng());
    if (c == 0x20) continue;
    if (b.size() >= 2) {
      const uint32_t tri = (uint32_t{b[b.size() - 2]} << 16) | (uint32_t{b.back()} << 8) | c;
      if (!seen.insert(tri).second) continue;
    }
    b.push_back(c);
  }
  return b;
}

// The adaptive tree keeps the sibling order and its links agree with each other.
void ExpectTreeConsistent(const LzhState& e) {
  const uint16_t* freq = e.NodeFreq.get();
  const int16_t* child = e.Child.get();
  const int16_t* parent = e.Parent.get();
  ASSERT_EQ(freq[kLzhTreeNodes], 0xFFFF);
  std::vector<int> leafOf(kLzhSymbols, -1);
  for (int i = 0; i < kLzhTreeNodes; ++i) {
    if (i > 0) {
      ASSERT_LE(freq[i - 1], freq[i]) << "node " << i;
    }
    const int c = child[i];
    if (c >= kLzhLeafBase) {
      ASSERT_LT(c - kLzhLeafBase, kLzhSymbols);
      ASSERT_EQ(leafOf[c - kLzhLeafBase], -1);
      leafOf[c - kLzhLeafBase] = i;
      ASSERT_EQ(parent[c], i);
    } else {
      ASSERT_LT(c, i);
      ASSERT_EQ(freq[i], freq[c] + freq[c + 1]) << "node " << i;
      ASSERT_EQ(parent[c], i);
      ASSERT_EQ(parent[c + 1], i);
    }
  }
  EXPECT_EQ(std::count(leafOf.begin(), leafOf.end(), -1), 0);
}

// ---- streams ------------------------------------------------------------------------------------

TEST(Lzh, AbcCodesToTheKnownFourBytes) {
  const Bytes abc = Text("abc");
  const Bytes coded{0xF6, 0xFB, 0xBD, 0xE0};
  EXPECT_EQ(vltest::CompressWith(kLzh, abc).out, coded);
  EXPECT_EQ(Encode(Literals(abc)), coded);
  EXPECT_EQ(vltest::ExpandWith(kLzh, coded, 3).out, abc);
}

// In the fresh tree literals 0-115 have 9-bit codes, 116-255 (like all match symbols) 8-bit codes.
TEST(Lzh, SingleByteCodesToOneOrTwoBytes) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const Bytes input{static_cast<uint8_t>(b)};
    const Bytes coded = vltest::CompressWith(kLzh, input).out;
    ASSERT_EQ(coded.size(), b < 116 ? 2u : 1u);
    if (b < 116) {
      EXPECT_EQ(coded[1] & 0x7F, 0);
    }
    EXPECT_EQ(coded, Encode({Lit(input[0])}));
    EXPECT_EQ(vltest::ExpandWith(kLzh, coded, 1).out, input);
  }
}

TEST(Lzh, ParsesGreedilyWithNearestLongestMatches) {
  struct Case {
    const char* name;
    Bytes input;
    std::vector<Sym> symbols;
  };
  const Bytes sixty = MatchlessBytes(60, 5);
  Bytes twice = sixty;
  twice.insert(twice.end(), sixty.begin(), sixty.end());
  std::vector<Sym> twiceSymbols = Literals(sixty);
  twiceSymbols.push_back(Match(60, 59));
  const Case cases[] = {
      {"empty", {}, {}},
      {"ten a: a literal, then 9 at distance 1", Bytes(10, 'a'), {Lit('a'), Match(9, 0)}},
      // The initial spaces are a match at once; the window holds spaces beyond the input as well.
      {"three spaces", Text("   "), {Match(3, 59)}},
      {"two spaces", Text("  "), {Lit(' '), Lit(' ')}},
      {"one space", Text(" "), {Lit(' ')}},
      {"match never longer than the rest",
       Text("abcdabcdab"),
       {Lit('a'), Lit('b'), Lit('c'), Lit('d'), Match(6, 3)}},
      // Equally long matches at distance 4 and 8: the nearer wins.
      {"nearest of equal matches",
       Text("abcXabcYabcZ"),
       {Lit('a'), Lit('b'), Lit('c'), Lit('X'), Match(3, 3), Lit('Y'), Match(3, 3), Lit('Z')}},
      {"a full 60-byte match", twice, twiceSymbols},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes coded = vltest::CompressWith(kLzh, c.input).out;
    EXPECT_EQ(coded, Encode(c.symbols));
    EXPECT_EQ(vltest::ExpandWith(kLzh, coded, static_cast<int32_t>(c.input.size())).out, c.input);
  }
}

TEST(Lzh, ExpandsMatchesOutOfTheInitialWindowAndOverlapping) {
  struct Case {
    const char* name;
    std::vector<Sym> symbols;
    int32_t destSize;
    Bytes output;
  };
  const Case cases[] = {
      {"first symbol a match into the spaces", {Match(5, 4000)}, 5, Text("     ")},
      {"match from the part of the window no byte reached yet", {Match(4, 4095)}, 4, Text("    ")},
      {"overlapping copy", {Lit('x'), Match(10, 0)}, 11, Bytes(11, 'x')},
      {"a last match is written whole past the size", {Lit('x'), Match(10, 0)}, 2, Bytes(11, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vltest::ExpandWith(kLzh, Encode(c.symbols), c.destSize).out, c.output);
  }
}

// Positions from every band of the position code, read back against the bytes they point to.
TEST(Lzh, ExpandsPositionsOfEveryCodeLength) {
  const Bytes literals = MatchlessBytes(4100, 4);
  std::vector<Sym> symbols = Literals(literals);
  Bytes expected = literals;
  for (int p :
       {0, 2, 63, 64, 200, 255, 256, 700, 767, 768, 1000, 1535, 1536, 2000, 3071, 3072, 3500, 4035, 4095}) {
    const int length = 3 + p % 58;
    symbols.push_back(Match(length, p));
    for (int k = 0; k < length; ++k)
      expected.push_back(expected[expected.size() - static_cast<size_t>(p) - 1]);
  }
  const Bytes out = vltest::ExpandWith(kLzh, Encode(symbols), static_cast<int32_t>(expected.size())).out;
  EXPECT_TRUE(out == expected);
}

// ---- the adaptive tree --------------------------------------------------------------------------

TEST(LzhTree, UpdateExchangesWithTheHighestPlacedLowerNode) {
  LzhState e(false);
  StartTree(e);
  ExpectTreeConsistent(e);
  UpdateTree(e, 0);
  // Symbol 0's leaf (frequency now 2) trades places with the last of the leaves of frequency 1.
  EXPECT_EQ(e.Parent[kLzhLeafBase + 0], 313);
  EXPECT_EQ(e.Parent[kLzhLeafBase + 313], 0);
  EXPECT_EQ(e.NodeFreq[kLzhRoot], 315);
  ExpectTreeConsistent(e);
}

// A rebuilt node goes above the earlier nodes of equal frequency: rebuilding a fresh tree (leaves of
// frequency 1, which stays 1) gives the fresh tree back.
TEST(LzhTree, RebuildPutsNewNodesAboveEqualOnes) {
  LzhState fresh(false);
  StartTree(fresh);
  LzhState rebuilt(false);
  StartTree(rebuilt);
  RebuildTree(rebuilt);
  for (int i = 0; i < kLzhTreeNodes; ++i) {
    ASSERT_EQ(rebuilt.NodeFreq[i], fresh.NodeFreq[i]) << i;
    ASSERT_EQ(rebuilt.Child[i], fresh.Child[i]) << i;
  }
  for (int i = 0; i < kLzhParentSize; ++i) ASSERT_EQ(rebuilt.Parent[i], fresh.Parent[i]) << i;
}

// The root starts at 314 and counts every symbol: the rebuild comes at the start of the 32455th update.
TEST(LzhTree, RebuildsAtThe32455thSymbol) {
  LzhState e(false);
  StartTree(e);
  std::mt19937 rng(11);
  for (int n = 1; n <= 32454; ++n) UpdateTree(e, static_cast<int>(rng() % (n % 3 == 0 ? 314 : 40)));
  EXPECT_EQ(e.NodeFreq[kLzhRoot], kLzhMaxFreq);
  ExpectTreeConsistent(e);
  UpdateTree(e, 7);
  EXPECT_LT(e.NodeFreq[kLzhRoot], 0x4200);
  EXPECT_GT(e.NodeFreq[kLzhRoot], 0x4000);
  ExpectTreeConsistent(e);
}

// 33000 literals run through the first rebuild: the compressor's stream equals the reference coding
// (codes longer than 16 bits included) and expands back.
TEST(LzhTree, CompressorAndExpanderRebuildAlike) {
  const Bytes input = MatchlessBytes(33000, 12);
  const Bytes coded = vltest::CompressWith(kLzh, input).out;
  EXPECT_TRUE(coded == Encode(Literals(input)));
  EXPECT_TRUE(vltest::ExpandWith(kLzh, coded, static_cast<int32_t>(input.size())).out == input);
}

// ---- the match trees ----------------------------------------------------------------------------

struct MatchTrees {
  TCompThreadSafety engine;
  LzhState e{true};
  LzhEncoder enc{engine, e};
  MatchTrees() {
    StartTree(e);
    enc.InitMatchTrees();
  }
  int Root(int p) const {
    const uint8_t* w = e.Window.get() + p;
    const int x = w[1] ^ w[2];
    return kLzhFirstRoot + w[0] + 256 * ((x ^ (x >> 4)) & 15);
  }
  int CommonPrefix(int a, int b) const {
    int j = 0;
    while (j < kLzhMaxMatch && e.Window[a + j] == e.Window[b + j]) ++j;
    return j;
  }
  bool InTree(int p) const { return e.TreeParent[p] != kLzhNil; }

  // Every tree is ordered, every node sits under the root of its string, and every NodeMatchLen is
  // the true common prefix with the parent (1 under a root).
  void ExpectValid() const {
    int reached = 0;
    for (int root = kLzhFirstRoot; root < kLzhFirstRoot + 4096; ++root) {
      std::vector<int> inOrder;
      Walk(e.RightChild[root], root, root, inOrder, reached);
      for (size_t i = 1; i < inOrder.size(); ++i) {
        ASSERT_LT(std::memcmp(&e.Window[inOrder[i - 1]], &e.Window[inOrder[i]], kLzhMaxMatch), 0);
      }
    }
    int inTrees = 0;
    for (int p = 0; p < kLzhWindowSize; ++p) inTrees += InTree(p) ? 1 : 0;
    EXPECT_EQ(reached, inTrees);
  }
  void Walk(int p, int parent, int root, std::vector<int>& inOrder, int& reached) const {
    if (p == kLzhNil) return;
    ASSERT_EQ(e.TreeParent[p], parent);
    ASSERT_EQ(Root(p), root);
    ASSERT_EQ(e.NodeMatchLen[p], parent == root ? 1 : CommonPrefix(p, parent)) << "node " << p;
    ++reached;
    Walk(e.LeftChild[p], p, root, inOrder, reached);
    inOrder.push_back(p);
    Walk(e.RightChild[p], p, root, inOrder, reached);
  }
};

TEST(LzhMatchTrees, FullMatchTakesTheOlderNodesPlace) {
  MatchTrees t;
  const Bytes sixty = MatchlessBytes(60, 8);
  std::copy(sixty.begin(), sixty.end(), &t.e.Window[100]);
  std::copy(sixty.begin(), sixty.end(), &t.e.Window[300]);
  t.e.Window[360] = 'Z';  // node 301 differs from node 101 in its last byte only
  t.enc.TreeInsert(100);
  t.enc.TreeInsert(101);
  EXPECT_EQ(t.e.BestMatchLen, 0);
  t.enc.TreeInsert(301);
  EXPECT_EQ(t.e.BestMatchLen, 59);
  EXPECT_EQ(t.e.BestMatchPos, 301 - 101 - 1);
  t.enc.TreeInsert(300);
  EXPECT_EQ(t.e.BestMatchLen, 60);
  EXPECT_EQ(t.e.BestMatchPos, 300 - 100 - 1);
  EXPECT_FALSE(t.InTree(100));
  EXPECT_EQ(t.e.RightChild[t.Root(300)], 300);
  t.ExpectValid();
  // Deleting the replaced node changes nothing.
  t.enc.TreeDelete(100);
  EXPECT_EQ(t.e.RightChild[t.Root(300)], 300);
  EXPECT_TRUE(t.InTree(300));
  t.ExpectValid();
}

// Sliding over data full of repeats as the compressor does: after every deletion and insertion the
// trees stay ordered with exact prefix lengths, and each insertion reports the longest match there is.
TEST(LzhMatchTrees, StayValidAndFindTheLongestMatchWhileSliding) {
  Bytes data = vltest::RunBytes(3000, 21);
  const Bytes text = vltest::TextLike(4000, 22);
  data.insert(data.end(), text.begin(), text.end());
  const Bytes binary = vltest::BinaryLike(3000, 23);
  data.insert(data.end(), binary.begin(), binary.end());
  data.insert(data.end(), text.begin(), text.begin() + 2000);

  MatchTrees t;
  uint8_t* w = t.e.Window.get();
  std::copy(data.begin(), data.begin() + kLzhMaxMatch, w + kLzhStartPos);
  for (int i = 1; i <= kLzhMaxMatch; ++i) t.enc.TreeInsert(kLzhStartPos - i);
  t.enc.TreeInsert(kLzhStartPos);
  int s = 0;
  int r = kLzhStartPos;
  for (size_t k = kLzhMaxMatch; k < data.size(); ++k) {
    t.enc.TreeDelete(s);
    w[s] = data[k];
    if (s < kLzhMaxMatch - 1) w[s + kLzhWindowSize] = data[k];
    s = (s + 1) % kLzhWindowSize;
    r = (r + 1) % kLzhWindowSize;
    const bool check = k % 97 == 0;
    int longest = 0;
    if (check) {
      for (int p = 0; p < kLzhWindowSize; ++p) {
        if (t.InTree(p)) longest = std::max(longest, t.CommonPrefix(r, p));
      }
    }
    t.enc.TreeInsert(r);
    if (check) {
      SCOPED_TRACE(k);
      EXPECT_EQ(t.e.BestMatchLen, longest >= 3 ? longest : 0);
      if (longest >= 3) {
        EXPECT_EQ(t.CommonPrefix(r, (r - t.e.BestMatchPos - 1) & 4095), longest);
      }
    }
    if (k % 1009 == 0) t.ExpectValid();
  }
  t.ExpectValid();
}

// ---- budget, hostile input, round trips ---------------------------------------------------------

TEST(Lzh, RaisesWhenTheOutputWouldNotBeSmaller) {
  TCompThreadSafety engine;
  EXPECT_THROW(vltest::CompressWith(kLzh, vltest::RandomBytes(100, 1), 0, &engine), EUnableToCompress);
  EXPECT_EQ(engine.TargetCount, 100);
  // With the ordinary budget a compressible input goes through.
  const Bytes text = vltest::TextLike(5000, 1);
  EXPECT_LT(vltest::CompressWith(kLzh, text, 0).out.size(), text.size());
}

TEST(Lzh, ExpandsNothingForSizeZero) {
  const Bytes coded{0xF6, 0xFB, 0xBD, 0xE0};
  MemorySource source(coded);
  MemorySink dest;
  TCompThreadSafety engine;
  const CodecResult run = RunCoder(engine, dest, source, {.SourceSize = 4, .Method = kLzh}, {});
  EXPECT_EQ(source.Position(), 0u);
  EXPECT_TRUE(dest.Bytes().empty());
  EXPECT_EQ(run.Checksum, 0u);
}

// Any bytes decode to DestSize bytes (or up to 59 more from a last match) unless the decoder needs
// bits beyond them: then the data end early, also when only the last byte is missing.
TEST(Lzh, ExpandsAnyBytesToTheRequestedSizeOrEndsEarly) {
  int decoded = 0;
  for (uint32_t seed = 0; seed < 40; ++seed) {
    const Bytes garbage = vltest::RandomBytes(200 + seed * 50, seed);
    const int32_t destSize = static_cast<int32_t>(1 + seed * 100);
    try {
      const Bytes out = vltest::ExpandWith(kLzh, garbage, destSize).out;
      EXPECT_GE(out.size(), static_cast<size_t>(destSize));
      EXPECT_LE(out.size(), static_cast<size_t>(destSize) + 59);
      ++decoded;
    } catch (const EDataEndsEarly&) {
    }
  }
  EXPECT_GT(decoded, 5);
  const Bytes text = vltest::TextLike(20000, 9);
  const Bytes coded = vltest::CompressWith(kLzh, text).out;
  EXPECT_EQ(vltest::ExpandWith(kLzh, coded, 20000).out, text);
  for (const size_t keep : {coded.size() - 1, coded.size() / 2, size_t{1}}) {
    EXPECT_THROW(
        vltest::ExpandWith(kLzh, Bytes(coded.begin(), coded.begin() + static_cast<ptrdiff_t>(keep)), 20000),
        EDataEndsEarly)
        << keep;
  }
}

TEST(Lzh, RoundTripsTheCorpusDeterministically) {
  TCompThreadSafety engine;  // one engine for every run: nothing may carry over
  for (const vltest::CorpusItem& item : vltest::Corpus()) {
    SCOPED_TRACE(item.name);
    const vltest::Coded compressed = vltest::CompressWith(kLzh, item.data, INT32_MIN, &engine);
    EXPECT_EQ(compressed.result, static_cast<int32_t>(compressed.out.size()));
    EXPECT_EQ(compressed.checksum, vltest::ByteSum(item.data));
    const vltest::Coded expanded =
        vltest::ExpandWith(kLzh, compressed.out, static_cast<int32_t>(item.data.size()), &engine);
    EXPECT_TRUE(expanded.out == item.data);
    EXPECT_EQ(expanded.checksum, compressed.checksum);
    if (item.data.size() < 100000) {
      EXPECT_TRUE(vltest::CompressWith(kLzh, item.data, INT32_MIN, &engine).out == compressed.out);
    }
  }
}

}  // namespace
}  // namespace vl
