// The install log's text: what it holds survives writing and reading, later runs merge into it,
// and whatever a file holds that is not a log is refused with the line at fault.

#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "setup/InstallLog.h"
#include "support/TestSupport.h"

namespace {

// Two well-formed digests of 64 lowercase hex characters each; the parser refuses the same length
// in uppercase, as a case below shows.
const std::string kDigest(64, 'a');
const std::string kOther(64, 'b');

TEST(InstallLog, RoundTripKeepsEveryByteOfNamesAndValues) {
  vl::InstallLog log;
  // The first path holds a tab, a percent sign and a newline, the characters that would break a
  // tab-separated, one-record-a-line text unless escaped.
  log.Files = {{"/opt/V/LX/a\tb%c\nd.txt", 12, kDigest}, {"/opt/V/LX/lexor.vll", 0, kOther}};
  log.Folders = {"/opt/V", "/opt/V/LX"};
  log.Values = {{"\\Software\\Verbolante\\Lexorium\\4.0", "RootDir", "/opt/V/LX\r\n"}};
  log.Keys = {"\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Verbolante Lexorium"};
  log.MenuFolders = {"/apps/Verbolante"};
  log.MenuEntries = {{"/apps/Verbolante/Lexorium.desktop", 160, kDigest}};
  const std::string text = vl::FormatInstallLog(log);
  // A file record is kind, size, digest and path, joined by tabs, with the path escaped: tab
  // becomes %09, percent %25 and newline %0A.
  EXPECT_NE(text.find("file\t12\t" + kDigest + "\t/opt/V/LX/a%09b%25c%0Ad.txt\n"), std::string::npos) << text;
  const vl::InstallLog read = vl::ParseInstallLog(text);
  // Formatting the parsed log gives the same text again, so no field is lost, reordered or changed
  // by the round trip.
  EXPECT_EQ(vl::FormatInstallLog(read), text);
  EXPECT_EQ(read.Files.at(0).Path, log.Files.at(0).Path);
  EXPECT_EQ(read.Values.at(0).Value, "/opt/V/LX\r\n");
}

TEST(InstallLog, ALaterRunReplacesItsOwnRecordsAndKeepsTheRest) {
  vl::InstallLog first;
  first.Files = {{"/t/a", 1, kDigest}, {"/t/b", 2, kDigest}};
  first.Folders = {"/t"};
  first.Values = {{"\\K", "RootDir", "/t"}};
  vl::InstallLog second;
  second.Files = {{"/t/b", 3, kOther}, {"/t/c", 4, kOther}};
  second.Folders = {"/t", "/t/sub"};
  second.Values = {{"\\k", "rootdir", "/u"}};
  // Merge keeps the first log's order, replaces a file record with an equal path in place (/t/b
  // takes size 3 and the other digest), appends new paths (/t/c), and adds only folders not yet
  // present.
  first.Merge(second);
  ASSERT_EQ(first.Files.size(), 3u);
  EXPECT_EQ(first.Files[0].Size, 1);
  EXPECT_EQ(first.Files[1].Size, 3);
  EXPECT_EQ(first.Files[1].Sha256, kOther);
  EXPECT_EQ(first.Files[2].Path, "/t/c");
  EXPECT_EQ(first.Folders, (std::vector<std::string>{"/t", "/t/sub"}));
  ASSERT_EQ(first.Values.size(), 1u);  // key paths and names compare without case
  EXPECT_EQ(first.Values[0].Value, "/u");
}

TEST(InstallLog, WhatIsNoLogIsRefusedWithItsLine) {
  const std::string head = "Verbolante install log 1\n";
  const struct {
    std::string text;
    std::string why;
  } cases[] = {
      {"", "The install log is empty"},
      {"Verbolante install log 2\n", "line 1: it does not start"},
      {head + "file\t1\t" + kDigest + "\n", "line 2: \"file\" takes 3 fields"},
      {head + "file\t-1\t" + kDigest + "\t/x\n", "line 2: a bad size"},
      {head + "file\t1x\t" + kDigest + "\t/x\n", "line 2: a bad size"},
      {head + "file\t1\t" + std::string(64, 'A') + "\t/x\n", "line 2: a bad SHA-256 digest"},
      {head + "\nfolder\tnot/complete\n", "line 3: not a complete path"},
      {head + "folder\t\n", "line 2: not a complete path"},
      {head + "folder\t/a%2\n", "line 2: a bad %-escape"},
      {head + "folder\t/a%zz\n", "line 2: a bad %-escape"},
      {head + "value\t\tName\tv\n", "line 2: an empty key"},
      {head + "script\trm -rf /\n", "line 2: an unknown record \"script\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      vl::ParseInstallLog(c.text);
      // Reached only when parsing accepted text that is not a log.
      ADD_FAILURE() << "accepted";
    } catch (const vl::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
}

TEST(InstallLog, SavedAtomicallyAndLoadedBack) {
  const vltest::TempDir dir;
  const std::string path = vl::InstallLogPath(dir.Path());
  // The fresh folder holds no log yet, so loading gives an empty optional rather than throwing.
  EXPECT_FALSE(vl::LoadInstallLog(path).has_value());
  vltest::WriteFileText(dir / "file", "abc");
  const auto file = vl::DescribeFile(dir / "file");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->Size, 3);
  // The expected lowercase hex SHA-256 of the three bytes abc.
  EXPECT_EQ(file->Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  vl::InstallLog log;
  log.Files.push_back(*file);
  vl::SaveInstallLog(path, log);
  const auto read = vl::LoadInstallLog(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(vl::FormatInstallLog(*read), vl::FormatInstallLog(log));
  // Only the data file and the log remain, so saving left nothing else beside the log.
  EXPECT_EQ(vl::ListDirectory(dir.Path()), (std::vector<std::string>{"file", "install.log"}));
}

}  // namespace
