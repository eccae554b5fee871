// The console and unattended fronts driving TMainForm in-process.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/Platform.h"
#include "setup/Main.h"
#include "setup/SetupTestSupport.h"
#include "setup/UnattendedFront.h"
#include "setup/console/ConsoleFront.h"

namespace {

namespace fs = std::filesystem;
using vltest::ArchiveBuilder;

class Fronts : public vltest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    fs::create_directories(temp / "dist");
    vltest::WriteFileText(temp / "dist/pkg.lx1", "x\tDiction\tDesc\tAuthor\t40000.5\n");
    vltest::WriteFileBytes(temp / "dist/pkg.lx2", ArchiveBuilder().AddStored("p.lxp", "[Project]\n").Build());
    vltest::WriteFileBytes(temp / "dist/pkg.lx3", ArchiveBuilder().AddStored("readme.txt", "new").Build());
  }

  // Runs the console front on the given input, as vlsetup does.
  vl::TMainForm& RunConsole(const std::string& input, int columns = 0) {
    in.str(input);
    in.clear();
    out.str("");
    console = std::make_unique<vl::ConsoleFront>(in, out, false, [columns] { return columns; });
    form = std::make_unique<vl::TMainForm>(*console);
    form->ProgramFile = temp / "dist/pkg";
    form->Dispatch(&vl::TMainForm::FormCreate);
    console->Run(*form);
    return *form;
  }

  // Runs the unattended front with the given options, as vlsetup --unattended does; its output and
  // errors go to unattendedOut and unattendedErr.
  vl::TMainForm& RunUnattended(const vl::UnattendedOptions& options = {}) {
    unattendedOut.str("");
    unattendedErr.str("");
    unattended = std::make_unique<vl::UnattendedFront>(options, unattendedOut, unattendedErr, false);
    form = std::make_unique<vl::TMainForm>(*unattended);
    form->ProgramFile = temp / "dist/pkg";
    form->Dispatch(&vl::TMainForm::FormCreate);
    unattended->Run(*form);
    return *form;
  }

  std::string Root() const { return programFiles + "/Verbolante"; }

  std::istringstream in;
  std::ostringstream out;
  std::unique_ptr<vl::ConsoleFront> console;
  std::ostringstream unattendedOut, unattendedErr;
  std::unique_ptr<vl::UnattendedFront> unattended;
  std::unique_ptr<vl::TMainForm> form;
};

TEST_F(Fronts, ConsoleEnterThroughThePagesInstalls) {
  vl::TMainForm& f = RunConsole("\n\n\n\n");
  EXPECT_EQ(f.Outcome(), vl::InstallOutcome::Complete);
  EXPECT_TRUE(f.Closed);
  const std::string text = out.str();
  for (const char* expected :
       {"== Verbolante Dictionary Setup - Welcome ==", "Description: Desc", "Author: Author   Created: ",
        "== Verbolante Dictionary Setup - Lexorium ==", "Destination Directory:\n  ", "[Enter] Install",
        "[x] Open dictionary after installation", "Installing files...",
        "[Information] Verbolante Dictionary setup complete.\n[Enter] OK"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_EQ(text.find("[b] < Back", text.find("- Welcome")), text.find("[b] < Back"));  // none on page 0
  EXPECT_TRUE(fs::exists(Root() + "/LX/readme.txt"));
  EXPECT_TRUE(fs::exists(Root() + "/Diction/p.lxp"));
}

TEST_F(Fronts, ConsoleCancelsOnQEscapeAndEndOfInput) {
  for (const char* input : {"q\n", "\n\x1b\n", "\n\n", ""}) {
    SCOPED_TRACE(input);
    vl::TMainForm& f = RunConsole(input);
    EXPECT_TRUE(console->Terminated());
    EXPECT_EQ(f.Outcome(), vl::InstallOutcome::None);
    EXPECT_FALSE(fs::exists(programFiles));
  }
}

TEST_F(Fronts, ConsoleNavigatesEditsBrowsesAndTogglesTheCheckBox) {
  // Page 1: type a root (the dictionary stays), then Browse to another (the dictionary follows).
  vl::TMainForm& f = RunConsole("\nd\n/typed/root\n");
  EXPECT_EQ(f.VLDirectory.Text, "/typed/root");
  EXPECT_EQ(f.DictionaryDirectory.Text, Root() + "/Diction");
  vl::TMainForm& g = RunConsole("\nf\n/browsed/root\n");
  EXPECT_EQ(g.VLDirectory.Text, "/browsed/root");
  EXPECT_EQ(g.DictionaryDirectory.Text, "/browsed/root/Diction");
  // A cancelled Browse keeps the folder but still derives the dictionary folder.
  vl::TMainForm& h = RunConsole("\n\nd\n/my/dictionary\nb\nf\n\x1b\n");
  EXPECT_EQ(h.DictionaryDirectory.Text, Root() + "/Diction");
  EXPECT_EQ(h.Page(), vl::PageId::Lexorium);
  // Page 2: the check box as a question.
  vl::TMainForm& k = RunConsole("\n\no\nn\n");
  EXPECT_FALSE(k.OpenDictionary.Checked);
  EXPECT_NE(out.str().find("[ ] Open dictionary after installation"), std::string::npos);
}

// The commands come from the form's buttons and each page's controls.
TEST_F(Fronts, ConsoleOffersEachPagesCommands) {
  RunConsole("b\n\no\nD\n\x1b\n\n\n");
  const std::string text = out.str();
  for (const char* expected :
       {"[Enter] Next >   [q] Cancel\n> ",
        "[Enter] Next >   [b] < Back   [d] type the folder   [f] Browse...   [q] Cancel\n> ",
        "[Enter] Install   [b] < Back   [d] type the folder   [f] Browse...   [o] open after installation "
        "(y/n)"
        "   [q] Cancel\n> ",
        "> Unknown command 'o'.\n", "> Destination Directory ["}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // Back on the first page, where it is hidden, does nothing and is no unknown command either.
  EXPECT_EQ(text.find("Unknown command 'b'"), std::string::npos) << text;
}

// The support record's texts are shown as they are, "&" and all.
TEST_F(Fronts, ConsoleShowsThePackageTextsAsTheyAre) {
  vltest::WriteFileText(temp / "dist/pkg.lx1", "x\tDiction\tSalt & Pepper\tA && B\t40000.5\n");
  RunConsole("q\n");
  EXPECT_NE(out.str().find("Description: Salt & Pepper\nAuthor: A && B   Created: "), std::string::npos)
      << out.str();
}

TEST_F(Fronts, ConsoleQuestionTakesYesOnEnterAndNoAtTheEnd) {
  struct Case {
    const char* input;
    bool answer;
  };
  for (const Case& c : {Case{"\n", true}, Case{"y\n", true}, Case{"n\n", false}, Case{"", false},
                        Case{"\x1b\n", false}, Case{"maybe\nno\n", false}}) {
    std::istringstream input(c.input);
    std::ostringstream output;
    vl::ConsoleFront front(input, output, false);
    EXPECT_EQ(
        front.AskYesNo("The current x is newer than the file to be installed!\nOverwrite the current file?"),
        c.answer)
        << c.input;
    EXPECT_NE(output.str().find("[Question] The current x is newer"), std::string::npos);
  }
}

TEST_F(Fronts, ConsoleFolderDialogStartsAtAnExistingFolderOrTheCurrentOne) {
  std::istringstream input("\n\n");
  std::ostringstream output;
  vl::ConsoleFront front(input, output, false);
  EXPECT_EQ(front.SelectDirectory(temp.Path()), temp.Path());
  EXPECT_EQ(front.SelectDirectory(temp / "not/there"), vl::CurrentDirectory());
}

TEST_F(Fronts, ConsoleWrapsEveryTextAtWordsToTheTerminalsWidth) {
  // The terminal's width as it is when each text is written; the pages, the prompts, a question and
  // the closing message. The texts that used to be cut inside words stay whole.
  for (const int columns : {80, 100, 40}) {
    SCOPED_TRACE(columns);
    fs::remove_all(programFiles);
    vl::TMainForm& f = RunConsole("\n\no\ny\nmaybe\n\n\n", columns);
    EXPECT_EQ(f.Outcome(), vl::InstallOutcome::Complete);
    // The lines, then the words of all of them in order.
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
      EXPECT_LE(line.size(), static_cast<size_t>(columns)) << line;
    std::istringstream words(out.str());
    std::string text;
    for (std::string word; words >> word;) text += word + " ";
    for (const char* whole :
         {"This program will install dictionary files and Lexorium on your computer.",
          "[o] open after installation (y/n)", "Open dictionary after installation? [Y/n]",
          "[Information] Verbolante Dictionary setup complete."}) {
      EXPECT_NE(text.find(whole), std::string::npos) << whole << "\n" << out.str();
    }
  }
}

TEST_F(Fronts, WrapTextBreaksAtSpacesAndBetweenItems) {
  struct Case {
    std::string text;
    size_t width;
    size_t indent;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", 80, 0, {""}},
      {"no wrapping without a width", 0, 0, {"no wrapping without a width"}},
      {"fits exactly", 12, 0, {"fits exactly"}},
      {"Setup will install Lexorium", 20, 0, {"Setup will install", "Lexorium"}},
      {"one  two", 4, 0, {"one", "two"}},                // the spaces at a break are dropped
      {"abcdefghij k", 4, 0, {"abcd", "efgh", "ij k"}},  // a word longer than a line
      {"first line\nsecond line", 80, 0, {"first line", "second line"}},
      {"[Error] The folder cannot be made",
       18,
       8,
       {"[Error] The folder", "        cannot be", "        made"}},
      {"  C:\\Program Files\\Verbolante", 20, 2, {"  C:\\Program", "  Files\\Verbolante"}},
      // Between items (three spaces) rather than inside "[b] < Back".
      {"[Enter] Next >   [b] < Back   [q] Cancel", 26, 0, {"[Enter] Next >", "[b] < Back   [q] Cancel"}},
  };
  for (const Case& c : cases) EXPECT_EQ(vl::WrapText(c.text, c.width, c.indent), c.lines) << c.text;
}

TEST_F(Fronts, UnattendedAppliesItsOptionsAndAnswers) {
  const std::string oldFile = temp / "custom/LX/readme.txt";
  fs::create_directories(temp / "custom/LX");
  vltest::WriteFileText(oldFile, "mine");
  ASSERT_TRUE(vl::SetFileDosTime(oldFile, setuptest::Dos(2040, 1, 1, 0, 0, 0)));
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    vl::UnattendedOptions options;
    options.ToolDir = temp / "custom";
    options.NoOpen = true;
    options.OverwriteNewer = overwrite;
    vl::TMainForm& f = RunUnattended(options);
    EXPECT_TRUE(unattended->Terminated());
    EXPECT_FALSE(f.OpenDictionary.Checked);
    EXPECT_EQ(f.DictionaryDirectory.Text, temp / "custom/Diction");
    EXPECT_EQ(f.Outcome(), vl::InstallOutcome::Complete);
    EXPECT_NE(unattendedOut.str().find("Verbolante Dictionary setup complete."), std::string::npos);
    EXPECT_NE(unattendedOut.str().find(overwrite ? "Overwrite the current file? Yes"
                                                 : "Overwrite the current file? No"),
              std::string::npos);
    EXPECT_EQ(vltest::ReadFileText(oldFile), overwrite ? "new" : "mine");
    EXPECT_EQ(unattendedErr.str(), "");
  }
  // A dictionary folder of its own wins over the derived one.
  vl::UnattendedOptions options;
  options.ToolDir = temp / "custom";
  options.DictionaryDir = temp / "elsewhere";
  options.NoOpen = true;
  RunUnattended(options);
  EXPECT_TRUE(fs::exists(temp / "elsewhere/p.lxp"));
}

TEST_F(Fronts, UnattendedReportsStartUpErrorsOnTheErrorStream) {
  fs::remove(temp / "dist/pkg.lx1");
  vl::TMainForm& f = RunUnattended();
  EXPECT_EQ(unattendedErr.str(), temp / "dist/pkg.lx1" + " file is missing!\n");
  EXPECT_EQ(unattendedOut.str(), "");
  EXPECT_TRUE(f.StartupFailed());
  EXPECT_EQ(f.Outcome(), vl::InstallOutcome::None);
}

TEST_F(Fronts, UnattendedInstallsNothingWhenStartUpRaised) {
  // A support record that exists but cannot be read (reading /proc/self/mem at 0 is an I/O error):
  // start-up ends with the error.
  fs::remove(temp / "dist/pkg.lx1");
  fs::create_symlink("/proc/self/mem", temp / "dist/pkg.lx1");
  vl::TMainForm& f = RunUnattended();
  EXPECT_TRUE(f.HandlerFailed());
  EXPECT_NE(unattendedErr.str().find("pkg.lx1"), std::string::npos) << unattendedErr.str();
  EXPECT_EQ(f.Outcome(), vl::InstallOutcome::None);
  EXPECT_FALSE(fs::exists(programFiles));
}

}  // namespace
