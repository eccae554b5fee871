// TMainForm with a scripted front: the form table, start-up with the support record, the page and
// folder rules, file admission and the installation run. Packages come as side files beside a
// program path in the test's folder; the test program itself carries no resources.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Platform.h"
#include "setup/Main.h"
#include "setup/SetupTestSupport.h"

namespace {

namespace fs = std::filesystem;
using setuptest::Dos;
using setuptest::ScriptedFront;
using vl::TMsgDlgType;
using vltest::ArchiveBuilder;
using vltest::EntrySpec;

// Tab-separated support record: field 2 names the dictionary folder below the tool root, fields 3
// and 4 show as description and author, and field 5 is the number FormatDateTime turns into the
// created text.
constexpr const char* kRecord = "free\tDiction\tA test dictionary\tAnna Author\t37179.698201";

// Builds a stored entry; the default date is the reference time the admission cases compare disk
// files against.
EntrySpec Stored(const std::string& name, const std::string& content,
                 int32_t date = Dos(2010, 6, 1, 12, 0, 0)) {
  EntrySpec entry;
  entry.name = name;
  entry.data = vltest::ToBytes(content);
  entry.fileDate = date;
  return entry;
}

// The demo tool of the tests: a script that records its arguments, one a line, beside itself.
const std::string kToolScript = "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/started.log\"\n";

// Dictionary payload: a project file and the data file it names; installing inserts Deployed=1
// into its [Project] section and passes its path to the tool.
vltest::Bytes DictionaryArchive() {
  return ArchiveBuilder()
      .Add(Stored("demo.lxp", "; project\r\n[Project]\r\nName=Test\r\n\r\n[Data]\r\nFile=demo.lxd\r\n"))
      .Add(Stored("demo.lxd", "water\taqua\r\n"))
      .Build();
}

// Tool payload: lexor.exe is the recording script, the PDFs are shortcut targets, lexor.vll and
// lexor.vlm fall under the keep rules of CompressorCheckFile, and grammar.dat is named with a
// backslash that expansion turns into a real data folder.
vltest::Bytes ToolArchive(bool withLinguist = true) {
  ArchiveBuilder builder;
  builder.Add(Stored("lexor.exe", kToolScript))
      .Add(Stored("lexor.pdf", "%PDF-1.4 user"))
      .Add(Stored("lexor.vll", "list"));
  // Left out by ShortcutsOnlyForTargetsThatExist so that no translator's manual shortcut is made.
  if (withLinguist) builder.Add(Stored("linguist.pdf", "%PDF-1.4 translator"));
  builder.Add(Stored("lexor.vlm", "module")).Add(Stored("data\\grammar.dat", std::string(20000, 'g')));
  return builder.Build();
}

// The base supplies temp, programFiles, applications, registry and Set; the program path lies in
// temp/dist so that its side files are written beside it.
class Wizard : public vltest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    fs::create_directories(temp / "dist");
    // The program file itself is never created; only its side files are written.
    program = temp / "dist/pkg.exe";
  }

  // Side files of the program: the record (1) and the archives (2, 3); nothing writes no file.
  void Package(const std::optional<std::string>& record, const std::optional<vltest::Bytes>& dictionary,
               const std::optional<vltest::Bytes>& tool) {
    // CR LF ends the record; only the first line counts, as SupportRecordIsTheSideFilesFirstLine
    // shows.
    if (record) vltest::WriteFileText(temp / "dist/pkg.lx1", *record + "\r\n");
    if (dictionary) vltest::WriteFileBytes(temp / "dist/pkg.lx2", *dictionary);
    if (tool) vltest::WriteFileBytes(temp / "dist/pkg.lx3", *tool);
  }
  void StandardPackage() { Package(kRecord, DictionaryArchive(), ToolArchive()); }

  // Each call destroys the previous form and builds a new one on the same front, then runs
  // start-up, so references to an earlier form must not be used after a second call.
  vl::TMainForm& Create() {
    form = std::make_unique<vl::TMainForm>(front);
    form->ProgramFile = program;
    front.form = form.get();
    form->FormCreate();
    return *form;
  }

  // The root proposed when no earlier installation holding the tool is found.
  std::string ToolRoot() const { return programFiles + "/Verbolante"; }

  // The lines the test tool wrote, waiting a little for it to run.
  std::string StartedLog(const std::string& toolDir) {
    const std::string log = toolDir + "/started.log";
    for (int i = 0; i < 200 && !fs::exists(log); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return vltest::ReadFileText(log);
  }

  // Texts of all messages shown, in order, for comparing whole message lists at once.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : front.messages) texts.push_back(m.text);
    return texts;
  }

  std::string program;
  ScriptedFront front;
  std::unique_ptr<vl::TMainForm> form;
};

// ---------------------------------------------------------------------------------------------------
// The form as designed
// ---------------------------------------------------------------------------------------------------

TEST_F(Wizard, FormHoldsEveryControlWithItsDesignTextsAndDefaults) {
  // Built without FormCreate, so every property still holds its design value.
  vl::TMainForm f(front);
  EXPECT_EQ(f.Caption, "Verbolante Package Setup");
  EXPECT_EQ(f.ClientWidth, 385);
  EXPECT_EQ(f.ClientHeight, 272);
  EXPECT_EQ(f.Font.Name, "MS Sans Serif");
  EXPECT_EQ(f.Font.Height, -11);

  struct Row {
    vl::TControl* control;
    const char* name;
    const char* parent;
    int left, top, width, height;
    std::string text;
  };
  // The directory fields hold paths under the sandbox's programFiles even before start-up.
  const std::string root = programFiles + "/Verbolante";
  // Rows follow the order Controls() returns; an empty parent means the form itself, and each text
  // is read from the control when the row is built.
  const Row rows[] = {
      {&f.Notebook, "Notebook", "", 0, 0, 385, 233, ""},
      {&f.BackButton, "BackButton", "", 136, 240, 75, 25, f.BackButton.Caption},
      {&f.NextButton, "NextButton", "", 216, 240, 75, 25, f.NextButton.Caption},
      {&f.CancelButton, "CancelButton", "", 304, 240, 75, 25, f.CancelButton.Caption},
      {&f.Label3, "Label3", "Welcome", 8, 8, 369, 24, f.Label3.Caption},
      {&f.Image1, "Image1", "Welcome", 128, 40, 120, 120, ""},
      {&f.Welcome, "Welcome", "Welcome", 8, 168, 369, 30, f.Welcome.Caption},
      {&f.Label6, "Label6", "Welcome", 8, 200, 0, 0, f.Label6.Caption},
      {&f.Description, "Description", "Welcome", 72, 200, 0, 0, f.Description.Caption},
      {&f.Label1, "Label1", "Welcome", 8, 216, 0, 0, f.Label1.Caption},
      {&f.Author, "Author", "Welcome", 48, 216, 161, 13, f.Author.Caption},
      {&f.Label4, "Label4", "Welcome", 216, 216, 0, 0, f.Label4.Caption},
      {&f.Created, "Created", "Welcome", 264, 216, 113, 13, f.Created.Caption},
      {&f.Label5, "Label5", "Lexorium", 8, 8, 0, 0, f.Label5.Caption},
      {&f.GroupBox2, "GroupBox2", "Lexorium", 8, 32, 369, 49, f.GroupBox2.Caption},
      {&f.VLDirectory, "VLDirectory", "GroupBox2", 8, 16, 265, 21, f.VLDirectory.Text},
      {&f.VLDirectoryButton, "VLDirectoryButton", "GroupBox2", 280, 14, 75, 25, f.VLDirectoryButton.Caption},
      {&f.Label2, "Label2", "Dictionary", 8, 8, 0, 0, f.Label2.Caption},
      {&f.GroupBox1, "GroupBox1", "Dictionary", 8, 32, 369, 49, f.GroupBox1.Caption},
      {&f.DictionaryDirectory, "DictionaryDirectory", "GroupBox1", 8, 16, 265, 21,
       f.DictionaryDirectory.Text},
      {&f.DictionaryDirectoryButton, "DictionaryDirectoryButton", "GroupBox1", 280, 14, 75, 25,
       f.DictionaryDirectoryButton.Caption},
      {&f.OpenDictionary, "OpenDictionary", "Dictionary", 16, 88, 353, 17, f.OpenDictionary.Caption},
      {&f.ProgressBarLabel, "ProgressBarLabel", "Dictionary", 8, 192, 0, 0, f.ProgressBarLabel.Caption},
      {&f.ProgressBar, "ProgressBar", "Dictionary", 8, 208, 369, 16, ""},
  };
  // Expected design texts by row index; the notebook, image and progress bar carry none.
  const std::vector<std::string> expectedTexts = {
      "",
      "< &Back",
      "&Next >",
      "Cancel",
      "Verbolante Package",
      "",
      "Welcome to the Verbolante Package setup program. This program will install dictionary files and "
      "Lexorium on "
      "your computer.",
      "Description:",
      "Description",
      "Author:",
      "Author",
      "Created:",
      "Created",
      "Setup will install Lexorium into following directory.",
      "&Destination Directory",
      root,
      "&Browse...",
      "Setup will install the dictionary into following directory.",
      "&Destination Directory",
      root + "/Diction",
      "&Browse...",
      "&Open dictionary after installation",
      "Installing files...",
      ""};
  const auto controls = f.Controls();
  // Controls() must list exactly these controls in this order, so index i matches both rows and
  // expectedTexts.
  ASSERT_EQ(controls.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(controls[i], row.control);
    EXPECT_EQ(row.control->Name, row.name);
    EXPECT_EQ(row.control->Parent, row.parent);
    EXPECT_EQ(row.control->Left, row.left);
    EXPECT_EQ(row.control->Top, row.top);
    EXPECT_EQ(row.control->Width, row.width);
    EXPECT_EQ(row.control->Height, row.height);
    // Compares the text each control held at construction against its design text.
    EXPECT_EQ(row.text, expectedTexts[i]);
  }
  EXPECT_EQ(f.Notebook.Pages, (std::vector<std::string>{"Welcome", "Lexorium", "Dictionary"}));
  EXPECT_TRUE(f.NextButton.Default);
  EXPECT_TRUE(f.CancelButton.Cancel);
  // The support record's texts show "&" as it is; the form's own captions mark accelerators.
  for (const vl::TLabel* label : {&f.Description, &f.Author, &f.Created}) EXPECT_FALSE(label->ShowAccelChar);
  EXPECT_TRUE(f.Label6.ShowAccelChar);
  EXPECT_TRUE(f.OpenDictionary.Checked);
  // Label and bar stay hidden until an install run shows them.
  EXPECT_FALSE(f.ProgressBarLabel.Visible);
  EXPECT_FALSE(f.ProgressBar.Visible);
  EXPECT_EQ(f.ProgressBar.Min, 0);
  EXPECT_EQ(f.ProgressBar.Max, 100);
  EXPECT_EQ(f.Label3.Font.Name, "Arial");
  EXPECT_EQ(f.Label3.Font.Height, 21);
  EXPECT_TRUE(f.Label3.Font.Bold);
  EXPECT_EQ(f.Label3.Alignment, vl::TAlignment::taCenter);
  EXPECT_TRUE(f.Welcome.WordWrap);
  EXPECT_TRUE(f.Compressor.MakeDirectories);
  EXPECT_TRUE(f.Compressor.ExceptionOnFileError);  // a target that cannot be written fails the run
  EXPECT_EQ(f.Compressor.Key, 0);
  EXPECT_FALSE(f.Compressor.CheckSpaceBeforeExpand);

  // The package picture is ours: 120 x 120, with opaque and transparent pixels.
  const vl::TPicture& picture = f.Image1.Picture;
  ASSERT_EQ(picture.Width, 120);
  ASSERT_EQ(picture.Height, 120);
  ASSERT_EQ(picture.Rgba.size(), 120u * 120u * 4u);
  // The alpha of pixel (0, 0) is byte 3; pixel (60, 60) has its alpha at (60 * 120 + 60) * 4 + 3 =
  // 29043.
  EXPECT_EQ(picture.Rgba[3], 0);                          // corner
  EXPECT_EQ(picture.Rgba[(60 * 120 + 60) * 4 + 3], 255);  // middle
}

// ---------------------------------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------------------------------

TEST_F(Wizard, StartUpFillsTheWelcomePageAndShowsPageZero) {
  StandardPackage();
  vl::TMainForm& f = Create();
  // A complete package starts with no message and without terminating.
  EXPECT_TRUE(front.messages.empty());
  EXPECT_FALSE(front.Terminated());
  // SetupDir is the program's folder and SetupName its file name without extension.
  EXPECT_EQ(f.SetupDir(), temp / "dist");
  EXPECT_EQ(f.SetupName(), "pkg");
  // The folder comes from field 2 of the support record.
  EXPECT_EQ(f.DictionaryFolder(), "Diction");
  EXPECT_EQ(f.Description.Caption, "A test dictionary");
  EXPECT_EQ(f.Author.Caption, "Anna Author");
  EXPECT_EQ(f.Created.Caption, vl::FormatDateTime(37179.698201));
  EXPECT_EQ(f.Page(), vl::PageId::Welcome);
  // Start-up replaces the design caption with the page rule's caption for the first page.
  EXPECT_EQ(f.Caption, "Verbolante Dictionary Setup - Welcome");
  EXPECT_FALSE(f.BackButton.Visible);
  EXPECT_EQ(f.VLDirectory.Text, ToolRoot());
  EXPECT_EQ(f.DictionaryDirectory.Text, ToolRoot() + "/Diction");
}

// GetSideFileName drops only the last extension of the program path and appends .lx plus the
// index.
TEST_F(Wizard, SideFileNamesFollowTheProgramFile) {
  struct Case {
    const char* program;
    int index;
    const char* expected;
  };
  const Case cases[] = {
      {"/dist/pkg.exe", 1, "/dist/pkg.lx1"},
      {"/dist/pkg.setup.exe", 2, "/dist/pkg.setup.lx2"},  // only the last extension goes
      {"/pkg", 3, "/pkg.lx3"},                            // the root: a single delimiter
      {"/opt/dist/setup", 1, "/opt/dist/setup.lx1"},
      {"/dist/name.", 1, "/dist/name.lx1"},  // a final dot goes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    vl::TMainForm f(front);
    f.ProgramFile = c.program;
    f.FormCreate();  // ends with "file is missing!" here; the names are set first
    EXPECT_EQ(f.GetSideFileName(c.index), c.expected);
  }
}

// With the record missing, start-up shows one error naming side file 1, terminates, and runs
// nothing after it.
TEST_F(Wizard, MissingSupportRecordEndsWithItsSideFileName) {
  Package(std::nullopt, DictionaryArchive(), ToolArchive());
  vl::TMainForm& f = Create();
  ASSERT_EQ(front.messages.size(), 1u);
  EXPECT_EQ(front.messages[0].text, temp / "dist/pkg.lx1" + " file is missing!");
  EXPECT_EQ(front.messages[0].type, TMsgDlgType::mtError);
  EXPECT_TRUE(front.Terminated());
  EXPECT_TRUE(f.StartupFailed());
  EXPECT_EQ(f.Caption, "Verbolante Package Setup");  // nothing after the message ran
  EXPECT_FALSE(fs::exists(registry));                // start-up writes nothing
}

// A valid record has at least five fields, extras ignored; field 5 must be a number with a dot
// decimal point inside the calendar; field 2 must be a relative folder without a .. component.
TEST_F(Wizard, SupportRecordCases) {
  struct Case {
    const char* name;
    std::string record;
    bool valid;
    std::string description;
    std::string created;  // empty: not checked
  };
  const Case cases[] = {
      {"five fields", kRecord, true, "A test dictionary", vl::FormatDateTime(37179.698201)},
      {"six fields", std::string(kRecord) + "\textra\tmore", true, "A test dictionary", ""},
      {"whole day: date alone", "a\tb\tc\td\t37179", true, "c", vl::FormatDateTime(37179)},
      {"hash and letter kept", "a\tb\t#x\td\t37179.5", true, "#x", ""},
      {"four fields", "a\tb\tc\td", false, "", ""},
      {"empty record", "", false, "", ""},
      {"empty field 5", "a\tb\tc\td\t", false, "", ""},
      {"comma separator", "a\tb\tc\td\t37179,698201", false, "", ""},
      {"not a number", "a\tb\tc\td\tyesterday", false, "", ""},
      {"beyond the calendar", "a\tb\tc\td\t1e300", false, "", ""},
      {"before the calendar", "a\tb\tc\td\t-700000", false, "", ""},
      // The dictionary folder's name stays below the tool root folder.
      {"folder leads out", "a\t..\\x\tc\td\t40000", false, "", ""},
      {"folder leads out at its end", "a\tx\\..\tc\td\t40000", false, "", ""},
      {"folder is a complete path", "a\t/etc\tc\td\t40000", false, "", ""},
      {"one-character folder", "a\tD\tc\td\t40000", true, "c", ""},
      {"folder with dots in a name", "a\tx..y\\z\tc\td\t40000", true, "c", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh front for each case counts only that case's messages; Package rewrites the record
    // each time.
    ScriptedFront caseFront;
    Package(c.record, std::nullopt, std::nullopt);
    vl::TMainForm f(caseFront);
    f.ProgramFile = program;
    f.FormCreate();
    if (c.valid) {
      EXPECT_TRUE(caseFront.messages.empty());
      EXPECT_FALSE(caseFront.Terminated());
      EXPECT_EQ(f.Description.Caption, c.description);
      if (!c.created.empty()) {
        EXPECT_EQ(f.Created.Caption, c.created);
      }
    } else {
      // Every invalid record gives the same single error and terminates start-up.
      ASSERT_EQ(caseFront.messages.size(), 1u);
      EXPECT_EQ(caseFront.messages[0].text, "Invalid support data!");
      EXPECT_EQ(caseFront.messages[0].type, TMsgDlgType::mtError);
      EXPECT_TRUE(caseFront.Terminated());
      EXPECT_TRUE(f.StartupFailed());
    }
  }
  // A whole day shows no time of day.
  EXPECT_EQ(vl::FormatDateTime(37179).find(':'), std::string::npos);
}

TEST_F(Wizard, SupportRecordIsTheSideFilesFirstLine) {
  // Only the text up to the first LF counts; the second line is ignored.
  vltest::WriteFileText(temp / "dist/pkg.lx1",
                        "x\tFolder\tFirst line\tme\t40000\nx\tOther\tSecond\tyou\t40001\n");
  vl::TMainForm& f = Create();
  EXPECT_EQ(f.Description.Caption, "First line");
  // A lone CR ends the record too, so the text after it is not read.
  vltest::WriteFileText(temp / "dist/pkg.lx1", "x\tFolder\tCR only\tme\t40000\rsecond");
  vl::TMainForm& g = Create();
  EXPECT_EQ(g.Description.Caption, "CR only");
}

TEST_F(Wizard, EarlierInstallationIsProposedOnlyWhileItHoldsTheTool) {
  StandardPackage();
  // The earlier installation is registered as a RootDir value ending in /LX; its parent is the
  // root that would be proposed.
  const std::string oldRoot = temp / "old/Verbolante";
  fs::create_directories(oldRoot + "/LX");
  {
    vl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Verbolante\\Lexorium\\4.0", true));
    reg.WriteString("RootDir", oldRoot + "/LX");
  }
  // The registry points at oldRoot/LX, but without lexor.exe there the default root stays.
  EXPECT_EQ(Create().VLDirectory.Text, ToolRoot());  // no lexor.exe there yet
  vltest::WriteFileText(oldRoot + "/LX/lexor.exe", "tool");
  vl::TMainForm& f = Create();
  EXPECT_EQ(f.VLDirectory.Text, oldRoot);
  EXPECT_EQ(f.DictionaryDirectory.Text, oldRoot + "/Diction");
  // GetToolDir is the root with /LX appended.
  EXPECT_EQ(f.GetToolDir(), oldRoot + "/LX");
}

// ---------------------------------------------------------------------------------------------------
// Pages and folders
// ---------------------------------------------------------------------------------------------------

TEST_F(Wizard, PageRuleSetsCaptionBackAndNext) {
  StandardPackage();
  vl::TMainForm& f = Create();
  struct Case {
    vl::PageId page;
    const char* caption;
    bool back;
    const char* next;
  };
  // The cases go forward and back, so each page's rule is checked when reached from either side:
  // Back is hidden only on Welcome, and Next reads &Install only on Dictionary.
  const Case cases[] = {
      {vl::PageId::Lexorium, "Verbolante Dictionary Setup - Lexorium", true, "&Next >"},
      {vl::PageId::Dictionary, "Verbolante Dictionary Setup - Dictionary", true, "&Install"},
      {vl::PageId::Lexorium, "Verbolante Dictionary Setup - Lexorium", true, "&Next >"},
      {vl::PageId::Welcome, "Verbolante Dictionary Setup - Welcome", false, "&Next >"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vl::PageName(c.page));
    f.ShowPage(c.page);
    EXPECT_EQ(f.Notebook.PageIndex(), static_cast<int>(c.page));
    EXPECT_EQ(f.Caption, c.caption);
    EXPECT_EQ(f.BackButton.Visible, c.back);
    EXPECT_EQ(f.NextButton.Caption, c.next);
  }
  // An index outside the pages changes nothing.
  f.Notebook.SetPageIndex(static_cast<int>(f.Notebook.Pages.size()));
  f.Notebook.SetPageIndex(-1);
  EXPECT_EQ(f.Notebook.PageIndex(), 0);
  EXPECT_EQ(f.Caption, "Verbolante Dictionary Setup - Welcome");
}

TEST_F(Wizard, NextAndBackMoveOnePageAndNextInstallsOnlyOnTheLastPage) {
  StandardPackage();
  vl::TMainForm& f = Create();
  // Next moves one page forward until the last page.
  f.NextButtonClick();
  EXPECT_EQ(f.Page(), vl::PageId::Lexorium);
  f.NextButtonClick();
  EXPECT_EQ(f.Page(), vl::PageId::Dictionary);
  f.BackButtonClick();
  f.BackButtonClick();
  EXPECT_EQ(f.Page(), vl::PageId::Welcome);
  // Moving between pages never starts an install.
  EXPECT_EQ(f.Outcome(), vl::InstallOutcome::None);
  f.BackButtonClick();  // hidden on the first page; a call still cannot go below it
  EXPECT_EQ(f.Page(), vl::PageId::Welcome);
  // Cancel closes and terminates; programFiles still does not exist, so nothing was written.
  f.CancelButtonClick();
  EXPECT_TRUE(f.Closed);
  EXPECT_TRUE(front.Terminated());
  EXPECT_FALSE(fs::exists(programFiles));
}

// Fronts press buttons through Click: every button's handler is bound by the form, and a button
// that is hidden or disabled does nothing.
TEST_F(Wizard, ClickRunsTheBoundHandlerOnlyWhileTheButtonCanBePressed) {
  StandardPackage();
  vl::TMainForm& f = Create();
  EXPECT_FALSE(f.Click(f.BackButton));  // hidden on the first page
  EXPECT_TRUE(f.Click(f.NextButton));
  EXPECT_EQ(f.Page(), vl::PageId::Lexorium);
  EXPECT_TRUE(f.Click(f.BackButton));
  EXPECT_EQ(f.Page(), vl::PageId::Welcome);
  // Each Browse takes the next scripted folder, in order: first the root, then the dictionary.
  front.folders = {std::string("/root"), std::string("/dictionary")};
  EXPECT_TRUE(f.Click(f.VLDirectoryButton));
  EXPECT_TRUE(f.Click(f.DictionaryDirectoryButton));
  EXPECT_EQ(f.VLDirectory.Text, "/root");
  EXPECT_EQ(f.DictionaryDirectory.Text, "/dictionary");
  // A disabled button makes Click return false and skips its handler.
  f.CancelButton.Enabled = false;
  EXPECT_FALSE(f.Click(f.CancelButton));
  EXPECT_FALSE(f.Closed);
  f.CancelButton.Enabled = true;
  EXPECT_TRUE(f.Click(f.CancelButton));
  EXPECT_TRUE(f.Closed);
  EXPECT_FALSE(f.HandlerFailed());
}

TEST_F(Wizard, FolderRule) {
  StandardPackage();
  vl::TMainForm& f = Create();
  // The dictionary Browse changes only the dictionary folder; it starts at the current text.
  front.folders = {std::string("/chosen/dictionary")};
  f.DictionaryDirectoryButtonClick();
  EXPECT_EQ(front.folderStarts.back(), ToolRoot() + "/Diction");
  EXPECT_EQ(f.DictionaryDirectory.Text, "/chosen/dictionary");
  EXPECT_EQ(f.VLDirectory.Text, ToolRoot());
  // Typing the tool root folder changes nothing else.
  f.VLDirectory.Text = "/typed/root";
  EXPECT_EQ(f.DictionaryDirectory.Text, "/chosen/dictionary");
  // The tool Browse, even cancelled, derives the dictionary folder again.
  front.folders = {std::nullopt};
  f.VLDirectoryButtonClick();
  EXPECT_EQ(front.folderStarts.back(), "/typed/root");
  EXPECT_EQ(f.VLDirectory.Text, "/typed/root");
  EXPECT_EQ(f.DictionaryDirectory.Text, "/typed/root/Diction");
  // A chosen root ending in the delimiter gives a single one before field 2.
  front.folders = {std::string("/new/root/")};
  f.VLDirectoryButtonClick();
  EXPECT_EQ(f.DictionaryDirectory.Text, "/new/root/Diction");
  EXPECT_EQ(f.GetToolDir(), "/new/root/LX");
}

TEST_F(Wizard, EmptyDictionaryFolderFieldGivesTheRootWithADelimiter) {
  // An empty field 2 is accepted, leaving the root followed by one delimiter.
  Package("a\t\tc\td\t40000", std::nullopt, std::nullopt);
  EXPECT_EQ(Create().DictionaryDirectory.Text, ToolRoot() + "/");
}

// ---------------------------------------------------------------------------------------------------
// File admission
// ---------------------------------------------------------------------------------------------------

TEST_F(Wizard, CompressorCheckFileDecisions) {
  // All archive entries carry this time; disk files are set relative to it.
  const int32_t entryTime = Dos(2010, 6, 1, 12, 0, 0);
  enum class Disk { None, Older, Same, Newer, Year2050 };
  struct Case {
    const char* name;                    // the entry's bare file name, as the target path ends
    Disk disk;                           // a file at the target path, dated relative to entryTime
    std::vector<std::string> directory;  // entry names of the archive; all dated entryTime
    std::optional<bool> answer;          // the answer given, when a question is expected
    bool admitted;
  };
  // On disk: no file admits; lexor.vll older or LEXOR.VLM newer is refused without asking; same or
  // older admits; newer asks and the answer decides. Names match without case, but an entry with a
  // folder part, or no entry of that name, leaves nothing to compare, so the file is admitted.
  const Case cases[] = {
      {"a.txt", Disk::None, {"a.txt"}, std::nullopt, true},
      {"lexor.vll", Disk::None, {"lexor.vll"}, std::nullopt, true},
      {"lexor.vll", Disk::Older, {"lexor.vll"}, std::nullopt, false},  // never replaced, never asked
      {"LEXOR.VLM", Disk::Newer, {"LEXOR.VLM"}, std::nullopt, false},
      {"a.txt", Disk::Same, {"a.txt"}, std::nullopt, true},
      {"a.txt", Disk::Older, {"a.txt"}, std::nullopt, true},
      {"a.txt", Disk::Newer, {"a.txt"}, true, true},
      {"a.txt", Disk::Newer, {"A.TXT"}, false, false},
      {"a.txt", Disk::Newer, {"docs\\a.txt"}, std::nullopt, true},  // a folder part never matches
      {"a.txt", Disk::Newer, {"b.txt"}, std::nullopt, true},
      {"a.txt", Disk::Year2050, {"a.txt"}, false, false},  // years with the top bit set order too
  };
  const std::string folder = temp / "target";
  fs::create_directories(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " disk " + std::to_string(static_cast<int>(c.disk)));
    ScriptedFront caseFront;
    vl::TMainForm f(caseFront);
    // The archive directory is set directly, so admission can be tested without an install run.
    f.FArchiveDirectory = std::make_unique<vl::DirectoryList>();
    for (const std::string& n : c.directory) f.FArchiveDirectory->push_back({n, {entryTime}});
    const std::string path = folder + "/" + c.name;
    // Removes the previous case's file so that Disk::None has no file at the path.
    fs::remove(path);
    if (c.disk != Disk::None) {
      vltest::WriteFileText(path, "on disk");
      // Two seconds is the smallest step a DOS time can hold; the 2050 year offset is 70, which
      // sets bit 31, so that value is negative as an int32_t.
      const int32_t diskTime = c.disk == Disk::Same       ? entryTime
                               : c.disk == Disk::Older    ? Dos(2010, 6, 1, 11, 59, 58)
                               : c.disk == Disk::Year2050 ? Dos(2050, 1, 1, 0, 0, 0)
                                                          : Dos(2010, 6, 1, 12, 0, 2);  // 2 seconds newer
      ASSERT_TRUE(vl::SetFileDosTime(path, diskTime));
    }
    if (c.answer) caseFront.answers = {*c.answer};
    std::string filepath = path;
    // The refusal empties filepath; admission leaves it unchanged.
    f.CompressorCheckFile(filepath, vl::TCProcessMode::cmExpand);
    EXPECT_EQ(filepath, c.admitted ? path : "");
    if (c.answer) {
      ASSERT_EQ(caseFront.questions.size(), 1u);
      EXPECT_EQ(
          caseFront.questions[0],
          "The current " + path + " is newer than the file to be installed!\nOverwrite the current file?");
    } else {
      EXPECT_TRUE(caseFront.questions.empty());
    }
    // Admission shows no message in any case; a refusal is silent.
    EXPECT_TRUE(caseFront.messages.empty());
  }
}

// Against the 2010 disk file the first entry (2000) is older and would ask, the second (2030)
// newer and would admit silently; one question shows the first entry was used.
TEST_F(Wizard, CompressorCheckFileComparesWithTheFirstOfTwoEntriesOfTheSameName) {
  vl::TMainForm f(front);
  f.FArchiveDirectory = std::make_unique<vl::DirectoryList>();
  f.FArchiveDirectory->push_back({"a.txt", {Dos(2000, 1, 1, 0, 0, 0)}});
  f.FArchiveDirectory->push_back({"a.txt", {Dos(2030, 1, 1, 0, 0, 0)}});
  const std::string path = temp / "a.txt";
  vltest::WriteFileText(path, "x");
  ASSERT_TRUE(vl::SetFileDosTime(path, Dos(2010, 1, 1, 0, 0, 0)));
  std::string filepath = path;
  f.CompressorCheckFile(filepath, vl::TCProcessMode::cmExpand);
  EXPECT_EQ(front.questions.size(), 1u);
}

// A target ending in .lxp, matched without case, is remembered even when nothing is on disk yet.
TEST_F(Wizard, ProjectFileIsRememberedBeforeAnyOtherTest) {
  vl::TMainForm f(front);
  f.FArchiveDirectory = std::make_unique<vl::DirectoryList>();
  f.FArchiveDirectory->push_back({"Project.LXP", {Dos(2000, 1, 1, 0, 0, 0)}});
  std::string absent = temp / "Project.LXP";
  f.CompressorCheckFile(absent, vl::TCProcessMode::cmExpand);
  EXPECT_EQ(f.ProjectFile(), temp / "Project.LXP");
  // Refused (the user keeps a newer one), it is still the project file.
  const std::string kept = temp / "other.lxp";
  vltest::WriteFileText(kept, "[Project]\n");
  f.FArchiveDirectory->push_back({"other.lxp", {Dos(2000, 1, 1, 0, 0, 0)}});
  front.answers = {false};
  std::string filepath = kept;
  f.CompressorCheckFile(filepath, vl::TCProcessMode::cmExpand);
  EXPECT_EQ(filepath, "");
  // The later .lxp becomes the project file even though the user refused it.
  EXPECT_EQ(f.ProjectFile(), kept);
}

// The exception message names the path that has no time stamp.
TEST_F(Wizard, TimeStampOfAMissingFileRaises) {
  vl::TMainForm f(front);
  const std::string path = temp / "nothing";
  try {
    f.GetFileTimeStamp(path);
    FAIL() << "no exception";
  } catch (const vl::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Could not get the time stamp of " + path);
  }
  EXPECT_THROW(f.GetFileTimeStamp(temp.Path()), vl::Exception);  // a folder is not found either
}

// Values outside 0..100 are clamped on the bar; the argument passed by reference keeps its value.
TEST_F(Wizard, ProgressBarTakesThePercentageAndLeavesItUnchanged) {
  vl::TMainForm f(front);
  for (int32_t value : {0, 37, 100, 140, -5}) {
    int32_t percentage = value;
    f.CompressorShowProgress(percentage);
    EXPECT_EQ(percentage, value);
    EXPECT_EQ(f.ProgressBar.Position(), std::clamp(value, 0, 100));
  }
}

// ---------------------------------------------------------------------------------------------------
// The installation run
// ---------------------------------------------------------------------------------------------------

TEST_F(Wizard, InstallExpandsRegistersLinksMarksAndStarts) {
  StandardPackage();
  vl::TMainForm& f = Create();
  // Next on the last page runs the install.
  f.ShowPage(vl::PageId::Dictionary);
  f.Click(f.NextButton);

  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Verbolante Dictionary setup complete."});
  EXPECT_EQ(front.messages[0].type, TMsgDlgType::mtInformation);
  EXPECT_EQ(f.Outcome(), vl::InstallOutcome::Complete);
  // The hourglass is shown for the run and the default cursor restored after it.
  EXPECT_EQ(front.cursors, (std::vector<vl::TCursor>{vl::TCursor::crHourGlass, vl::TCursor::crDefault}));
  EXPECT_TRUE(f.Closed);
  EXPECT_TRUE(front.Terminated());
  // During the run: the label first, then the bar; Back and Cancel off, Next on.
  EXPECT_EQ(front.labelShownAt, 1);
  EXPECT_TRUE(f.ProgressBarLabel.Visible && f.ProgressBar.Visible);
  EXPECT_FALSE(f.BackButton.Enabled);
  EXPECT_FALSE(f.CancelButton.Enabled);
  EXPECT_TRUE(f.NextButton.Enabled);
  // The bar ends at 100.
  EXPECT_EQ(front.positions.back(), 100);

  const std::string dict = ToolRoot() + "/Diction";
  const std::string tool = ToolRoot() + "/LX";
  EXPECT_EQ(vltest::ReadFileText(dict + "/demo.lxd"), "water\taqua\r\n");
  EXPECT_EQ(vltest::ReadFileText(tool + "/data/grammar.dat"), std::string(20000, 'g'));
  // Expanded files keep their entries' DOS dates.
  EXPECT_EQ(vl::FindFileDosTime(tool + "/lexor.pdf"), Dos(2010, 6, 1, 12, 0, 0));
  EXPECT_EQ(f.ProjectFile(), dict + "/demo.lxp");
  // Deployed=1 is inserted at the end of the [Project] section, before its blank line, and the
  // rest of the file keeps its CR LF lines.
  EXPECT_EQ(vltest::ReadFileText(dict + "/demo.lxp"),
            "; project\r\n[Project]\r\nName=Test\r\nDeployed=1\r\n\r\n[Data]\r\nFile=demo.lxd\r\n");

  vl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Verbolante\\Lexorium\\4.0", false));
  EXPECT_EQ(reg.ReadString("RootDir"), tool);
  EXPECT_EQ(reg.ReadString("Vendor"), "0");

  // One shortcut for each target present: the tool and its two manuals.
  EXPECT_EQ(vl::ListDirectory(applications + "/Verbolante"),
            (std::vector<std::string>{"Lexorium User's Manual.desktop", "Lexorium.desktop",
                                      "Translator's Manual.desktop"}));
  // The tool was started with the project file as its only argument.
  EXPECT_EQ(StartedLog(tool), dict + "/demo.lxp\n");
}

TEST_F(Wizard, MissingToolPayloadInstallsTheDictionaryAlone) {
  Package(kRecord, DictionaryArchive(), std::nullopt);
  vl::TMainForm& f = Create();
  f.OpenDictionary.Checked = false;
  // With no tool side file, Install expands the dictionary and still completes.
  f.Install();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Verbolante Dictionary setup complete."});
  EXPECT_TRUE(fs::exists(ToolRoot() + "/Diction/demo.lxp"));
  EXPECT_TRUE(fs::is_empty(ToolRoot() + "/LX"));  // made for the run's journal only
  vl::TRegistry reg;
  // The key opens without the leading backslash too, so both spellings reach the same key.
  ASSERT_TRUE(reg.OpenKey("Software\\Verbolante\\Lexorium\\4.0", false));
  // RootDir names the tool folder even though no tool was expanded.
  EXPECT_EQ(reg.ReadString("RootDir"), ToolRoot() + "/LX");
  EXPECT_TRUE(vl::ListDirectory(applications + "/Verbolante").empty());  // no targets, no links
  EXPECT_FALSE(f.InstallPayload("OTHER", temp.Path()));
}

TEST_F(Wizard, ShortcutsOnlyForTargetsThatExist) {
  Package(kRecord, DictionaryArchive(), ToolArchive(/*withLinguist=*/false));
  vl::TMainForm& f = Create();
  f.OpenDictionary.Checked = false;
  f.Install();
  EXPECT_EQ(vl::ListDirectory(applications + "/Verbolante"),
            (std::vector<std::string>{"Lexorium User's Manual.desktop", "Lexorium.desktop"}));
}

// A root with a trailing delimiter gives root/LX with a single delimiter, both in the registry and
// on disk.
TEST_F(Wizard, ToolRootWithTrailingDelimiterGivesTheSameToolFolder) {
  StandardPackage();
  vl::TMainForm& f = Create();
  f.VLDirectory.Text = temp / "root/";
  f.OpenDictionary.Checked = false;
  f.Install();
  vl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Verbolante\\Lexorium\\4.0", false));
  EXPECT_EQ(reg.ReadString("RootDir"), temp / "root/LX");
  EXPECT_TRUE(fs::exists(temp / "root/LX/lexor.exe"));
}

TEST_F(Wizard, WithoutAProjectFileNothingIsMarkedOrStarted) {
  // The dictionary holds no .lxp, so no project file is found.
  Package(kRecord, ArchiveBuilder().Add(Stored("words.lxd", "w")).Build(), ToolArchive());
  vl::TMainForm& f = Create();
  const fs::path saved = fs::current_path();
  // Moving into temp lets any file written under an empty project name appear in the listing
  // below.
  fs::current_path(temp.Path());  // an empty name would land here
  f.Install();
  fs::current_path(saved);
  EXPECT_EQ(
      vl::ListDirectory(temp.Path()),
      (std::vector<std::string>{"applications", "dist", "home", "programs", "registry", "registry.lock"}));
  EXPECT_EQ(f.ProjectFile(), "");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Verbolante Dictionary setup complete."});
  EXPECT_FALSE(f.HandlerFailed());
  // Gives a started tool time to write its log before checking that it never ran.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(ToolRoot() + "/LX/started.log"));
}

TEST_F(Wizard, EmptyFilesInstallWhereverOurWriterPutThem) {
  // Archives as the archive writer makes them: the tool's with empty files first, in the middle and
  // last; the dictionary's of one empty file alone (its total size is 0).
  auto write = [&](const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
    // Archives come from TCompress itself rather than ArchiveBuilder, so empty entries lie
    // wherever that writer places them.
    std::vector<vl::ArchiveFile> items;
    for (const auto& [name, content] : files) {
      fs::create_directories(temp / folder);
      vltest::WriteFileText(temp / (folder + "/" + name), content);
      items.push_back({temp / (folder + "/" + name), name, std::nullopt});
    }
    vl::TCompress compress;
    vl::TMemoryStream archive;
    compress.CompressFiles(archive, items, "LH5");
    return archive.Bytes();
  };
  const std::vector<std::pair<std::string, std::string>> tool = {{"first.txt", ""},
                                                                 {"lexor.exe", kToolScript},
                                                                 {"middle.txt", ""},
                                                                 {"lexor.pdf", "%PDF"},
                                                                 {"last.txt", ""}};
  // The dictionary archive holds a single empty file, so its total size is 0.
  Package(kRecord, write("dict", {{"alone.lxd", ""}}), write("tool", tool));
  vl::TMainForm& f = Create();
  f.OpenDictionary.Checked = false;
  f.Install();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Verbolante Dictionary setup complete."});
  for (const auto& [name, content] : tool)
    EXPECT_EQ(vltest::ReadFileText(ToolRoot() + "/LX/" + name), content) << name;
  EXPECT_TRUE(vl::FileExists(ToolRoot() + "/Diction/alone.lxd"));
}

TEST_F(Wizard, UncheckedOpenDictionaryStillMarksButDoesNotStart) {
  StandardPackage();
  vl::TMainForm& f = Create();
  f.OpenDictionary.Checked = false;
  f.Install();
  // The project file is marked even though the tool is not started.
  EXPECT_NE(vltest::ReadFileText(ToolRoot() + "/Diction/demo.lxp").find("Deployed=1"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(ToolRoot() + "/LX/started.log"));
}

// A failed run is undone whole: no file of it stays, nothing is marked or started, and the message
// says why after the fixed text.
TEST_F(Wizard, FailedDictionaryUndoesTheRunAndMarksAndStartsNothing) {
  // The project file comes first and verifies; the entry after it is damaged.
  EntrySpec damaged = Stored("demo.lxd", "data");
  // A wrong checksum makes this entry fail verification during expansion, after demo.lxp was
  // already written.
  damaged.checksum = 12345;
  Package(kRecord, ArchiveBuilder().Add(Stored("demo.lxp", "[Project]\r\n")).Add(damaged).Build(),
          ToolArchive());
  // A tool installed earlier.
  const std::string tool = ToolRoot() + "/LX";
  fs::create_directories(tool);
  // An earlier tool with the recording script, to show a failed run starts nothing.
  vltest::WriteFileText(tool + "/lexor.exe", kToolScript);
  vl::SetFileAttr(tool + "/lexor.exe", 0x20);

  vl::TMainForm& f = Create();
  f.Install();
  ASSERT_EQ(MessageTexts().size(), 1u);
  // rfind with position 0 tests that the fixed text is the message's prefix.
  EXPECT_EQ(MessageTexts()[0].rfind("Verbolante Dictionary setup failed!\n", 0), 0u);
  EXPECT_NE(MessageTexts()[0].find("demo.lxd"), std::string::npos) << MessageTexts()[0];
  EXPECT_EQ(front.messages[0].type, TMsgDlgType::mtError);
  EXPECT_EQ(f.Outcome(), vl::InstallOutcome::Failed);
  EXPECT_TRUE(f.Closed);
  EXPECT_EQ(front.cursors.back(), vl::TCursor::crDefault);
  EXPECT_FALSE(fs::exists(tool + "/lexor.pdf"));      // the tool archive was not expanded
  EXPECT_FALSE(fs::exists(registry));                 // nor anything after it done
  EXPECT_FALSE(fs::exists(ToolRoot() + "/Diction"));  // the folder the run made is gone again
  EXPECT_EQ(vl::ListDirectory(tool), std::vector<std::string>{"lexor.exe"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The earlier tool was not started, so its log never appeared.
  EXPECT_EQ(StartedLog(tool), "");
}

TEST_F(Wizard, ATargetThatCannotBeWrittenFailsTheRun) {
  StandardPackage();
  vl::TMainForm& f = Create();
  // A folder where the project file goes.
  fs::create_directories(ToolRoot() + "/Diction/demo.lxp");
  f.ShowPage(vl::PageId::Dictionary);
  f.Click(f.NextButton);
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_EQ(MessageTexts()[0].rfind("Verbolante Dictionary setup failed!\n", 0), 0u);
  EXPECT_NE(MessageTexts()[0].find(ToolRoot() + "/Diction/demo.lxp"), std::string::npos);
  EXPECT_EQ(f.Outcome(), vl::InstallOutcome::Failed);
  // The dictionary payload comes first, so the tool is never expanded.
  EXPECT_FALSE(fs::exists(ToolRoot() + "/LX/lexor.exe"));
  // Only the folder made beforehand remains; the run's own files are removed.
  EXPECT_EQ(vl::ListDirectory(ToolRoot() + "/Diction"), std::vector<std::string>{"demo.lxp"});
}

TEST_F(Wizard, UnavailableRegistryAndStartMenuAreSkippedSilently) {
  StandardPackage();
  // A plain file beneath which neither location can be created.
  vltest::WriteFileText(temp / "blocker", "a file, not a folder");
  Set("VERBOLANTE_REGISTRY", temp / "blocker/registry");
  Set("VERBOLANTE_APPLICATIONS", temp / "blocker/applications");
  vl::TMainForm& f = Create();
  f.OpenDictionary.Checked = false;
  f.Install();
  // The install completes with no message about the registry or the menu.
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Verbolante Dictionary setup complete."});
  EXPECT_TRUE(fs::exists(ToolRoot() + "/LX/lexor.exe"));
}

TEST_F(Wizard, SecondInstallKeepsUserFilesAndAsksAboutNewerOnes) {
  StandardPackage();
  vl::TMainForm& first = Create();
  first.OpenDictionary.Checked = false;
  first.Install();
  const std::string tool = ToolRoot() + "/LX";
  // A changed lexor.vll is kept without a question.
  vltest::WriteFileText(tool + "/lexor.vll", "my list");
  vltest::WriteFileText(tool + "/lexor.pdf", "my newer manual");
  // The manual is dated after the archive's entries, so installing again asks before overwriting
  // it.
  ASSERT_TRUE(vl::SetFileDosTime(tool + "/lexor.pdf", Dos(2020, 1, 1, 0, 0, 0)));

  front = ScriptedFront();
  // One scripted answer: the first question, about the project file, is refused; the later one
  // gets the front's default answer.
  front.answers = {false};
  vl::TMainForm& f = Create();
  f.OpenDictionary.Checked = false;
  f.Install();
  // Two questions: the manual, and the project file the first run marked (so it is newer now).
  ASSERT_EQ(front.questions.size(), 2u);
  // The project file is asked about first because the dictionary payload expands before the tool.
  EXPECT_NE(front.questions[0].find("demo.lxp"), std::string::npos);
  EXPECT_NE(front.questions[1].find(tool + "/lexor.pdf"), std::string::npos);
  EXPECT_EQ(vltest::ReadFileText(tool + "/lexor.vll"), "my list");
  EXPECT_EQ(vltest::ReadFileText(tool + "/lexor.pdf"), "%PDF-1.4 user");  // default answer: Yes

  front = ScriptedFront();
  // Every question is refused this time, so the user's newer manual stays.
  front.defaultAnswer = false;
  vltest::WriteFileText(tool + "/lexor.pdf", "my newer manual");
  ASSERT_TRUE(vl::SetFileDosTime(tool + "/lexor.pdf", Dos(2020, 1, 1, 0, 0, 0)));
  vl::TMainForm& g = Create();
  g.OpenDictionary.Checked = false;
  g.Install();
  EXPECT_EQ(vltest::ReadFileText(tool + "/lexor.pdf"), "my newer manual");
}

}  // namespace
