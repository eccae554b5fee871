#include "setup/Main.h"

#include <cstring>

#include "platform/Platform.h"
#include "qvlib/Paths.h"
#include "qvlib/QvParser.h"

namespace vl {

namespace {

// The tool root folder proposed when no earlier installation is found: the counterpart of
// "C:\Program Files\Verbolante".
std::string DefaultToolRootFolder() { return AddBackslash(ProgramFilesFolder()) + "Verbolante"; }

// The first line of a text file: up to its first line break (CR or LF). An input/output error raises.
std::string ReadFirstLine(const std::string& path) {
  TFileStream file(path, TFileMode::fmOpenRead);
  std::string line;
  char buffer[4096];
  for (;;) {
    const int32_t n = file.Read(buffer, sizeof buffer);
    if (n <= 0) return line;
    for (int32_t i = 0; i < n; ++i) {
      if (buffer[i] == '\r' || buffer[i] == '\n') return line;
      line += buffer[i];
    }
  }
}

}  // namespace

TMainForm::TMainForm(WizardFront& front)
    : Notebook("Notebook", "", 0, 0, 385, 233, {"Welcome", "Lexorium", "Dictionary"}),
      BackButton("BackButton", "", 136, 240, 75, 25, "< &Back"),
      NextButton("NextButton", "", 216, 240, 75, 25, "&Next >"),
      CancelButton("CancelButton", "", 304, 240, 75, 25, "Cancel"),
      Label3("Label3", "Welcome", 8, 8, 369, 24, "Verbolante Package"),
      Image1("Image1", "Welcome", 128, 40, 120, 120, PackagePicture()),
      Welcome("Welcome", "Welcome", 8, 168, 369, 30,
              "Welcome to the Verbolante Package setup program. This program will install dictionary files and "
              "Lexorium on your computer."),
      Label6("Label6", "Welcome", 8, 200, 0, 0, "Description:"),
      Description("Description", "Welcome", 72, 200, 0, 0, "Description"),
      Label1("Label1", "Welcome", 8, 216, 0, 0, "Author:"),
      Author("Author", "Welcome", 48, 216, 161, 13, "Author"),
      Label4("Label4", "Welcome", 216, 216, 0, 0, "Created:"),
      Created("Created", "Welcome", 264, 216, 113, 13, "Created"),
      Label5("Label5", "Lexorium", 8, 8, 0, 0, "Setup will install Lexorium into following directory."),
      GroupBox2("GroupBox2", "Lexorium", 8, 32, 369, 49, "&Destination Directory"),
      VLDirectory("VLDirectory", "GroupBox2", 8, 16, 265, 21, DefaultToolRootFolder()),
      VLDirectoryButton("VLDirectoryButton", "GroupBox2", 280, 14, 75, 25, "&Browse..."),
      Label2("Label2", "Dictionary", 8, 8, 0, 0, "Setup will install the dictionary into following directory."),
      GroupBox1("GroupBox1", "Dictionary", 8, 32, 369, 49, "&Destination Directory"),
      DictionaryDirectory("DictionaryDirectory", "GroupBox1", 8, 16, 265, 21,
                          AddBackslash(DefaultToolRootFolder()) + "Diction"),
      DictionaryDirectoryButton("DictionaryDirectoryButton", "GroupBox1", 280, 14, 75, 25, "&Browse..."),
      OpenDictionary("OpenDictionary", "Dictionary", 16, 88, 353, 17, "&Open dictionary after installation", true),
      ProgressBarLabel("ProgressBarLabel", "Dictionary", 8, 192, 0, 0, "Installing files..."),
      ProgressBar("ProgressBar", "Dictionary", 8, 208, 369, 16),
      ProgramFile(ProgramPath()),
      Front(front) {
  Notebook.OnPageChanged = [this] { NotebookPageChanged(); };
  NextButton.Default = true;
  CancelButton.Cancel = true;
  Label3.AutoSize = false;
  Label3.Alignment = TAlignment::taCenter;
  Label3.Font = {"Arial", 21, true};
  Welcome.AutoSize = false;
  Welcome.WordWrap = true;
  Author.AutoSize = false;
  Created.AutoSize = false;
  ProgressBarLabel.Visible = false;
  ProgressBar.Visible = false;

  Compressor.MakeDirectories = true;
  Compressor.ExceptionOnFileError = false;
  Compressor.Key = 0;
  Compressor.CheckSpaceBeforeExpand = false;
  Compressor.OnCheckFile = [this](std::string& filepath, TCProcessMode mode) { CompressorCheckFile(filepath, mode); };
  Compressor.OnShowProgress = [this](int32_t& PercentageDone) { CompressorShowProgress(PercentageDone); };
}

std::vector<TControl*> TMainForm::Controls() {
  return {&Notebook,    &BackButton, &NextButton,  &CancelButton,      &Label3,
          &Image1,      &Welcome,    &Label6,      &Description,       &Label1,
          &Author,      &Label4,     &Created,     &Label5,            &GroupBox2,
          &VLDirectory, &VLDirectoryButton,        &Label2,            &GroupBox1,
          &DictionaryDirectory,      &DictionaryDirectoryButton,       &OpenDictionary,
          &ProgressBarLabel,         &ProgressBar};
}

// ---------------------------------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------------------------------

void TMainForm::FormCreate() {
  FSetupDir = ExtractFileDir(ProgramFile);
  FSetupName = ExtractBaseName(ProgramFile);

  std::string record;
  if (auto resource = FindResourceBytes("", "VERBOLANTE", "SUPPORT")) {
    // The record ends at the end of the resource or at its first zero byte.
    const auto* bytes = reinterpret_cast<const char*>(resource->data);
    const auto size = static_cast<size_t>(resource->size);
    const void* zero = std::memchr(bytes, 0, size);
    record.assign(bytes, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : size);
  } else {
    const std::string sideFile = GetSideFileName(1);
    if (!FileExists(sideFile)) {
      FStartupFailed = true;
      Front.MessageDlg(sideFile + kFileMissingSuffix, TMsgDlgType::mtError);
      Front.Terminate();
      return;
    }
    record = ReadFirstLine(sideFile);
  }

  try {
    ParseSupportRecord(record);
  } catch (...) {
    FStartupFailed = true;
    Front.MessageDlg(kInvalidSupportData, TMsgDlgType::mtError);
    Front.Terminate();
    return;
  }

  // An earlier installation is upgraded in place: its tool root folder is proposed.
  if (auto root = FindExistingRootFolder()) VLDirectory.Text = *root;
  UpdateDictionaryDirectory();

  // The page index does not change, so the notebook raises no event: the page rule is applied here.
  Notebook.SetPageIndex(0);
  NotebookPageChanged();
}

std::string TMainForm::GetSideFileName(int Index) const {
  return AddBackslash(FSetupDir) + FSetupName + ".lx" + std::to_string(Index);
}

void TMainForm::ParseSupportRecord(const std::string& Text) {
  TQvAnsiParser parser(Text, '\t');
  parser.NextField();
  FDictionaryFolder = parser.NextField();
  Description.Caption = parser.NextField();
  Author.Caption = parser.NextField();
  // A day count no calendar date belongs to raises like one that is no number.
  Created.Caption = FormatDateTime(parser.NextFloat());
}

void TMainForm::UpdateDictionaryDirectory() {
  DictionaryDirectory.Text = AddBackslash(VLDirectory.Text) + FDictionaryFolder;
}

std::optional<std::string> TMainForm::FindExistingRootFolder() const {
  try {
    TRegistry registry;
    if (!registry.OpenKey(kRegistryKey, false)) return std::nullopt;
    auto toolDir = registry.ReadString("RootDir");
    if (!toolDir || toolDir->empty()) return std::nullopt;
    if (!FileExists(AddBackslash(*toolDir) + kToolProgram)) return std::nullopt;
    std::string dir = *toolDir;
    while (dir.size() > 1 && dir.back() == kPathDelim) dir.pop_back();
    std::string parent = ExtractFileDir(dir);
    if (parent.empty() || parent == dir) return std::nullopt;
    return parent;
  } catch (...) {
    return std::nullopt;  // any failure counts as no earlier installation
  }
}

// ---------------------------------------------------------------------------------------------------
// Pages and navigation
// ---------------------------------------------------------------------------------------------------

void TMainForm::NotebookPageChanged() {
  switch (Notebook.PageIndex()) {
    case 0:
      SetPageCaption("Welcome");
      BackButton.Visible = false;
      NextButton.Caption = "&Next >";
      break;
    case 1:
      SetPageCaption("Lexorium");
      BackButton.Visible = true;
      NextButton.Caption = "&Next >";
      break;
    case 2:
      SetPageCaption("Dictionary");
      BackButton.Visible = true;
      NextButton.Caption = "&Install";
      break;
    default:
      break;
  }
}

void TMainForm::SetPageCaption(const std::string& Name) { Caption = kPageCaptionPrefix + Name; }

void TMainForm::BackButtonClick() { Notebook.SetPageIndex(Notebook.PageIndex() - 1); }

void TMainForm::NextButtonClick() {
  if (Notebook.PageIndex() == 2) {
    Install();
  } else {
    Notebook.SetPageIndex(Notebook.PageIndex() + 1);
  }
}

void TMainForm::CancelButtonClick() { Close(); }

void TMainForm::VLDirectoryButtonClick() {
  VLDirectory.Text = BrowseForDirectory(VLDirectory.Text);
  UpdateDictionaryDirectory();
}

void TMainForm::DictionaryDirectoryButtonClick() {
  DictionaryDirectory.Text = BrowseForDirectory(DictionaryDirectory.Text);
}

std::string TMainForm::BrowseForDirectory(const std::string& Dir) {
  if (auto chosen = Front.SelectDirectory(Dir)) return *chosen;
  return Dir;
}

void TMainForm::Close() {
  Closed = true;
  Front.Terminate();
}

void TMainForm::Dispatch(void (TMainForm::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& e) {
    FHandlerFailed = true;
    Front.MessageDlg(e.what(), TMsgDlgType::mtError);
  } catch (...) {
    FHandlerFailed = true;
    Front.MessageDlg("Unknown error", TMsgDlgType::mtError);
  }
}

// ---------------------------------------------------------------------------------------------------
// The installation run
// ---------------------------------------------------------------------------------------------------

std::string TMainForm::GetToolDir() const { return AddBackslash(VLDirectory.Text) + kToolFolderName; }

void TMainForm::Install() {
  Front.SetCursor(TCursor::crHourGlass);
  try {
    ProgressBarLabel.Visible = true;
    Front.StateChanged();  // the label shows at once
    ProgressBar.Visible = true;
    BackButton.Enabled = false;
    CancelButton.Enabled = false;
    Front.StateChanged();

    InstallPayload("DICTIONARY", DictionaryDirectory.Text);
    InstallPayload("LEXORIUM", GetToolDir());

    TRegistry registry;
    if (registry.OpenKey(kRegistryKey, true)) {
      registry.WriteString("RootDir", GetToolDir());
      registry.WriteString("Vendor", "0");
    }

    // Without a Start-menu folder there is nowhere to put the shortcuts: both are skipped.
    if (auto programs = StartMenuProgramsFolder()) {
      FStartMenuFolder = AddBackslash(*programs) + kStartMenuFolderName;
      CreateDir(FStartMenuFolder);
      AddShortcut(GetToolDir(), kToolProgram, "Lexorium.lnk");
      AddShortcut(GetToolDir(), "lexor.pdf", "Lexorium User's Manual.lnk");
      AddShortcut(GetToolDir(), "linguist.pdf", "Translator's Manual.lnk");
    }

    FInstallResult = TInstallResult::irComplete;
    Front.MessageDlg(kSetupComplete, TMsgDlgType::mtInformation);
  } catch (...) {
    FInstallResult = TInstallResult::irFailed;
    Front.MessageDlg(kSetupFailed, TMsgDlgType::mtError);
  }
  Front.SetCursor(TCursor::crDefault);
  Close();

  // Without a project file there is nothing to mark (an empty name would make a file named "").
  if (!FProjectFile.empty()) IniWriteString(FProjectFile, "Project", "Deployed", "1");

  const std::string tool = AddBackslash(GetToolDir()) + kToolProgram;
  if (OpenDictionary.Checked && FileExists(tool) && FileExists(FProjectFile)) {
    StartProgram(tool, {FProjectFile});  // the outcome is not looked at
  }
}

bool TMainForm::InstallPayload(const std::string& ResourceName, const std::string& Folder) {
  Compressor.SetTargetPath(Folder);
  std::unique_ptr<TStream> stream;
  try {
    stream = Compressor.OpenResourceArchive(ResourceName, "");
  } catch (...) {
    int digit = 0;
    if (ResourceName == "DICTIONARY") {
      digit = 2;
    } else if (ResourceName == "LEXORIUM") {
      digit = 3;
    } else {
      return false;
    }
    const std::string sideFile = GetSideFileName(digit);
    if (!FileExists(sideFile)) return false;
    stream = std::make_unique<TFileStream>(sideFile, TFileMode::fmOpenRead);
  }

  FArchiveDirectory = std::make_unique<DirectoryList>();
  try {
    Compressor.ReadArchiveDirectory(*stream, *FArchiveDirectory);
    stream->SetPosition(0);
    Compressor.ExpandArchive(*stream, nullptr);
  } catch (...) {
    stream.reset();
    TCompress::FreeDirectoryList(FArchiveDirectory.get());
    FArchiveDirectory.reset();
    throw;
  }
  stream.reset();
  TCompress::FreeDirectoryList(FArchiveDirectory.get());
  FArchiveDirectory.reset();
  return true;
}

void TMainForm::AddShortcut(const std::string& Folder, const std::string& FileName, const std::string& LinkName) {
  if (!FileExists(AddBackslash(Folder) + FileName)) return;
  try {
    CreateShellLink(Folder, FileName, AddBackslash(FStartMenuFolder) + LinkName, "");
  } catch (...) {
    // A shortcut that cannot be made is simply missing.
  }
}

int32_t TMainForm::CreateShellLink(const std::string& Folder, const std::string& FileName,
                                   const std::string& LinkPath, const std::string& LinkDescription) {
  return vl::CreateShellLink(AddBackslash(Folder) + FileName, Folder, LinkDescription, LinkPath);
}

// ---------------------------------------------------------------------------------------------------
// File admission and progress
// ---------------------------------------------------------------------------------------------------

void TMainForm::CompressorCheckFile(std::string& filepath, TCProcessMode) {
  const std::string name = ExtractFileName(filepath);
  if (SameText(ExtractFileExt(name), ".lxp")) FProjectFile = filepath;
  if (!FileExists(filepath)) return;
  if (SameText(name, "lexor.vlm") || SameText(name, "lexor.vll")) {
    filepath.clear();  // the user's own files are never replaced
    return;
  }
  if (!FArchiveDirectory) return;
  for (const DirectoryItem& item : *FArchiveDirectory) {
    // Entry names are the archive's (8-bit, "\" separators); the bare name is compared as a path.
    if (!SameText(ArchiveNameToPath(item.Name), name)) continue;
    // Compared without sign: the same order as a signed comparison for the years 1980 to 2043, and
    // still the right one for the years after (whose top bit is set).
    const auto entryTime = static_cast<uint32_t>(item.Info.FileDate);
    const auto fileTime = static_cast<uint32_t>(GetFileTimeStamp(filepath));
    if (entryTime < fileTime) {
      const std::string question =
          "The current " + filepath + " is newer than the file to be installed!\nOverwrite the current file?";
      if (!Front.AskYesNo(question)) filepath.clear();
    }
    return;
  }
}

void TMainForm::CompressorShowProgress(int32_t& PercentageDone) {
  ProgressBar.SetPosition(PercentageDone);
  Front.StateChanged();
}

int32_t TMainForm::GetFileTimeStamp(const std::string& Path) const {
  const auto time = FindFileDosTime(Path);
  if (!time) throw Exception("Could not get the time stamp of " + Path);
  return *time;
}

}  // namespace vl
