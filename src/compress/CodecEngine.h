#pragma once
// The codec engine: the state of one coding run, the buffered byte input and output every coder goes
// through, and the table of coders by method number. Coders know nothing of archives or files.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Exceptions.h"

namespace vl {

class TStream;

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

struct TLh5Trie;

// The state of the coding runs of one archive component. RunCodec sets the common fields at the start
// of every run; each coder allocates and releases its own tables, so nothing carries over between runs.
class TCompThreadSafety {
 public:
  TCompThreadSafety();
  ~TCompThreadSafety();
  TCompThreadSafety(const TCompThreadSafety&) = delete;
  TCompThreadSafety& operator=(const TCompThreadSafety&) = delete;

  // The next source byte (0-255). When EndOfInput is set after the call the value (0) is no data.
  inline uint8_t ReadSourceByte() {
    if (InPos == InEnd && !Refill()) return 0;
    uint8_t b = *InPos++;
    SourceSum += b;
    if (KeyOnRead) b = ApplyKey(b);
    return b;
  }

  // Reads up to n source bytes into dest, exactly as calls of ReadSourceByte until EndOfInput would
  // (sums, key bytes, refills), a stretch at a time. Returns how many it read: fewer than n only when
  // the input has ended, with EndOfInput set (dest[count] is not written).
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

  // Refills the input buffer; false (with EndOfInput set) when no byte can be handed out.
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

  // ---- common run state -----------------------------------------------------------------------
  bool AtFirstByte = false;
  bool EndOfInput = false;
  bool InRun = false;
  std::unique_ptr<uint8_t[]> InBuffer;
  std::unique_ptr<uint8_t[]> OutBuffer;
  uint8_t* InEnd = nullptr;
  uint8_t* InPos = nullptr;
  uint8_t* OutEnd = nullptr;
  uint8_t* OutPos = nullptr;
  TStream* Source = nullptr;
  TStream* Target = nullptr;
  uint8_t LastByte = 0;
  int32_t RunCount = 0;
  uint32_t SourceSum = 0;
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
  bool Expanding = false;     // the direction of the run
  uint32_t PastEndBytes = 0;  // zero bytes a bit reader took in after the source ended

  // ---- LZH method (adaptive Huffman, 4096-byte window) -------------------------------------------
  std::unique_ptr<uint8_t[]> Window;        // 4156 bytes
  std::unique_ptr<int16_t[]> LeftChild;     // 4097
  std::unique_ptr<int16_t[]> RightChild;    // 8194 (tree roots included)
  std::unique_ptr<int16_t[]> TreeParent;    // 4098
  std::unique_ptr<uint8_t[]> NodeMatchLen;  // 4098
  std::unique_ptr<uint16_t[]> NodeFreq;     // 628
  std::unique_ptr<int16_t[]> Parent;        // 942
  std::unique_ptr<int16_t[]> Child;         // 628
  uint16_t OutBits = 0;
  uint8_t OutBitCount = 0;
  uint16_t InBits = 0;
  uint8_t InBitCount = 0;
  uint16_t BestMatchPos = 0;
  uint16_t BestMatchLen = 0;

  // ---- LH5 method (block Huffman, 8192-byte window) ----------------------------------------------
  uint16_t BitBuf = 0;
  uint8_t SubBitBuf = 0;
  uint8_t BitCount = 0;
  uint16_t BlockRemaining = 0;
  std::unique_ptr<uint8_t[]> TextBuf;         // expanding: the window as a straight history (72 KB)
  std::unique_ptr<uint16_t[]> NodeLeft;       // 1019
  std::unique_ptr<uint16_t[]> NodeRight;      // 1019
  std::unique_ptr<uint8_t[]> SymbolLengths;   // 510
  uint8_t SmallLengths[32] = {};              // pre-code, then position-code lengths
  std::unique_ptr<uint16_t[]> SymbolTable;    // 4096, expanding
  std::unique_ptr<uint16_t[]> SmallTable;     // 256, expanding
  // compressor
  std::unique_ptr<TLh5Trie> Trie;             // the text and the match finder's trie (Lh5.h)
  std::unique_ptr<uint8_t[]> BlockBuf;        // 16384
  std::unique_ptr<uint16_t[]> SymbolFreq;     // 1019
  std::unique_ptr<uint16_t[]> PositionFreq;   // 27
  std::unique_ptr<uint16_t[]> PreCodeFreq;    // 37
  std::unique_ptr<uint16_t[]> SymbolCodes;    // 510
  uint16_t SmallCodes[19] = {};
  uint8_t TreeDepth = 0;
  uint16_t LenCount[17] = {};
};

// One coder: the expander gets the number of bytes to produce (used by LZH and LH5 only).
struct TCodec {
  void (*Expand)(TCompThreadSafety& engine, int32_t destSize);
  void (*Compress)(TCompThreadSafety& engine);
};

// The coder of a method number, or nullptr when the method has none in that direction.
const TCodec* CodecFor(uint8_t method);
// True when the method number has an expander.
bool HasExpander(uint8_t method);

// Arguments of one run beyond the streams: what the owning component contributes.
struct TCodecSettings {
  int32_t Key = 0;
  int32_t CompressReserve = 0;
  TShowProgressEvent OnShowProgress;
};

// Runs the coder of Method over Source into Dest (see TCompress::RunCodec). Returns the size of the
// coded output when compressing, 0 when the first progress report refuses the run.
int32_t RunCodec(TCompThreadSafety& engine, const TCodecSettings& settings, TStream& Dest, TStream& Source,
                 int32_t SourceSize, int32_t DestSize, uint8_t Method, uint32_t& Checksum, bool Expand,
                 bool Locked);

// Percentage of done in total, as the progress reports give it.
int32_t ProgressPercent(int32_t done, int32_t total);

// Method 0: copies the source unchanged (both directions).
void CopyStored(TCompThreadSafety& engine);

}  // namespace vl
