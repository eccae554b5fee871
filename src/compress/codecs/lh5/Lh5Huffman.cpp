// Length-limited Huffman codes for the LH5 compressor: a heap merges the two least frequent nodes
// until one is left; the tree's depths, capped at 16, become the code lengths, and the canonical code
// of those lengths the codes. Ties are broken the same way every time, so that the output is fixed.

#include "compress/codecs/lh5/Lh5Huffman.h"

#include <cstring>
#include <initializer_list>

namespace vl::lh5 {

namespace {

// The min-heap on freq (unsigned 16-bit counts) of BuildHuffmanTree, entries 1..Size, each entry a node
// with its count above it (count << 16 | node), so that a step down reads no other table. Entry Size + 1
// is a sentinel that no count is above, so that a node with one child needs no test of its own.
struct Heap {
  static constexpr uint32_t kSentinel = 0xFFFFFFFFu;
  uint32_t Items[kSymbolCount + 2];
  int Size;

  static uint32_t Count(uint32_t item) { return item >> 16; }

  // Of two children with equal counts the left one is taken, and an entry stays above a child with an
  // equal count.
  void SiftDown(int i) {
    const uint32_t item = Items[i];
    while (2 * i <= Size) {
      int j = 2 * i;
      j += static_cast<int>(Count(Items[j]) > Count(Items[j + 1]));
      if (Count(item) <= Count(Items[j])) break;
      Items[i] = Items[j];
      i = j;
    }
    Items[i] = item;
  }
  // Takes out the last entry.
  uint32_t PopLast() {
    const uint32_t last = Items[Size];
    Items[Size--] = kSentinel;
    return last;
  }
};

// Counts the leaves of the tree below root by depth; leaves deeper than 16 count as 16. (The depth is
// counted in 8 bits.) A node's children were made before it, so going down the node numbers reaches
// every node after its parent.
void CountDepths(HuffmanNodes& t, int root, int n) {
  uint8_t depth[kNodeCount];
  depth[root] = 0;
  for (int k = root; k >= n; --k) {
    const auto d = static_cast<uint8_t>(depth[k] + 1);
    for (const int child : {t.NodeLeft[k], t.NodeRight[k]}) {
      if (child < n) {
        ++t.LenCount[d < kMaxCodeLength ? d : kMaxCodeLength];
      } else {
        depth[child] = d;
      }
    }
  }
}

// Gives the leaves their lengths, limited to 16 bits: the leaf list runs from the least frequent leaf,
// which gets the longest code.
void AssignLengths(HuffmanNodes& t, int root, int n, const uint16_t* leaves, uint8_t* lengths) {
  std::memset(t.LenCount, 0, sizeof t.LenCount);
  CountDepths(t, root, n);
  uint16_t cum = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    cum = static_cast<uint16_t>(cum + (t.LenCount[len] << (kMaxCodeLength - len)));
  }
  // Leaves counted at 16 from a greater depth over-fill the code space by cum; each step takes one of
  // them and moves the deepest shorter leaf one level down beside it.
  if (cum != 0) {
    t.LenCount[kMaxCodeLength] = static_cast<uint16_t>(t.LenCount[kMaxCodeLength] - cum);
    for (; cum > 0; --cum) {
      for (int len = kMaxCodeLength - 1; len >= 1; --len) {
        if (t.LenCount[len] != 0) {
          --t.LenCount[len];
          t.LenCount[len + 1] = static_cast<uint16_t>(t.LenCount[len + 1] + 2);
          break;
        }
      }
    }
  }
  int leaf = 0;
  for (int len = kMaxCodeLength; len >= 1; --len) {
    for (int k = t.LenCount[len]; k > 0; --k) lengths[leaves[leaf++]] = static_cast<uint8_t>(len);
  }
}

}  // namespace

int BuildHuffmanTree(HuffmanNodes& t, int n, uint16_t* freq, uint8_t* lengths, uint16_t* codes) {
  Heap heap;
  heap.Size = 0;
  heap.Items[1] = 0;
  std::memset(lengths, 0, static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (freq[i] != 0)
      heap.Items[++heap.Size] = static_cast<uint32_t>(freq[i]) << 16 | static_cast<uint32_t>(i);
  }
  if (heap.Size < 2) {
    const int only = static_cast<int>(heap.Items[1] & 0xFFFF);
    codes[only] = 0;
    return only;
  }
  heap.Items[heap.Size + 1] = Heap::kSentinel;
  for (int i = heap.Size / 2; i >= 1; --i) heap.SiftDown(i);

  uint16_t leaves[kSymbolCount];
  int leafCount = 0;
  int k = n;  // the next node number
  do {
    const int i = static_cast<int>(heap.Items[1] & 0xFFFF);
    if (i < n) leaves[leafCount++] = static_cast<uint16_t>(i);
    heap.Items[1] = heap.PopLast();
    heap.SiftDown(1);
    const int j = static_cast<int>(heap.Items[1] & 0xFFFF);
    if (j < n) leaves[leafCount++] = static_cast<uint16_t>(j);
    freq[k] = static_cast<uint16_t>(freq[i] + freq[j]);
    heap.Items[1] = static_cast<uint32_t>(freq[k]) << 16 | static_cast<uint32_t>(k);
    heap.SiftDown(1);
    t.NodeLeft[k] = static_cast<uint16_t>(i);
    t.NodeRight[k] = static_cast<uint16_t>(j);
    ++k;
  } while (heap.Size > 1);

  const int root = k - 1;
  AssignLengths(t, root, n, leaves, lengths);
  CanonicalCode code(t.LenCount);
  for (int c = 0; c < n; ++c) {
    if (lengths[c] != 0) codes[c] = static_cast<uint16_t>(code.Next(lengths[c]));
  }
  return root;
}

}  // namespace vl::lh5
