// The LH5 compressor. A trie over the strings that start at the last 8,192 text positions finds the
// longest earlier match for each position; a one-step lazy parse turns the text into literals and
// matches, which are buffered per block; each block is sent with static canonical Huffman codes built
// from its own counts and limited to 16 bits. The output is fixed to the byte by these rules, down to
// the tie-breaks, so that the same source always gives the same stream.

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The walks' conditional moves are written as x86 asm where GCC-style asm is at hand.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VL_LH5_X86_CMOV 1
#else
#define VL_LH5_X86_CMOV 0
#endif

#include "compress/CodecEngine.h"
#include "compress/Coders.h"
#include "compress/lh5/Lh5.h"

namespace vl {

using namespace lh5;

// ---- Huffman codes ---------------------------------------------------------------------------------

namespace {

// Number of bits of p (0 for 0, 13 for 4,096-8,191): the position symbol of a position value.
inline int BitLength(uint32_t p) { return std::bit_width(p); }

// The min-heap on freq (unsigned 16-bit counts) of BuildHuffmanTree, entries 1..Size.
struct THeap {
  uint16_t Items[kSymbolCount + 1];
  int Size;
  const uint16_t* Freq;

  // Of two children with equal counts the left one is taken, and an entry stays above a child with an
  // equal count.
  void SiftDown(int i) {
    const uint16_t item = Items[i];
    while (2 * i <= Size) {
      int j = 2 * i;
      if (j < Size && Freq[Items[j]] > Freq[Items[j + 1]]) ++j;
      if (Freq[item] <= Freq[Items[j]]) break;
      Items[i] = Items[j];
      i = j;
    }
    Items[i] = item;
  }
};

// Counts the leaves of the tree below node by depth; leaves deeper than 16 count as 16.
void CountDepths(TCompThreadSafety& e, int node, int n) {
  if (node < n) {
    ++e.LenCount[e.TreeDepth < kMaxCodeLength ? e.TreeDepth : kMaxCodeLength];
    return;
  }
  ++e.TreeDepth;
  CountDepths(e, e.NodeLeft[node], n);
  CountDepths(e, e.NodeRight[node], n);
  --e.TreeDepth;
}

// Gives the leaves their lengths, limited to 16 bits: the leaf list runs from the least frequent leaf,
// which gets the longest code.
void AssignLengths(TCompThreadSafety& e, int root, int n, const uint16_t* leaves, uint8_t* lengths) {
  std::memset(e.LenCount, 0, sizeof e.LenCount);
  CountDepths(e, root, n);
  uint16_t cum = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    cum = static_cast<uint16_t>(cum + (e.LenCount[len] << (kMaxCodeLength - len)));
  }
  // Leaves counted at 16 from a greater depth over-fill the code space by cum; each step takes one of
  // them and moves the deepest shorter leaf one level down beside it.
  if (cum != 0) {
    e.LenCount[kMaxCodeLength] = static_cast<uint16_t>(e.LenCount[kMaxCodeLength] - cum);
    for (; cum > 0; --cum) {
      for (int len = kMaxCodeLength - 1; len >= 1; --len) {
        if (e.LenCount[len] != 0) {
          --e.LenCount[len];
          e.LenCount[len + 1] = static_cast<uint16_t>(e.LenCount[len + 1] + 2);
          break;
        }
      }
    }
  }
  int leaf = 0;
  for (int len = kMaxCodeLength; len >= 1; --len) {
    for (int k = e.LenCount[len]; k > 0; --k) lengths[leaves[leaf++]] = static_cast<uint8_t>(len);
  }
}

// Left-aligned canonical codes: by increasing length, within a length by increasing symbol.
void AssignCodes(TCompThreadSafety& e, int n, const uint8_t* lengths, uint16_t* codes) {
  uint16_t start[kMaxCodeLength + 2];
  uint16_t weight[kMaxCodeLength + 1];
  start[1] = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    weight[len] = static_cast<uint16_t>(1u << (kMaxCodeLength - len));
    start[len + 1] = static_cast<uint16_t>(start[len] + e.LenCount[len] * weight[len]);
  }
  for (int c = 0; c < n; ++c) {
    const int len = lengths[c];
    if (len == 0) continue;
    codes[c] = start[len];
    start[len] = static_cast<uint16_t>(start[len] + weight[len]);
  }
}

}  // namespace

int BuildHuffmanTree(TCompThreadSafety& e, int n, uint16_t* freq, uint8_t* lengths, uint16_t* codes) {
  THeap heap;
  heap.Freq = freq;
  heap.Size = 0;
  heap.Items[1] = 0;
  std::memset(lengths, 0, static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (freq[i] != 0) heap.Items[++heap.Size] = static_cast<uint16_t>(i);
  }
  if (heap.Size < 2) {
    codes[heap.Items[1]] = 0;
    return heap.Items[1];
  }
  for (int i = heap.Size / 2; i >= 1; --i) heap.SiftDown(i);

  uint16_t leaves[kSymbolCount];
  int leafCount = 0;
  int k = n;  // the next node number
  do {
    const int i = heap.Items[1];
    if (i < n) leaves[leafCount++] = static_cast<uint16_t>(i);
    heap.Items[1] = heap.Items[heap.Size--];
    heap.SiftDown(1);
    const int j = heap.Items[1];
    if (j < n) leaves[leafCount++] = static_cast<uint16_t>(j);
    freq[k] = static_cast<uint16_t>(freq[i] + freq[j]);
    heap.Items[1] = static_cast<uint16_t>(k);
    heap.SiftDown(1);
    e.NodeLeft[k] = static_cast<uint16_t>(i);
    e.NodeRight[k] = static_cast<uint16_t>(j);
    ++k;
  } while (heap.Size > 1);

  const int root = k - 1;
  AssignLengths(e, root, n, leaves, lengths);
  AssignCodes(e, n, lengths, codes);
  return root;
}

// ---- the compressor --------------------------------------------------------------------------------

namespace {

class TLh5Encoder {
 public:
  explicit TLh5Encoder(TCompThreadSafety& engine)
      : e(engine),
        trie_(*engine.Trie),
        blockBuf(engine.BlockBuf.get()),
        symbolFreq(engine.SymbolFreq.get()),
        positionFreq(engine.PositionFreq.get()) {}

  void Run();

 private:
  // The key of node q's child for byte c, and its home bucket (a multiplicative hash of it). No key
  // is 0, since no node is.
  static uint32_t Key(int q, int c) { return (static_cast<uint32_t>(q) << 8) | static_cast<uint32_t>(c); }
  static int Home(uint32_t key) { return static_cast<int>((key * 2654435761u) >> (32 - kChildBucketBits)); }
  // Bit 2j (and 2j + 1) is set when slot j of bucket b holds key: eight compares at once with SSE2,
  // one by one elsewhere.
  static unsigned MatchKey(const TLh5Trie::TChildBucket& b, uint32_t key);
  TLh5Trie::TChildBucket& Bucket(int slot) { return trie_.ChildBucket[(slot >> 3) & kChildBucketMask]; }
  // r becomes the child that slot holds, and notes the slot.
  void SetChild(int slot, int r) {
    Bucket(slot).Child[slot & 7] = static_cast<uint16_t>(r);
    trie_.NodeSlot[r] = static_cast<uint16_t>(slot);
  }
  // The 8 bytes at p as a word whose lowest byte is the one at p.
  static uint64_t Load64(const uint8_t* p) {
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
  }
  // a when c, else b, without a branch: the walks below use it where the outcome is a coin toss
  // (GCC keeps a plain ?: as a jump there). On x86 a conditional move, elsewhere a mask.
  static int Select(bool c, int a, int b) {
#if VL_LH5_X86_CMOV
    asm("testb %b1, %b1\n\tcmovnz %2, %0" : "+r"(b) : "q"(c), "rm"(a) : "cc");
    return b;
#else
    const int mask = -static_cast<int>(c);
    return b ^ ((a ^ b) & mask);
#endif
  }
  // The same with the test inside, so that the conditional moves follow the compare at once (no flag
  // byte between them on the walks' chains of loads): when x >= y, d1 = s1 and then d2 = s2.
  static void MoveIfAtLeast(int x, int y, int& d1, int s1, int& d2, int s2) {
#if VL_LH5_X86_CMOV
    asm("cmpl %[y], %[x]\n\tcmovgel %[s1], %[d1]\n\tcmovgel %[s2], %[d2]"
        : [d1] "+&r"(d1), [d2] "+r"(d2)
        : [x] "r"(x), [y] "rm"(y), [s1] "rm"(s1), [s2] "rm"(s2)
        : "cc");
#else
    const bool c = x >= y;
    d1 = Select(c, s1, d1);
    d2 = Select(c, s2, d2);
#endif
  }
  // When x < y, d = s.
  static void MoveIfBelow(int x, int y, int& d, int s) {
#if VL_LH5_X86_CMOV
    asm("cmpl %[y], %[x]\n\tcmovll %[s], %[d]" : [d] "+r"(d) : [x] "r"(x), [y] "rm"(y), [s] "rm"(s) : "cc");
#else
    d = Select(x < y, s, d);
#endif
  }
  // When x has one of the bits of mask, d1 = s1 and then d2 = s2.
  static void MoveIfAnyBit(int x, int mask, int& d1, int s1, int& d2, int s2) {
#if VL_LH5_X86_CMOV
    asm("testl %[mask], %[x]\n\tcmovnzl %[s1], %[d1]\n\tcmovnzl %[s2], %[d2]"
        : [d1] "+&r"(d1), [d2] "+r"(d2)
        : [x] "r"(x), [mask] "ri"(mask), [s1] "rm"(s1), [s2] "rm"(s2)
        : "cc");
#else
    const bool c = (x & mask) != 0;
    d1 = Select(c, s1, d1);
    d2 = Select(c, s2, d2);
#endif
  }

  void InitMatchFinder();
  int FindChild(uint32_t key);
  int FindSlot(uint32_t key);
  void AddChild(uint32_t key, int r);
  void RemoveChild(int slot);
  [[gnu::always_inline]] void SplitNode(int q, int old);
  [[gnu::always_inline]] void InsertPosition();
  [[gnu::always_inline]] void DeletePosition();
  [[gnu::always_inline]] void AdvancePosition();
  void ClampFoundLen() {
    if (lookAhead_ < foundLen_) foundLen_ = lookAhead_;
  }

  void RecordSymbol(int c, int p);
  void SendBlock();
  template <typename Emit>
  void ForEachPreCodeSymbol(Emit emit) const;
  void CountPreCodeFreq();
  void WriteSmallLengths(int n, int countBits, int specialIndex);
  void WriteSymbolLengths();
  void WritePreCodeSymbol(int s) { PutCode(e.SmallLengths[s], e.SmallCodes[s]); }
  void EncodeSymbol(int c) { PutCode(e.SymbolLengths[c], e.SymbolCodes[c]); }
  void EncodePosition(int p);
  // Writes the top n (0-16) bits of x; the bits below them are zero.
  void PutCode(int n, uint16_t x) { PutLowBits(n, static_cast<uint32_t>(x) >> (16 - n)); }
  // Writes the low n (0-16) bits of x.
  void PutBits(int n, uint32_t x) { PutLowBits(n, x & ((1u << n) - 1)); }
  void PutLowBits(int n, uint32_t bits) {
    bitBuf_ = (bitBuf_ << n) | bits;
    bitCount_ += n;
    if (bitCount_ >= 32) WriteWord();
  }
  void WriteWord();
  void FlushBits();
  // Length of the literal/length list without its trailing zeros.
  int SymbolListLength() const {
    int n = kSymbolCount;
    while (n > 0 && e.SymbolLengths[n - 1] == 0) --n;
    return n;
  }

  TCompThreadSafety& e;
  // The text and the trie. The functions reach them through a local reference m: all tables then
  // hang off one register, and a byte store into them cannot make the compiler fetch it again.
  TLh5Trie& trie_;
  uint8_t* const blockBuf;
  uint16_t* const symbolFreq;
  uint16_t* const positionFreq;
  // The run's state, in plain ints of the encoder so that the compiler can keep it in registers: no
  // store into the 16-bit tables can change it.
  int textPos_ = 0;    // current text position, 8,192-16,383 (8,448 at the start)
  int foundPos_ = 0;   // the longest match that the last InsertPosition found for textPos_
  int foundLen_ = 0;
  int lookAhead_ = 0;  // source bytes from textPos_ on that are still to be coded
  int freeNode_ = 0;   // first free internal node; a free node's position names the next one
  int blockPos_ = 0;   // next free byte of the block buffer
  int flagPos_ = 0;    // its current flag byte
  int flagMask_ = 0;   // flag bit of the symbol recorded last; 0 opens a group with the next symbol
  uint64_t bitBuf_ = 0;  // the output bits not yet written, in the low bitCount_ (0-31) bits
  int bitCount_ = 0;
};

// ---- match finder ----

void TLh5Encoder::InitMatchFinder() {
  TLh5Trie& m = trie_;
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

unsigned TLh5Encoder::MatchKey(const TLh5Trie::TChildBucket& b, uint32_t key) {
#if defined(__SSE2__)
  const __m128i k = _mm_set1_epi32(static_cast<int>(key));
  const __m128i low = _mm_cmpeq_epi32(k, _mm_load_si128(reinterpret_cast<const __m128i*>(b.Key)));
  const __m128i high = _mm_cmpeq_epi32(k, _mm_load_si128(reinterpret_cast<const __m128i*>(b.Key + 4)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi32(low, high)));
#else
  unsigned mask = 0;
  for (int j = 0; j < kChildBucketSlots; ++j) mask |= static_cast<unsigned>(b.Key[j] == key) * (3u << (2 * j));
  return mask;
#endif
}

// The child of key; 0 when there is none.
int TLh5Encoder::FindChild(uint32_t key) {
  const TLh5Trie& m = trie_;
  int b = Home(key);
  for (;;) {
    const TLh5Trie::TChildBucket& bucket = m.ChildBucket[b];
    const unsigned match = MatchKey(bucket, key);
    if (match != 0) return bucket.Child[__builtin_ctz(match) >> 1];
    if (bucket.PassedOn == 0) return 0;
    b = (b + 1) & kChildBucketMask;
  }
}

// The slot of a key that the table holds.
int TLh5Encoder::FindSlot(uint32_t key) {
  const TLh5Trie& m = trie_;
  const int home = Home(key);
  int b = home;
  unsigned match;
  while ((match = MatchKey(m.ChildBucket[b], key)) == 0) b = (b + 1) & kChildBucketMask;
  return (b << 3) | (__builtin_ctz(match) >> 1) | (b != home ? kSlotPastHome : 0);
}

// r becomes the child of the key's node for the key's byte (the table does not hold the key); the
// caller counts it.
void TLh5Encoder::AddChild(uint32_t key, int r) {
  TLh5Trie& m = trie_;
  const int home = Home(key);
  int b = home;
  unsigned free;
  while ((free = MatchKey(m.ChildBucket[b], 0)) == 0) {
    ++m.ChildBucket[b].PassedOn;
    b = (b + 1) & kChildBucketMask;
  }
  TLh5Trie::TChildBucket& bucket = m.ChildBucket[b];
  const int j = __builtin_ctz(free) >> 1;
  bucket.Key[j] = key;
  bucket.Child[j] = static_cast<uint16_t>(r);
  m.NodeSlot[r] = static_cast<uint16_t>((b << 3) | j | (b != home ? kSlotPastHome : 0));
  m.NodeParent[r] = static_cast<uint16_t>(key >> 8);
}

// Empties a slot.
void TLh5Encoder::RemoveChild(int slot) {
  TLh5Trie& m = trie_;
  const int b = (slot >> 3) & kChildBucketMask;
  TLh5Trie::TChildBucket& bucket = m.ChildBucket[b];
  if ((slot & kSlotPastHome) != 0) {
    for (int h = Home(bucket.Key[slot & 7]); h != b; h = (h + 1) & kChildBucketMask) {
      --m.ChildBucket[h].PassedOn;
    }
  }
  bucket.Key[slot & 7] = 0;
}

// A new internal node takes the place of q's child old, at the foundLen_ bytes that old's strings
// share with the string at textPos_; old and the new leaf become its children.
inline void TLh5Encoder::SplitNode(int q, int old) {
  TLh5Trie& m = trie_;
  const int node = freeNode_;
  freeNode_ = m.NodePosition[node];
  SetChild(m.NodeSlot[old], node);
  m.NodeParent[node] = static_cast<uint16_t>(q);
  m.NodeLevel[node] = static_cast<uint8_t>(foundLen_);
  m.NodePosition[node] = static_cast<uint16_t>(textPos_);
  m.NodeChildCount[node] = 2;
  AddChild(Key(node, m.Text[foundPos_ + foundLen_]), old);
  AddChild(Key(node, m.Text[textPos_ + foundLen_]), textPos_);
}

inline void TLh5Encoder::InsertPosition() {
  TLh5Trie& m = trie_;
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
      AddChild(key, textPos);  // (a root's children are not counted)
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
      AddChild(key, textPos);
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

inline void TLh5Encoder::DeletePosition() {
  TLh5Trie& m = trie_;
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
  const int child = Bucket(childSlot).Child[childSlot & 7];
  RemoveChild(childSlot);
  const int p = m.NodeParent[r];
  SetChild(m.NodeSlot[r], child);
  m.NodeParent[child] = static_cast<uint16_t>(p);
  m.NodeParent[r] = 0;
  m.NodePosition[r] = static_cast<uint16_t>(freeNode_);
  freeNode_ = r;
}

inline void TLh5Encoder::AdvancePosition() {
  TLh5Trie& m = trie_;
  --lookAhead_;
  ++textPos_;
  if (textPos_ == 2 * kWindowSize) {
    std::memmove(m.Text, m.Text + kWindowSize, kTextSize - kWindowSize);
    const int stored = static_cast<int>(e.ReadSourceBytes(m.Text + kFirstTextPos, kWindowSize));
    // At the end a 0 follows the new bytes (what ReadSourceByte gives there); older text lies after it.
    if (stored < kWindowSize) m.Text[kFirstTextPos + stored] = 0;
    lookAhead_ += stored;
    textPos_ = kWindowSize;
  }
  DeletePosition();
  InsertPosition();
}

// ---- block buffer and codes ----

void TLh5Encoder::RecordSymbol(int c, int p) {
  flagMask_ >>= 1;
  if (flagMask_ == 0) {
    flagMask_ = 0x80;
    if (blockPos_ >= kBlockSendThreshold) {
      SendBlock();
      blockPos_ = 0;
    }
    flagPos_ = blockPos_;
    blockBuf[flagPos_] = 0;
    ++blockPos_;
  }
  blockBuf[blockPos_++] = static_cast<uint8_t>(c);
  ++symbolFreq[c];
  if (c >= kLiteralCount) {
    blockBuf[flagPos_] = static_cast<uint8_t>(blockBuf[flagPos_] | flagMask_);
    blockBuf[blockPos_] = static_cast<uint8_t>(p >> 8);
    blockBuf[blockPos_ + 1] = static_cast<uint8_t>(p);
    blockPos_ += 2;
    ++positionFreq[BitLength(static_cast<uint32_t>(p))];
  }
}

// Codes the literal/length lengths as pre-code symbols: a length L as symbol L + 2, a run of zero
// lengths as symbol 0 once or twice, as 1 with 4 bits (3-18 zeros; 19 zeros go as 0, then 1 with 15)
// or as 2 with 9 bits (20 zeros and more). emit(symbol, extraBitCount, extraBits) takes each symbol.
template <typename Emit>
void TLh5Encoder::ForEachPreCodeSymbol(Emit emit) const {
  const int n = SymbolListLength();
  for (int i = 0; i < n;) {
    const int len = e.SymbolLengths[i++];
    if (len != 0) {
      emit(len + 2, 0, 0u);
      continue;
    }
    int run = 1;
    while (i < n && e.SymbolLengths[i] == 0) {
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

void TLh5Encoder::CountPreCodeFreq() {
  uint16_t* const freq = e.PreCodeFreq.get();
  for (int i = 0; i < kPreCodeCount; ++i) freq[i] = 0;
  ForEachPreCodeSymbol([freq](int symbol, int, uint32_t) { ++freq[symbol]; });
}

void TLh5Encoder::WriteSymbolLengths() {
  PutBits(kSymbolCountBits, static_cast<uint32_t>(SymbolListLength()));
  ForEachPreCodeSymbol([this](int symbol, int extraBitCount, uint32_t extraBits) {
    WritePreCodeSymbol(symbol);
    if (extraBitCount != 0) PutBits(extraBitCount, extraBits);
  });
}

void TLh5Encoder::WriteSmallLengths(int n, int countBits, int specialIndex) {
  while (n > 0 && e.SmallLengths[n - 1] == 0) --n;
  PutBits(countBits, static_cast<uint32_t>(n));
  for (int i = 0; i < n;) {
    const int len = e.SmallLengths[i++];
    if (len <= 6) {
      PutBits(3, static_cast<uint32_t>(len));
    } else {
      PutBits(len - 3, (1u << (len - 3)) - 2);  // len - 4 one-bits and a 0-bit
    }
    if (i == specialIndex) {
      while (i < 6 && e.SmallLengths[i] == 0) ++i;
      PutBits(2, static_cast<uint32_t>(i - 3));
    }
  }
}

void TLh5Encoder::EncodePosition(int p) {
  const int bits = BitLength(static_cast<uint32_t>(p));
  PutCode(e.SmallLengths[bits], e.SmallCodes[bits]);
  if (bits > 1) PutBits(bits - 1, static_cast<uint32_t>(p));  // without its leading 1-bit
}

void TLh5Encoder::SendBlock() {
  const int root = BuildHuffmanTree(e, kSymbolCount, symbolFreq, e.SymbolLengths.get(), e.SymbolCodes.get());
  const int size = symbolFreq[root];
  PutBits(kBlockSizeBits, static_cast<uint32_t>(size));
  if (root >= kSymbolCount) {
    CountPreCodeFreq();
    const int r = BuildHuffmanTree(e, kPreCodeCount, e.PreCodeFreq.get(), e.SmallLengths, e.SmallCodes);
    if (r >= kPreCodeCount) {
      WriteSmallLengths(kPreCodeCount, kPreCodeCountBits, kPreCodeSpecialIndex);
    } else {
      PutBits(kPreCodeCountBits, 0);
      PutBits(kPreCodeCountBits, static_cast<uint32_t>(r));
    }
    WriteSymbolLengths();
  } else {
    PutBits(kPreCodeCountBits, 0);
    PutBits(kPreCodeCountBits, 0);
    PutBits(kSymbolCountBits, 0);
    PutBits(kSymbolCountBits, static_cast<uint32_t>(root));
  }
  const int r = BuildHuffmanTree(e, kPositionCount, positionFreq, e.SmallLengths, e.SmallCodes);
  if (r >= kPositionCount) {
    WriteSmallLengths(kPositionCount, kPositionCountBits, kNoSpecialIndex);
  } else {
    PutBits(kPositionCountBits, 0);
    PutBits(kPositionCountBits, static_cast<uint32_t>(r));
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

// ---- bit output ----

// Bits go out most significant first (PutLowBits), four bytes as soon as they are full: one test a
// call.
void TLh5Encoder::WriteWord() {
  bitCount_ -= 32;
  const auto word = static_cast<uint32_t>(bitBuf_ >> bitCount_);
  e.WriteTargetByte(static_cast<uint8_t>(word >> 24));
  e.WriteTargetByte(static_cast<uint8_t>(word >> 16));
  e.WriteTargetByte(static_cast<uint8_t>(word >> 8));
  e.WriteTargetByte(static_cast<uint8_t>(word));
}

// Writes the bytes still held, the last one filled up with 0-bits.
void TLh5Encoder::FlushBits() {
  PutBits(7, 0);
  for (; bitCount_ >= 8; bitCount_ -= 8) e.WriteTargetByte(static_cast<uint8_t>(bitBuf_ >> (bitCount_ - 8)));
}

void TLh5Encoder::Run() {
  TLh5Trie& m = trie_;
  InitMatchFinder();
  for (int i = 0; i < kSymbolCount; ++i) symbolFreq[i] = 0;
  for (int i = 0; i < kPositionCount; ++i) positionFreq[i] = 0;
  blockBuf[0] = 0;
  blockPos_ = 0;
  flagMask_ = 0;
  flagPos_ = 0;

  // The first 8,192 source bytes; every position is asked for, also after the end of the source.
  textPos_ = kFirstTextPos;
  lookAhead_ = 0;
  for (int i = kFirstTextPos; i < kTextSize; ++i) {
    const uint8_t b = e.ReadSourceByte();
    if (e.EndOfInput) {
      m.Text[i] = kInitialWindowByte;
    } else {
      m.Text[i] = b;
      ++lookAhead_;
    }
  }
  if (lookAhead_ == 0) return;  // an empty source gives no output at all

  foundPos_ = 0;
  foundLen_ = 0;
  InsertPosition();
  while (lookAhead_ > 0) {
    const int lastLen = foundLen_;
    const int lastPos = foundPos_;
    AdvancePosition();
    ClampFoundLen();
    if ((foundLen_ > lastLen) | (lastLen < kMinMatch)) {
      RecordSymbol(m.Text[textPos_ - 1], 0);
    } else {
      // A match of lastLen bytes from the previous position, lastPos being its earlier copy.
      RecordSymbol(lastLen + (kLiteralCount - kMinMatch), (textPos_ - lastPos - 2) & kWindowMask);
      for (int k = lastLen - 1; k > 0; --k) AdvancePosition();
      ClampFoundLen();
    }
  }
  SendBlock();
  FlushBits();
}

}  // namespace

void Lh5Compress(TCompThreadSafety& e) {
  TLh5TableGuard guard(e);
  AllocateLh5Tables(e, true);
  TLh5Encoder encoder(e);
  encoder.Run();
}

}  // namespace vl
