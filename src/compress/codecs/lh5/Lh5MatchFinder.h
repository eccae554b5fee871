#pragma once
// The LH5 compressor's match finder: a trie over the strings that start at the last 8,192 text
// positions finds the longest earlier match for each position. Its walks are the compressor's hot
// loop, so every step here is inline in the parse (Lh5Compress.cpp), which alone includes this file.
//
// Node numbers: 1-8,191 are internal nodes (a free one names the next free one in NodePosition),
// 8,192-8,447 the roots (one per first byte), and 8,192-16,383 the leaves, leaf 8,192 + p standing for
// the string at text position p modulo 8,192. An internal node's level is the length of the prefix
// its strings share; its position is where the newest of them starts, passed up lazily (kLazyMark).

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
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
inline constexpr int kTrieNodeCount = kRootBase + 256;         // NodeLevel/ChildCount/Position: 0-8447
inline constexpr int kParentCount = 2 * kWindowSize;           // NodeParent/NodeSlot: 0-16383
// The children of a node are found in one open-addressing table keyed by (node, byte). A key's home is
// a bucket of eight slots (one cache line) picked by a multiplicative hash; a full bucket passes keys on
// to the next one and counts them, so that a lookup goes on past a bucket only while keys passed it. A
// lookup compares the eight keys of a bucket at once and mostly ends there. Each node keeps the slot of
// its own key, and whether that lies past the key's home bucket, so that taking it out of its parent is
// a single store (the key is read only when it lies past its home) and putting another node in its
// place needs no lookup. The table only speeds up the lookup: where a child lies in it has no effect on
// the trie and so none on the output. At most 16,383 nodes have a parent at once, so 4,096 buckets keep
// it at most half full.
inline constexpr int kChildBucketBits = 12;
inline constexpr int kChildBucketCount = 1 << kChildBucketBits;
inline constexpr int kChildBucketMask = kChildBucketCount - 1;
inline constexpr int kChildBucketSlots = 8;
inline constexpr int kSlotPastHome = 0x8000;  // NodeSlot: the key lies past its home
static_assert(kChildBucketBits + 3 < 16, "a slot number and kSlotPastHome share 16 bits");
inline constexpr uint16_t kLazyMark = 0x8000;  // NodePosition not yet passed upwards

// The text and the trie, in one block so that one base register reaches every table in the hot loop.
struct alignas(64) Trie {
  // A bucket of the child table: a slot holds a key node << 8 | byte and the child, or key 0 (free).
  // PassedOn counts the keys whose home lies before or at this bucket but that lie after it.
  struct alignas(64) Bucket {
    uint32_t Key[kChildBucketSlots];
    uint16_t Child[kChildBucketSlots];
    uint16_t PassedOn;
  };
  Bucket ChildBucket[kChildBucketCount];
  uint8_t Text[kTextSize + 8];             // with room for the 8-byte compares of a leaf's string
  uint8_t NodeLevel[kTrieNodeCount];       // nodes 1-8447
  uint8_t NodeChildCount[kTrieNodeCount];  // nodes 1-8191 (a root's is not kept)
  uint16_t NodePosition[kTrieNodeCount];   // nodes 1-8447; a free node: the next free one
  uint16_t NodeParent[kParentCount];       // 0-16383
  uint16_t NodeSlot[kParentCount];         // 1-16383: the slot of the node's key, bucket << 3 | slot,
                                           // with kSlotPastHome when the bucket is not the key's home
  uint16_t LeafReplacement[kWindowSize];   // leaves 8192-16383, once replaced (NodeParent 0)
};

// The text window and the match at the current position. Start reads the first 8,192 source bytes;
// each Advance moves one position on, reading 8,192 more bytes whenever the text has been used up,
// and leaves the longest match of the new position in FoundPos and FoundLen.
class MatchFinder {
 public:
  explicit MatchFinder(TCompThreadSafety& engine) : e_(engine), trie_(new Trie()) {}

  // Reads the first 8,192 source bytes (every position is asked for, also after the end of the
  // source) and finds the match of the first position; false for an empty source.
  bool Start();
  [[gnu::always_inline]] void Advance();
  // A match never reaches past the bytes still to be coded.
  void ClampFoundLen() {
    if (lookAhead_ < foundLen_) foundLen_ = lookAhead_;
  }

  int TextPos() const { return textPos_; }
  uint8_t TextAt(int pos) const { return trie_->Text[pos]; }
  int FoundPos() const { return foundPos_; }
  int FoundLen() const { return foundLen_; }
  int LookAhead() const { return lookAhead_; }

 private:
  // The key of node q's child for byte c, and its home bucket (a multiplicative hash of it). No key
  // is 0, since no node is.
  static uint32_t Key(int q, int c) { return (static_cast<uint32_t>(q) << 8) | static_cast<uint32_t>(c); }
  static int Home(uint32_t key) { return static_cast<int>((key * 2654435761u) >> (32 - kChildBucketBits)); }
  // Bit 2j (and 2j + 1) is set when slot j of bucket b holds key: eight compares at once with SSE2,
  // one by one elsewhere.
  static unsigned MatchKey(const Trie::Bucket& b, uint32_t key);
  Trie::Bucket& BucketOf(int slot) { return trie_->ChildBucket[(slot >> 3) & kChildBucketMask]; }
  // r becomes the child that slot holds, and notes the slot.
  void SetChild(int slot, int r) {
    BucketOf(slot).Child[slot & 7] = static_cast<uint16_t>(r);
    trie_->NodeSlot[r] = static_cast<uint16_t>(slot);
  }
  // The 8 bytes at p as a word whose lowest byte is the one at p.
  static uint64_t Load64(const uint8_t* p) {
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
  }

  void InitMatchFinder();
  int FindChild(uint32_t key);
  int FindSlot(uint32_t key);
  // r becomes the child of the key's node for the key's byte (the table does not hold the key); the
  // caller counts it. Out of line, and given the trie rather than the finder, as it runs best.
  [[gnu::noinline]] static void AddChild(Trie& m, uint32_t key, int r) {
    const int home = Home(key);
    int b = home;
    unsigned free;
    while ((free = MatchKey(m.ChildBucket[b], 0)) == 0) {
      ++m.ChildBucket[b].PassedOn;
      b = (b + 1) & kChildBucketMask;
    }
    Trie::Bucket& bucket = m.ChildBucket[b];
    const int j = __builtin_ctz(free) >> 1;
    bucket.Key[j] = key;
    bucket.Child[j] = static_cast<uint16_t>(r);
    m.NodeSlot[r] = static_cast<uint16_t>((b << 3) | j | (b != home ? kSlotPastHome : 0));
    m.NodeParent[r] = static_cast<uint16_t>(key >> 8);
  }
  void RemoveChild(int slot);
  [[gnu::always_inline]] void SplitNode(int q, int old);
  [[gnu::always_inline]] void InsertPosition();
  [[gnu::always_inline]] void DeletePosition();

  TCompThreadSafety& e_;
  // The functions reach the text and the trie through a local reference m: all tables then hang off
  // one register, and a byte store into them cannot make the compiler fetch it again.
  const std::unique_ptr<Trie> trie_;
  // The finder's state, in plain ints so that the compiler can keep it in registers: no store into
  // the 16-bit tables can change it.
  int textPos_ = 0;   // current text position, 8,192-16,383 (8,448 at the start)
  int foundPos_ = 0;  // the longest match that the last InsertPosition found for textPos_
  int foundLen_ = 0;
  int lookAhead_ = 0;  // source bytes from textPos_ on that are still to be coded
  int freeNode_ = 0;   // first free internal node; a free node's position names the next one
};

inline void MatchFinder::InitMatchFinder() {
  Trie& m = *trie_;
  for (int b = 0; b < 256; ++b) {
    m.NodeLevel[kRootBase + b] = 1;
    m.NodePosition[kRootBase + b] = 0;
  }
  for (int i = kLeafBase; i < kParentCount; ++i) m.NodeParent[i] = 0;
  freeNode_ = 1;
  for (int i = 1; i < kWindowSize - 1; ++i) m.NodePosition[i] = static_cast<uint16_t>(i + 1);
  m.NodePosition[kWindowSize - 1] = 0;
  std::memset(m.ChildBucket, 0, sizeof m.ChildBucket);
}

inline bool MatchFinder::Start() {
  Trie& m = *trie_;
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

inline unsigned MatchFinder::MatchKey(const Trie::Bucket& b, uint32_t key) {
#if defined(__SSE2__)
  const __m128i k = _mm_set1_epi32(static_cast<int>(key));
  const __m128i low = _mm_cmpeq_epi32(k, _mm_load_si128(reinterpret_cast<const __m128i*>(b.Key)));
  const __m128i high = _mm_cmpeq_epi32(k, _mm_load_si128(reinterpret_cast<const __m128i*>(b.Key + 4)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi32(low, high)));
#else
  unsigned mask = 0;
  for (int j = 0; j < kChildBucketSlots; ++j)
    mask |= static_cast<unsigned>(b.Key[j] == key) * (3u << (2 * j));
  return mask;
#endif
}

// The child of key; 0 when there is none.
inline int MatchFinder::FindChild(uint32_t key) {
  const Trie& m = *trie_;
  int b = Home(key);
  for (;;) {
    const Trie::Bucket& bucket = m.ChildBucket[b];
    const unsigned match = MatchKey(bucket, key);
    if (match != 0) return bucket.Child[__builtin_ctz(match) >> 1];
    if (bucket.PassedOn == 0) return 0;
    b = (b + 1) & kChildBucketMask;
  }
}

// The slot of a key that the table holds.
inline int MatchFinder::FindSlot(uint32_t key) {
  const Trie& m = *trie_;
  const int home = Home(key);
  int b = home;
  unsigned match;
  while ((match = MatchKey(m.ChildBucket[b], key)) == 0) b = (b + 1) & kChildBucketMask;
  return (b << 3) | (__builtin_ctz(match) >> 1) | (b != home ? kSlotPastHome : 0);
}

// Empties a slot.
inline void MatchFinder::RemoveChild(int slot) {
  Trie& m = *trie_;
  const int b = (slot >> 3) & kChildBucketMask;
  Trie::Bucket& bucket = m.ChildBucket[b];
  if ((slot & kSlotPastHome) != 0) {
    for (int h = Home(bucket.Key[slot & 7]); h != b; h = (h + 1) & kChildBucketMask) {
      --m.ChildBucket[h].PassedOn;
    }
  }
  bucket.Key[slot & 7] = 0;
}

// A new internal node takes the place of q's child old, at the foundLen_ bytes that old's strings
// share with the string at textPos_; old and the new leaf become its children.
inline void MatchFinder::SplitNode(int q, int old) {
  Trie& m = *trie_;
  const int node = freeNode_;
  freeNode_ = m.NodePosition[node];
  SetChild(m.NodeSlot[old], node);
  m.NodeParent[node] = static_cast<uint16_t>(q);
  m.NodeLevel[node] = static_cast<uint8_t>(foundLen_);
  m.NodePosition[node] = static_cast<uint16_t>(textPos_);
  m.NodeChildCount[node] = 2;
  AddChild(m, Key(node, m.Text[foundPos_ + foundLen_]), old);
  AddChild(m, Key(node, m.Text[textPos_ + foundLen_]), textPos_);
}

inline void MatchFinder::InsertPosition() {
  Trie& m = *trie_;
  const int textPos = textPos_;
  int foundLen = foundLen_;
  int q;
  int r;
  if (foundLen >= 4) {
    // The string here shares foundLen - 1 bytes with the one after the previous match: start below
    // the deepest node of that string whose level is still shorter.
    --foundLen;
    r = (foundPos_ + 1) | kLeafBase;
    // a replaced leaf names its replacement
    while ((q = m.NodeParent[r]) == 0) r = m.LeafReplacement[r - kLeafBase];
    // Both walks up take 0, 1 or 2 steps about equally often, and their first steps go without
    // branches, a loop taking any further ones: one such step for this walk and three for the
    // marks' walk measured fastest.
    MoveIfAtLeast(m.NodeLevel[q], foundLen, r, q, q, m.NodeParent[q]);
    while (m.NodeLevel[q] >= foundLen) {
      r = q;
      q = m.NodeParent[q];
    }
    int t = q;
    for (int k = 0; k < 3; ++k) {
      int u = m.NodePosition[t];
      const int here = t;
      MoveIfAnyBit(u, kLazyMark, u, textPos, t, m.NodeParent[t]);
      m.NodePosition[here] = static_cast<uint16_t>(u);
    }
    while ((m.NodePosition[t] & kLazyMark) != 0) {
      m.NodePosition[t] = static_cast<uint16_t>(textPos);
      t = m.NodeParent[t];
    }
    // The first unmarked node gets the mark, unless it is a root (roots keep position 0).
    int mark = m.NodePosition[t];
    MoveIfBelow(t, kRootBase, mark, textPos | kLazyMark);
    m.NodePosition[t] = static_cast<uint16_t>(mark);
  } else {
    q = kRootBase + m.Text[textPos];
    const uint32_t key = Key(q, m.Text[textPos + 1]);
    r = FindChild(key);
    if (r == 0) {
      AddChild(m, key, textPos);  // (a root's children are not counted)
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
      int foundPos = r;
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
      foundLen = std::min(foundLen, kMaxMatch);
      foundPos_ = foundPos;
      foundLen_ = foundLen;
      if (foundLen >= kMaxMatch) break;
      SplitNode(q, r);
      return;
    }
    const int limit = m.NodeLevel[r];
    int foundPos = m.NodePosition[r] & ~kLazyMark;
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
    foundPos_ = foundPos;
    foundLen_ = foundLen;  // a node's level, below kMaxMatch
    m.NodePosition[r] = static_cast<uint16_t>(textPos);
    q = r;
    const uint32_t key = Key(q, m.Text[textPos + foundLen]);
    r = FindChild(key);
    if (r == 0) {
      AddChild(m, key, textPos);
      ++m.NodeChildCount[q];
      return;
    }
    ++foundLen;
  }

  // All 256 bytes equal leaf r's string: the new leaf replaces r, which names it from now on.
  SetChild(m.NodeSlot[r], textPos);
  m.NodeParent[textPos] = static_cast<uint16_t>(q);
  m.NodeParent[r] = 0;
  m.LeafReplacement[r - kLeafBase] = static_cast<uint16_t>(textPos);
}

inline void MatchFinder::DeletePosition() {
  Trie& m = *trie_;
  const int textPos = textPos_;
  const int r = m.NodeParent[textPos];
  if (r == 0) return;
  RemoveChild(m.NodeSlot[textPos]);
  m.NodeParent[textPos] = 0;
  --m.NodeChildCount[r];
  // One test; a root's count is not kept, so the first half decides for a root.
  if ((r >= kRootBase) | (m.NodeChildCount[r] > 1)) return;

  // r is an internal node with one child left and goes. Its position is passed up first, through
  // the ancestors whose own update is still pending.
  int t = m.NodePosition[r] & ~kLazyMark;
  if (t >= textPos) t -= kWindowSize;
  int s = t;
  int q = m.NodeParent[r];
  int u = m.NodePosition[q];
  // Whether r's parent waits for its update is a coin toss: that first step goes without a branch.
  // (A root never waits; its NodeParent entry, a leaf's, is read but not used.)
  {
    const bool marked = (u & kLazyMark) != 0;
    int v = u & ~kLazyMark;
    v -= (v >= textPos) * kWindowSize;
    const int up = std::max(v, s);
    m.NodePosition[q] = static_cast<uint16_t>(Select(marked, up | kWindowSize, u));
    s = Select(marked, up, s);
    q = Select(marked, m.NodeParent[q], q);
  }
  while (((u = m.NodePosition[q]) & kLazyMark) != 0) {
    u &= ~kLazyMark;
    if (u >= textPos) u -= kWindowSize;
    if (u > s) s = u;
    m.NodePosition[q] = static_cast<uint16_t>(s | kWindowSize);
    q = m.NodeParent[q];
  }
  {
    // The first node that was not waiting now waits, with the position passed up, unless it is a
    // root (roots keep position 0): without a branch.
    u = m.NodePosition[q];
    int v = u;
    if (v >= textPos) v -= kWindowSize;
    if (v > s) s = v;
    MoveIfBelow(q, kRootBase, u, s | kWindowSize | kLazyMark);
    m.NodePosition[q] = static_cast<uint16_t>(u);
  }

  // The child (t's string runs through it) takes r's slot below r's parent.
  const int childSlot = FindSlot(Key(r, m.Text[t + m.NodeLevel[r]]));
  const int child = BucketOf(childSlot).Child[childSlot & 7];
  RemoveChild(childSlot);
  const int p = m.NodeParent[r];
  SetChild(m.NodeSlot[r], child);
  m.NodeParent[child] = static_cast<uint16_t>(p);
  m.NodeParent[r] = 0;
  m.NodePosition[r] = static_cast<uint16_t>(freeNode_);
  freeNode_ = r;
}

inline void MatchFinder::Advance() {
  Trie& m = *trie_;
  --lookAhead_;
  ++textPos_;
  if (textPos_ == 2 * kWindowSize) {
    std::memmove(m.Text, m.Text + kWindowSize, kTextSize - kWindowSize);
    const int stored = static_cast<int>(e_.ReadSourceBytes(m.Text + kFirstTextPos, kWindowSize));
    // At the end a 0 follows the new bytes (what ReadSourceByte gives there); older text lies after it.
    if (stored < kWindowSize) m.Text[kFirstTextPos + stored] = 0;
    lookAhead_ += stored;
    textPos_ = kWindowSize;
  }
  DeletePosition();
  InsertPosition();
}

}  // namespace vl::lh5
