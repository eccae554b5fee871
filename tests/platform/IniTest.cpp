// INI write for the Deployed mark, on either platform: the Windows profile API's rules for the text,
// every other byte kept, and the file replaced as a whole with nothing left beside it.

#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace {

// Each test gets its own temporary folder from TempDirTest.
class Ini : public vltest::TempDirTest {};

TEST_F(Ini, WritesTheEntryAndKeepsEveryOtherByte) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // The added line takes the file's own line end (\r\n or \n, with \n for an empty file). Sections
  // match without regard to case or surrounding blanks, only the first matching section is
  // changed, and comment or malformed lines are left as they are.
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
  // All cases reuse one file name, and each case rewrites the file before the call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = temp / "project.lxp";
    vltest::WriteFileText(file, c.before);
    // The arguments are the file, section, key and value.
    vl::IniWriteString(file, "Project", "Deployed", "1");
    EXPECT_EQ(vltest::ReadFileText(file), c.after);
  }
  // Replaced through a file beside it, which is gone afterwards.
  EXPECT_EQ(vl::ListDirectory(temp.Path()), std::vector<std::string>{"project.lxp"});
}

// A file that does not exist is written from scratch with \n line ends.
TEST_F(Ini, MissingFileIsCreated) {
  const std::string file = temp / "new.lxp";
  vl::IniWriteString(file, "Project", "Deployed", "1");
  EXPECT_EQ(vltest::ReadFileText(file), "[Project]\nDeployed=1\n");
}

}  // namespace
