#pragma once
// The codec engine: the state of one coding run (input and output buffers, sums, key, output
// budget, progress), through which every coder reads and writes, and RunCoder, which runs the coder
// of one method. The engine holds no coder's tables: each method keeps its own state in its folder.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "compress/codecs/CodecIo.h"
#include "platform/Exceptions.h"

namespace vl {

// Inconsistent LH5 (or damaged) code tables: "Bad decode table in archive!".
VL_DECLARE_EXCEPTION(ELZHBadDecodeTable);
// The coded output would not be smaller than the input: "Could not compress data, will store instead".
VL_DECLARE_EXCEPTION(EUnableToCompress);
// An expander needed input beyond the coded data it was given: "Compressed data ends early" (the
// archive component names the entry: "Compressed data of <name> ends early").
VL_DECLARE_EXCEPTION(EDataEndsEarly);
// An expansion that produced more bytes than any entry can hold (2,147,483,647).
VL_DECLARE_EXCEPTION(EExpandedTooLong);

inline constexpr int32_t kCodecBufferSize = 8192;
inline constexpr const char* kBadDecodeTableMessage = "Bad decode table in archive!";
inline constexpr const char* kUnableToCompressMessage = "Could not compress data, will store instead";
inline constexpr const char* kDataEndsEarlyMessage = "Compressed data ends early";

// A progress report; the handler may set PercentageDone to -1 to refuse (stop) the run.
using TShowProgressEvent = std::function<void(int32_t& PercentageDone)>;

enum class Direction : uint8_t { Expand, Compress };

// What one run codes, written with designated initializers:
//   {.SourceSize = n, .DestSize = size, .Method = kMethodLh5, .Direction = Direction::Expand}
struct CodecRun {
  int32_t SourceSize = 0;  // source bytes to read; expanding, the entry's coded size
  int32_t DestSize = 0;    // bytes to produce (the LZH and LH5 expanders); expanding, the entry's size
  uint8_t Method = 0;      // the method number (Methods.h)
  vl::Direction Direction = vl::Direction::Expand;
  bool Locked = false;  // expanding: the source is scrambled with the key
};

// What the run's owner contributes.
struct CodecSettings {
  int32_t Key = 0;              // scrambles a compressed stream, unscrambles a locked one; 0: none
  int32_t CompressReserve = 0;  // a compressing run's output budget is its source size less this
  TShowProgressEvent OnShowProgress;
  void (*Yield)() = nullptr;  // gives up the thread's time slice at each refill and flush
};

struct CodecResult {
  int32_t TargetCount = 0;  // bytes written (compressing: the coded size)
  uint32_t Checksum = 0;    // the sum of the uncompressed bytes
  bool Refused = false;     // the first progress report refused the run: nothing was read or written
};

// The state of the coding runs of one archive component. RunCoder sets every field at the start of
// a run; nothing carries over from one run to the next.
class TCompThreadSafety {
 public:
  // The next source byte (0-255). When EndOfInput is set after the call the value (0) is no data.
  inline uint8_t ReadSourceByte() {
    if (InPos == InEnd && !Refill()) return 0;
    return *InPos++;
  }

  // Reads up to n source bytes into dest, exactly as calls of ReadSourceByte until EndOfInput would,
  // a stretch at a time. Returns how many it read: fewer than n only when the input has ended, with
  // EndOfInput set (dest[count] is not written).
  size_t ReadSourceBytes(uint8_t* dest, size_t n);

  // Appends one byte to the output. Raises EUnableToCompress when the output budget of a compressing
  // run is used up (EExpandedTooLong for an expanding run, whose budget is the largest entry size).
  inline void WriteTargetByte(uint8_t b) {
    if (OutputBudget <= 0) OutputBudgetUsedUp();
    --OutputBudget;
    if (OutPos == OutEnd) FlushFullBuffer();
    if (KeyOnWrite) b = ApplyKey(b);
    *OutPos++ = b;
    TargetSum += b;
    ++TargetCount;
  }

  // Appends n bytes, exactly as n calls of WriteTargetByte would (budget, flushes, key, sums), a
  // stretch at a time.
  void WriteTargetBytes(const uint8_t* bytes, size_t n);

  // b scrambled (or unscrambled) with the next key byte.
  inline uint8_t ApplyKey(uint8_t b) {
    b = static_cast<uint8_t>(b ^ KeyBytes[KeyIndex]);
    KeyIndex = static_cast<int16_t>((KeyIndex + 1) & 3);
    return b;
  }

  // Refills the input buffer; false (with EndOfInput set) when no byte can be handed out. The bytes
  // it hands out are added to SourceSum as they come from the source and then, on a locked run,
  // unscrambled in place, so that [InPos, InEnd) holds the plain bytes: a coder may take them from
  // there directly, as ReadSourceByte does.
  bool Refill();
  // Writes the full output buffer to Target and starts it over.
  void FlushFullBuffer();
  [[noreturn]] void OutputBudgetUsedUp() const;

  // A zero byte for a bit reader that asks for one more after ReadSourceByte reported the end
  // (EndOfInput set). Raises EDataEndsEarly once the reader has asked for more than maxPastEnd such
  // bytes: its look-ahead then reaches further past the data than it can at the end of good data, so
  // the decoder needs bits that the data do not hold.
  inline uint8_t ByteAfterEnd(uint32_t maxPastEnd) {
    if (++PastEndBytes > maxPastEnd) ThrowDataEndsEarly();
    return 0;
  }
  [[noreturn]] static void ThrowDataEndsEarly();

  bool EndOfInput = false;
  std::unique_ptr<uint8_t[]> InBuffer;   // kCodecBufferSize bytes, while a run lasts
  std::unique_ptr<uint8_t[]> OutBuffer;  // kCodecBufferSize bytes, while a run lasts
  uint8_t* InEnd = nullptr;
  uint8_t* InPos = nullptr;
  uint8_t* OutEnd = nullptr;
  uint8_t* OutPos = nullptr;
  CodecSource* Source = nullptr;
  CodecSink* Target = nullptr;
  uint32_t SourceSum = 0;  // of every source byte a refill handed out
  uint32_t TargetSum = 0;
  int32_t SourceRemaining = 0;
  int32_t ReadChunk = kCodecBufferSize;
  int32_t SourceDone = 0;
  int32_t TargetCount = 0;
  bool KeyOnRead = false;
  bool KeyOnWrite = false;
  uint8_t KeyBytes[4] = {0, 0, 0, 0};
  int16_t KeyIndex = 0;
  int32_t OutputBudget = 0;
  TShowProgressEvent Progress;
  void (*Yield)() = nullptr;
  bool Expanding = false;     // the direction of the run
  uint32_t PastEndBytes = 0;  // zero bytes a bit reader took in after the source ended
  // Tables coders keep here from one run to the next, each kind under a key of its own (KeptTables.h).
  std::vector<std::pair<const void*, std::shared_ptr<void>>> Kept;
};

// Runs the coder of run.Method over source into dest. A method without a coder in that direction
// reads and writes nothing.
CodecResult RunCoder(TCompThreadSafety& engine, CodecSink& dest, CodecSource& source, const CodecRun& run,
                     const CodecSettings& settings);

// Percentage of done in total, as the progress reports give it.
int32_t ProgressPercent(int32_t done, int32_t total);

// Method 0: copies the source unchanged (both directions).
void CopyStored(TCompThreadSafety& engine);
// Method 0, expanding: data that end before destSize bytes are out end early.
void ExpandStored(TCompThreadSafety& engine, int32_t destSize);

}  // namespace vl
