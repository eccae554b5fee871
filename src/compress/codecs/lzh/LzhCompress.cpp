// Method 2 ("LZH"), compressing: greedy parsing over a 4096-byte window with 60 bytes of look-ahead.
//
// The match finder keeps 4096 binary search trees of the 60-byte strings that start at the window
// positions, chosen by the first byte and a 4-bit hash of the next two, ordered by unsigned bytewise
// comparison. Every node remembers how many leading bytes it shares with its parent, so that a search
// mostly skips the bytes it already knows. Among the nodes on the search path the longest match of 3 or
// more wins, and among equally long ones the nearest; a full 60-byte match ends the search, and the new
// string takes the old one's place, so equal strings never pile up.
//
// The window starts as spaces throughout, also where no input will ever reach (the end of a short
// input, and the mirror of positions 0-58 at 4096-4154 before it is first written). Those bytes only
// take part in comparisons beyond the bytes left to code, so they can only choose between equally
// usable matches; fixing them keeps the output the same from run to run.

#include <bit>
#include <cstring>

#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/lzh/Lzh.h"

namespace vl {

namespace {

constexpr int kNil = kLzhNil;
constexpr int kWindowMask = kLzhWindowSize - 1;

// The first j >= from (from <= 60) at which the strings x and y differ, or 60 when they agree up to
// there. Compares 8 bytes at a time; the window has slack behind its end for the last load.
inline int FirstDifference(const uint8_t* x, const uint8_t* y, int from) {
  for (int j = from; j < kLzhMaxMatch; j += 8) {
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, x + j, 8);
    std::memcpy(&b, y + j, 8);
    if (const uint64_t diff = a ^ b; diff != 0) {
      const int at =
          j +
          (std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff)) / 8;
      return at < kLzhMaxMatch ? at : kLzhMaxMatch;
    }
  }
  return kLzhMaxMatch;
}

}  // namespace

LzhEncoder::LzhEncoder(TCompThreadSafety& engine, LzhState& state)
    : e_(engine),
      s_(state),
      window_(state.Window.get()),
      left_(state.LeftChild.get()),
      right_(state.RightChild.get()),
      up_(state.TreeParent.get()),
      matchLen_(state.NodeMatchLen.get()),
      parent_(state.Parent.get()) {}

void LzhEncoder::InitMatchTrees() {
  for (int i = kLzhFirstRoot; i < kLzhFirstRoot + 4096; ++i) right_[i] = kNil;
  for (int i = 0; i < kLzhWindowSize; ++i) up_[i] = kNil;
}

void LzhEncoder::SetNodeMatchLen(int b, int a, int k) {
  if (a >= kLzhWindowSize) {
    matchLen_[b] = 1;
    return;
  }
  matchLen_[b] = static_cast<uint8_t>(FirstDifference(window_ + b, window_ + a, k));
}

void LzhEncoder::FixNodeMatchLen(int d, int x, int y) {
  // y shares NodeMatchLen[y] bytes with x, and x shares NodeMatchLen[x] with d.
  if (matchLen_[x] == matchLen_[y]) {
    SetNodeMatchLen(y, d, matchLen_[x]);
  } else if (matchLen_[x] < matchLen_[y]) {
    matchLen_[y] = matchLen_[x];
  }
}

void LzhEncoder::TreeInsert(int r) {
  left_[r] = right_[r] = kNil;
  const uint8_t* key = window_ + r;
  const int x = key[1] ^ key[2];
  int p = kLzhFirstRoot + key[0] + 256 * ((x ^ (x >> 4)) & 15);
  int cmp = 1;  // a root has only a right child
  int i = 1;    // bytes known equal: the whole tree shares the first byte
  int bestLen = 0;
  uint16_t bestPos = s_.BestMatchPos;
  for (;;) {
    int16_t& link = cmp >= 0 ? right_[p] : left_[p];
    if (link == kNil) {
      link = static_cast<int16_t>(r);
      up_[r] = static_cast<int16_t>(p);
      matchLen_[r] = static_cast<uint8_t>(i);
      break;
    }
    p = link;
    // r shares i bytes with p's parent, p shares m bytes with it.
    const int m = matchLen_[p];
    if (i > m) {
      // r agrees with the parent at byte m, where p differs from it.
      i = m;
      cmp = key[i] - window_[p + i];
    } else if (i == m) {
      i = FirstDifference(key, window_ + p, i);
      if (i < kLzhMaxMatch) cmp = key[i] - window_[p + i];
    }
    // (i < m: p agrees with the parent at byte i, where r differs; i and cmp hold for p as well.)
    if (i <= kLzhThreshold) continue;
    const auto d = static_cast<uint16_t>(((r - p) & kWindowMask) - 1);
    if (i > bestLen) {
      bestPos = d;
      bestLen = i;
      if (i >= kLzhMaxMatch) {
        ReplaceNode(p, r);
        break;
      }
    } else if (i == bestLen && d < bestPos) {
      bestPos = d;
    }
  }
  s_.BestMatchPos = bestPos;
  s_.BestMatchLen = static_cast<uint16_t>(bestLen);
}

void LzhEncoder::ReplaceNode(int p, int r) {
  matchLen_[r] = matchLen_[p];
  up_[r] = up_[p];
  left_[r] = left_[p];
  right_[r] = right_[p];
  up_[left_[p]] = static_cast<int16_t>(r);
  up_[right_[p]] = static_cast<int16_t>(r);
  const int pp = up_[p];
  if (right_[pp] == p) {
    right_[pp] = static_cast<int16_t>(r);
  } else {
    left_[pp] = static_cast<int16_t>(r);
  }
  up_[p] = kNil;
}

void LzhEncoder::TreeDelete(int p) {
  const int pp = up_[p];
  if (pp == kNil) return;
  int q;
  if (right_[p] == kNil) {
    q = left_[p];
    if (q != kNil) FixNodeMatchLen(pp, p, q);
  } else if (left_[p] == kNil) {
    q = right_[p];
    FixNodeMatchLen(pp, p, q);
  } else {
    q = left_[p];
    if (right_[q] != kNil) {
      // The greatest node of p's left subtree comes up in p's place.
      do q = right_[q];
      while (right_[q] != kNil);
      if (left_[q] != kNil) FixNodeMatchLen(up_[q], q, left_[q]);
      SetNodeMatchLen(left_[p], q, 1);
      right_[up_[q]] = left_[q];
      up_[left_[q]] = up_[q];
      left_[q] = left_[p];
      up_[left_[p]] = static_cast<int16_t>(q);
    }
    SetNodeMatchLen(q, pp, 1);
    SetNodeMatchLen(right_[p], q, 1);
    right_[q] = right_[p];
    up_[right_[p]] = static_cast<int16_t>(q);
  }
  up_[q] = static_cast<int16_t>(pp);
  if (right_[pp] == p) {
    right_[pp] = static_cast<int16_t>(q);
  } else {
    left_[pp] = static_cast<int16_t>(q);
  }
  up_[p] = kNil;
}

void LzhEncoder::LzhPutBits(int n, unsigned c) {
  s_.OutBits = static_cast<uint16_t>(s_.OutBits | (c >> s_.OutBitCount));
  int t = s_.OutBitCount + n;
  if (t >= 8) {
    e_.WriteTargetByte(static_cast<uint8_t>(s_.OutBits >> 8));
    t -= 8;
    if (t >= 8) {
      e_.WriteTargetByte(static_cast<uint8_t>(s_.OutBits));
      t -= 8;
      s_.OutBits = static_cast<uint16_t>(c << (n - t));  // the bits of c that did not fit
    } else {
      s_.OutBits = static_cast<uint16_t>(s_.OutBits << 8);
    }
  }
  s_.OutBitCount = static_cast<uint8_t>(t);
}

void LzhEncoder::WriteSymbol(int s) {
  // The code is the path from the root down to the leaf; the walk goes up, so it fills from the top.
  uint32_t code = 0;
  int length = 0;
  int k = parent_[kLzhLeafBase + s];
  do {
    code >>= 1;
    if (k & 1) code |= 0x80000000u;  // an odd node is the second child of its parent
    ++length;
    k = parent_[k];
  } while (k != kLzhRoot);
  if (length <= 16) {
    LzhPutBits(length, code >> 16);
  } else {
    // Longer codes go out whole, in two pieces.
    LzhPutBits(16, code >> 16);
    LzhPutBits(length - 16, code & 0xFFFF);
  }
  UpdateTree(s_, s);
}

void LzhEncoder::WritePosition(int p) {
  const int u = p >> 6;
  LzhPutBits(kPositionLen[u], static_cast<unsigned>(kPositionCode[u]) << 8);
  LzhPutBits(6, static_cast<unsigned>(p & 63) << 10);
}

void LzhEncoder::LzhFlushBits() {
  if (s_.OutBitCount > 0) e_.WriteTargetByte(static_cast<uint8_t>(s_.OutBits >> 8));
}

void LzhCompress(TCompThreadSafety& e) {
  LzhState t(true);
  StartTree(t);
  LzhEncoder enc(e, t);
  enc.InitMatchTrees();
  uint8_t* window = t.Window.get();
  int s = 0;             // the oldest position: the next byte read goes here
  int r = kLzhStartPos;  // the position being coded

  int len = 0;  // bytes from r onward still to be coded; 60 until the input ends
  while (len < kLzhMaxMatch) {
    const uint8_t c = e.ReadSourceByte();
    if (e.EndOfInput) break;
    window[kLzhStartPos + len] = c;
    ++len;
  }
  if (len == 0) return;

  for (int i = 1; i <= kLzhMaxMatch; ++i) enc.TreeInsert(kLzhStartPos - i);
  enc.TreeInsert(kLzhStartPos);

  do {
    if (t.BestMatchLen > len) t.BestMatchLen = static_cast<uint16_t>(len);
    if (t.BestMatchLen <= kLzhThreshold) {
      t.BestMatchLen = 1;
      enc.WriteSymbol(window[r]);
    } else {
      enc.WriteSymbol(t.BestMatchLen + (256 - kLzhThreshold - 1));
      enc.WritePosition(t.BestMatchPos);
    }
    const int last = t.BestMatchLen;
    int i = 0;
    while (i < last) {
      const uint8_t c = e.ReadSourceByte();
      if (e.EndOfInput) break;
      enc.TreeDelete(s);
      window[s] = c;
      if (s < kLzhMaxMatch - 1) window[s + kLzhWindowSize] = c;  // the mirror of positions 0-58
      s = (s + 1) & kWindowMask;
      r = (r + 1) & kWindowMask;
      enc.TreeInsert(r);
      ++i;
    }
    while (i < last) {
      ++i;
      enc.TreeDelete(s);
      s = (s + 1) & kWindowMask;
      r = (r + 1) & kWindowMask;
      --len;
      if (len > 0) enc.TreeInsert(r);
    }
  } while (len > 0);

  enc.LzhFlushBits();
}

}  // namespace vl
