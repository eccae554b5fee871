// INI write for the Deployed mark: the Windows profile API's rules, every other byte kept.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class Ini : public vltest::TempDirTest {};

TEST_F(Ini, WritesTheEntryAndKeepsEveryOtherByte) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"key appended to the section", "[Project]\r\nName=x\r\n", "[Project]\r\nName=x\r\nDeployed=1\r\n"},
      {"value replaced, spelling and blanks kept", "[project]\nDEPLOYED = 0\nx=1\n",
       "[project]\nDEPLOYED = 1\nx=1\n"},
      {"section created at the end", "[Other]\r\na=b\r\n", "[Other]\r\na=b\r\n[Project]\r\nDeployed=1\r\n"},
      {"last line without a line end", "[Project]\r\nName=x", "[Project]\r\nName=x\r\nDeployed=1\r\n"},
      {"blank lines stay before the next section", "[Project]\nA=1\n\n[Next]\nB=2\n",
       "[Project]\nA=1\nDeployed=1\n\n[Next]\nB=2\n"},
      {"empty file", "", "[Project]\nDeployed=1\n"},
      {"blanks around the section name", "  [ Project ]  \r\n", "  [ Project ]  \r\nDeployed=1\r\n"},
      {"first of two sections", "[Project]\na=1\n[Project]\nb=2\n",
       "[Project]\na=1\nDeployed=1\n[Project]\nb=2\n"},
      {"same key in another section untouched", "[Data]\nDeployed=0\n[Project]\n",
       "[Data]\nDeployed=0\n[Project]\nDeployed=1\n"},
      {"byte order mark", "\xEF\xBB\xBF[Project]\n", "\xEF\xBB\xBF[Project]\nDeployed=1\n"},
      {"comment is no key", "[Project]\n;Deployed=0\n", "[Project]\n;Deployed=0\nDeployed=1\n"},
      {"8-bit text and odd lines kept", "junk\xE9\r\n[Project]\r\n=\r\nx\r\n[Tail]\n",
       "junk\xE9\r\n[Project]\r\n=\r\nx\r\nDeployed=1\r\n[Tail]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = temp / "project.lxp";
    vltest::WriteFileText(file, c.before);
    vl::IniWriteString(file, "Project", "Deployed", "1");
    EXPECT_EQ(vltest::ReadFileText(file), c.after);
  }
}

TEST_F(Ini, MissingFileIsCreated) {
  const std::string file = temp / "new.lxp";
  vl::IniWriteString(file, "Project", "Deployed", "1");
  EXPECT_EQ(vltest::ReadFileText(file), "[Project]\nDeployed=1\n");
}

TEST_F(Ini, FailuresRaiseUnableToWrite) {
  fs::create_directories(temp / "folder.lxp");
  for (const std::string& file : {temp / "no/such/folder/p.lxp", temp / "folder.lxp", std::string()}) {
    SCOPED_TRACE(file);
    try {
      vl::IniWriteString(file, "Project", "Deployed", "1");
      FAIL() << "no exception";
    } catch (const vl::Exception& e) {
      // The fixed text, then the reason (there is none to give for an empty name).
      const std::string expected = "Unable to write to " + file + (file.empty() ? "" : ": ");
      EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
    }
  }
}

TEST_F(Ini, ModeIsKeptAndALinkIsNeverWrittenThrough) {
  const std::string file = temp / "p.lxp";
  vltest::WriteFileText(file, "[Project]\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  vl::IniWriteString(file, "Project", "Deployed", "1");
  EXPECT_EQ(vltest::ReadFileText(file), "[Project]\nDeployed=1\n");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // A link planted in the project's place (to a file the writer should not touch) fails the write.
  const std::string other = temp / "other";
  vltest::WriteFileText(other, "secret\n");
  const std::string link = temp / "link.lxp";
  fs::create_symlink(other, link);
  EXPECT_THROW(vl::IniWriteString(link, "Project", "Deployed", "1"), vl::Exception);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(vltest::ReadFileText(other), "secret\n");
  EXPECT_EQ(vl::ListDirectory(temp.Path()), (std::vector<std::string>{"link.lxp", "other", "p.lxp"}));
}

}  // namespace
