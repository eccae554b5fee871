// Length-limited Huffman codes for the LH5 compressor: a heap merges the two least frequent nodes
// until one is left; the tree's depths, capped at 16, become the code lengths, and the canonical code
// of those lengths the codes. Ties are broken the same way every time, so that the output is fixed.

#include "compress/codecs/lh5/Lh5Huffman.h"

#include <cstring>

namespace vl::lh5 {

namespace {

// The min-heap on freq (unsigned 16-bit counts) of BuildHuffmanTree, entries 1..Size.
struct Heap {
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
void CountDepths(HuffmanNodes& t, int node, int n) {
  if (node < n) {
    ++t.LenCount[t.TreeDepth < kMaxCodeLength ? t.TreeDepth : kMaxCodeLength];
    return;
  }
  ++t.TreeDepth;
  CountDepths(t, t.NodeLeft[node], n);
  CountDepths(t, t.NodeRight[node], n);
  --t.TreeDepth;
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
