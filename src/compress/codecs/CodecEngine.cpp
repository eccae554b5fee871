#include "compress/codecs/CodecEngine.h"

#include <algorithm>
#include <cstring>

#include "compress/codecs/Methods.h"

namespace vl {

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
  // Whole stretches, so that both loops vectorise.
  uint8_t* const bytes = InBuffer.get();
  uint32_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += bytes[i];
  SourceSum += sum;
  if (KeyOnRead) {
    for (int32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] ^ KeyBytes[(KeyIndex + i) & 3]);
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
      std::memcpy(OutPos, bytes, k);
      for (size_t i = 0; i < k; ++i) sum += bytes[i];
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
