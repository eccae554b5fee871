/*
 * Runs TCompress::ExpandEntry directly on in-memory streams, without an archive around it, and
 * checks the rules a single entry must meet. These are the lock flags and key, checksum
 * verification, routing of the custom method to the OnExpand handler, refusal of methods with no
 * expander, and refusal by the progress handler. They also cover data that end before the claimed
 * size and output that overruns the expected size. Each case builds its own TCompress and streams.
 * A case checks the exception message, and also how far the source was read and what reached the
 * destination.
 */
#include <gtest/gtest.h>

#include "compress/archive/Compress.h"
#include "compress/codecs/CodecTestSupport.h"
#include "support/TestSupport.h"

namespace vl {
namespace {

using vltest::Bytes;

// One row of the key and checksum table: the stored checksum, lock flag and key go straight into
// ExpandEntry, and the two expected fields say how the outcome is judged.
struct EntryCase {
  const char* what;
  Bytes data;
  int32_t storedChecksum;
  int32_t lockFlag;
  int32_t key;
  const char* expectedError;  // nullptr: accepted
  Bytes expectedOutput;       // empty: not checked (garbled by a wrong key)
};

TEST(ExpandEntry, KeyRulesAndChecksumVerification) {
  const Bytes abc = vltest::ToBytes("abc");        // checksum 294
  const Bytes scrambled = {'a' ^ 0x05, 'b', 'c'};  // key 5: only the low key byte is non-zero
  // Worked numbers: with key 5 a flag-1 entry accepts the stored sum 294 + 5 = 299 or the plain
  // 294, and refuses 300. Flag 2 XORs the first byte back with the key's low byte 5, so key 6
  // leaves the data wrong.
  const EntryCase cases[] = {
      {"plain sum", abc, 294, 0, 0, nullptr, abc},
      {"stored entry without a checksum", abc, 0, 0, 0, nullptr, abc},
      {"wrong sum", abc, 295, 0, 0, "Bad checksum during expansion -- data may be invalid", abc},
      {"unlocked ignores the key", abc, 294, 0, 99, nullptr, abc},
      {"negative lock flag is unlocked", abc, 294, -1, 0, nullptr, abc},
      {"locked needs a key", abc, 299, 1, 0, "File locked -- valid key required", {}},
      {"flag 1: sum plus key", abc, 299, 1, 5, nullptr, abc},
      {"flag 1: plain sum also accepted", abc, 294, 1, 5, nullptr, abc},
      {"flag 1: other sums refused", abc, 300, 1, 5, "File locked -- valid key required", abc},
      {"flag 3 acts as 1 (not scrambled)", abc, 299, 3, 5, nullptr, abc},
      {"flag 2: unscrambled with the key", scrambled, 299, 2, 5, nullptr, abc},
      {"flag 2: wrong key", scrambled, 299, 2, 6, "File locked -- valid key required", {}},
  };
  // A fresh TCompress per case keeps one case's Key from reaching the next.
  for (const EntryCase& c : cases) {
    TCompress compress;
    compress.Key = c.key;
    TMemoryStream source(c.data);
    TMemoryStream dest;
    try {
      // Source and destination sizes are both the data length, since a stored entry is copied
      // unchanged.
      compress.ExpandEntry(dest, source, static_cast<int32_t>(c.data.size()),
                           static_cast<int32_t>(c.data.size()), c.storedChecksum, kMethodStored, "NON",
                           c.lockFlag);
      EXPECT_EQ(c.expectedError, nullptr) << c.what << ": accepted";
    } catch (const Exception& e) {
      ASSERT_NE(c.expectedError, nullptr) << c.what << ": " << e.what();
      EXPECT_STREQ(e.what(), c.expectedError) << c.what;
    }
    if (!c.expectedOutput.empty()) {
      EXPECT_EQ(dest.Bytes(), c.expectedOutput) << c.what;
    }
    // A locked entry with no key must be refused before ExpandEntry reads the source or writes
    // anything.
    if (c.lockFlag > 0 && c.key == 0) {
      EXPECT_EQ(source.Position(), 0) << c.what << ": nothing read";
      EXPECT_TRUE(dest.Bytes().empty()) << c.what << ": nothing written";
    }
  }
}

TEST(ExpandEntry, CustomMethodGoesToTheExpandHandler) {
  TCompress compress;
  std::string id;
  int32_t sourceSize = 0;
  int32_t destSize = 0;
  // The handler gets the id and both sizes as passed, with the checksum starting at 0. It sets the
  // checksum to 1234, matching the stored 1234, so the call is accepted.
  compress.OnExpand = [&](TStream& dest, TStream& source, int32_t s, int32_t d, const std::string& compressId,
                          int32_t& checksum) {
    id = compressId;
    sourceSize = s;
    destSize = d;
    EXPECT_EQ(checksum, 0);
    uint8_t b[2];
    source.ReadBuffer(b, 2);
    dest.WriteBuffer("xyz", 3);
    checksum = 1234;
  };
  TMemoryStream source(Bytes{1, 2});
  TMemoryStream dest;
  compress.ExpandEntry(dest, source, 2, 3, 1234, kMethodCustom, "ZIP", 0);
  EXPECT_EQ(id, "ZIP");
  EXPECT_EQ(sourceSize, 2);
  EXPECT_EQ(destSize, 3);
  EXPECT_EQ(dest.Bytes(), vltest::ToBytes("xyz"));
}

TEST(ExpandEntry, AMethodWithoutExpanderIsRefusedBeforeReading) {
  // An unset OnExpand for kMethodCustom and the unknown method numbers 5 and 255 all fail the same
  // way, with the source still at position 0.
  for (const uint8_t method : {kMethodCustom, uint8_t{5}, uint8_t{255}}) {
    TCompress compress;
    TMemoryStream source(Bytes{1, 2, 3});
    TMemoryStream dest;
    EXPECT_THROW(compress.ExpandEntry(dest, source, 3, 3, 0, method, "NON", 0), EUnsupportedMethod)
        << int(method);
    EXPECT_EQ(source.Position(), 0);
  }
}

TEST(ExpandEntry, RefusalBeforeTheRunLeavesTheSumAtZero) {
  TCompress compress;
  // Returning -1 refuses the run at its first report, so the computed sum stays 0. The first call
  // passes because its stored checksum is 0; the second fails because 294 never matches 0.
  compress.OnShowProgress = [](int32_t& p) { p = -1; };
  TMemoryStream source(vltest::ToBytes("abc"));
  TMemoryStream dest;
  // Accepted only because a stored entry may carry checksum 0.
  compress.ExpandEntry(dest, source, 3, 3, 0, kMethodStored, "NON", 0);
  EXPECT_THROW(compress.ExpandEntry(dest, source, 3, 3, 294, kMethodStored, "NON", 0), EBadChecksum);
}

// A source that counts the bytes it hands out.
class CountingSource : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  // Counts only the bytes actually returned, so the test can prove nothing was consumed beyond the
  // kept data.
  int32_t Read(void* buffer, int32_t count) override {
    const int32_t n = TMemoryStream::Read(buffer, count);
    read += n;
    return n;
  }
  int64_t read = 0;
};

TEST(ExpandEntry, DataThatEndBeforeTheSizeStopEveryMethodWithinThem) {
  // Each method's coding of a text, given with a size far beyond it, cut in half, or with no data at
  // all: the run stops with "ends early" having read no byte past the data (the archive's next bytes
  // follow them in the stream) and having produced no more than the text and a match or two.
  const Bytes text = vltest::TextLike(5000, 11);
  struct Cut {
    const char* what;
    size_t (*keep)(size_t codedSize);
    int32_t size;
  };
  const Cut cuts[] = {
      {"size claimed far beyond the data", [](size_t n) { return n; }, INT32_MAX},
      {"data cut in half", [](size_t n) { return n / 2; }, 5000},
      {"no data", [](size_t) { return size_t{0}; }, 5000},
  };
  for (const uint8_t method : {kMethodStored, kMethodRle, kMethodLzh, kMethodLh5}) {
    const Bytes coded = vltest::CompressWith(method, text).out;
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(testing::Message() << MethodOf(method)->Id << ": " << cut.what);
      const size_t kept = cut.keep(coded.size());
      Bytes stream(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(kept));
      // The 0xAA bytes stand after the data. Since read must equal kept, none of them may be
      // taken.
      stream.insert(stream.end(), 100, 0xAA);  // the next entry
      CountingSource source(stream);
      TNullStream sink;
      TCompress compress;
      try {
        compress.ExpandEntry(sink, source, static_cast<int32_t>(kept), cut.size, 0, method, "LH5", 0,
                             "f.txt");
        ADD_FAILURE() << "accepted";
      } catch (const EDataEndsEarly& e) {
        EXPECT_STREQ(e.what(), "Compressed data of f.txt ends early");
      }
      EXPECT_EQ(source.read, static_cast<int64_t>(kept));
      EXPECT_LE(sink.Size(), 5000 + 2 * 60);
    }
  }
}

TEST(ExpandEntry, AnEntryMustExpandToExactlyItsSize) {
  // Stored data longer than the size, and an LH5 stream whose last match runs past a smaller size.
  TCompress compress;
  TMemoryStream stored(vltest::ToBytes("0123456789"));
  TNullStream sink;
  try {
    // Claimed source size 10 and destination size 6. The stored copy yields all 10 bytes, and the
    // message reports both numbers.
    compress.ExpandEntry(sink, stored, 10, 6, 0, kMethodStored, "NON", 0, "s.bin");
    FAIL();
  } catch (const EBadSize& e) {
    EXPECT_STREQ(e.what(), "s.bin expands to 10 bytes instead of 6");
  }
  const Bytes runs(600, 'r');
  const Bytes coded = vltest::CompressWith(kMethodLh5, runs).out;
  TMemoryStream lh5(coded);
  // The stored checksum 'r' * 2 (228) equals the sum of two output bytes, so only the size rule
  // can refuse this LH5 run of 600 bytes.
  EXPECT_THROW(
      compress.ExpandEntry(sink, lh5, static_cast<int32_t>(coded.size()), 2, 'r' * 2, kMethodLh5, "LH5", 0),
      EBadSize);
}

}  // namespace
}  // namespace vl
