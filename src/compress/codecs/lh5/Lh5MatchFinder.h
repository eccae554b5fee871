#pragma once
// The LH5 compressor's match finder: a trie over the strings that start at the last 8,192 text
// positions finds the longest earlier match for each position. Its walks are the compressor's hot
// loop, so every step here is inline in the parse (Lh5Compress.cpp), which alone includes this file.
//
// Node numbers: 1-8,191 are internal nodes, 8,192-8,447 the roots (one per first byte), and
// 8,192-16,383 the leaves, leaf 8,192 + p standing for the string at text position p modulo 8,192. An
// internal node's level is the length of the prefix its strings share; its position is where the
// newest of them starts, passed up lazily (kLazyMark).
//
// Where a node's children are kept only speeds up the lookups: it has no effect on the trie and so
// none on the output. Each internal node has a line of its own (one cache line) that holds up to 16
// children with the bytes that lead to them, compared 16 at once. A root, and a node that gains a 17th
// child, keeps its children in a table of 256 instead, indexed by the byte; the node goes back to its
// line when it is down to 8. Each child knows its slot there, so that it leaves without a lookup.

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/lh5/Lh5.h"
#include "compress/codecs/lh5/Lh5Select.h"

namespace vl::lh5 {

inline constexpr int kTextSize = 2 * kWindowSize + kMaxMatch;  // 16640
inline constexpr int kFirstTextPos = kWindowSize + kMaxMatch;  // 8448
inline constexpr int kRootBase = kWindowSize;                  // root of byte b: 8192 + b
inline constexpr int kLeafBase = kWindowSize;                  // leaves 8192-16383
inline constexpr int kNodeLineCount = kRootBase + 256;         // lines of nodes 1-8447
inline constexpr int kLinkCount = 2 * kWindowSize;             // parents and slots of nodes 1-16383
inline constexpr int kLineSlots = 16;
inline constexpr unsigned kFullLine = (1u << kLineSlots) - 1;
inline constexpr int kNarrowAgain = 8;  // a node back at this many children returns to its line
// At most 16,383 nodes have a parent, and a node keeps a wide table only while it has more than
// kNarrowAgain children: so many tables can be in use besides the roots' (and table 0, see Trie).
inline constexpr int kWideTableCount = 1 + 256 + (kLinkCount - 1) / (kNarrowAgain + 1);
inline constexpr uint16_t kLazyMark = 0x8000;  // a position not yet passed upwards

// A node's own line.
struct alignas(64) NodeLine {
  uint8_t Byte[kLineSlots];    // the byte that leads to the child in each slot
  uint16_t Child[kLineSlots];  // the children, where Used says so
  uint16_t Used;               // bit j: slot j holds a child
  uint16_t Wide;               // 0: the children are in the line; else the number of their wide table
  uint8_t ChildCount;          // internal nodes only; 8-bit, as 256 children wrap it to 0
};
static_assert(sizeof(NodeLine) == 64);

// Where a node hangs: its parent, and its slot there (a slot of the parent's line, or the byte in the
// parent's wide table).
struct NodeLink {
  uint16_t Parent;  // a leaf: 0 once replaced, or before its first string; a node out of the trie: stale
  uint16_t Slot;
};

// The text and the trie, in one block so that one base register reaches every table in the hot loop.
// A default-initialised Trie holds nothing of value; MatchFinder::Start sets up what a run needs.
struct alignas(64) Trie {
  NodeLine Line[kNodeLineCount];  // nodes 1-8447
  // The walks up read these and the links of one node after another: small tables, which mostly stay
  // in the first-level cache.
  uint8_t Level[kNodeLineCount];          // nodes 1-8447; 1 for a root
  uint16_t Position[kNodeLineCount];      // nodes 1-8447: a text position (leaf form) of a string below;
                                          // a free node: the next free one
  NodeLink Link[kLinkCount + 1];          // nodes 1-16383 (a root's is a leaf's: read, never used), and
                                          // an empty one after the last leaf (see Step)
  uint16_t LeafReplacement[kWindowSize];  // leaves 8192-16383, once replaced (parent 0)
  uint8_t Text[kTextSize + 8];            // with room for the 8-byte compares of a leaf's string
  int FreeWide;                           // the last wide table given back (0: none); its entry 0 names
                                          // the one before
  int NextFreshWide;                      // wide tables from here on have never been used in this run
  // The wide tables: 1-256 the roots', then handed out as needed. Table 0 takes the stores that a
  // line's children need not, so that a child is put in or taken out without asking where it lives.
  alignas(64) uint16_t WideTable[kWideTableCount][256];
};

// The text window and the match at the current position. Start reads the first 8,192 source bytes;
// each Advance moves one position on, reading 8,192 more bytes whenever the text has been used up,
// and leaves the longest match of the new position in FoundPos and FoundLen.
class MatchFinder {
 public:
  MatchFinder(TCompThreadSafety& engine, Trie& trie) : e_(engine), m_(trie) {}

  // Reads the first 8,192 source bytes (every position is asked for, also after the end of the
  // source) and finds the match of the first position; false for an empty source.
  bool Start();
  [[gnu::always_inline]] void Advance();
  // n (at most LookAhead()) Advances, as the parse makes over a match, the bytes still to be coded
  // counted down once for all of them.
  [[gnu::always_inline]] void Skip(Index n);
  // A match never reaches past the bytes still to be coded.
  void ClampFoundLen() {
    if (lookAhead_ < foundLen_) foundLen_ = lookAhead_;
  }

  Index TextPos() const { return textPos_; }
  uint8_t TextAt(Index pos) const { return m_.Text[pos]; }
  Index FoundPos() const { return foundPos_; }
  Index FoundLen() const { return foundLen_; }
  Index LookAhead() const { return lookAhead_; }

 private:
  // The 8 bytes at p as a word whose lowest byte is the one at p.
  static uint64_t Load64(const uint8_t* p) {
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
  }
  // Bit j is set when slot j of the line leads on with byte c.
  static unsigned MatchByte(const NodeLine& line, Index c);
  uint16_t* WideOf(const NodeLine& line) { return m_.WideTable[line.Wide]; }

  // q's child for byte c; 0 when there is none.
  Index FindChild(Index q, Index c);
  // r becomes q's child for byte c (q has none); an internal q's count is the caller's.
  void AddChild(Index q, Index c, Index r);
  // The child in q's slot becomes r, which takes over the slot. (Both stores are made: the one that
  // does not count goes to table 0, or to a wide node's line, which holds nothing then.)
  void SetChild(Index q, Index slot, Index r) {
    NodeLine& line = m_.Line[q];
    WideOf(line)[slot] = static_cast<uint16_t>(r);
    line.Child[slot % kLineSlots] = static_cast<uint16_t>(r);
    m_.Link[r] = {static_cast<uint16_t>(q), static_cast<uint16_t>(slot)};
  }
  // Empties q's slot. (As in SetChild both stores are made; a wide node's Used stays 0, whichever bit
  // is cleared, so the slot is taken modulo 32 rather than 16: one bit-reset instruction on x86.)
  void RemoveChild(Index q, Index slot) {
    NodeLine& line = m_.Line[q];
    WideOf(line)[slot] = 0;
    unsigned used = line.Used;
    used &= ~(1u << (static_cast<unsigned>(slot) & 31));
    line.Used = static_cast<uint16_t>(used);
  }
  // Out of line, and given the trie rather than the finder, so that the finder's state can stay in
  // registers (a byte store could change it, were it in memory).
  static void Widen(Trie& m, Index q, Index c, Index r);
  static void Narrow(Trie& m, Index q);
  Index NewNode() {
    Index node = freeNode_;
    if (node != 0) {
      freeNode_ = m_.Position[node];
    } else {
      node = nextFreshNode_++;
      assert(node < kRootBase);
    }
    return node;
  }

  void InitMatchFinder();
  [[gnu::always_inline]] void SplitNode(Index q, Index old);
  [[gnu::always_inline]] void InsertPosition();
  [[gnu::always_inline]] void DeletePosition();
  // Moves the text back by 8,192 bytes and reads as many more (returned: fewer at the end of the
  // source), the current position having reached the text's end. Out of line, and given the trie
  // rather than the finder, as Widen.
  static int Refill(TCompThreadSafety& e, Trie& m);
  void Wrap() {
    lookAhead_ += Refill(e_, m_);
    textPos_ = kWindowSize;
  }
  // Takes the string at textPos_ out of the trie and puts the new one in.
  [[gnu::always_inline]] void Step();

  TCompThreadSafety& e_;
  Trie& m_;
  // The finder's state, in plain ints so that the compiler can keep it in registers: no store into
  // the 16-bit tables can change it.
  Index textPos_ = 0;   // current text position, 8,192-16,383 (8,448 at the start)
  Index foundPos_ = 0;  // the longest match that the last InsertPosition found for textPos_
  Index foundLen_ = 0;
  Index lookAhead_ = 0;      // source bytes from textPos_ on that are still to be coded
  Index freeNode_ = 0;       // the last internal node freed (0: none); its position names the one before
  Index nextFreshNode_ = 1;  // internal nodes from here on have never been used in this run
};

inline void MatchFinder::InitMatchFinder() {
  Trie& m = m_;
  for (int b = 0; b < 256; ++b) {
    NodeLine& root = m.Line[kRootBase + b];
    root.Wide = static_cast<uint16_t>(1 + b);
    root.Used = 0;
    root.ChildCount = 0;
    m.Level[kRootBase + b] = 1;
    m.Position[kRootBase + b] = 0;
  }
  std::memset(m.WideTable[1], 0, 256 * sizeof m.WideTable[0]);
  for (int i = kLeafBase; i <= kLinkCount; ++i) m.Link[i] = {0, 0};
  std::memset(m.LeafReplacement, 0, sizeof m.LeafReplacement);
  std::memset(m.Text, 0, sizeof m.Text);
  freeNode_ = 0;
  nextFreshNode_ = 1;
  m.FreeWide = 0;
  m.NextFreshWide = 257;
}

inline bool MatchFinder::Start() {
  Trie& m = m_;
  InitMatchFinder();
  textPos_ = kFirstTextPos;
  lookAhead_ = 0;
  for (int i = kFirstTextPos; i < kTextSize; ++i) {
    const uint8_t b = e_.ReadSourceByte();
    if (e_.EndOfInput) {
      m.Text[i] = kInitialWindowByte;
    } else {
      m.Text[i] = b;
      ++lookAhead_;
    }
  }
  if (lookAhead_ == 0) return false;  // an empty source gives no output at all
  foundPos_ = 0;
  foundLen_ = 0;
  InsertPosition();
  return true;
}

inline unsigned MatchFinder::MatchByte(const NodeLine& line, Index c) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(line.Byte));
  const __m128i match = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(c)));
  return static_cast<unsigned>(_mm_movemask_epi8(match)) & line.Used;
#else
  unsigned mask = 0;
  for (int j = 0; j < kLineSlots; ++j) mask |= static_cast<unsigned>(line.Byte[j] == c) << j;
  return mask & line.Used;
#endif
}

inline Index MatchFinder::FindChild(Index q, Index c) {
  const NodeLine& line = m_.Line[q];
  if (line.Wide != 0) return WideOf(line)[c];
  const unsigned match = MatchByte(line, c);
  return match != 0 ? line.Child[std::countr_zero(match)] : 0;
}

inline void MatchFinder::AddChild(Index q, Index c, Index r) {
  NodeLine& line = m_.Line[q];
  Index slot = c;
  if (line.Wide != 0) {
    WideOf(line)[c] = static_cast<uint16_t>(r);
  } else if (line.Used != kFullLine) {
    slot = std::countr_one(static_cast<unsigned>(line.Used));
    line.Byte[slot] = static_cast<uint8_t>(c);
    line.Child[slot] = static_cast<uint16_t>(r);
    line.Used = static_cast<uint16_t>(line.Used | (1u << slot));
  } else {
    Widen(m_, q, c, r);
    return;
  }
  m_.Link[r] = {static_cast<uint16_t>(q), static_cast<uint16_t>(slot)};
}

// q's line is full and r comes for byte c: q's children move to a wide table.
[[gnu::noinline]] inline void MatchFinder::Widen(Trie& m, Index q, Index c, Index r) {
  int table = m.FreeWide;
  if (table != 0) {
    m.FreeWide = m.WideTable[table][0];
  } else {
    table = m.NextFreshWide++;
    assert(table < kWideTableCount);
  }
  uint16_t* const wide = m.WideTable[table];
  std::memset(wide, 0, sizeof m.WideTable[0]);
  NodeLine& line = m.Line[q];
  for (int j = 0; j < kLineSlots; ++j) {
    wide[line.Byte[j]] = line.Child[j];
    m.Link[line.Child[j]].Slot = line.Byte[j];
  }
  wide[c] = static_cast<uint16_t>(r);
  m.Link[r] = {static_cast<uint16_t>(q), static_cast<uint16_t>(c)};
  line.Used = 0;
  line.Wide = static_cast<uint16_t>(table);
}

// Internal node q, which has a wide table, is down to kNarrowAgain children: they go back to its line.
[[gnu::noinline]] inline void MatchFinder::Narrow(Trie& m, Index q) {
  NodeLine& line = m.Line[q];
  const int table = line.Wide;
  uint16_t* const wide = m.WideTable[table];
  int slot = 0;
  for (int c = 0; c < 256; c += 8) {
    uint64_t eight[2];
    std::memcpy(eight, wide + c, sizeof eight);
    if ((eight[0] | eight[1]) == 0) continue;  // most of the table is empty
    for (int k = c; k < c + 8; ++k) {
      const int child = wide[k];
      if (child == 0) continue;
      wide[k] = 0;
      line.Byte[slot] = static_cast<uint8_t>(k);
      line.Child[slot] = static_cast<uint16_t>(child);
      m.Link[child].Slot = static_cast<uint16_t>(slot);
      ++slot;
    }
  }
  assert(slot == kNarrowAgain);
  line.Used = static_cast<uint16_t>((1u << slot) - 1);
  line.Wide = 0;
  wide[0] = static_cast<uint16_t>(m.FreeWide);
  m.FreeWide = table;
}

// A new internal node takes the place of q's child old, at the foundLen_ bytes that old's strings
// share with the string at textPos_; old and the new leaf become its children.
inline void MatchFinder::SplitNode(Index q, Index old) {
  Trie& m = m_;
  const Index node = NewNode();
  SetChild(q, m.Link[old].Slot, node);
  NodeLine& line = m.Line[node];
  m.Level[node] = static_cast<uint8_t>(foundLen_);
  m.Position[node] = static_cast<uint16_t>(textPos_);
  line.ChildCount = 2;
  line.Wide = 0;
  line.Used = 3;
  line.Byte[0] = m.Text[foundPos_ + foundLen_];
  line.Child[0] = static_cast<uint16_t>(old);
  line.Byte[1] = m.Text[textPos_ + foundLen_];
  line.Child[1] = static_cast<uint16_t>(textPos_);
  m.Link[old] = {static_cast<uint16_t>(node), 0};
  m.Link[textPos_] = {static_cast<uint16_t>(node), 1};
}

inline void MatchFinder::InsertPosition() {
  Trie& m = m_;
  const Index textPos = textPos_;
  Index foundLen = foundLen_;
  Index q;
  Index r;
  if (foundLen >= 4) {
    // The string here shares foundLen - 1 bytes with the one after the previous match: start below
    // the deepest node of that string whose level is still shorter.
    --foundLen;
    r = (foundPos_ + 1) | kLeafBase;
    // a replaced leaf names its replacement
    while ((q = m.Link[r].Parent) == 0) r = m.LeafReplacement[r - kLeafBase];
    // Both walks up take 0, 1 or 2 steps about equally often, and their first steps go without
    // branches, a loop taking any further ones: one such step for this walk and three for the
    // marks' walk measured fastest. (A root's link, a leaf's, is read but not used.)
    MoveIfAtLeast(m.Level[q], foundLen, r, q, q, m.Link[q].Parent);
    while (m.Level[q] >= foundLen) {
      r = q;
      q = m.Link[q].Parent;
    }
    Index t = q;
    for (Index k = 0; k < 3; ++k) {
      Index u = m.Position[t];
      const Index here = t;
      MoveIfAnyBit(u, kLazyMark, u, textPos, t, m.Link[t].Parent);
      m.Position[here] = static_cast<uint16_t>(u);
    }
    while ((m.Position[t] & kLazyMark) != 0) {
      m.Position[t] = static_cast<uint16_t>(textPos);
      t = m.Link[t].Parent;
    }
    // The first unmarked node gets the mark, unless it is a root (roots keep position 0).
    Index mark = m.Position[t];
    MoveIfBelow(t, kRootBase, mark, textPos | kLazyMark);
    m.Position[t] = static_cast<uint16_t>(mark);
  } else {
    const Index first = m.Text[textPos];
    const Index second = m.Text[textPos + 1];
    q = kRootBase + first;
    r = m.WideTable[1 + first][second];
    if (r == 0) {
      m.WideTable[1 + first][second] = static_cast<uint16_t>(textPos);  // (a root's children are not counted)
      m.Link[textPos] = {static_cast<uint16_t>(q), static_cast<uint16_t>(second)};
      foundLen_ = 1;
      return;
    }
    foundLen = 2;
  }

  for (;;) {
    const uint8_t* const here = m.Text + textPos;
    if (r >= kLeafBase) {
      // A leaf: its string runs on to the longest match. Compared 8 bytes at a time (the bytes past
      // the longest match decide nothing).
      Index foundPos = r;
      if (foundPos >= textPos) foundPos -= kWindowSize;
      const uint8_t* const there = m.Text + foundPos;
      for (;;) {
        const uint64_t x = Load64(here + foundLen) ^ Load64(there + foundLen);
        if (x != 0) {
          foundLen += std::countr_zero(x) >> 3;
          break;
        }
        foundLen += 8;
        if (foundLen >= kMaxMatch) break;
      }
      foundLen = std::min<Index>(foundLen, kMaxMatch);
      foundPos_ = foundPos;
      foundLen_ = foundLen;
      if (foundLen >= kMaxMatch) break;
      SplitNode(q, r);
      return;
    }
    const Index limit = m.Level[r];
    Index foundPos = m.Position[r] & ~kLazyMark;
    if (foundPos >= textPos) foundPos -= kWindowSize;
    const uint8_t* const there = m.Text + foundPos;
    while (foundLen < limit) {
      if (here[foundLen] != there[foundLen]) {
        foundPos_ = foundPos;
        foundLen_ = foundLen;
        SplitNode(q, r);
        return;
      }
      ++foundLen;
    }
    m.Position[r] = static_cast<uint16_t>(textPos);
    q = r;
    const Index c = m.Text[textPos + foundLen];
    r = FindChild(q, c);
    if (r == 0) {
      foundPos_ = foundPos;
      foundLen_ = foundLen;  // a node's level, below kMaxMatch
      AddChild(q, c, textPos);
      ++m.Line[q].ChildCount;
      return;
    }
    ++foundLen;
  }

  // All 256 bytes equal leaf r's string: the new leaf replaces r, which names it from now on.
  SetChild(q, m.Link[r].Slot, textPos);
  m.Link[r].Parent = 0;
  m.LeafReplacement[r - kLeafBase] = static_cast<uint16_t>(textPos);
}

inline void MatchFinder::DeletePosition() {
  Trie& m = m_;
  const Index textPos = textPos_;
  const NodeLink leaf = m.Link[textPos];
  const Index r = leaf.Parent;
  if (r == 0) return;
  // The leaf's own link is left as it is: InsertPosition, which always follows, gives it a new one
  // before anything reads it. (Likewise a node that goes keeps its link until it is used again.)
  RemoveChild(r, leaf.Slot);
  NodeLine& node = m.Line[r];
  const Index count = static_cast<uint8_t>(node.ChildCount - 1);
  node.ChildCount = static_cast<uint8_t>(count);
  // One test (r >= kRootBase or count > 1, as the sign of an OR: GCC makes two jumps of the two
  // compares); a root's count is not kept, so the first half decides for a root.
  if (((kRootBase - 1 - r) | (1 - count)) < 0) {
    if (count == kNarrowAgain && node.Wide != 0 && r < kRootBase) Narrow(m, r);
    return;
  }

  // r is an internal node with one child left and goes. Its position is passed up first, through
  // the ancestors whose own update is still pending.
  Index t = m.Position[r] & ~kLazyMark;
  if (t >= textPos) t -= kWindowSize;
  Index s = t;
  Index q = m.Link[r].Parent;
  Index u = m.Position[q];
  // Whether r's parent waits for its update is a coin toss: that first step goes without a branch.
  // (A root never waits; its link, a leaf's, is read but not used.)
  {
    const bool marked = (u & kLazyMark) != 0;
    Index v = u & ~kLazyMark;
    v -= (v >= textPos) * kWindowSize;
    const Index up = std::max(v, s);
    m.Position[q] = static_cast<uint16_t>(Select(marked, up | kWindowSize, u));
    s = Select(marked, up, s);
    q = Select(marked, m.Link[q].Parent, q);
  }
  while (((u = m.Position[q]) & kLazyMark) != 0) {
    u &= ~kLazyMark;
    if (u >= textPos) u -= kWindowSize;
    if (u > s) s = u;
    m.Position[q] = static_cast<uint16_t>(s | kWindowSize);
    q = m.Link[q].Parent;
  }
  {
    // The first node that was not waiting now waits, with the position passed up, unless it is a
    // root (roots keep position 0): without a branch.
    u = m.Position[q];
    Index v = u;
    if (v >= textPos) v -= kWindowSize;
    if (v > s) s = v;
    MoveIfBelow(q, kRootBase, u, s | kWindowSize | kLazyMark);
    m.Position[q] = static_cast<uint16_t>(u);
  }

  // The child left (t's string runs through it) takes r's slot below r's parent. A node about to go
  // has its children in its line.
  assert(node.Wide == 0 && std::popcount(static_cast<unsigned>(node.Used)) == 1);
  const Index child = node.Child[__builtin_ctz(node.Used)];  // (Used is not 0: no test for it)
  assert(child == node.Child[std::countr_zero(MatchByte(node, m.Text[t + m.Level[r]]))]);
  node.Used = 0;
  const NodeLink link = m.Link[r];
  SetChild(link.Parent, link.Slot, child);
  m.Position[r] = static_cast<uint16_t>(freeNode_);
  freeNode_ = r;
}

[[gnu::noinline]] inline int MatchFinder::Refill(TCompThreadSafety& e, Trie& m) {
  std::memmove(m.Text, m.Text + kWindowSize, kTextSize - kWindowSize);
  const int stored = static_cast<int>(e.ReadSourceBytes(m.Text + kFirstTextPos, kWindowSize));
  // At the end a 0 follows the new bytes (what ReadSourceByte gives there); older text lies after it.
  if (stored < kWindowSize) m.Text[kFirstTextPos + stored] = 0;
  return stored;
}

inline void MatchFinder::Step() {
  Trie& m = m_;
  // The leaf that leaves at the next position: its parent's line and child, asked for now. (At the
  // end of the text the next one is leaf 8,192, and the empty link after the last leaf asks for
  // nothing useful: rather that than a wrap-around at every position.)
  const NodeLink next = m.Link[textPos_ + 1];
  __builtin_prefetch(&m.Line[next.Parent]);
  DeletePosition();
  InsertPosition();
}

inline void MatchFinder::Advance() {
  --lookAhead_;
  ++textPos_;
  if (textPos_ == 2 * kWindowSize) Wrap();
  Step();
}

inline void MatchFinder::Skip(Index n) {
  lookAhead_ -= n;
  for (Index k = n; k > 0; --k) {
    ++textPos_;
    if (textPos_ == 2 * kWindowSize) Wrap();
    Step();
  }
}

}  // namespace vl::lh5
