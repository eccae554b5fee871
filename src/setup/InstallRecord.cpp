#include "setup/InstallRecord.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "qvlib/Paths.h"
#include "setup/InstallLog.h"
#include "setup/InstallTransaction.h"
#include "setup/Main.h"
#include "setup/RunLog.h"

namespace vl {

namespace {

std::string WithoutFinalDelimiter(std::string path) {
  while (path.size() > 1 && IsPathDelimiter(path.back())) path.pop_back();
  return path;
}

}  // namespace

InstallRecorder::InstallRecorder(TMainForm& form, RunLog* log) : form_(form), log_(log) {
  // The admission rule stays the form's; the recorder sees what it decided.
  auto admit = form_.Compressor.OnCheckFile;
  form_.Compressor.OnCheckFile = [this, admit](std::string& filepath, TCProcessMode mode) {
    const std::string proposed = filepath;
    NoteMissingFolders(proposed);
    const bool existed = log_ != nullptr && FileExists(proposed);  // only the run's log tells it
    if (admit) admit(filepath, mode);
    if (filepath.empty()) {
      Note(log_, "Kept " + proposed +
                     (IsProtectedName(ExtractFileName(proposed)) ? ": the user's own file, never replaced"
                                                                 : ": newer than the package's copy"));
      return;
    }
    CheckFile(filepath);
    Note(log_, (existed ? "Replaced " : "Wrote ") + filepath);
  };
  form_.OnBeforeCommit = [this](InstallTransaction& run) { Installed(run); };
}

void InstallRecorder::NoteMissingFolders(const std::string& filepath) {
  // The folders on the way to the file that are not there yet: the run is about to make them. Once
  // looked at, a folder needs no second look: it was there or is noted (most files follow one
  // another in one folder).
  std::string folder = WithoutFinalDelimiter(ExtractFileDir(filepath));
  if (folder == lastFolder_) return;
  lastFolder_ = folder;
  std::vector<std::string> missing;
  while (!folder.empty() && !ExtractFileName(folder).empty() && !TCompress::IsDirectory(folder)) {
    missing.push_back(folder);
    const std::string parent = WithoutFinalDelimiter(ExtractFileDir(folder));
    if (parent.size() >= folder.size()) break;
    folder = parent;
  }
  for (const std::string& path : missing) createdFolders_.Add(path);
}

void InstallRecorder::CheckFile(std::string& filepath) {
  written_.Add(filepath);
}

void InstallRecorder::Installed(InstallTransaction& run) {
  const std::string toolDir = form_.GetToolDir();
  InstallLog log;

  // The uninstaller: this program without its payloads.
  const std::string uninstaller = AddBackslash(toolDir) + kUninstallerName;
  run.BeforeWriting(uninstaller);
  WriteResources(form_.ProgramFile, uninstaller, {});
  Note(log_, "Wrote the uninstaller " + uninstaller);

  // The installed files as they are now: each expanded file as the run took its digest while
  // expanding it; the others (the project with its Deployed mark, the uninstaller) as they are on
  // disk.
  written_.Add(uninstaller);
  int64_t totalBytes = 0;
  for (const std::string& path : written_.Items) {
    std::optional<LoggedFile> file;
    if (auto digest = run.InstalledDigest(path)) {
      file = LoggedFile{path, digest->Size, digest->Sha256};
    } else {
      file = DescribeFile(path);
    }
    if (!file) continue;  // a file that could not be made was skipped by the run
    totalBytes += file->Size;
    log.Files.push_back(std::move(*file));
  }

  // The Start-menu folder, its entries, and the uninstaller's entry.
  auto programs = StartMenuProgramsFolder();
  const std::string menuFolder = programs ? AddBackslash(*programs) + kStartMenuFolderName : "";
  // Made by the run already, unless it could not make it (then the shortcuts are missing too).
  if (!menuFolder.empty() && !TCompress::IsDirectory(menuFolder)) {
    Note(log_, "The Start-menu folder " + menuFolder + " could not be made: no entries made");
  } else if (programs) {
    const std::string uninstallLink = AddBackslash(menuFolder) + kUninstallLinkName;
    run.BeforeWriting(ShellLinkFile(uninstallLink));
    if (CreateShellLink(uninstaller, toolDir, "", uninstallLink) != 0) {
      throw Exception("Cannot create the Start-menu entry " + ShellLinkFile(uninstallLink));
    }
    run.MenuEntryWritten(ShellLinkFile(uninstallLink));
    for (const char* link :
         {"Lexorium.lnk", "Lexorium User's Manual.lnk", "Translator's Manual.lnk", kUninstallLinkName}) {
      if (auto entry = DescribeFile(ShellLinkFile(AddBackslash(menuFolder) + link))) {
        log.MenuEntries.push_back(*entry);
        Note(log_, "Start-menu entry " + entry->Path);
      }
    }
    log.MenuFolders.push_back(menuFolder);
  } else {
    Note(log_, "No Start-menu folder: no entries made");
  }

  // The registry values the run wrote, as they are now.
  {
    TRegistry registry;
    if (registry.OpenKey(kRegistryKey, false)) {
      for (const auto& [name, value] :
           {std::pair<std::string, std::string>{"RootDir", toolDir}, {"Vendor", "0"}}) {
        if (registry.ReadString(name) == value) {
          log.Values.push_back({kRegistryKey, name, value});
          Note(log_, "Registry value " + std::string(kRegistryKey) + "\\" + name + " = " + value);
        }
      }
    } else {
      Note(log_, "Registry key " + std::string(kRegistryKey) + " could not be opened: no values written");
    }
  }

#ifdef _WIN32
  // The entry in Windows' list of programs, which starts the uninstaller.
  {
    const std::string quoted = "\"" + uninstaller + "\"";
    if (run.WriteRegistry(kUninstallKey, "DisplayName", kUninstallDisplayName)) {
      run.WriteRegistry(kUninstallKey, "DisplayVersion", VL_VERSION);
      run.WriteRegistry(kUninstallKey, "Publisher", kPublisher);
      run.WriteRegistry(kUninstallKey, "InstallLocation", toolDir);
      run.WriteRegistry(kUninstallKey, "UninstallString", quoted);
      run.WriteRegistry(kUninstallKey, "QuietUninstallString", quoted + " /SILENT");
      run.WriteRegistry(kUninstallKey, "DisplayIcon", uninstaller);
      run.WriteRegistryInteger(kUninstallKey, "EstimatedSize",
                               static_cast<uint32_t>((totalBytes + 1023) / 1024));
      run.WriteRegistryInteger(kUninstallKey, "NoModify", 1);
      run.WriteRegistryInteger(kUninstallKey, "NoRepair", 1);
      log.Keys.push_back(kUninstallKey);
      Note(log_, "Registered in the list of programs: " + std::string(kUninstallKey));
    } else {
      Note(log_, "Registry key " + std::string(kUninstallKey) +
                     " could not be opened: not in the list of programs");
    }
  }
#else
  (void)totalBytes;
#endif

  // The folders the run made (before it expanded into them, and the menu folder).
  for (const std::string& folder : run.Changes().CreatedFolders)
    createdFolders_.Add(WithoutFinalDelimiter(folder));
  for (const std::string& folder : createdFolders_.Items) {
    if (TCompress::IsDirectory(folder)) log.Folders.push_back(folder);
  }

  // Merged into what earlier runs recorded.
  const std::string logPath = InstallLogPath(toolDir);
  InstallLog merged;
  try {
    if (auto earlier = LoadInstallLog(logPath)) merged = *earlier;
  } catch (const Exception& e) {
    Note(log_, std::string(e.what()) + "; it is replaced");
  }
  merged.Merge(log);
  run.BeforeWriting(logPath);
  SaveInstallLog(logPath, merged);
  Note(log_, "Install log " + logPath + ": " + std::to_string(merged.Files.size()) + " files");
}

}  // namespace vl
