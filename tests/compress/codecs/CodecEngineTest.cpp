#include <gtest/gtest.h>

#include <algorithm>

#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/CodecTestSupport.h"
#include "compress/codecs/Methods.h"

namespace vl {
namespace {

using vltest::Bytes;

using vltest::RecordingSink;
using vltest::RecordingSource;

struct RunResult {
  Bytes output;
  uint32_t checksum = 0xDEADBEEF;
  int32_t result = 0;
  std::vector<int32_t> progress;
  std::vector<int32_t> writes;
  std::vector<int32_t> readRequests;
};

RunResult RunStored(const Bytes& input, bool expand, int32_t key = 0, bool locked = false,
                    int32_t sourceSize = -1, std::function<void(int32_t&)> progress = nullptr,
                    int32_t reserve = 0) {
  TCompThreadSafety engine;
  CodecSettings settings;
  settings.Key = key;
  settings.CompressReserve = reserve;
  RunResult r;
  settings.OnShowProgress = [&](int32_t& p) {
    r.progress.push_back(p);
    if (progress) progress(p);
  };
  RecordingSource source(input);
  RecordingSink dest;
  const CodecResult run =
      RunCoder(engine, dest, source,
               {.SourceSize = sourceSize >= 0 ? sourceSize : static_cast<int32_t>(input.size()),
                .Method = kMethodStored,
                .Direction = expand ? Direction::Expand : Direction::Compress,
                .Locked = locked},
               settings);
  r.result = run.TargetCount;
  if (!run.Refused) r.checksum = run.Checksum;
  r.output = dest.Bytes();
  r.writes = dest.writes;
  r.readRequests = source.readRequests;
  return r;
}

TEST(CodecEngine, EmptySourceReportsZeroThenHundred) {
  const RunResult r = RunStored({}, true);
  EXPECT_TRUE(r.output.empty());
  EXPECT_EQ(r.checksum, 0u);
  EXPECT_EQ(r.progress, (std::vector<int32_t>{0, 100}));
  EXPECT_TRUE(r.readRequests.empty());
}

TEST(CodecEngine, ProgressIsReportedOncePerRefill) {
  const RunResult small = RunStored(Bytes(20000, 7), true);
  EXPECT_EQ(small.progress, (std::vector<int32_t>{0, 40, 81, 100, 100}));
  EXPECT_EQ(small.readRequests, (std::vector<int32_t>{8192, 8192, 3616}));

  const RunResult large = RunStored(Bytes(200000, 7), true);
  ASSERT_EQ(large.progress.size(), 2u + 25u);  // 0, 25 refills, final 100
  EXPECT_EQ(large.progress[1], 4);
  EXPECT_EQ(large.progress[2], 8);
  EXPECT_EQ(large.progress[3], 12);
  EXPECT_EQ(large.progress[25], 100);
  EXPECT_EQ(large.progress[26], 100);
}

TEST(CodecEngine, FullBuffersAreWrittenWhenTheNextByteArrives) {
  EXPECT_EQ(RunStored(Bytes(8192, 1), true).writes, (std::vector<int32_t>{8192}));
  EXPECT_EQ(RunStored(Bytes(8193, 1), true).writes, (std::vector<int32_t>{8192, 1}));
  EXPECT_EQ(RunStored(Bytes(16384, 1), true).writes, (std::vector<int32_t>{8192, 8192}));
}

TEST(CodecEngine, ReadsNoMoreThanTheSourceSize) {
  const RunResult r = RunStored(Bytes(100, 3), true, 0, false, 10);
  EXPECT_EQ(r.output.size(), 10u);
  EXPECT_EQ(r.checksum, 30u);
  // A source shorter than its size ends the input without an error, and is not asked again.
  const RunResult shortSource = RunStored(Bytes(5, 3), true, 0, false, 50);
  EXPECT_EQ(shortSource.output.size(), 5u);
  EXPECT_EQ(shortSource.readRequests, (std::vector<int32_t>{50, 45}));
}

TEST(CodecEngine, KeyScramblesTheCodedStreamLeastSignificantByteFirst) {
  const int32_t key = 0x44332211;
  const Bytes plain(9, 0);
  // Compressing scrambles the output: byte k is XORed with key byte k mod 4.
  const RunResult coded = RunStored(plain, false, key);
  EXPECT_EQ(coded.output, (Bytes{0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11}));
  EXPECT_EQ(coded.checksum, 0u);  // the checksum is of the uncompressed bytes
  // Expanding a locked stream unscrambles it, starting again at the least significant byte.
  const RunResult back = RunStored(coded.output, true, key, true);
  EXPECT_EQ(back.output, plain);
  EXPECT_EQ(back.checksum, 0u);
  // Not locked, or no key: nothing is unscrambled.
  EXPECT_EQ(RunStored(coded.output, true, key, false).output, coded.output);
  EXPECT_EQ(RunStored(coded.output, true, 0, true).output, coded.output);
}

TEST(CodecEngine, CompressingBeyondTheBudgetRaises) {
  // The budget is the source size less the reserve: with a reserve of 1 a stored copy of 100 bytes
  // is refused at its 100th byte.
  TCompThreadSafety engine;
  CodecSettings settings;
  settings.CompressReserve = 1;
  const Bytes input(100, 9);
  MemorySource source(input);
  MemorySink dest;
  try {
    RunCoder(engine, dest, source,
             {.SourceSize = 100, .Method = kMethodStored, .Direction = Direction::Compress}, settings);
    FAIL() << "no exception";
  } catch (const EUnableToCompress& e) {
    EXPECT_STREQ(e.what(), "Could not compress data, will store instead");
  }
  EXPECT_TRUE(dest.Bytes().empty());  // the buffered bytes are dropped
  // Without a reserve the same run just fits and returns the coded size.
  const RunResult r = RunStored(Bytes(100, 9), false);
  EXPECT_EQ(r.result, 100);
  EXPECT_EQ(r.checksum, 900u);
}

TEST(CodecEngine, RefusalByTheProgressHandler) {
  // Refused at the first report: nothing is read or written and the checksum keeps its value.
  const RunResult refused = RunStored(Bytes(50, 1), true, 0, false, -1, [](int32_t& p) { p = -1; });
  EXPECT_EQ(refused.result, 0);
  EXPECT_EQ(refused.checksum, 0xDEADBEEFu);
  EXPECT_TRUE(refused.readRequests.empty());
  EXPECT_EQ(refused.progress, (std::vector<int32_t>{0}));
  // Refused at a refill: the input ends there.
  int calls = 0;
  const RunResult cut = RunStored(Bytes(20000, 1), true, 0, false, -1, [&](int32_t& p) {
    if (++calls == 3) p = -1;
  });
  EXPECT_EQ(cut.output.size(), 8192u);
}

TEST(CodecEngine, ProgressPercentRules) {
  EXPECT_EQ(ProgressPercent(8192, 20000), 40);
  EXPECT_EQ(ProgressPercent(16384, 20000), 81);
  EXPECT_EQ(ProgressPercent(8192, 200000), 4);
  EXPECT_EQ(ProgressPercent(100000, 100000), 100);
}

TEST(CodecEngine, MethodsWithoutACoderDoNothing) {
  TCompThreadSafety engine;
  const Bytes input(10, 1);
  MemorySource source(input);
  MemorySink dest;
  const CodecResult run =
      RunCoder(engine, dest, source, {.SourceSize = 10, .DestSize = 10, .Method = kMethodCustom}, {});
  EXPECT_EQ(run.Checksum, 0u);
  EXPECT_EQ(run.TargetCount, 0);
  EXPECT_TRUE(dest.Bytes().empty());
  EXPECT_EQ(source.Position(), 0u);
  EXPECT_FALSE(HasExpander(kMethodCustom));
  EXPECT_FALSE(HasExpander(9));
  EXPECT_TRUE(HasExpander(kMethodStored));
}

// An engine reading source as a run does, with a read chunk of chunk bytes and, when keyed, the key
// applied to what it reads.
struct ReadingEngine {
  ReadingEngine(const Bytes& input, int32_t sourceSize, int32_t chunk, bool keyed) : source(input) {
    e.Source = &source;
    e.InBuffer.reset(new uint8_t[kCodecBufferSize]);
    e.InEnd = e.InPos = e.InBuffer.get();
    e.SourceRemaining = sourceSize;
    e.ReadChunk = chunk;
    e.KeyOnRead = keyed;
    const uint8_t key[4] = {0x11, 0x22, 0x33, 0x44};
    std::copy(key, key + 4, e.KeyBytes);
  }
  TCompThreadSafety e;
  RecordingSource source;
};

TEST(CodecEngine, ReadingAStretchIsReadingByteByByte) {
  // Stretches that end inside a buffer, at its end, past the source size and past a short source.
  struct Case {
    int32_t inputSize, sourceSize, chunk;
    bool keyed;
    std::vector<size_t> stretches;
  };
  const Case cases[] = {
      {20000, 20000, 8192, false, {8192, 8192, 8192}},
      {20000, 20000, 8192, true, {100, 8092, 8193, 5000}},
      {5000, 20000, 1000, true, {999, 2002, 3000}},
      {300, 250, 64, false, {0, 64, 7, 300, 10}},
      {0, 0, 8192, false, {8192}},
  };
  for (const Case& c : cases) {
    Bytes input(static_cast<size_t>(c.inputSize));
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 + i / 251);
    ReadingEngine bulk(input, c.sourceSize, c.chunk, c.keyed);
    ReadingEngine single(input, c.sourceSize, c.chunk, c.keyed);
    for (const size_t n : c.stretches) {
      Bytes got(n + 1, 0xEE);
      const size_t count = bulk.e.ReadSourceBytes(got.data(), n);
      Bytes want;
      while (want.size() < n) {
        const uint8_t b = single.e.ReadSourceByte();
        if (single.e.EndOfInput) break;
        want.push_back(b);
      }
      SCOPED_TRACE(testing::Message()
                   << c.inputSize << "/" << c.sourceSize << "/" << c.chunk << " stretch " << n);
      EXPECT_EQ(count, want.size());
      EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(count)), want);
      EXPECT_EQ(got[count], 0xEE);  // nothing written past what was read
      EXPECT_EQ(bulk.e.EndOfInput, single.e.EndOfInput);
      EXPECT_EQ(bulk.e.SourceSum, single.e.SourceSum);
      EXPECT_EQ(bulk.e.KeyIndex, single.e.KeyIndex);
      EXPECT_EQ(bulk.source.readRequests, single.source.readRequests);
    }
  }
}

}  // namespace
}  // namespace vl
