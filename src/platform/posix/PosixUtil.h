#pragma once
// Helpers shared by the POSIX implementation files of the platform layer.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>

namespace vl::posix {

// A local DOS date-time as a time stamp; false for a value that names no valid date.
bool DosToTimespec(int32_t dos, struct timespec& ts);
// A time stamp as a local DOS date-time (clamped to the years 1980-2107).
int32_t TimeToDos(time_t t);

// The attribute bits of a file or folder with this status (see GetFileAttr).
int32_t AttributesOf(const struct stat& st);
// The permission bits SetFileAttr gives a file whose bits are mode now; program: an ELF file or a
// "#!" script, which gets its execute bits.
mode_t ModeForAttributes(mode_t mode, int32_t attributes, bool program);
// True when the first bytes of a file make it a program (ELF or "#!").
bool LooksLikeProgram(const unsigned char* head, ssize_t n);
// Gives the file open as fd the permission bits for attributes, as SetFileAttr does (a program by its
// first bytes as they are now); a folder is left as it is. False when that fails.
bool SetAttributesOf(int fd, int32_t attributes);

}  // namespace vl::posix
