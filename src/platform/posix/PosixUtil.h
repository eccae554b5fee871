#pragma once
// Helpers shared by the POSIX implementation files of the platform layer.

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>

namespace vl::posix {

// A local DOS date-time as a time stamp; false for a value that names no valid date.
bool DosToTimespec(int32_t dos, struct timespec& ts);
// A time stamp as a local DOS date-time (clamped to the years 1980-2107).
int32_t TimeToDos(time_t t);

}  // namespace vl::posix
