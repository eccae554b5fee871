#include "setup/Uninstall.h"

#include <algorithm>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "qvlib/Paths.h"
#include "setup/InstallLog.h"
#include "setup/Main.h"
#include "setup/RunLog.h"

namespace vl {

namespace {

bool IsFolder(const std::string& path) {
  const int32_t attributes = GetFileAttr(path);
  return attributes != -1 && (attributes & faDirectory) != 0;
}

// The key above a "\"-separated key, or "" for a key right below the root.
std::string ParentKey(const std::string& key) {
  std::string path = key;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// The number of names in a "\"-separated key ("\Software\Verbolante" has 2).
int KeyDepth(const std::string& key) {
  int depth = 0;
  bool inName = false;
  for (const char ch : key) {
    if (ch == '\\') {
      inName = false;
    } else if (!inName) {
      inName = true;
      ++depth;
    }
  }
  return depth;
}

class Removal {
 public:
  Removal(WizardFront& front, RunLog* log, const UninstallOptions& options)
      : front_(front), log_(log), options_(options) {}

  // A file or Start-menu entry: gone when it is still as installed.
  void File(const LoggedFile& file, bool mayBeProtected) {
    if (!FileExists(file.Path)) {
      Note(log_, "Already gone: " + file.Path);
      return;
    }
    if (mayBeProtected && !options_.Purge && IsProtectedName(ExtractFileName(file.Path))) {
      userFiles_.push_back(file.Path);
      Note(log_, "Kept " + file.Path + ": the user's own file (--purge removes it)");
      return;
    }
    const auto now = DescribeFile(file.Path);
    if (!now) {
      Failed(file.Path, SysErrorMessage(LastOSError()));
      return;
    }
    if (now->Size != file.Size || now->Sha256 != file.Sha256) {
      changed_.push_back(file.Path);
      Note(log_, "Kept " + file.Path + ": changed since it was installed");
      return;
    }
    Delete(file.Path);
  }

  void Delete(const std::string& path) {
    // A read-only file is one the archive marked so; it goes like the others.
    const int32_t attributes = GetFileAttr(path);
    if (attributes != -1 && (attributes & faReadOnly) != 0) SetFileAttr(path, attributes & ~faReadOnly);
    if (DeleteFileAt(path) || !FileExists(path)) {
      Note(log_, "Removed " + path);
    } else {
      Failed(path, SysErrorMessage(LastOSError()));
    }
  }

  // A folder: gone when empty; one that still holds something stays (it holds what is kept).
  void Folder(const std::string& path) {
    if (!IsFolder(path)) return;
    if (RemoveDir(path)) {
      Note(log_, "Removed folder " + path);
    } else if (ListDirectory(path).empty()) {
      Failed(path, SysErrorMessage(LastOSError()));
    } else {
      Note(log_, "Kept folder " + path + ": it is not empty");
    }
  }

  void Value(const LoggedValue& value) {
    TRegistry registry;
    if (!registry.OpenKey(value.Key, false)) {
      Note(log_, "Already gone: registry key " + value.Key);
      return;
    }
    const std::string name = value.Key + "\\" + value.Name;
    const auto now = registry.ReadString(value.Name);
    if (!now) {
      Note(log_, "Already gone: registry value " + name);
    } else if (*now != value.Value) {
      Note(log_, "Kept registry value " + name + ": changed since it was written (" + *now + ")");
    } else if (registry.DeleteValue(value.Name)) {
      Note(log_, "Removed registry value " + name);
    } else {
      Failed("registry value " + name, "cannot be deleted");
    }
    // The key, and the vendor's keys above it (never the root's own), once nothing is left in them.

    std::string key = value.Key;
    while (KeyDepth(key) >= 2) {
      TRegistry open;
      if (open.OpenKey(key, false)) {
        if (!open.KeyIsEmpty()) break;
        open.CloseKey();
        if (!open.DeleteKey(key)) break;
        Note(log_, "Removed registry key " + key);
      }
      key = ParentKey(key);
    }
  }

  void Key(const std::string& key) {
    TRegistry registry;
    if (!registry.OpenKey(key, false)) {
      Note(log_, "Already gone: registry key " + key);
    } else if (registry.DeleteKey(key)) {
      Note(log_, "Removed registry key " + key);
    } else {
      Failed("registry key " + key, "cannot be deleted");
    }
  }

  void Failed(const std::string& what, const std::string& why) {
    failures_.push_back(what + ": " + why);
    Note(log_, "Could not remove " + what + ": " + why);
  }

  void Step() {
    ++done_;
    front_.ShowProgress(kUninstallProgress, total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_));
  }
  void SetTotal(size_t total) {
    total_ = total;
    front_.ShowProgress(kUninstallProgress, 0);
  }

  bool HasFailures() const { return !failures_.empty(); }

  std::string Closing() const {
    std::string text = failures_.empty() ? kUninstallComplete : kUninstallIncomplete;
    const auto list = [&](const char* heading, const std::vector<std::string>& items) {
      if (items.empty()) return;
      text += std::string("\n\n") + heading;
      for (const std::string& item : items) text += "\n  " + item;
    };
    list("Not removed:", failures_);
    list("Kept, changed since they were installed:", changed_);
    list("Kept, your own files (--purge removes them):", userFiles_);
    if (!failures_.empty()) text += "\n\nClose the programs that use them and run the uninstaller again.";
    return text;
  }

 private:
  WizardFront& front_;
  RunLog* log_;
  UninstallOptions options_;
  std::vector<std::string> failures_;
  std::vector<std::string> changed_;
  std::vector<std::string> userFiles_;
  size_t done_ = 0;
  size_t total_ = 0;
};

}  // namespace

std::optional<std::string> InstalledToolDir() {
  TRegistry registry;
  if (!registry.OpenKey(kRegistryKey, false)) return std::nullopt;
  auto toolDir = registry.ReadString("RootDir");
  if (!toolDir || toolDir->empty()) return std::nullopt;
  return toolDir;
}

UninstallOutcome Uninstall(WizardFront& front, RunLog* log, const UninstallOptions& options,
                           const std::string& toolDir, const std::string& programPath) {
  const std::string logPath = InstallLogPath(toolDir);
  const std::string uninstaller = AddBackslash(toolDir) + kUninstallerName;
  const bool isOwnUninstaller = SamePath(programPath, uninstaller);
  Note(log, "Uninstalling the installation in " + toolDir + (options.Purge ? " (purge)" : ""));

  std::optional<InstallLog> installed;
  try {
    installed = LoadInstallLog(logPath);
  } catch (const Exception& e) {
    front.MessageDlg(e.what(), TMsgDlgType::mtError);
    return UninstallOutcome::Incomplete;
  }
  if (!installed) {
    // A run stopped after it removed the log leaves only the uninstaller and its folder.
    if (isOwnUninstaller) {
      DeleteRunningProgram(programPath, {toolDir});
      RemoveDir(toolDir);
      Note(log, "No install log: removed the uninstaller left behind");
      front.MessageDlg(kUninstallComplete, TMsgDlgType::mtInformation);
      return UninstallOutcome::Removed;
    }
    front.MessageDlg(
        "No installation of Lexorium was found in " + toolDir + " (it has no " + kInstallLogName + ").",
        TMsgDlgType::mtError);
    return UninstallOutcome::NotFound;
  }

  if (!options.Unattended && !front.AskYesNo(kUninstallQuestion)) {
    Note(log, "Cancelled: nothing removed");
    return UninstallOutcome::Cancelled;
  }

  front.SetCursor(TCursor::crHourGlass);
  Removal removal(front, log, options);
  bool deferred = false;
  std::vector<std::string> deferredFolders;
  removal.SetTotal(installed->Files.size() + installed->MenuEntries.size() + installed->MenuFolders.size() +
                   installed->Values.size() + installed->Keys.size() + installed->Folders.size() + 2);
  for (const LoggedFile& file : installed->Files) {
    if (!SamePath(file.Path, uninstaller) && !SamePath(file.Path, logPath)) removal.File(file, true);
    removal.Step();
  }
  for (const LoggedFile& entry : installed->MenuEntries) {
    removal.File(entry, false);
    removal.Step();
  }
  for (const std::string& folder : installed->MenuFolders) {
    removal.Folder(folder);
    removal.Step();
  }
  for (const LoggedValue& value : installed->Values) {
    removal.Value(value);
    removal.Step();
  }
  for (const std::string& key : installed->Keys) {
    removal.Key(key);
    removal.Step();
  }

  // The log and the uninstaller only once the rest is gone: until then the next run finds them.
  if (!removal.HasFailures()) {
    removal.Delete(logPath);
    removal.Step();
    std::vector<std::string> folders = installed->Folders;
    // The deepest first, so that a folder is empty by the time its parent's turn comes.
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    if (isOwnUninstaller) {
      // Where a running program cannot be deleted (Windows), it goes once this process has ended.
      if (DeleteFileAt(programPath) || !FileExists(programPath)) {
        Note(log, "Removed the uninstaller " + programPath);
      } else {
        deferredFolders = folders;
        deferred = true;
      }
    } else if (FileExists(uninstaller)) {
      removal.Delete(uninstaller);
    }
    removal.Step();
    for (const std::string& folder : folders) {
      // The running uninstaller's folder, and those above it, go after it, with it.
      if (deferred &&
          (SamePath(folder, toolDir) || toolDir.compare(0, folder.size() + 1, AddBackslash(folder)) == 0)) {
        continue;
      }
      removal.Folder(folder);
      removal.Step();
    }
  }
  front.SetCursor(TCursor::crDefault);

  const std::string closing = removal.Closing();
  front.MessageDlg(closing, removal.HasFailures() ? TMsgDlgType::mtError : TMsgDlgType::mtInformation);
  // Only now, however long the message stayed: the helper that deletes the running uninstaller
  // waits a few seconds for this process to end.
  if (deferred) {
    if (DeleteRunningProgram(programPath, deferredFolders)) {
      Note(log, "The uninstaller " + programPath + " is deleted once it has ended");
    } else {
      removal.Failed(programPath, SysErrorMessage(LastOSError()));
    }
  }
  Note(log, removal.HasFailures() ? "Outcome: not everything was removed" : "Outcome: removed");
  return removal.HasFailures() ? UninstallOutcome::Incomplete : UninstallOutcome::Removed;
}

}  // namespace vl
