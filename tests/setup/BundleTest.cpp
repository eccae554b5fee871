// vlarc bundle as a process: what it writes and what it refuses.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Platform.h"
#include "setup/ProcessSupport.h"

namespace {

namespace fs = std::filesystem;
using vltest::ArchiveBuilder;

class Bundle : public vltest::TempDirTest {
 protected:
  setuptest::RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {setuptest::BinaryDir() + "/src/tools/vlarc/vlarc", "bundle"});
    return setuptest::RunProcess(args, {{"PATH", "/usr/bin:/bin"}}, "", temp.Path());
  }
  std::string Stub() const { return setuptest::BinaryDir() + "/src/setup/vlsetup"; }
};

TEST_F(Bundle, WritesTheGivenResourcesOnly) {
  vltest::WriteFileBytes(temp / "tool.vla", ArchiveBuilder().AddStored("lexor.exe", "x").Build());
  const auto run = Run({"--stub", Stub(), "--lexorium", temp / "tool.vla", "-o", temp / "setup"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, temp / "setup" + ": LEXORIUM (1 entries)\n");
  auto tool = vl::FindResourceBytes(temp / "setup", "TCOMPRESS", "LEXORIUM");
  ASSERT_TRUE(tool);
  EXPECT_EQ(vltest::Bytes(tool->Data, tool->Data + tool->Size), vltest::ReadFileBytes(temp / "tool.vla"));
  EXPECT_FALSE(vl::FindResourceBytes(temp / "setup", "VERBOLANTE", "SUPPORT"));
  EXPECT_FALSE(vl::FindResourceBytes(temp / "setup", "TCOMPRESS", "DICTIONARY"));
  EXPECT_EQ(fs::status(temp / "setup").permissions(), fs::status(Stub()).permissions());
}

TEST_F(Bundle, SupportRecordIsTheFirstLine) {
  vltest::WriteFileText(temp / "support.txt", "a\tb\tc\td\t37179.5\r\nsecond line\n");
  ASSERT_EQ(Run({"--stub", Stub(), "--support", temp / "support.txt", "-o", temp / "setup"}).exit, 0);
  auto record = vl::FindResourceBytes(temp / "setup", "VERBOLANTE", "SUPPORT");
  ASSERT_TRUE(record);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->Data), static_cast<size_t>(record->Size)),
            "a\tb\tc\td\t37179.5");
}

TEST_F(Bundle, RefusesWhatTheSetupWouldReject) {
  vltest::WriteFileText(temp / "good.txt", "a\tb\tc\td\t37179.5\n");
  const vltest::Bytes good = ArchiveBuilder().AddStored("a.txt", "alpha").AddStored("b.txt", "beta").Build();
  vltest::Bytes trailing = good;
  trailing.push_back('!');
  vltest::EntrySpec badSum;
  badSum.name = "a.txt";
  badSum.data = vltest::ToBytes("alpha");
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
    fs::remove(temp / "setup");
    std::vector<std::string> args{"--stub", Stub(), "-o", temp / "setup"};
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

TEST_F(Bundle, UsageErrorsAndHelp) {
  EXPECT_EQ(Run({"-o", temp / "x"}).exit, 2);
  EXPECT_EQ(Run({"--stub", Stub()}).exit, 2);
  EXPECT_EQ(Run({"--stub", Stub(), "-o", temp / "x", "extra"}).exit, 2);
  EXPECT_EQ(Run({"--stub", temp / "missing", "-o", temp / "x"}).exit, 1);
  const auto help = Run({"--help"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_EQ(help.out.rfind("Usage: vlarc bundle", 0), 0u);
}

}  // namespace
