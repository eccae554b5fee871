#pragma once
// Whole-file reads and atomic whole-file writes, shared by the stores the POSIX platform keeps
// (registry store, INI files, desktop entries, setup programs with resources).

#include <sys/stat.h>

#include <optional>
#include <string>

namespace vl::posix {

// The bytes of a file, or nothing when it cannot be opened or read (errno tells why).
std::optional<std::string> ReadWholeFile(const std::string& path);

// Writes bytes to path through a temporary file in the same folder, synced and then renamed over
// path, so a reader sees the old content or the new one, never a mix, and a failure leaves the old
// file as it was. The new file gets the permission bits mode; with `like`, the mode, owner and group
// of that file instead (ownership only where allowed). False, with errno set, on failure; no
// temporary file is left behind.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                         const struct stat* like = nullptr);

// Creates a folder and its missing parents; true when it exists afterwards.
bool MakeFolders(const std::string& path, mode_t mode);

}  // namespace vl::posix
