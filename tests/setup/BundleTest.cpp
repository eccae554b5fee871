// vlarc bundle as a process: what it writes and what it refuses.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Platform.h"
#include "setup/ProcessSupport.h"

namespace {

namespace fs = std::filesystem;
using vltest::ArchiveBuilder;

// Fixture running vlarc's bundle subcommand with the test's temporary folder, temp, as working
// directory and output place.
class Bundle : public vltest::TempDirTest {
 protected:
  // Prepends the vlarc binary and the word bundle, and runs with only PATH set and empty input.
  setuptest::RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {setuptest::BinaryDir() + "/src/tools/vlarc/vlarc", "bundle"});
    return setuptest::RunProcess(args, {{"PATH", "/usr/bin:/bin"}}, "", temp.Path());
  }
  // The built setup program that bundle copies and adds resources to.
  std::string Stub() const { return setuptest::BinaryDir() + "/src/setup/vlsetup"; }
};

TEST_F(Bundle, WritesTheGivenResourcesOnly) {
  // The archive is given only as LEXORIUM, so the other two resources must be absent from the
  // output.
  vltest::WriteFileBytes(temp / "tool.vla", ArchiveBuilder().AddStored("lexor.exe", "x").Build());
  const auto run = Run({"--stub", Stub(), "--lexorium", temp / "tool.vla", "-o", temp / "setup"});
  ASSERT_EQ(run.exit, 0) << run.err;
  // The summary names the output and each resource written with its entry count, singular for one.
  EXPECT_EQ(run.out, temp / "setup" + ": LEXORIUM (1 entry)\n");
  auto tool = vl::FindResourceBytes(temp / "setup", "TCOMPRESS", "LEXORIUM");
  ASSERT_TRUE(tool);
  EXPECT_EQ(vltest::Bytes(tool->Data, tool->Data + tool->Size), vltest::ReadFileBytes(temp / "tool.vla"));
  EXPECT_FALSE(vl::FindResourceBytes(temp / "setup", "VERBOLANTE", "SUPPORT"));
  EXPECT_FALSE(vl::FindResourceBytes(temp / "setup", "TCOMPRESS", "DICTIONARY"));
  EXPECT_EQ(fs::status(temp / "setup").permissions(), fs::status(Stub()).permissions());
}

TEST_F(Bundle, SupportRecordIsTheFirstLine) {
  // Only the first line becomes the record, without its CR LF line end.
  vltest::WriteFileText(temp / "support.txt", "a\tb\tc\td\t37179.5\r\nsecond line\n");
  ASSERT_EQ(Run({"--stub", Stub(), "--support", temp / "support.txt", "-o", temp / "setup"}).exit, 0);
  auto record = vl::FindResourceBytes(temp / "setup", "VERBOLANTE", "SUPPORT");
  ASSERT_TRUE(record);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->Data), static_cast<size_t>(record->Size)),
            "a\tb\tc\td\t37179.5");
}

// Each case must exit with 1, print its message on standard error and leave no output file.
TEST_F(Bundle, RefusesWhatTheSetupWouldReject) {
  vltest::WriteFileText(temp / "good.txt", "a\tb\tc\td\t37179.5\n");
  const vltest::Bytes good = ArchiveBuilder().AddStored("a.txt", "alpha").AddStored("b.txt", "beta").Build();
  vltest::Bytes trailing = good;
  trailing.push_back('!');
  vltest::EntrySpec badSum;
  badSum.name = "a.txt";
  badSum.data = vltest::ToBytes("alpha");
  // A checksum the data do not match, refused as Bad checksum; the locked copy below drops it so
  // only the lock flag is at fault.
  badSum.checksum = 1;
  vltest::EntrySpec locked = badSum;
  locked.checksum.reset();
  locked.lockFlag = 1;
  struct Case {
    const char* name;
    std::string support;
    vltest::Bytes archive;
    const char* message;
  };
  // The zero-byte case passes a length so that the zero byte after c stays in the string; the last
  // case sets the header's total size to 1 while two entries follow.
  const Case cases[] = {
      {"four fields", "a\tb\tc\td\n", good, "the support record is invalid"},
      {"comma date", "a\tb\tc\td\t37179,5\n", good, "the support record is invalid"},
      {"zero byte", std::string("a\tb\tc\0d\t1\n", 11), good, "zero byte"},
      {"no archive", "", vltest::ToBytes("just some text, no archive here"),
       "Can't recognize compressed file header"},
      {"bytes after the last entry", "", trailing, "bytes after the last complete entry"},
      {"bad checksum", "", ArchiveBuilder().Add(badSum).Build(), "Bad checksum"},
      {"locked entry", "", ArchiveBuilder().Add(locked).Build(), "locked"},
      {"unsafe name", "", ArchiveBuilder().AddStored("..\\evil", "x").Build(), "Unsafe path"},
      {"beyond the total size", "",
       ArchiveBuilder().AddStored("a", "1").AddStored("b", "2").TotalSize(1).Build(),
       "beyond the header's total size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each run, so the closing existence check concerns this run's output alone.
    fs::remove(temp / "setup");
    std::vector<std::string> args{"--stub", Stub(), "-o", temp / "setup"};
    // Cases without their own record use good.txt, so only the archive can be at fault.
    if (!c.support.empty()) {
      vltest::WriteFileText(temp / "support.txt", c.support);
      args.insert(args.end(), {"--support", temp / "support.txt"});
    } else {
      args.insert(args.end(), {"--support", temp / "good.txt"});
    }
    vltest::WriteFileBytes(temp / "payload.vla", c.archive);
    args.insert(args.end(), {"--dictionary", temp / "payload.vla"});
    const auto run = Run(args);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(temp / "setup"));
  }
}

// 2001-10-15 16:45:24 is stored as the day count 37179.698194444: 16*3600+45*60+24 = 60324
// seconds, over 86400, give the fraction .698194444.
TEST_F(Bundle, RecordFromOptionsIsWhatTheSetupShows) {
  const auto run =
      Run({"--stub", Stub(), "--note", "v1.0", "--dictionary-folder", "Latin Dict", "--description",
           "Latin & more", "--author", "Me", "--created", "2001-10-15 16:45:24", "-o", temp / "setup"});
  ASSERT_EQ(run.exit, 0) << run.err;
  auto record = vl::FindResourceBytes(temp / "setup", "VERBOLANTE", "SUPPORT");
  ASSERT_TRUE(record);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->Data), static_cast<size_t>(record->Size)),
            "v1.0\tLatin Dict\tLatin & more\tMe\t37179.698194444");
  // The setup itself, in the terminal: the Welcome page shows the fields and the second given.
  const auto setup = setuptest::RunProcess(
      {temp / "setup"}, {{"PATH", "/usr/bin:/bin"}, {"HOME", temp.Path()}}, "", temp.Path());
  // The setup run with empty input prints the Welcome page, showing the fields read back from the
  // record.
  EXPECT_NE(setup.out.find("Description: Latin & more"), std::string::npos) << setup.out << setup.err;
  EXPECT_NE(setup.out.find("Author: Me   Created: 2001-10-15 16:45:24"), std::string::npos) << setup.out;

  // A day count stays as written; --created defaults to now, every other field to empty.
  ASSERT_EQ(Run({"--stub", Stub(), "--created", "37179.5", "-o", temp / "setup"}).exit, 0);
  record = vl::FindResourceBytes(temp / "setup", "VERBOLANTE", "SUPPORT");
  // A day count passes through as written, and the four text fields stay empty.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->Data), static_cast<size_t>(record->Size)),
            "\t\t\t\t37179.5");
  ASSERT_EQ(Run({"--stub", Stub(), "--author", "Me", "-o", temp / "setup"}).exit, 0);
  record = vl::FindResourceBytes(temp / "setup", "VERBOLANTE", "SUPPORT");
  // Only seven bytes are compared: the date defaults to now, so just its leading digit is fixed.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->Data), 7),
            "\t\t\tMe\t4");  // 46xxx: this decade
}

TEST_F(Bundle, RecordOptionsRefuseWhatTheSetupWouldReject) {
  struct Case {
    std::vector<std::string> options;
    int exit;
    const char* message;
  };
  // Exit 2 is a usage error: a --created that is neither a valid date nor a day count with a
  // point, an empty one, or options that exclude each other. Exit 1 is a value that parses but the
  // setup would refuse, like a day count out of range or a tab or line break in a field.
  const Case cases[] = {
      {{"--created", "3000000"}, 1, "the setup would end with \"Invalid support data!\""},
      {{"--created", "-693594"}, 1, "Invalid support data!"},
      {{"--created", "37179,5"}, 2, "invalid --created '37179,5'"},
      {{"--created", "2001-02-29"}, 2, "Invalid date"},
      {{"--created", "2001-10-15 24:00"}, 2, "Invalid time"},
      {{"--created", ""}, 2, "invalid --created"},
      {{"--author", "a\tb"}, 1, "field 4 (the author) holds a tab"},
      {{"--dictionary-folder", "x\ny"}, 1, "field 2 (the dictionary folder)"},
      {{"--support", "support.txt", "--description", "x"}, 2, "exclude each other"},
  };
  // Needed by the last case, which must fail as a usage error even though the file exists.
  vltest::WriteFileText(temp / "support.txt", "a\tb\tc\td\t37179.5\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    std::vector<std::string> args{"--stub", Stub(), "-o", temp / "setup"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto run = Run(args);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(temp / "setup"));
  }
}

TEST_F(Bundle, ShowPrintsTheRecordAndTheResources) {
  vltest::WriteFileText(temp / "support.txt", "a\tb\tc\td\t37179.5\n");
  const vltest::Bytes archive =
      ArchiveBuilder().AddStored("a.txt", "alpha").AddStored("b.txt", "beta").Build();
  vltest::WriteFileBytes(temp / "dict.vla", archive);
  ASSERT_EQ(Run({"--stub", Stub(), "--support", temp / "support.txt", "--dictionary", temp / "dict.vla", "-o",
                 temp / "setup"})
                .exit,
            0);
  const auto shown = Run({"--show", temp / "setup"});
  EXPECT_EQ(shown.exit, 0) << shown.err;
  // The record is 15 bytes: a, b, c and d with four tabs make 8, and 37179.5 makes 7; its .5 of a
  // day shows as 12:00:00.
  for (const std::string& line :
       std::vector<std::string>{"VERBOLANTE/SUPPORT: 15 bytes, CRC-32 5de2edbc\n", "  dictionary folder: b\n",
                                "  description:       c\n", "  author:            d\n",
                                "  created:           2001-10-15 12:00:00 (37179.5)\n",
                                "TCOMPRESS/DICTIONARY: " + std::to_string(archive.size()) + " bytes, CRC-32 ",
                                "  archive of 2 entries, verified\n",
                                "TCOMPRESS/LEXORIUM: absent (the setup reads side file 3 instead)\n"}) {
    // Each line is searched anywhere in the output, so their order is not checked.
    EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
  }

  // What bundle would refuse, written into a program file all the same: a record without a date and
  // a damaged payload.
  vltest::Bytes damaged = archive;
  // Flipping the last byte damages the final entry, reported as b.txt with a bad checksum.
  damaged.back() ^= 0x55;
  // WriteResources writes the program file without bundle's checks, so --show meets a four-field
  // record and a damaged archive under LEXORIUM.
  vl::WriteResources(
      Stub(), temp / "bad",
      {{"VERBOLANTE", "SUPPORT", vltest::ToBytes("a\tb\tc\td")}, {"TCOMPRESS", "LEXORIUM", damaged}});
  const auto bad = Run({"--show", temp / "bad"});
  // --show still lists the archive as damaged on standard output, but exits with 1.
  EXPECT_EQ(bad.exit, 1);
  EXPECT_NE(bad.err.find("Invalid support data!"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("b.txt: Bad checksum"), std::string::npos) << bad.err;
  EXPECT_NE(bad.out.find("archive of 2 entries, damaged"), std::string::npos) << bad.out;

  // A missing file exits with 1; -o beside --show is a usage error, 2.
  EXPECT_EQ(Run({"--show", temp / "missing"}).exit, 1);
  EXPECT_EQ(Run({"--show", temp / "bad", "-o", temp / "x"}).exit, 2);
}

TEST_F(Bundle, UsageErrorsAndHelp) {
  // Missing --stub or -o, or an extra argument, is a usage error, 2; a stub that does not exist
  // fails with 1.
  EXPECT_EQ(Run({"-o", temp / "x"}).exit, 2);
  EXPECT_EQ(Run({"--stub", Stub()}).exit, 2);
  EXPECT_EQ(Run({"--stub", Stub(), "-o", temp / "x", "extra"}).exit, 2);
  EXPECT_EQ(Run({"--stub", temp / "missing", "-o", temp / "x"}).exit, 1);
  const auto help = Run({"--help"});
  EXPECT_EQ(help.exit, 0);
  // rfind at position 0 yields 0 only when the help begins with the usage line.
  EXPECT_EQ(help.out.rfind("Usage: vlarc bundle", 0), 0u);
}

}  // namespace
