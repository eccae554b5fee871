/*
 * Tests the platform file helpers inside a temporary folder given by TempDirTest. It covers
 * existence and attribute queries, DOS timestamps, the read-only attribute set by name and through
 * an open stream, and Folder stepping into subfolders. It also covers free space for a path not
 * yet created, and the mapping between archive names (Windows-1252 with backslashes) and local
 * paths.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/DosTime.h"
#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace vl {
namespace {

class FilesTest : public vltest::TempDirTest {};

// A dot file counts as a file but the folder itself does not, and a missing path gives the
// attribute value -1 rather than 0.
TEST_F(FilesTest, FileExistsIsTrueOnlyForFiles) {
  vltest::WriteFileText(temp / ".hidden", "x");
  EXPECT_TRUE(FileExists(temp / ".hidden"));
  EXPECT_FALSE(FileExists(temp.Path()));
  EXPECT_FALSE(FileExists(temp / "missing"));
  EXPECT_NE(GetFileAttr(temp.Path()) & faDirectory, 0);
  EXPECT_EQ(GetFileAttr(temp / "missing"), -1);
}

// The seconds value 26 is even, so the stamp survives the two-second resolution unchanged.
TEST_F(FilesTest, DosTimeRoundTripsAtTwoSecondResolution) {
  const std::string path = temp / "f";
  vltest::WriteFileText(path, "x");
  const int32_t stamp = PackDosDateTime({2001, 10, 15, 16, 45, 26});
  ASSERT_TRUE(SetFileDosTime(path, stamp));
  EXPECT_EQ(FindFileDosTime(path), stamp);
  EXPECT_FALSE(FindFileDosTime(temp.Path()).has_value());                       // folders are never found
  EXPECT_FALSE(SetFileDosTime(path, PackDosDateTime({2001, 13, 1, 0, 0, 0})));  // no such month
}

// Clearing faReadOnly must give the write permission back, so setting and then clearing are both
// checked.
TEST_F(FilesTest, ReadOnlyMapsToTheWriteBits) {
  const std::string path = temp / "f";
  vltest::WriteFileText(path, "x");
  ASSERT_TRUE(SetFileAttr(path, faReadOnly | faArchive));
  EXPECT_NE(GetFileAttr(path) & faReadOnly, 0);
  ASSERT_TRUE(SetFileAttr(path, faArchive));
  EXPECT_EQ(GetFileAttr(path) & faReadOnly, 0);
}

// Attributes are set through the stream while it is still open, then read back by path.
TEST_F(FilesTest, AnOpenFileTakesItsAttributesAsItsNameWould) {
  const std::string path = temp / "tool";
  TFileStream file(path, TFileMode::fmCreate);
  file.WriteBuffer("#!/bin/sh\n", 10);
  ASSERT_TRUE(file.SetAttributes(faReadOnly | faArchive));
  EXPECT_NE(GetFileAttr(path) & faReadOnly, 0);
  ASSERT_TRUE(file.SetAttributes(faArchive));
  EXPECT_EQ(GetFileAttr(path) & faReadOnly, 0);
#ifndef _WIN32
  // A script, by its first bytes: executable wherever it may be read.
  EXPECT_NE(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
#endif
  // StartSync is expected to succeed on the stream just written.
  EXPECT_TRUE(file.StartSync());
}

// Sub(name, create, step) tells why it returned nothing through step: Missing for an absent name,
// Failed for a plain file and Link for a symbolic link; with create true it makes the folder and
// reports Entered.
TEST_F(FilesTest, ASubfolderIsReachedBesideItsParentAndNeverThroughALink) {
  std::unique_ptr<Folder> top = Folder::Open(temp.Path());
  ASSERT_TRUE(top);
  Folder::Step step = Folder::Step::Failed;
  EXPECT_FALSE(top->Sub("a", false, step));
  EXPECT_EQ(step, Folder::Step::Missing);
  std::unique_ptr<Folder> a = top->Sub("a", true, step);
  ASSERT_TRUE(a);
  EXPECT_EQ(step, Folder::Step::Entered);
  // Folder paths end with the delimiter, so names are appended directly.
  EXPECT_EQ(a->Path(), top->Path() + "a" + kPathDelim);
  a->CreateNewFile("in-a");
  // The parent is still itself.
  EXPECT_NE(top->EntryAttr("a") & faDirectory, 0);
  // The file was made in a, so top does not see it under that name.
  EXPECT_EQ(top->EntryAttr("in-a"), -1);
  EXPECT_NE(a->EntryAttr("in-a"), -1);
  vltest::WriteFileText(temp / "file", "x");
  EXPECT_FALSE(top->Sub("file", false, step));
  EXPECT_EQ(step, Folder::Step::Failed);
#ifndef _WIN32
  std::filesystem::create_directory_symlink(temp / "a", temp / "link");
  EXPECT_FALSE(top->Sub("link", false, step));
  EXPECT_EQ(step, Folder::Step::Link);
#endif
}

// None of the folders on this path exist, yet a positive free-byte count is expected.
TEST_F(FilesTest, FreeBytesOfAPathNotYetCreated) {
  EXPECT_GT(VolumeFreeBytes(temp / "not/yet/here.txt"), 0.0);
}

// Backslashes become the local delimiter. Off Windows, single bytes above 0x7F are turned into
// UTF-8 sequences and back, and text with no single-byte form, broken UTF-8 or an overlong
// encoding raises Exception.
TEST(ArchiveNames, MapWindows1252AndBackslashesBothWays) {
  EXPECT_EQ(ArchiveNameToPath("docs\\a.txt"), "docs" + std::string(1, kPathDelim) + "a.txt");
#ifndef _WIN32
  EXPECT_EQ(ArchiveNameToPath("caf\xE9\\\x80.txt"), "caf\xC3\xA9/\xE2\x82\xAC.txt");
  EXPECT_EQ(PathToArchiveName("caf\xC3\xA9/\xE2\x82\xAC.txt"), "caf\xE9\\\x80.txt");
  EXPECT_THROW(PathToArchiveName("\xE4\xB8\xAD"), Exception);  // not in the code page
  EXPECT_THROW(PathToArchiveName("\xC3"), Exception);          // broken UTF-8
  EXPECT_THROW(PathToArchiveName("a\xC0\xAF"
                                 "b"),
               Exception);  // an overlong "/" is no separator
#endif
}

}  // namespace
}  // namespace vl
