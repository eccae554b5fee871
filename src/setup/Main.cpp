#include "setup/Main.h"

#include <cstring>

#include "platform/Platform.h"
#include "qvlib/Paths.h"
#include "qvlib/QvParser.h"
#include "setup/Package.h"

namespace vl {

namespace {

// What the terminal front calls typing into one of the folder edits.
constexpr const char* kFolderEditHint = "type the folder";

// The tool root folder proposed when no earlier installation is found: the counterpart of
// "C:\Program Files\Verbolante".
std::string DefaultToolRootFolder() {
  return AddBackslash(ProgramFilesFolder()) + "Verbolante";
}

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
    : Notebook("Notebook", "", 0, 0, 385, 233, {std::begin(kPageNames), std::end(kPageNames)}),
      BackButton("BackButton", "", 136, 240, 75, 25, "< &Back"),
      NextButton("NextButton", "", 216, 240, 75, 25, kNextCaption),
      CancelButton("CancelButton", "", 304, 240, 75, 25, "Cancel"),
      Label3("Label3", PageName(PageId::Welcome), 8, 8, 369, 24, "Verbolante Package"),
      Image1("Image1", PageName(PageId::Welcome), 128, 40, 120, 120, PackagePicture()),
      Welcome(
          "Welcome", PageName(PageId::Welcome), 8, 168, 369, 30,
          "Welcome to the Verbolante Package setup program. This program will install dictionary files and "
          "Lexorium on your computer."),
      Label6("Label6", PageName(PageId::Welcome), 8, 200, 0, 0, "Description:"),
      Description("Description", PageName(PageId::Welcome), 72, 200, 0, 0, "Description"),
      Label1("Label1", PageName(PageId::Welcome), 8, 216, 0, 0, "Author:"),
      Author("Author", PageName(PageId::Welcome), 48, 216, 161, 13, "Author"),
      Label4("Label4", PageName(PageId::Welcome), 216, 216, 0, 0, "Created:"),
      Created("Created", PageName(PageId::Welcome), 264, 216, 113, 13, "Created"),
      Label5("Label5", PageName(PageId::Lexorium), 8, 8, 0, 0,
             "Setup will install Lexorium into following directory."),
      GroupBox2("GroupBox2", PageName(PageId::Lexorium), 8, 32, 369, 49, "&Destination Directory"),
      VLDirectory("VLDirectory", "GroupBox2", 8, 16, 265, 21, DefaultToolRootFolder()),
      VLDirectoryButton("VLDirectoryButton", "GroupBox2", 280, 14, 75, 25, "&Browse..."),
      Label2("Label2", PageName(PageId::Dictionary), 8, 8, 0, 0,
             "Setup will install the dictionary into following directory."),
      GroupBox1("GroupBox1", PageName(PageId::Dictionary), 8, 32, 369, 49, "&Destination Directory"),
      DictionaryDirectory("DictionaryDirectory", "GroupBox1", 8, 16, 265, 21,
                          AddBackslash(DefaultToolRootFolder()) + "Diction"),
      DictionaryDirectoryButton("DictionaryDirectoryButton", "GroupBox1", 280, 14, 75, 25, "&Browse..."),
      OpenDictionary("OpenDictionary", PageName(PageId::Dictionary), 16, 88, 353, 17,
                     "&Open dictionary after installation", true),
      ProgressBarLabel("ProgressBarLabel", PageName(PageId::Dictionary), 8, 192, 0, 0, "Installing files..."),
      ProgressBar("ProgressBar", PageName(PageId::Dictionary), 8, 208, 369, 16),
      ProgramFile(ProgramPath()),
      front_(front) {
  Notebook.OnPageChanged = [this] { NotebookPageChanged(); };
  BackButton.OnClick = [this] { BackButtonClick(); };
  NextButton.OnClick = [this] { NextButtonClick(); };
  CancelButton.OnClick = [this] { CancelButtonClick(); };
  VLDirectoryButton.OnClick = [this] { VLDirectoryButtonClick(); };
  DictionaryDirectoryButton.OnClick = [this] { DictionaryDirectoryButtonClick(); };
  NextButton.Default = true;
  CancelButton.Cancel = true;
  Label3.AutoSize = false;
  Label3.Alignment = TAlignment::taCenter;
  Label3.Font = {"Arial", 21, true};
  Welcome.AutoSize = false;
  Welcome.WordWrap = true;
  Author.AutoSize = false;
  Created.AutoSize = false;
  // The support record's texts are shown as they are: "&" marks no accelerator there.
  Description.ShowAccelChar = false;
  Author.ShowAccelChar = false;
  Created.ShowAccelChar = false;
  VLDirectory.Hint = kFolderEditHint;
  DictionaryDirectory.Hint = kFolderEditHint;
  OpenDictionary.Hint = "open after installation";
  ProgressBarLabel.Visible = false;
  ProgressBar.Visible = false;

  Compressor.MakeDirectories = true;
  Compressor.ExceptionOnFileError = false;
  Compressor.Key = 0;
  Compressor.CheckSpaceBeforeExpand = false;
  Compressor.OnCheckFile = [this](std::string& filepath, TCProcessMode mode) {
    CompressorCheckFile(filepath, mode);
  };
  Compressor.OnShowProgress = [this](int32_t& PercentageDone) { CompressorShowProgress(PercentageDone); };
}

std::vector<TControl*> TMainForm::Controls() {
  return {&Notebook,
          &BackButton,
          &NextButton,
          &CancelButton,
          &Label3,
          &Image1,
          &Welcome,
          &Label6,
          &Description,
          &Label1,
          &Author,
          &Label4,
          &Created,
          &Label5,
          &GroupBox2,
          &VLDirectory,
          &VLDirectoryButton,
          &Label2,
          &GroupBox1,
          &DictionaryDirectory,
          &DictionaryDirectoryButton,
          &OpenDictionary,
          &ProgressBarLabel,
          &ProgressBar};
}

// ---------------------------------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------------------------------

void TMainForm::FormCreate() {
  FSetupDir = ExtractFileDir(ProgramFile);
  FSetupName = ExtractBaseName(ProgramFile);

  std::string record;
  if (auto resource = FindResourceBytes("", kSupportResource.Type, kSupportResource.Name)) {
    // The record ends at the end of the resource or at its first zero byte.
    const auto* bytes = reinterpret_cast<const char*>(resource->Data);
    const auto size = static_cast<size_t>(resource->Size);
    const void* zero = std::memchr(bytes, 0, size);
    record.assign(bytes,
                  zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : size);
  } else {
    const std::string sideFile = GetSideFileName(kSupportResource.SideFileDigit);
    if (!FileExists(sideFile)) {
      startupFailed_ = true;
      front_.MessageDlg(sideFile + kFileMissingSuffix, TMsgDlgType::mtError);
      front_.Terminate();
      return;
    }
    record = ReadFirstLine(sideFile);
  }

  try {
    ParseSupportRecord(record);
  } catch (...) {
    startupFailed_ = true;
    front_.MessageDlg(kInvalidSupportData, TMsgDlgType::mtError);
    front_.Terminate();
    return;
  }

  // An earlier installation is upgraded in place: its tool root folder is proposed.
  if (auto root = FindExistingRootFolder()) VLDirectory.Text = *root;
  UpdateDictionaryDirectory();

  // The page index does not change, so the notebook raises no event: the page rule is applied here.
  ShowPage(PageId::Welcome);
  NotebookPageChanged();
}

std::string TMainForm::GetSideFileName(int index) const {
  return AddBackslash(FSetupDir) + FSetupName + ".lx" + std::to_string(index);
}

void TMainForm::ParseSupportRecord(const std::string& text) {
  TQvAnsiParser parser(text, '\t');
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

// The page rule: the page's name in the caption, Back on every page but the first, and Next reads
// "&Install" on the install page.
void TMainForm::NotebookPageChanged() {
  const int index = Notebook.PageIndex();
  if (index < 0 || index >= static_cast<int>(Notebook.Pages.size())) return;
  SetPageCaption(Notebook.Pages[static_cast<size_t>(index)]);
  BackButton.Visible = index > 0;
  NextButton.Caption = Page() == kInstallPage ? kInstallCaption : kNextCaption;
}

void TMainForm::SetPageCaption(const std::string& name) {
  Caption = kPageCaptionPrefix + name;
}

void TMainForm::BackButtonClick() {
  Notebook.SetPageIndex(Notebook.PageIndex() - 1);
}

void TMainForm::NextButtonClick() {
  if (Page() == kInstallPage) {
    Install();
  } else {
    Notebook.SetPageIndex(Notebook.PageIndex() + 1);
  }
}

void TMainForm::CancelButtonClick() {
  Close();
}

void TMainForm::VLDirectoryButtonClick() {
  VLDirectory.Text = BrowseForDirectory(VLDirectory.Text);
  UpdateDictionaryDirectory();
}

void TMainForm::DictionaryDirectoryButtonClick() {
  DictionaryDirectory.Text = BrowseForDirectory(DictionaryDirectory.Text);
}

std::string TMainForm::BrowseForDirectory(const std::string& dir) {
  if (auto chosen = front_.SelectDirectory(dir)) return *chosen;
  return dir;
}

void TMainForm::Close() {
  Closed = true;
  front_.Terminate();
}

void TMainForm::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    handlerFailed_ = true;
    front_.MessageDlg(e.what(), TMsgDlgType::mtError);
  } catch (...) {
    handlerFailed_ = true;
    front_.MessageDlg("Unknown error", TMsgDlgType::mtError);
  }
}

bool TMainForm::Click(TButton& button) {
  if (!button.Visible || !button.Enabled || !button.OnClick) return false;
  Dispatch(button.OnClick);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The installation run
// ---------------------------------------------------------------------------------------------------

std::string TMainForm::GetToolDir() const {
  return AddBackslash(VLDirectory.Text) + kToolFolderName;
}

void TMainForm::Install() {
  front_.SetCursor(TCursor::crHourGlass);
  try {
    ProgressBarLabel.Visible = true;
    front_.StateChanged();  // the label shows at once
    ProgressBar.Visible = true;
    BackButton.Enabled = false;
    CancelButton.Enabled = false;
    front_.StateChanged();

    InstallPayload(kDictionaryResource.Name, DictionaryDirectory.Text);
    InstallPayload(kLexoriumResource.Name, GetToolDir());

    TRegistry registry;
    if (registry.OpenKey(kRegistryKey, true)) {
      registry.WriteString("RootDir", GetToolDir());
      registry.WriteString("Vendor", "0");
    }

    // Without a Start-menu folder there is nowhere to put the shortcuts: both are skipped.
    if (auto programs = StartMenuProgramsFolder()) {
      startMenuFolder_ = AddBackslash(*programs) + kStartMenuFolderName;
      CreateDir(startMenuFolder_);
      AddShortcut(GetToolDir(), kToolProgram, "Lexorium.lnk");
      AddShortcut(GetToolDir(), "lexor.pdf", "Lexorium User's Manual.lnk");
      AddShortcut(GetToolDir(), "linguist.pdf", "Translator's Manual.lnk");
    }

    outcome_ = InstallOutcome::Complete;
    front_.MessageDlg(kSetupComplete, TMsgDlgType::mtInformation);
  } catch (...) {
    outcome_ = InstallOutcome::Failed;
    front_.MessageDlg(kSetupFailed, TMsgDlgType::mtError);
  }
  front_.SetCursor(TCursor::crDefault);
  Close();

  // Without a project file there is nothing to mark (an empty name would make a file named "").
  if (!FProjectFile.empty()) IniWriteString(FProjectFile, "Project", "Deployed", "1");

  // ---- hook: the install record (InstallRecord.cpp) notes what this run created or replaced ----
  if (outcome_ == InstallOutcome::Complete && OnInstalled) OnInstalled();

  const std::string tool = AddBackslash(GetToolDir()) + kToolProgram;
  if (OpenDictionary.Checked && FileExists(tool) && FileExists(FProjectFile)) {
    StartProgram(tool, {FProjectFile});  // the outcome is not looked at
  }
}

bool TMainForm::InstallPayload(const std::string& resourceName, const std::string& folder) {
  Compressor.SetTargetPath(folder);
  std::unique_ptr<TStream> stream;
  try {
    stream = Compressor.OpenResourceArchive(resourceName, "");
  } catch (...) {
    // The side file that stands for the payload; the names compare exactly.
    const PackageResource* payload = nullptr;
    for (const PackageResource& candidate : kPayloadResources) {
      if (resourceName == candidate.Name) payload = &candidate;
    }
    if (payload == nullptr) return false;
    const std::string sideFile = GetSideFileName(payload->SideFileDigit);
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

void TMainForm::AddShortcut(const std::string& folder, const std::string& fileName,
                            const std::string& linkName) {
  if (!FileExists(AddBackslash(folder) + fileName)) return;
  try {
    CreateShellLink(folder, fileName, AddBackslash(startMenuFolder_) + linkName, "");
  } catch (...) {
    // A shortcut that cannot be made is simply missing.
  }
}

int32_t TMainForm::CreateShellLink(const std::string& folder, const std::string& fileName,
                                   const std::string& linkPath, const std::string& description) {
  return vl::CreateShellLink(AddBackslash(folder) + fileName, folder, description, linkPath);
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
      if (!front_.AskYesNo(question)) filepath.clear();
    }
    return;
  }
}

void TMainForm::CompressorShowProgress(int32_t& PercentageDone) {
  ProgressBar.SetPosition(PercentageDone);
  front_.StateChanged();
}

int32_t TMainForm::GetFileTimeStamp(const std::string& path) const {
  const auto time = FindFileDosTime(path);
  if (!time) throw Exception("Could not get the time stamp of " + path);
  return *time;
}

}  // namespace vl
