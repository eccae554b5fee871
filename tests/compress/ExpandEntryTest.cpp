/*
 * Checks TCompress::ExpandEntry on memory streams. The cases cover how lock flag, key and stored
 * checksum decide acceptance, that a custom method goes to OnExpand, and that an unknown method is
 * refused before anything is read. Each case builds a fresh TCompress and streams, so no key or
 * position carries over between cases.
 */
#include <gtest/gtest.h>

#include "compress/Compress.h"
#include "support/TestSupport.h"

namespace vl {
namespace {

using vltest::Bytes;

struct EntryCase {
  const char* what;
  Bytes data;
  int32_t storedChecksum;
  int32_t lockFlag;
  int32_t key;
  const char* expectedError;  // nullptr: accepted
  // Cases with a wrong key leave this empty, because their output is garbled and is not compared.
  Bytes expectedOutput;  // empty: not checked (garbled by a wrong key)
};

TEST(ExpandEntry, KeyRulesAndChecksumVerification) {
  const Bytes abc = vltest::ToBytes("abc");  // checksum 294
  const Bytes scrambled = {'a' ^ 0x05, 'b', 'c'};  // key 5: only the low key byte is non-zero
  // 299 is 294 plus key 5, the sum a locked entry may carry. With flag 1 both 294 and 299 pass,
  // while 300 is refused. A lock flag of 0 or below ignores the key. A stored checksum of 0 is
  // accepted for a stored entry.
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
  for (const EntryCase& c : cases) {
    TCompress compress;
    compress.Key = c.key;
    TMemoryStream source(c.data);
    TMemoryStream dest;
    try {
      compress.ExpandEntry(dest, source, static_cast<int32_t>(c.data.size()), static_cast<int32_t>(c.data.size()),
                           c.storedChecksum, kMethodStored, "NON", c.lockFlag);
      EXPECT_EQ(c.expectedError, nullptr) << c.what << ": accepted";
    } catch (const Exception& e) {
      ASSERT_NE(c.expectedError, nullptr) << c.what << ": " << e.what();
      EXPECT_STREQ(e.what(), c.expectedError) << c.what;
    }
    // Error cases that still list output, such as "wrong sum", check that the bytes were written
    // before the checksum was refused.
    if (!c.expectedOutput.empty()) {
      EXPECT_EQ(dest.Bytes(), c.expectedOutput) << c.what;
    }
    // A locked entry with no key must be refused before the source is read or the destination
    // written.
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
  compress.OnExpand = [&](TStream& dest, TStream& source, int32_t s, int32_t d, const std::string& compressId,
                          int32_t& checksum) {
    id = compressId;
    sourceSize = s;
    destSize = d;
    EXPECT_EQ(checksum, 0);
    uint8_t b[2];
    source.ReadBuffer(b, 2);
    dest.WriteBuffer("xyz", 3);
    // The handler returns 1234, matching the stored checksum passed to ExpandEntry, so the call
    // completes without an exception.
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
  // Covers kMethodCustom with no OnExpand set, and the numbers 5 and 255. Each must throw
  // EUnsupportedMethod with the source still at position 0.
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
  compress.OnShowProgress = [](int32_t& p) { p = -1; };
  TMemoryStream source(vltest::ToBytes("abc"));
  TMemoryStream dest;
  // Accepted only because a stored entry may carry checksum 0.
  compress.ExpandEntry(dest, source, 3, 3, 0, kMethodStored, "NON", 0);
  // Per the test's name, the sum stays at zero, so a stored 294 is refused as EBadChecksum where
  // the stored 0 above passed.
  EXPECT_THROW(compress.ExpandEntry(dest, source, 3, 3, 294, kMethodStored, "NON", 0), EBadChecksum);
}

}  // namespace
}  // namespace vl
