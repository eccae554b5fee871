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

// Initialises COM for the calling thread once (single-threaded apartment, as the shell wants it).
void EnsureComInitialised();

}  // namespace vl::win32
