#pragma once
// TMainForm: the whole setup wizard without a toolkit. It holds the state of every control of the
// form, implements every handler, and runs the installation; a WizardFront shows it and answers its
// modal calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "compress/archive/Compress.h"
#include "setup/Controls.h"
#include "setup/SupportRecord.h"  // kInvalidSupportData
#include "setup/WizardFront.h"

namespace vl {

// The texts of the wizard, each in one place.
inline constexpr const char* kApplicationTitle = "Verbolante Dictionary Setup";
inline constexpr const char* kDesignCaption = "Verbolante Package Setup";
inline constexpr const char* kPageCaptionPrefix = "Verbolante Dictionary Setup - ";
inline constexpr const char* kNextCaption = "&Next >";
inline constexpr const char* kInstallCaption = "&Install";
inline constexpr const char* kFileMissingSuffix = " file is missing!";
inline constexpr const char* kSetupComplete = "Verbolante Dictionary setup complete.";
inline constexpr const char* kSetupFailed = "Verbolante Dictionary setup failed!";
// Start-up's message for a program file whose carried data fail their checksum: the program file's
// path, kDamagedProgramMiddle, the names of the damaged resources, kDamagedProgramSuffix.
inline constexpr const char* kDamagedProgramMiddle = " is damaged: the data it carries (";
inline constexpr const char* kDamagedProgramSuffix =
    ") fail their check. Nothing was installed; please get a new copy of the setup program.";
inline constexpr const char* kIntactProgramSuffix = ": the data it carries are intact.";
inline constexpr const char* kRegistryKey = "\\Software\\Verbolante\\Lexorium\\4.0";
inline constexpr const char* kStartMenuFolderName = "Verbolante";
inline constexpr const char* kToolFolderName = "LX";
inline constexpr const char* kToolProgram = "lexor.exe";

// The notebook's pages, in their order, and their names (the notebook's page names, which the
// page rule also puts into the form caption).
enum class PageId { Welcome, Lexorium, Dictionary };
inline constexpr const char* kPageNames[] = {"Welcome", "Lexorium", "Dictionary"};
inline constexpr const char* PageName(PageId page) {
  return kPageNames[static_cast<int>(page)];
}
// The page whose Next button reads "&Install" and runs the installation.
inline constexpr PageId kInstallPage = PageId::Dictionary;

// The package picture on the Welcome page and the window's icon: 120 x 120 pixels, drawn by the
// program.
const TPicture& PackagePicture();

// How the installation run ended.
enum class InstallOutcome { None, Complete, Failed };

class InstallTransaction;

class TMainForm {
 public:
  explicit TMainForm(WizardFront& front);
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // ---- the form -------------------------------------------------------------------------------
  std::string Caption = kDesignCaption;
  int ClientWidth = 385;
  int ClientHeight = 272;
  TFont Font{"MS Sans Serif", -11, false};
  // The window's icon: the package picture.
  const TPicture& Icon = PackagePicture();
  // Set when the form has closed (Cancel, or the end of Install).
  bool Closed = false;

  // ---- controls, in the order of the form table ------------------------------------------------
  TNotebook Notebook;
  TButton BackButton;
  TButton NextButton;
  TButton CancelButton;
  TLabel Label3;
  TImage Image1;
  TLabel Welcome;
  TLabel Label6;
  TLabel Description;
  TLabel Label1;
  TLabel Author;
  TLabel Label4;
  TLabel Created;
  TLabel Label5;
  TGroupBox GroupBox2;
  TEdit VLDirectory;
  TButton VLDirectoryButton;
  TLabel Label2;
  TGroupBox GroupBox1;
  TEdit DictionaryDirectory;
  TButton DictionaryDirectoryButton;
  TCheckBox OpenDictionary;
  TLabel ProgressBarLabel;
  TProgressBar ProgressBar;
  TCompress Compressor;

  // Every visible-kind control, in the order of the form table.
  std::vector<TControl*> Controls();

  // ---- start-up --------------------------------------------------------------------------------
  // The program file whose folder and name give the side files; the running program unless a test
  // sets another before FormCreate.
  std::string ProgramFile;
  void FormCreate();
  // Checks every resource the setup carries against the checksum recorded for it. On damage shows
  // the one message (kDamagedProgramMiddle) and returns false.
  // Side files and resources without a record pass as they are.
  bool CheckResources();
  // "vlsetup --check": CheckResources, and the support record must be there (in the program or
  // as side file 1; otherwise start-up's "file is missing!" message). True when the program can run.
  bool CheckProgram();
  std::string GetSideFileName(int index) const;
  void ParseSupportRecord(const std::string& text);
  void UpdateDictionaryDirectory();

  // ---- pages and navigation ----------------------------------------------------------------------
  void NotebookPageChanged();
  void SetPageCaption(const std::string& name);
  void BackButtonClick();
  void NextButtonClick();
  void CancelButtonClick();
  void VLDirectoryButtonClick();
  void DictionaryDirectoryButtonClick();
  std::string BrowseForDirectory(const std::string& dir);
  // Closes the form; the application ends once the current handler returns.
  void Close();
  // The page the notebook shows, and a page to show (raising the page rule when it changes).
  PageId Page() const { return static_cast<PageId>(Notebook.PageIndex()); }
  void ShowPage(PageId page) { Notebook.SetPageIndex(static_cast<int>(page)); }

  // ---- what fronts call ----------------------------------------------------------------------------
  // Runs a handler: an exception that escapes it is shown as an error message, as the application's
  // generic error report would.
  void Dispatch(const std::function<void()>& handler);
  void Dispatch(void (TMainForm::*handler)()) {
    Dispatch([this, handler] { (this->*handler)(); });
  }
  // Presses a button: its OnClick through Dispatch, only while the button is visible and enabled.
  // True when the handler ran.
  bool Click(TButton& button);

  // ---- the installation run ----------------------------------------------------------------------
  void Install();
  // Called inside a run, after the Deployed mark and just before the run commits (the install record
  // hooks in here). What it writes goes through the run, so it stands or is undone with the run; an
  // exception from it is the run's failure.
  std::function<void(InstallTransaction&)> OnBeforeCommit;
  std::string GetToolDir() const;
  // path as a complete path: a relative one is taken from the current folder.
  static std::string CompletePath(const std::string& path);
  bool InstallPayload(const std::string& resourceName, const std::string& folder);
  void AddShortcut(const std::string& folder, const std::string& fileName, const std::string& linkName);
  int32_t CreateShellLink(const std::string& folder, const std::string& fileName, const std::string& linkPath,
                          const std::string& description);

  // ---- file admission and progress ---------------------------------------------------------------
  void CompressorCheckFile(std::string& filepath, TCProcessMode mode);
  void CompressorShowProgress(int32_t& PercentageDone);
  int32_t GetFileTimeStamp(const std::string& path) const;

  // ---- outcome, for the program's exit status ----------------------------------------------------
  InstallOutcome Outcome() const { return outcome_; }
  // True when start-up ended with its message (support record missing or invalid).
  bool StartupFailed() const { return startupFailed_; }
  // True when a handler let an exception escape (shown by Dispatch).
  bool HandlerFailed() const { return handlerFailed_; }

  // ---- the fields start-up and the run share (readable for fronts and tests) ---------------------
  const std::string& SetupDir() const { return FSetupDir; }
  const std::string& SetupName() const { return FSetupName; }
  const std::string& DictionaryFolder() const { return FDictionaryFolder; }
  const std::string& ProjectFile() const { return FProjectFile; }
  // The directory of the payload being expanded; a test may set one to drive CompressorCheckFile.
  std::unique_ptr<DirectoryList> FArchiveDirectory;

 private:
  // The tool root folder of an earlier installation recorded in the registry, if it still holds
  // the tool.
  std::optional<std::string> FindExistingRootFolder() const;

  // The first entry of FArchiveDirectory under each name (as a path, folded), made when first needed
  // and made again whenever the directory is another one or has grown.
  const DirectoryItem* FindArchiveEntry(const std::string& name);

  WizardFront& front_;
  std::unordered_map<std::string, size_t> entryIndex_;
  const DirectoryList* indexedDirectory_ = nullptr;
  size_t indexedCount_ = 0;
  std::string FSetupDir;
  std::string FSetupName;
  std::string FDictionaryFolder;
  std::string FProjectFile;
  std::string startMenuFolder_;        // set by Install for AddShortcut
  InstallTransaction* run_ = nullptr;  // the run in progress
  std::string failure_;                // why the run failed
  std::string currentFile_;            // the file being installed
  InstallOutcome outcome_ = InstallOutcome::None;
  bool startupFailed_ = false;
  bool handlerFailed_ = false;
};

}  // namespace vl
