#include "setup/Main.h"

#include <algorithm>
#include <cstring>

#include "platform/Platform.h"
#include "qvlib/Paths.h"
#include "setup/InstallTransaction.h"
#include "setup/Package.h"
#include "setup/SupportRecord.h"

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
  // A target that cannot be written fails the run (which then puts everything back), rather than
  // leaving the old file silently in place beside the new ones.
  Compressor.ExceptionOnFileError = true;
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

bool TMainForm::CheckResources() {
  std::string damaged;
  for (const PackageResource& resource : {kSupportResource, kDictionaryResource, kLexoriumResource}) {
    const auto bytes = FindResourceBytes("", resource.Type, resource.Name);
    if (bytes && bytes->Intact == false) damaged += std::string(damaged.empty() ? "" : ", ") + resource.Name;
  }
  if (damaged.empty()) return true;
  front_.MessageDlg(ProgramFile + kDamagedProgramMiddle + damaged + kDamagedProgramSuffix,
                    TMsgDlgType::mtError);
  return false;
}

bool TMainForm::CheckProgram() {
  FSetupDir = ExtractFileDir(ProgramFile);
  FSetupName = ExtractBaseName(ProgramFile);
  if (!CheckResources()) return false;
  if (FindResourceBytes("", kSupportResource.Type, kSupportResource.Name)) return true;
  const std::string sideFile = GetSideFileName(kSupportResource.SideFileDigit);
  if (FileExists(sideFile)) return true;
  front_.MessageDlg(sideFile + kFileMissingSuffix, TMsgDlgType::mtError);
  return false;
}

void TMainForm::FormCreate() {
  FSetupDir = ExtractFileDir(ProgramFile);
  FSetupName = ExtractBaseName(ProgramFile);

  // A damaged program file installs nothing: the check comes before the first page.
  if (!CheckResources()) {
    startupFailed_ = true;
    front_.Terminate();
    return;
  }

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
  SupportRecord record;
  // The fields read before a bad date are shown all the same.
  const auto show = [&] {
    FDictionaryFolder = record.DictionaryFolder;
    Description.Caption = record.Description;
    Author.Caption = record.Author;
  };
  try {
    ReadSupportRecord(text, record);
  } catch (...) {
    show();
    throw;
  }
  show();
  Created.Caption = FormatDateTime(record.Created);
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

std::string TMainForm::CompletePath(const std::string& path) {
  if (path.empty() || IsCompletePath(path)) return path;
  std::string relative = path;
  while (relative.size() >= 2 && relative[0] == '.' && IsPathDelimiter(relative[1])) relative.erase(0, 2);
  return AddBackslash(CurrentDirectory()) + (relative == "." ? std::string() : relative);
}

std::string TMainForm::GetToolDir() const {
  return AddBackslash(VLDirectory.Text) + kToolFolderName;
}

// The run is one transaction (InstallTransaction): both payloads are expanded and verified beside
// their targets, then put in place, then the registry values, the menu entries and the Deployed
// mark are written, and only then is the run committed. A failure anywhere before the commit puts
// everything back as it was, writes no Deployed mark and starts nothing. So, unlike the form's
// first order of steps, the Deployed mark comes before the closing message, and the tool starts
// only after a complete run.
void TMainForm::Install() {
  front_.SetCursor(TCursor::crHourGlass);
  std::unique_ptr<InstallTransaction> run;
  try {
    ProgressBarLabel.Visible = true;
    front_.StateChanged();  // the label shows at once
    ProgressBar.Visible = true;
    BackButton.Enabled = false;
    CancelButton.Enabled = false;
    front_.StateChanged();

    // What is recorded (registry, menu entries) must hold from any folder.
    VLDirectory.Text = CompletePath(VLDirectory.Text);
    DictionaryDirectory.Text = CompletePath(DictionaryDirectory.Text);
    run = std::make_unique<InstallTransaction>(GetToolDir());
    run_ = run.get();
    Compressor.Stage = run.get();
    InstallPayload(kDictionaryResource.Name, DictionaryDirectory.Text);
    InstallPayload(kLexoriumResource.Name, GetToolDir());
    Compressor.Stage = nullptr;
    run->ReplaceFiles();

    if (run->WriteRegistry(kRegistryKey, "RootDir", GetToolDir()))
      run->WriteRegistry(kRegistryKey, "Vendor", "0");

    // Without a Start-menu folder there is nowhere to put the shortcuts: both are skipped.
    if (auto programs = StartMenuProgramsFolder()) {
      startMenuFolder_ = AddBackslash(*programs) + kStartMenuFolderName;
      try {
        run->MakeFolders(startMenuFolder_);
      } catch (const EInOutError&) {
        // A folder that cannot be made leaves the shortcuts missing, silently.
      }
      AddShortcut(GetToolDir(), kToolProgram, "Lexorium.lnk");
      AddShortcut(GetToolDir(), "lexor.pdf", "Lexorium User's Manual.lnk");
      AddShortcut(GetToolDir(), "linguist.pdf", "Translator's Manual.lnk");
    }

    // Without a project file there is nothing to mark (an empty name would make a file named "").
    if (!FProjectFile.empty()) {
      run->BeforeWriting(FProjectFile);
      IniWriteString(FProjectFile, "Project", "Deployed", "1");
    }

    // What the run installed is recorded inside it (the install log, the uninstaller).
    if (OnBeforeCommit) OnBeforeCommit(*run);

    // The commit point: from here the run stands.
    run->Commit();
    outcome_ = InstallOutcome::Complete;
  } catch (const std::exception& e) {
    failure_ = e.what();
    // Which file, where the failure does not say it itself.
    // (With worker threads the entry that failed is not always the last one looked at.)
    const std::string& file = Compressor.FailedTarget.empty() ? currentFile_ : Compressor.FailedTarget;
    if (!file.empty() && failure_.find(file) == std::string::npos) failure_ += " (" + file + ")";
  } catch (...) {
    failure_ = "unknown error";
  }
  Compressor.Stage = nullptr;
  run_ = nullptr;
  if (outcome_ != InstallOutcome::Complete) {
    if (run) run->Rollback();
    outcome_ = InstallOutcome::Failed;
  }
  run.reset();
  if (outcome_ == InstallOutcome::Complete) {
    front_.MessageDlg(kSetupComplete, TMsgDlgType::mtInformation);
  } else {
    // The fixed message, then the reason on a line of its own.
    front_.MessageDlg(std::string(kSetupFailed) + "\n" + failure_, TMsgDlgType::mtError);
  }
  front_.SetCursor(TCursor::crDefault);
  Close();

  const std::string tool = AddBackslash(GetToolDir()) + kToolProgram;
  if (outcome_ == InstallOutcome::Complete && OpenDictionary.Checked && FileExists(tool) &&
      FileExists(FProjectFile)) {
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

  // Worker threads expand the entries, each reading the payload through a stream of its own.
  Compressor.OpenArchiveCopy = nullptr;
  if (const auto* file = dynamic_cast<TFileStream*>(stream.get())) {
    Compressor.OpenArchiveCopy = [path = file->Path()] {
      return std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
    };
  } else if (const auto* bytes = dynamic_cast<TReadOnlyStream*>(stream.get())) {
    Compressor.OpenArchiveCopy = [bytes] { return bytes->Copy(); };
  }
  Compressor.Threads = std::clamp(ProcessorCount(), 1, 64);

  if (run_ != nullptr) run_->MakeFolders(folder);
  FArchiveDirectory = std::make_unique<DirectoryList>();
  try {
    Compressor.ReadArchiveDirectory(*stream, *FArchiveDirectory);
    stream->SetPosition(0);
    Compressor.ExpandArchive(*stream, nullptr);
  } catch (...) {
    stream.reset();
    TCompress::FreeDirectoryList(FArchiveDirectory.get());
    FArchiveDirectory.reset();
    entryIndex_.clear();
    indexedDirectory_ = nullptr;
    Compressor.OpenArchiveCopy = nullptr;
    throw;
  }
  stream.reset();
  TCompress::FreeDirectoryList(FArchiveDirectory.get());
  FArchiveDirectory.reset();
  entryIndex_.clear();
  indexedDirectory_ = nullptr;
  Compressor.OpenArchiveCopy = nullptr;
  currentFile_.clear();
  return true;
}

void TMainForm::AddShortcut(const std::string& folder, const std::string& fileName,
                            const std::string& linkName) {
  if (!FileExists(AddBackslash(folder) + fileName)) return;
  const std::string linkPath = AddBackslash(startMenuFolder_) + linkName;
  if (run_ != nullptr) run_->BeforeWriting(ShellLinkFile(linkPath));
  try {
    CreateShellLink(folder, fileName, linkPath, "");
    if (run_ != nullptr && FileExists(ShellLinkFile(linkPath)))
      run_->MenuEntryWritten(ShellLinkFile(linkPath));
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
  currentFile_ = filepath;
  const std::string name = ExtractFileName(filepath);
  if (SameText(ExtractFileExt(name), ".lxp")) FProjectFile = filepath;
  if (!FileExists(filepath)) return;
  if (SameText(name, "lexor.vlm") || SameText(name, "lexor.vll")) {
    filepath.clear();  // the user's own files are never replaced
    return;
  }
  const DirectoryItem* item = FindArchiveEntry(name);
  if (item == nullptr) return;
  // Compared without sign: the same order as a signed comparison for the years 1980 to 2043, and
  // still the right one for the years after (whose top bit is set).
  const auto entryTime = static_cast<uint32_t>(item->Info.FileDate);
  const auto fileTime = static_cast<uint32_t>(GetFileTimeStamp(filepath));
  if (entryTime < fileTime) {
    const std::string question =
        "The current " + filepath + " is newer than the file to be installed!\nOverwrite the current file?";
    if (!front_.AskYesNo(question)) filepath.clear();
  }
}

const DirectoryItem* TMainForm::FindArchiveEntry(const std::string& name) {
  if (!FArchiveDirectory) return nullptr;
  const DirectoryList& directory = *FArchiveDirectory;
  if (indexedDirectory_ != &directory || indexedCount_ != directory.size()) {
    // Entry names are the archive's (8-bit, "\" separators); a name is compared as a path, so a
    // bare file name finds only the entries without a folder part. The first of equal names counts.
    entryIndex_.clear();
    entryIndex_.reserve(directory.size());
    for (size_t i = 0; i < directory.size(); ++i)
      entryIndex_.emplace(FoldedText(ArchiveNameToPath(directory[i].Name)), i);
    indexedDirectory_ = &directory;
    indexedCount_ = directory.size();
  }
  const auto found = entryIndex_.find(FoldedText(name));
  return found == entryIndex_.end() ? nullptr : &directory[found->second];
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
