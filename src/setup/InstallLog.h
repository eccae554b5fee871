#pragma once
// The install log: what the runs of the setup created or replaced, kept beside the tool (in the tool
// folder) for the uninstaller. Every file with its size and the SHA-256 digest of its content as
// installed, the folders a run created, the registry values it wrote, the keys that are wholly its
// own, the Start-menu folder and its entries. A later run over the same installation merges into it.
//
// The file is text, one record a line, fields separated by a tab:
//
//   Verbolante install log 1
//   file<TAB>SIZE<TAB>SHA256<TAB>PATH
//   folder<TAB>PATH
//   value<TAB>KEY<TAB>NAME<TAB>VALUE
//   key<TAB>KEY
//   menu-folder<TAB>PATH
//   menu-entry<TAB>SIZE<TAB>SHA256<TAB>PATH
//
// A field's "%", tab and other control characters are written as %HH. Whatever a file holds, reading
// it either gives a log or raises with the line that is wrong.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vl {

inline constexpr const char* kInstallLogName = "install.log";
#ifdef _WIN32
inline constexpr const char* kUninstallerName = "uninstall.exe";
#else
inline constexpr const char* kUninstallerName = "uninstall";
#endif
inline constexpr const char* kUninstallLinkName = "Uninstall Lexorium.lnk";
// Where Windows lists the programs it can remove, and our entry there.
inline constexpr const char* kUninstallKey =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Verbolante Lexorium";
inline constexpr const char* kUninstallDisplayName = "Verbolante Lexorium";
inline constexpr const char* kPublisher = "Verbolante";
// The two user files of the tool: never replaced by a run, and kept by the uninstaller unless asked.
inline constexpr const char* kProtectedNames[] = {"lexor.vll", "lexor.vlm"};
bool IsProtectedName(const std::string& fileName);
// True when two paths name the same file as this system compares names (without regard to case on
// Windows).
bool SamePath(const std::string& a, const std::string& b);

struct LoggedFile {
  std::string Path;
  int64_t Size = 0;
  std::string Sha256;  // 64 lowercase hexadecimal digits
};

struct LoggedValue {
  std::string Key;  // "\"-separated, from HKEY_LOCAL_MACHINE
  std::string Name;
  std::string Value;  // as written: removed only while it still holds this
};

struct InstallLog {
  std::vector<LoggedFile> Files;
  std::vector<std::string> Folders;  // created by a run
  std::vector<LoggedValue> Values;
  std::vector<std::string> Keys;  // wholly ours: removed with all their values
  std::vector<std::string> MenuFolders;
  std::vector<LoggedFile> MenuEntries;

  // Takes in what a later run recorded: its records replace those of the same path, key or value;
  // the others stay.
  void Merge(const InstallLog& later);
  bool Empty() const;
};

// The log's path for a tool folder.
std::string InstallLogPath(const std::string& toolDir);

std::string FormatInstallLog(const InstallLog& log);
// Raises vl::Exception naming the line for anything that is not a log.
InstallLog ParseInstallLog(const std::string& text);
// Nothing when there is no log; raises vl::Exception when it cannot be read or is damaged.
std::optional<InstallLog> LoadInstallLog(const std::string& path);
// Writes the log atomically (temporary file, flushed, renamed); raises vl::Exception on failure.
void SaveInstallLog(const std::string& path, const InstallLog& log);

// The size and digest of a file as it is now; nothing when it cannot be read.
std::optional<LoggedFile> DescribeFile(const std::string& path);

}  // namespace vl
