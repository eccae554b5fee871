// INI write for the Deployed mark on Linux: its failures, the file's mode, and links (the text's
// rules are tested for both platforms in tests/platform/IniTest.cpp).

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class PosixIni : public vltest::TempDirTest {};

TEST_F(PosixIni, FailuresRaiseUnableToWrite) {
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

TEST_F(PosixIni, ModeIsKeptAndALinkIsNeverWrittenThrough) {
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
