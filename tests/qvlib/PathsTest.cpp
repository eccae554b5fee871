/*
 * Checks the path and text helpers with paths built from the platform delimiter, so each
 * expectation holds whatever character kPathDelim is.
 */
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "qvlib/Paths.h"

namespace vl {
namespace {

// One-character string of the delimiter, used to assemble every path below.
const std::string D(1, kPathDelim);

TEST(Paths, AddBackslashAppendsOneDelimiterOnlyWhenMissing) {
  EXPECT_EQ(AddBackslash(""), "");
  EXPECT_EQ(AddBackslash("dir"), "dir" + D);
  EXPECT_EQ(AddBackslash("dir" + D), "dir" + D);
}

TEST(Paths, ExtractBaseNameRemovesOnlyTheLastExtension) {
  EXPECT_EQ(ExtractBaseName(D + "dist" + D + "pkg.setup.exe"), "pkg.setup");
  EXPECT_EQ(ExtractBaseName("setup"), "setup");
  EXPECT_EQ(ExtractBaseName("name."), "name");
  EXPECT_EQ(ExtractBaseName(""), "");
  // A dot in a folder name is not an extension: only the last name's final dot counts.
  EXPECT_EQ(ExtractBaseName("dir.x" + D + "file"), "file");
}

TEST(Paths, FolderPartsOfAPath) {
  EXPECT_EQ(ExtractFilePath(D + "a" + D + "b.txt"), D + "a" + D);
  EXPECT_EQ(ExtractFileDir(D + "a" + D + "b.txt"), D + "a");
  // A file in the root keeps the root delimiter as its folder.
  EXPECT_EQ(ExtractFileDir(D + "b.txt"), D);
  EXPECT_EQ(ExtractFileName(D + "a" + D + "b.txt"), "b.txt");
  EXPECT_EQ(ExtractFileExt("x" + D + "Project.LXP"), ".LXP");
  EXPECT_EQ(ExtractFileExt("x.d" + D + "noext"), "");
}

TEST(Paths, SameTextFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(SameText("Project.LXP", "project.lxp"));
  // Only ASCII letters are folded, so two bytes outside that range differ even when they are upper
  // and lower case of one letter.
  EXPECT_FALSE(SameText("\xC4", "\xE4"));  // Latin-1 A/a umlaut are different bytes
  EXPECT_FALSE(SameText("ab", "abc"));
}

}  // namespace
}  // namespace vl
