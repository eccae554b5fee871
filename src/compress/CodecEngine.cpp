/*
 * Runs one coding pass and supplies the byte input and output that every coder uses. RunCodec
 * resets the run state, allocates two 8192-byte buffers and calls the expander or compressor
 * chosen by method number. Coders pull bytes through ReadSourceByte or ReadSourceBytes, which
 * refill from Source, sum the raw bytes and undo the four-byte key on locked expansions. They push
 * bytes through WriteTargetByte or WriteTargetBytes, which apply the key when compressing, sum and
 * count the output, charge the budget and flush full buffers. RunCodec then writes the partial
 * last buffer and hands back the checksum.
 */
#include "compress/CodecEngine.h"

#include <algorithm>
#include <cstring>

#include "compress/Coders.h"
#include "compress/lh5/Lh5.h"
#include "platform/Platform.h"
#include "platform/Streams.h"

namespace vl {

TCompThreadSafety::TCompThreadSafety() = default;
TCompThreadSafety::~TCompThreadSafety() = default;

void TCompThreadSafety::OutputBudgetUsedUp() const {
  // An expanding run may write as many bytes as the largest entry holds; a coder that goes on beyond
  // that has been handed data that expand to more than any entry's size.
  if (Expanding) throw EExpandedTooLong("Expanded data longer than 2147483647 bytes");
  throw EUnableToCompress(kUnableToCompressMessage);
}

void TCompThreadSafety::ThrowDataEndsEarly() { throw EDataEndsEarly(kDataEndsEarlyMessage); }

bool TCompThreadSafety::Refill() {
  // EndOfInput is set first so that every false return leaves it set; only a successful read
  // clears it again.
  EndOfInput = true;
  if (SourceRemaining == 0) return false;
  // Shrinking the chunk keeps reads within SourceSize: for 10000 bytes, the first read asks 8192
  // and the next asks 1808.
  if (SourceRemaining < ReadChunk) ReadChunk = SourceRemaining;
  const int32_t n = Source->Read(InBuffer.get(), ReadChunk);
  if (n <= 0) {
    SourceRemaining = 0;  // the stream has ended: it is not asked again
    return false;
  }
  SourceRemaining -= n;
  InEnd = InBuffer.get() + n;
  InPos = InBuffer.get();
  if (Progress) {
    SourceDone += n;
    // For example, 8192 bytes done with 1808 remaining gives 8192*100/10000 = 81.
    int32_t percentage = ProgressPercent(SourceDone, SourceDone + SourceRemaining);
    Progress(percentage);
    if (percentage == -1) return false;
  }
  YieldTimeSlice();
  EndOfInput = false;
  return true;
}

void TCompThreadSafety::FlushFullBuffer() {
  YieldTimeSlice();
  Target->WriteBuffer(OutBuffer.get(), kCodecBufferSize);
  OutPos = OutBuffer.get();
}

int32_t ProgressPercent(int32_t done, int32_t total) {
  // Small totals multiply in 64 bits. Large totals divide first so done*100 cannot overflow: a
  // total of 200000 gives a step of 2000, so 50000 done is 25.
  if (total <= 100000) return total == 0 ? 0 : static_cast<int32_t>(static_cast<int64_t>(done) * 100 / total);
  return done / (total / 100);
}

size_t TCompThreadSafety::ReadSourceBytes(uint8_t* dest, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (InPos == InEnd && !Refill()) break;
    const size_t k = std::min(n - done, static_cast<size_t>(InEnd - InPos));
    uint32_t sum = 0;
    if (!KeyOnRead) {
      std::memcpy(dest + done, InPos, k);
      // The source sum covers the raw bytes before any key, as in ReadSourceByte.
      for (size_t i = 0; i < k; ++i) sum += InPos[i];
    } else {
      for (size_t i = 0; i < k; ++i) {
        sum += InPos[i];
        dest[done + i] = ApplyKey(InPos[i]);
      }
    }
    SourceSum += sum;
    InPos += k;
    done += k;
  }
  return done;
}

void TCompThreadSafety::WriteTargetBytes(const uint8_t* bytes, size_t n) {
  while (n > 0) {
    // The budget is checked before the flush, in the same order as WriteTargetByte.
    if (OutputBudget <= 0) OutputBudgetUsedUp();
    if (OutPos == OutEnd) FlushFullBuffer();
    // Capping k at the budget makes the next turn raise exactly where byte-by-byte writing would.
    const size_t k = std::min({n, static_cast<size_t>(OutEnd - OutPos), static_cast<size_t>(OutputBudget)});
    uint32_t sum = 0;
    if (!KeyOnWrite) {
      std::memcpy(OutPos, bytes, k);
      for (size_t i = 0; i < k; ++i) sum += bytes[i];
    } else {
      for (size_t i = 0; i < k; ++i) {
        const uint8_t b = ApplyKey(bytes[i]);
        OutPos[i] = b;
        // When compressing with a key, the target sum is taken over the keyed bytes.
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
    if (e.KeyOnRead) {
      for (size_t i = 0; i < n; ++i) {
        e.SourceSum += e.InPos[i];
        // The bytes are unkeyed in place, after summing the raw value; the buffer is refilled
        // before it is read again.
        e.InPos[i] = e.ApplyKey(e.InPos[i]);
      }
    } else {
      uint32_t sum = 0;
      for (size_t i = 0; i < n; ++i) sum += e.InPos[i];
      e.SourceSum += sum;
    }
    const uint8_t* stretch = e.InPos;
    // The stretch is marked consumed before writing, so the next turn refills.
    e.InPos = e.InEnd;
    e.WriteTargetBytes(stretch, n);
  }
}

namespace {

// The stored data are the file's bytes: data that end before destSize bytes end early.
void ExpandStored(TCompThreadSafety& e, int32_t destSize) {
  CopyStored(e);
  // Data longer than destSize pass here; the caller compares the count written with the entry
  // size.
  if (e.TargetCount < destSize) TCompThreadSafety::ThrowDataEndsEarly();
}

// Indexed by method number: 0 "NON", 1 "RLE", 2 "LZH", 3 "CUS" (no coder: the application's own
// handlers), 4 "LH5".
const TCodec kCodecs[] = {
    {ExpandStored, CopyStored},
    {RleExpand, RleCompress},
    {LzhExpand, LzhCompress},
    {nullptr, nullptr},
    {Lh5Expand, Lh5Compress},
};

}  // namespace

const TCodec* CodecFor(uint8_t method) {
  // A method past the table gives nullptr; method 3 gives an entry with no functions.
  return method < std::size(kCodecs) ? &kCodecs[method] : nullptr;
}

bool HasExpander(uint8_t method) {
  const TCodec* codec = CodecFor(method);
  return codec != nullptr && codec->Expand != nullptr;
}

int32_t RunCodec(TCompThreadSafety& e, const TCodecSettings& settings, TStream& Dest, TStream& Source,
                 int32_t SourceSize, int32_t DestSize, uint8_t Method, uint32_t& Checksum, bool Expand,
                 bool Locked) {
  e.Progress = settings.OnShowProgress;
  if (e.Progress) {
    int32_t percentage = 0;
    e.Progress(percentage);
    // A refusal returns before any buffer is made, leaving Checksum unchanged.
    if (percentage == -1) return 0;
  }

  e.Source = &Source;
  e.Target = &Dest;
  e.InBuffer.reset(new uint8_t[kCodecBufferSize]);
  e.OutBuffer.reset(new uint8_t[kCodecBufferSize]);
  // The buffers live only for the run, also when the coder or the flush raises.
  struct BufferGuard {
    TCompThreadSafety& e;
    ~BufferGuard() {
      e.InBuffer.reset();
      e.OutBuffer.reset();
      e.InPos = e.InEnd = e.OutPos = e.OutEnd = nullptr;
      e.Source = e.Target = nullptr;
    }
  } guard{e};
  e.InEnd = e.InPos = e.InBuffer.get();
  e.OutPos = e.OutBuffer.get();
  e.OutEnd = e.OutBuffer.get() + kCodecBufferSize;

  e.EndOfInput = false;
  e.AtFirstByte = true;
  e.LastByte = 0;
  e.InRun = false;
  e.RunCount = 0;
  e.SourceRemaining = SourceSize;
  e.ReadChunk = kCodecBufferSize;
  e.SourceSum = 0;
  e.TargetSum = 0;
  e.SourceDone = 0;
  // When compressing 1000 bytes with a reserve of 10, writing the 991st output byte raises
  // EUnableToCompress.
  e.OutputBudget = Expand ? 0x7FFFFFFF : SourceSize - settings.CompressReserve;
  e.Expanding = Expand;
  e.PastEndBytes = 0;
  e.KeyOnWrite = !Expand && settings.Key != 0;
  // The key is applied on read only to locked expansions, but on write to every keyed compression.
  e.KeyOnRead = Expand && settings.Key != 0 && Locked;
  const auto key = static_cast<uint32_t>(settings.Key);
  // KeyBytes[0] is the key's lowest byte, so ApplyKey cycles through the bytes from low to high.
  for (int i = 0; i < 4; ++i) e.KeyBytes[i] = static_cast<uint8_t>(key >> (8 * i));
  e.KeyIndex = 0;
  e.TargetCount = 0;

  // A method with no coder in this direction writes nothing: the count is 0 and the checksum is 0.
  if (const TCodec* codec = CodecFor(Method)) {
    if (Expand && codec->Expand != nullptr) codec->Expand(e, DestSize);
    if (!Expand && codec->Compress != nullptr) codec->Compress(e);
  }

  // In both directions the checksum is over the unkeyed data: the output when expanding, the input
  // when compressing.
  Checksum = Expand ? e.TargetSum : e.SourceSum;
  // The partial last buffer is written here, before the guard releases the buffers; a coder that
  // raised skips this write.
  if (e.OutPos != e.OutBuffer.get()) {
    Dest.WriteBuffer(e.OutBuffer.get(), static_cast<int32_t>(e.OutPos - e.OutBuffer.get()));
  }
  if (e.Progress) {
    int32_t percentage = 100;
    e.Progress(percentage);
  }
  return e.TargetCount;
}

}  // namespace vl
