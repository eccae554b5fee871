// The adaptive Huffman tree and the position code shared by the LZH expander and compressor.

#include <array>
#include <cstring>

#include "compress/codecs/lzh/Lzh.h"

namespace vl {

namespace {

// The code length of the upper position bits u.
constexpr int UpperCodeLength(int u) {
  return u < 1 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
}

struct PositionCode {
  std::array<uint8_t, 64> code{};  // aligned to the top of 8 bits
  std::array<uint8_t, 64> len{};
  std::array<uint8_t, 256> upper{};
  std::array<uint8_t, 256> upperLen{};
};

// The canonical code: consecutive values of one length take consecutive codes, and each length's first
// code is the previous length's last code plus one with a zero appended.
constexpr PositionCode MakePositionCode() {
  PositionCode t;
  int code = 0;
  int len = UpperCodeLength(0);
  for (int u = 0; u < 64; ++u) {
    const int l = UpperCodeLength(u);
    code <<= (l - len);
    len = l;
    t.code[u] = static_cast<uint8_t>(code << (8 - len));
    t.len[u] = static_cast<uint8_t>(len);
    for (int b = t.code[u]; b < t.code[u] + (1 << (8 - len)); ++b) {
      t.upper[b] = static_cast<uint8_t>(u);
      t.upperLen[b] = static_cast<uint8_t>(len);
    }
    ++code;
  }
  return t;
}

constexpr PositionCode kPosition = MakePositionCode();
static_assert(kPosition.code[0] == 0x00 && kPosition.code[1] == 0x20 && kPosition.code[3] == 0x40);
static_assert(kPosition.code[4] == 0x50 && kPosition.code[11] == 0x88);
static_assert(kPosition.code[12] == 0x90 && kPosition.code[23] == 0xBC);
static_assert(kPosition.code[24] == 0xC0 && kPosition.code[47] == 0xEE);
static_assert(kPosition.code[48] == 0xF0 && kPosition.code[63] == 0xFF);

template <size_t N>
constexpr int CountOf(const std::array<uint8_t, N>& a, uint8_t v) {
  int n = 0;
  for (uint8_t x : a) n += x == v ? 1 : 0;
  return n;
}
static_assert(CountOf(kPosition.upperLen, 3) == 32 && CountOf(kPosition.upperLen, 4) == 48 &&
              CountOf(kPosition.upperLen, 5) == 64 && CountOf(kPosition.upperLen, 6) == 48 &&
              CountOf(kPosition.upperLen, 7) == 48 && CountOf(kPosition.upperLen, 8) == 16);

}  // namespace

const std::array<uint8_t, 256> kPositionUpper = kPosition.upper;
const std::array<uint8_t, 256> kPositionCodeLen = kPosition.upperLen;
const std::array<uint8_t, 64> kPositionCode = kPosition.code;
const std::array<uint8_t, 64> kPositionLen = kPosition.len;

LzhState::LzhState(bool matchFinder)
    : Window(new uint8_t[kLzhWindowBytes + kLzhWindowSlack]),
      NodeFreq(new uint16_t[kLzhNodeFreqSize]()),
      Parent(new int16_t[kLzhParentSize]()),
      Child(new int16_t[kLzhChildSize]()) {
  std::memset(Window.get(), kLzhFillByte, kLzhWindowBytes + kLzhWindowSlack);
  if (matchFinder) {
    LeftChild.reset(new int16_t[kLzhLeftChildSize]());
    RightChild.reset(new int16_t[kLzhRightChildSize]());
    TreeParent.reset(new int16_t[kLzhTreeParentSize]());
    NodeMatchLen.reset(new uint8_t[kLzhNodeMatchLenSize]());
  }
}

void StartTree(LzhState& state) {
  uint16_t* freq = state.NodeFreq.get();
  int16_t* child = state.Child.get();
  int16_t* parent = state.Parent.get();
  for (int i = 0; i < kLzhSymbols; ++i) {
    freq[i] = 1;
    child[i] = static_cast<int16_t>(i + kLzhLeafBase);
    parent[i + kLzhLeafBase] = static_cast<int16_t>(i);
  }
  for (int i = 0, j = kLzhSymbols; j < kLzhTreeNodes; i += 2, ++j) {
    freq[j] = static_cast<uint16_t>(freq[i] + freq[i + 1]);
    child[j] = static_cast<int16_t>(i);
    parent[i] = parent[i + 1] = static_cast<int16_t>(j);
  }
  freq[kLzhTreeNodes] = 0xFFFF;
  parent[kLzhRoot] = 0;
  state.OutBits = 0;
  state.OutBitCount = 0;
  state.InBits = 0;
  state.InBitCount = 0;
}

void RebuildTree(LzhState& state) {
  uint16_t* freq = state.NodeFreq.get();
  int16_t* child = state.Child.get();
  int16_t* parent = state.Parent.get();

  // The leaves, in their old order, with their frequencies halved (rounded up, so none becomes 0).
  int j = 0;
  for (int i = 0; i < kLzhTreeNodes; ++i) {
    if (child[i] >= kLzhLeafBase) {
      freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2);
      child[j] = child[i];
      ++j;
    }
  }
  // Join neighbouring pairs; each new node goes above every earlier node of lower or equal frequency.
  for (int i = 0, k = kLzhSymbols; k < kLzhTreeNodes; i += 2, ++k) {
    const unsigned f = static_cast<unsigned>(freq[i]) + freq[i + 1];
    freq[k] = static_cast<uint16_t>(f);
    int l = k;
    while (freq[l - 1] > f) --l;
    const size_t moved = static_cast<size_t>(k - l);
    std::memmove(&freq[l + 1], &freq[l], moved * sizeof(freq[0]));
    std::memmove(&child[l + 1], &child[l], moved * sizeof(child[0]));
    freq[l] = static_cast<uint16_t>(f);
    child[l] = static_cast<int16_t>(i);
  }
  for (int i = 0; i < kLzhTreeNodes; ++i) {
    const int k = child[i];
    parent[k] = static_cast<int16_t>(i);
    if (k < kLzhLeafBase) parent[k + 1] = static_cast<int16_t>(i);
  }
}

void UpdateTree(LzhState& state, int s) {
  uint16_t* freq = state.NodeFreq.get();
  if (freq[kLzhRoot] == kLzhMaxFreq) RebuildTree(state);
  int16_t* child = state.Child.get();
  int16_t* parent = state.Parent.get();

  int n = parent[kLzhLeafBase + s];
  do {
    const uint16_t f = ++freq[n];
    if (f > freq[n + 1]) {
      // Exchange n with the highest-placed node of lower frequency (the sentinel ends the search).
      int l = n + 1;
      while (f > freq[l + 1]) ++l;
      freq[n] = freq[l];
      freq[l] = f;
      const int a = child[n];
      parent[a] = static_cast<int16_t>(l);
      if (a < kLzhLeafBase) parent[a + 1] = static_cast<int16_t>(l);
      const int b = child[l];
      child[l] = static_cast<int16_t>(a);
      parent[b] = static_cast<int16_t>(n);
      if (b < kLzhLeafBase) parent[b + 1] = static_cast<int16_t>(n);
      child[n] = static_cast<int16_t>(b);
      n = l;
    }
    n = parent[n];
  } while (n != 0);
}

}  // namespace vl
