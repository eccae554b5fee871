/*
 * Checks how TCompress reads an archive's directory: ReadArchiveDirectory walks a stream holding a
 * 21-byte archive header followed by entries, each a 25-byte header, its name and its data, and
 * appends one item per entry carrying that header's values. The tests build archives with
 * ArchiveBuilder, damage chosen bytes, and check which headers are refused with which message and
 * where a damaged listing quietly ends. They also cover method lookup through the recognition
 * handler, building an archive header from a key, the target path setter and opening an absent
 * resource.
 */
#include <gtest/gtest.h>

#include "compress/archive/Compress.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace vl {
namespace {

using vltest::ArchiveBuilder;
using vltest::Bytes;
using vltest::EntrySpec;

// Lists a whole archive with a caller's TCompress, so a test can set handlers or a key first; the
// list starts empty, so it holds only this archive's entries.
DirectoryList ListOf(const Bytes& archive, TCompress& c) {
  TMemoryStream s(archive);
  DirectoryList list;
  c.ReadArchiveDirectory(s, list);
  return list;
}

DirectoryList ListOf(const Bytes& archive) {
  TCompress c;
  return ListOf(archive, c);
}

TEST(ArchiveDirectory, ListsEntriesInOrderWithHeaderValues) {
  EntrySpec locked{.name = "docs\\b.txt",
                   .data = vltest::ToBytes("hello"),
                   .fileDate = 0x12345678,
                   .attributes = 0x21,
                   .lockFlag = 3};
  // The first entry header follows the 21-byte archive header; the second follows 25 header bytes,
  // the 5-byte name "a.txt" and its 3 data bytes, hence 21 + 25 + 5 + 3.
  const Bytes archive =
      ArchiveBuilder().AddStored("a.txt", "abc").Add(locked).AddStored("a.txt", "x").Build();
  const DirectoryList list = ListOf(archive);
  ASSERT_EQ(list.size(), 3u);  // a name that occurs twice gets two items
  EXPECT_EQ(list[0].Name, "a.txt");
  EXPECT_EQ(list[0].Info.HeaderPosition, 21);
  // 294 is the byte sum of "abc": 97 + 98 + 99.
  EXPECT_EQ(list[0].Info.Checksum, 294);
  EXPECT_FALSE(list[0].Info.KeyRequired);
  EXPECT_EQ(list[1].Name, "docs\\b.txt");
  EXPECT_EQ(list[1].Info.HeaderPosition, 21 + 25 + 5 + 3);
  EXPECT_EQ(list[1].Info.UncompressedSize, 5);
  EXPECT_EQ(list[1].Info.FileDate, 0x12345678);
  EXPECT_EQ(list[1].Info.Attributes, 0x21);
  // The lock flag of 3 makes this entry need a key, while the stored entries' default flag does
  // not.
  EXPECT_TRUE(list[1].Info.KeyRequired);
}

TEST(ArchiveDirectory, AppendsWithoutClearingAndFreeEmptiesTheList) {
  const Bytes archive = ArchiveBuilder().AddStored("a", "1").Build();
  TCompress c;
  TMemoryStream s(archive);
  // The list already holds one item, and ReadArchiveDirectory adds to it rather than replacing it.
  DirectoryList list{{"existing", {}}};
  c.ReadArchiveDirectory(s, list);
  EXPECT_EQ(list.size(), 2u);
  TCompress::FreeDirectoryList(&list);
  EXPECT_TRUE(list.empty());
  // FreeDirectoryList takes a null pointer without throwing.
  TCompress::FreeDirectoryList(nullptr);
}

TEST(ArchiveDirectory, ShortStreamsYieldNothingWithoutValidation) {
  // 45 bytes of garbage: too short for an archive header and an entry header, so no error.
  EXPECT_TRUE(ListOf(Bytes(45, 0xEE)).empty());
  // 46 bytes with a wrong signature are read and refused.
  EXPECT_THROW(ListOf(Bytes(46, 0xEE)), EInvalidHeader);
}

TEST(ArchiveDirectory, HeaderValidation) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string expectedMessage;  // empty: accepted
  };
  // As the cases use them, bytes 5 to 7 hold the method identifier and byte 12 the archive type;
  // bytes 13 and 17 belong to the reserved field and the lock flag, which the listing does not
  // check.
  const Case cases[] = {
      {"zero in the signature", [](Bytes& b) { b[3] = 0; }, "Can't recognize compressed file header"},
      {"wrong signature byte", [](Bytes& b) { b[4] = 0x1B; }, "Can't recognize compressed file header"},
      {"archive type 0", [](Bytes& b) { b[12] = 0; }, "Archive type must be caMulti"},
      {"lower-case method", [](Bytes& b) { b[5] = 'l', b[6] = 'h', b[7] = '5'; },
       "Unrecognized compression method: \"lh5\" in header"},
      {"reserved and lock flag ignored", [](Bytes& b) { b[13] = 9, b[17] = 7; }, ""},
      {"every known method", [](Bytes& b) { b[5] = 'C', b[6] = 'U', b[7] = 'S'; }, ""},
  };
  for (const Case& c : cases) {
    Bytes archive = ArchiveBuilder().Method("LH5").AddStored("a", "abc").Build();
    c.damage(archive);
    if (c.expectedMessage.empty()) {
      EXPECT_EQ(ListOf(archive).size(), 1u) << c.what;
      continue;
    }
    try {
      ListOf(archive);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), c.expectedMessage) << c.what;
    }
  }
}

TEST(ArchiveDirectory, TheRecognizeHandlerAcceptsForeignMethodsAsCustom) {
  TCompress c;
  std::string asked;
  // The handler sets recognized to accept an identifier the built-in table does not know.
  c.OnRecognize = [&](const std::string& id, bool& recognized) {
    asked = id;
    recognized = id == "ZIP";
  };
  EXPECT_EQ(c.MethodIndexOf("LH5"), 4);
  EXPECT_TRUE(asked.empty());  // known identifiers never reach the handler
  // An identifier the handler accepts gets index 3.
  EXPECT_EQ(c.MethodIndexOf("ZIP"), 3);
  // When the handler declines, MethodIndexOf throws, and the handler has still been asked.
  EXPECT_THROW(c.MethodIndexOf("ARJ"), EUnrecognizedCompressionMethod);
  EXPECT_EQ(asked, "ARJ");
}

TEST(ArchiveDirectory, DamagedTailsEndTheListingQuietly) {
  struct Case {
    const char* what;
    EntrySpec second;
    size_t expected;
  };
  const Case cases[] = {
      {"empty name", {.name = "", .data = {1}}, 3},
      {"negative name length", {.name = "b", .data = {1}, .nameLength = int16_t{-2}}, 1},
      {"name cut short", {.name = "b", .data = {}, .nameLength = 50}, 1},
      {"data past the end", {.name = "b", .data = {1}, .compressedSize = 1000}, 2},
      {"negative data size", {.name = "b", .data = {1}, .compressedSize = -60}, 2},
  };
  // An empty name does not end the listing, so all three entries are found in that case.
  for (const Case& c : cases) {
    Bytes archive = ArchiveBuilder().AddStored("a", "x").Add(c.second).AddStored("c", "z").Build();
    const DirectoryList list = ListOf(archive);
    // A listing ends where a header or name comes up short; the third entry is unreachable once the
    // second one's sizes are damaged.
    EXPECT_EQ(list.size(), c.expected) << c.what;
  }
}

TEST(ArchiveDirectory, ReadArchiveHeaderBuildsADefaultForShortStreams) {
  TCompress c;
  // 20 bytes is one short of the 21-byte archive header, so ReadArchiveHeader fills in a default
  // header and leaves the stream where it was.
  TMemoryStream s(Bytes(20, 0));
  ArchiveHeader header;
  std::string id;
  c.ReadArchiveHeader(s, header, id);
  EXPECT_EQ(header.TotalSize(), 0);
  EXPECT_EQ(header.ArchiveType(), caMulti);
  EXPECT_EQ(s.Position(), 0);  // nothing read
}

TEST(ArchiveDirectory, BuildArchiveHeaderLocksWithAPositiveKey) {
  TCompress c;
  ArchiveHeader header;
  c.BuildArchiveHeader(header, "LH5", 1234, caMulti);
  EXPECT_EQ(header.MethodID(), "LH5");
  EXPECT_EQ(header.TotalSize(), 1234);
  EXPECT_EQ(header.LockFlag(), 0);
  c.Key = 5;
  // A positive key sets lock flag 2, and the identifier is cut to its first three characters.
  c.BuildArchiveHeader(header, "NONE", 0, caMulti);
  EXPECT_EQ(header.MethodID(), "NON");
  EXPECT_EQ(header.LockFlag(), 2);
  c.Key = -5;
  // A negative key leaves the header unlocked, as the default key does.
  c.BuildArchiveHeader(header, "NON", 0, caMulti);
  EXPECT_EQ(header.LockFlag(), 0);
}

TEST(ArchiveDirectory, TargetPathGetsOneFinalDelimiter) {
  TCompress c;
  const std::string d(1, kPathDelim);
  // SetTargetPath adds the platform's delimiter when it is missing and never doubles it; an empty
  // path stays empty.
  c.SetTargetPath("dir");
  EXPECT_EQ(c.TargetPath(), "dir" + d);
  c.SetTargetPath("dir" + d);
  EXPECT_EQ(c.TargetPath(), "dir" + d);
  c.SetTargetPath("");
  EXPECT_EQ(c.TargetPath(), "");
}

TEST(ArchiveDirectory, OpenResourceArchiveRaisesForAnAbsentResource) {
  TCompress c;
  try {
    // FAIL is reached only if nothing is thrown; the message names the resource asked for.
    c.OpenResourceArchive("NOSUCHRESOURCE", "");
    FAIL();
  } catch (const EResNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource NOSUCHRESOURCE not found");
  }
}

}  // namespace
}  // namespace vl
