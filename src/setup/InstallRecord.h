#pragma once
// Records what an installation run creates or replaces. Attached to the form before the run, it
// watches every file the admission rule lets through (and the folders that do not exist yet on the
// way to it); at the end of the run, before it commits (the form's OnBeforeCommit), it puts the
// uninstaller into the tool folder with its Start-menu entry (and, on Windows, the entry in the
// system's list of programs), and merges everything into the install log, all through the run: a
// run that fails or is killed before its commit leaves the earlier log and uninstaller as they were.

#include <string>
#include <unordered_set>
#include <vector>

namespace vl {

class TMainForm;
class RunLog;
class InstallTransaction;

class InstallRecorder {
 public:
  // log may be null (no --log).
  InstallRecorder(TMainForm& form, RunLog* log);
  InstallRecorder(const InstallRecorder&) = delete;
  InstallRecorder& operator=(const InstallRecorder&) = delete;

 private:
  void CheckFile(std::string& filepath);
  void Installed(InstallTransaction& run);
  void NoteMissingFolders(const std::string& filepath);

  TMainForm& form_;
  RunLog* log_;
  // Paths in the order first noted, each once.
  struct PathList {
    std::vector<std::string> Items;
    std::unordered_set<std::string> Seen;
    void Add(const std::string& path) {
      if (Seen.insert(path).second) Items.push_back(path);
    }
  };
  PathList written_;
  PathList createdFolders_;
  std::string lastFolder_;  // the folder NoteMissingFolders looked at last
};

}  // namespace vl
