#pragma once
// Helpers shared by the Windows implementation files of the platform layer.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vl::win32 {

// A local DOS date-time as a file time (UTC); nothing for a value that names no valid date.
std::optional<FILETIME> DosToFileTime(int32_t dosDateTime);
// A file time (UTC) as a local DOS date-time; nothing outside the years 1980-2107.
std::optional<int32_t> FileTimeToDos(const FILETIME& utc);

// Puts bytes in path's place: written to a new file beside it under a name of our own making
// (".NAME.<tag>.tmp", created exclusively and never through a link), flushed to the disk, given the
// extra attributes (hidden, system), and moved over path with MOVEFILE_WRITE_THROUGH, which replaces
// whatever has that name (a link there is replaced, not followed). False, with the last error set
// and no temporary file left, on failure.
bool ReplaceFileWith(const std::string& path, const std::string& bytes, DWORD attributes);

// A new file beside path under a name of our own making, created exclusively and never through a
// link, open for writing; INVALID_HANDLE_VALUE (last error set) when none can be made.
HANDLE CreateTempBeside(const std::string& path, std::string& tempPath);

// Flushes the file path to the disk; false (last error set) when it cannot be opened for writing or
// is a link, which is not followed.
bool FlushFileAt(const std::string& path);

// Initialises COM for the calling thread once (single-threaded apartment, as the shell wants it).
void EnsureComInitialised();

}  // namespace vl::win32
