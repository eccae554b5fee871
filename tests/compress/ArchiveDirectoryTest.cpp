/*
 * Checks that ReadArchiveDirectory lists the entries of a built archive in order, with each
 * header's position, sizes and checksum. ListOf reads the archive from memory into a fresh list.
 */
#include <gtest/gtest.h>

#include "compress/Compress.h"
#include "support/TestSupport.h"

namespace vl {
namespace {

using vltest::ArchiveBuilder;
using vltest::Bytes;

TDirectoryList ListOf(const Bytes& archive) {
  TCompress c;
  TMemoryStream s(archive);
  TDirectoryList list;
  c.ReadArchiveDirectory(s, list);
  return list;
}

TEST(ArchiveDirectory, ListsEntriesInOrderWithHeaderValues) {
  const Bytes archive = ArchiveBuilder().AddStored("a.txt", "abc").AddStored("docs\\b.txt", "hello").Build();
  const TDirectoryList list = ListOf(archive);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "a.txt");
  EXPECT_EQ(list[0].Info.HeaderPosition, 21);
  // 294 is the byte sum of "abc": 97 + 98 + 99.
  EXPECT_EQ(list[0].Info.Checksum, 294);
  EXPECT_EQ(list[1].Name, "docs\\b.txt");
  // The second header follows the first entry. 5 and 3 are the lengths of "a.txt" and "abc".
  EXPECT_EQ(list[1].Info.HeaderPosition, 21 + 25 + 5 + 3);
  EXPECT_EQ(list[1].Info.UncompressedSize, 5);
}

}  // namespace
}  // namespace vl
