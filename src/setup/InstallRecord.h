#pragma once
// Records what an installation run creates or replaces. Attached to the form before the run, it
// watches every file the admission rule lets through (and the folders that do not exist yet on the
// way to it); once the run has succeeded (the form's OnInstalled), it puts the uninstaller into the
// tool folder with its Start-menu entry (and, on Windows, the entry in the system's list of
// programs), and merges everything into the install log.

#include <string>
#include <vector>

namespace vl {

class TMainForm;
class RunLog;

class InstallRecorder {
 public:
  // log may be null (no --log).
  InstallRecorder(TMainForm& form, RunLog* log);
  InstallRecorder(const InstallRecorder&) = delete;
  InstallRecorder& operator=(const InstallRecorder&) = delete;

 private:
  void CheckFile(std::string& filepath);
  void Installed();
  // Creates folder and its missing parents, noting the ones it made.
  void MakeFolders(const std::string& folder);
  void NoteMissingFolders(const std::string& filepath);

  TMainForm& form_;
  RunLog* log_;
  std::vector<std::string> written_;
  std::vector<std::string> createdFolders_;
};

}  // namespace vl
