#pragma once
// The uninstaller: removes what the install log lists, through the same fronts as the wizard (a
// confirmation, progress, a closing message). Files still as installed go; files the user changed
// stay and are named; the two user files of the tool stay unless purging. Then the Start-menu entries
// and folder if empty, the registry values still as written (the key if then empty), the log, the
// uninstaller, and the folders the runs created if they are empty. Entries already gone are fine, so
// a run that was stopped half-way completes on the next one.

#include <optional>
#include <string>

#include "setup/WizardFront.h"

namespace vl {

class RunLog;

inline constexpr const char* kUninstallQuestion = "Remove Lexorium and the dictionary from your computer?";
inline constexpr const char* kUninstallProgress = "Removing files...";
inline constexpr const char* kUninstallComplete =
    "Lexorium and the dictionary were removed from your computer.";
inline constexpr const char* kUninstallIncomplete = "Lexorium could not be removed completely.";
inline constexpr const char* kUninstallTitle = "Verbolante Lexorium Uninstall";

struct UninstallOptions {
  bool Unattended = false;  // ask nothing
  bool Purge = false;       // remove the tool's user files too
};

enum class UninstallOutcome { Removed, Incomplete, Cancelled, NotFound };

// The tool folder of the installation recorded in the registry, if any.
std::optional<std::string> InstalledToolDir();

// Removes the installation whose tool folder (and install log) is toolDir. programPath is the running
// program: when it is that installation's uninstaller, it is deleted the way a running program can be.
UninstallOutcome Uninstall(WizardFront& front, RunLog* log, const UninstallOptions& options,
                           const std::string& toolDir, const std::string& programPath);

}  // namespace vl
