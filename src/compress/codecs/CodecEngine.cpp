#include "compress/codecs/CodecEngine.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VL_CODECS_SSE2 1
#endif

#include "compress/codecs/Methods.h"

namespace vl {

namespace {

// The sum of n bytes, each taken as 0-255, copied to dest on the way when dest is not null. With SSE2
// each 16 bytes are summed by one instruction (two sums of 8 bytes each).
uint32_t SumBytes(const uint8_t* bytes, uint8_t* dest, size_t n) {
  uint32_t sum = 0;
  size_t i = 0;
#ifdef VL_CODECS_SSE2
  const __m128i zero = _mm_setzero_si128();
  __m128i sums0 = zero;
  __m128i sums1 = zero;
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
    if (dest != nullptr) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i + 16), b);
    }
    sums0 = _mm_add_epi64(sums0, _mm_sad_epu8(a, zero));
    sums1 = _mm_add_epi64(sums1, _mm_sad_epu8(b, zero));
  }
  const __m128i sums = _mm_add_epi64(sums0, sums1);
  sum = static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) +
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#endif
  for (; i < n; ++i) {
    sum += bytes[i];
    if (dest != nullptr) dest[i] = bytes[i];
  }
  return sum;
}

// Unscrambles n bytes in place with the key bytes from index on (each byte with the next of the four
// key bytes, in turn).
void ApplyKeyBytes(uint8_t* bytes, size_t n, const uint8_t* keyBytes, int index) {
  uint8_t pattern[8];
  for (int i = 0; i < 8; ++i) pattern[i] = keyBytes[(index + i) & 3];
  uint64_t key;
  std::memcpy(&key, pattern, sizeof key);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, bytes + i, sizeof v);
    v ^= key;
    std::memcpy(bytes + i, &v, sizeof v);
  }
  for (; i < n; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] ^ pattern[i & 7]);
}

}  // namespace

void TCompThreadSafety::OutputBudgetUsedUp() const {
  // An expanding run may write as many bytes as the largest entry holds; a coder that goes on beyond
  // that has been handed data that expand to more than any entry's size.
  if (Expanding) throw EExpandedTooLong("Expanded data longer than 2147483647 bytes");
  throw EUnableToCompress(kUnableToCompressMessage);
}

void TCompThreadSafety::ThrowDataEndsEarly() {
  throw EDataEndsEarly(kDataEndsEarlyMessage);
}

bool TCompThreadSafety::Refill() {
  EndOfInput = true;
  if (SourceRemaining == 0) return false;
  if (SourceRemaining < ReadChunk) ReadChunk = SourceRemaining;
  const int32_t n = Source->Read(InBuffer.get(), ReadChunk);
  if (n <= 0) {
    SourceRemaining = 0;  // the source has ended: it is not asked again
    return false;
  }
  SourceRemaining -= n;
  InEnd = InBuffer.get() + n;
  InPos = InBuffer.get();
  if (Progress) {
    SourceDone += n;
    int32_t percentage = ProgressPercent(SourceDone, SourceDone + SourceRemaining);
    Progress(percentage);
    if (percentage == -1) return false;
  }
  if (Yield != nullptr) Yield();
  // Whole stretches at a time.
  uint8_t* const bytes = InBuffer.get();
  SourceSum += SumBytes(bytes, nullptr, static_cast<size_t>(n));
  if (KeyOnRead) {
    ApplyKeyBytes(bytes, static_cast<size_t>(n), KeyBytes, KeyIndex);
    KeyIndex = static_cast<int16_t>((KeyIndex + n) & 3);
  }
  EndOfInput = false;
  return true;
}

void TCompThreadSafety::FlushFullBuffer() {
  if (Yield != nullptr) Yield();
  Target->Write(OutBuffer.get(), kCodecBufferSize);
  OutPos = OutBuffer.get();
}

int32_t ProgressPercent(int32_t done, int32_t total) {
  if (total <= 100000) return total == 0 ? 0 : static_cast<int32_t>(static_cast<int64_t>(done) * 100 / total);
  return done / (total / 100);
}

size_t TCompThreadSafety::ReadSourceBytes(uint8_t* dest, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (InPos == InEnd && !Refill()) break;
    const size_t k = std::min(n - done, static_cast<size_t>(InEnd - InPos));
    std::memcpy(dest + done, InPos, k);
    InPos += k;
    done += k;
  }
  return done;
}

void TCompThreadSafety::WriteTargetBytes(const uint8_t* bytes, size_t n) {
  while (n > 0) {
    if (OutputBudget <= 0) OutputBudgetUsedUp();
    if (OutPos == OutEnd) FlushFullBuffer();
    const size_t k = std::min({n, static_cast<size_t>(OutEnd - OutPos), static_cast<size_t>(OutputBudget)});
    uint32_t sum = 0;
    if (!KeyOnWrite) {
      sum = SumBytes(bytes, OutPos, k);
    } else {
      for (size_t i = 0; i < k; ++i) {
        const uint8_t b = ApplyKey(bytes[i]);
        OutPos[i] = b;
        sum += b;
      }
    }
    OutPos += k;
    TargetSum += sum;
    OutputBudget -= static_cast<int32_t>(k);
    TargetCount += static_cast<int32_t>(k);
    bytes += k;
    n -= k;
  }
}

void CopyStored(TCompThreadSafety& e) {
  // Byte for byte this is "b = ReadSourceByte; stop at EndOfInput; WriteTargetByte(b)", moved a
  // buffer at a time with the same sums, key bytes, budget, refills and flushes.
  for (;;) {
    if (e.InPos == e.InEnd && !e.Refill()) return;
    const auto n = static_cast<size_t>(e.InEnd - e.InPos);
    const uint8_t* stretch = e.InPos;
    e.InPos = e.InEnd;
    e.WriteTargetBytes(stretch, n);
  }
}

void ExpandStored(TCompThreadSafety& e, int32_t destSize) {
  CopyStored(e);
  if (e.TargetCount < destSize) TCompThreadSafety::ThrowDataEndsEarly();
}

CodecResult RunCoder(TCompThreadSafety& e, CodecSink& dest, CodecSource& source, const CodecRun& run,
                     const CodecSettings& settings) {
  CodecResult result;
  e.Progress = settings.OnShowProgress;
  if (e.Progress) {
    int32_t percentage = 0;
    e.Progress(percentage);
    if (percentage == -1) {
      result.Refused = true;
      return result;
    }
  }

  const bool expand = run.Direction == Direction::Expand;
  e.Source = &source;
  e.Target = &dest;
  e.InBuffer.reset(new uint8_t[kCodecBufferSize]);
  e.OutBuffer.reset(new uint8_t[kCodecBufferSize]);
  // The buffers live only for the run, also when the coder or the flush raises.
  struct BufferGuard {
    TCompThreadSafety& e;
    ~BufferGuard() {
      e.InBuffer.reset();
      e.OutBuffer.reset();
      e.InPos = e.InEnd = e.OutPos = e.OutEnd = nullptr;
      e.Source = nullptr;
      e.Target = nullptr;
    }
  } guard{e};
  e.InEnd = e.InPos = e.InBuffer.get();
  e.OutPos = e.OutBuffer.get();
  e.OutEnd = e.OutBuffer.get() + kCodecBufferSize;

  e.EndOfInput = false;
  e.SourceRemaining = run.SourceSize;
  e.ReadChunk = kCodecBufferSize;
  e.SourceSum = 0;
  e.TargetSum = 0;
  e.SourceDone = 0;
  e.OutputBudget = expand ? 0x7FFFFFFF : run.SourceSize - settings.CompressReserve;
  e.Expanding = expand;
  e.PastEndBytes = 0;
  e.KeyOnWrite = !expand && settings.Key != 0;
  e.KeyOnRead = expand && settings.Key != 0 && run.Locked;
  const auto key = static_cast<uint32_t>(settings.Key);
  for (int i = 0; i < 4; ++i) e.KeyBytes[i] = static_cast<uint8_t>(key >> (8 * i));
  e.KeyIndex = 0;
  e.TargetCount = 0;
  e.Yield = settings.Yield;

  if (const CodingMethod* method = MethodOf(run.Method)) {
    if (expand && method->Expand != nullptr) method->Expand(e, run.DestSize);
    if (!expand && method->Compress != nullptr) method->Compress(e);
  }

  result.Checksum = expand ? e.TargetSum : e.SourceSum;
  if (e.OutPos != e.OutBuffer.get())
    dest.Write(e.OutBuffer.get(), static_cast<int32_t>(e.OutPos - e.OutBuffer.get()));
  if (e.Progress) {
    int32_t percentage = 100;
    e.Progress(percentage);
  }
  result.TargetCount = e.TargetCount;
  return result;
}

}  // namespace vl
