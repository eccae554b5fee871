// Files, folders, names and time on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/DosTime.h"
#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/posix/PosixUtil.h"

namespace vl {

// ---------------------------------------------------------------------------------------------------
// Names: archives hold Windows-1252 names with "\" separators; Linux paths are UTF-8 with "/".
// ---------------------------------------------------------------------------------------------------

bool IsPathDelimiter(char c) {
  return c == '/';
}

// Converts the encoding first and only then swaps separators, so every "\" byte in the
// Windows-1252 name becomes "/". For example, "Docs\Read.txt" becomes "Docs/Read.txt".
std::string ArchiveNameToPath(const std::string& archiveName) {
  std::string path = Windows1252ToUtf8(archiveName);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string PathToArchiveName(const std::string& path) {
  // Invalid UTF-8 is rejected before conversion, so it gets its own message rather than the one
  // for characters Windows-1252 lacks.
  if (!IsValidUtf8(path)) throw Exception("The name " + path + " is not valid UTF-8");
  std::optional<std::string> name = Utf8ToWindows1252(path);
  if (!name)
    throw Exception("The name " + path + " cannot be stored in an archive (Windows-1252 names only)");
  std::replace(name->begin(), name->end(), '/', '\\');
  return *name;
}

std::string ProgramPath() {
  std::string buffer(4096, '\0');
  // readlink does not add a terminating NUL, so the buffer is cut to the n bytes it reports. A
  // failure or an empty answer gives an empty string.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

std::string CurrentDirectory() {
  std::string buffer(4096, '\0');
  // getcwd writes a NUL-terminated string, and the resize below drops the zero padding after it. A
  // failure, such as a folder path longer than the buffer, gives an empty string.
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string HomeDirectory() {
  // A set and non-empty HOME wins. Otherwise the password entry of the real user is used, and "/"
  // is the last resort.
  if (auto home = GetEnv("HOME"); home && !home->empty()) return *home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

bool IsPrivileged() {
  return ::geteuid() == 0;
}

bool StderrIsTerminal() {
  // Descriptor 2 is standard error.
  return ::isatty(2) == 1;
}

// ---------------------------------------------------------------------------------------------------
// Files and folders
// ---------------------------------------------------------------------------------------------------

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a file counts as a file, while a folder never does.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace posix {

int32_t AttributesOf(const struct stat& st) {
  // Any non-folder is marked faArchive. Read-only means no write bit for anyone: mode 0444 gives
  // faArchive|faReadOnly, but 0644 gives faArchive alone.
  int32_t attributes = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= faReadOnly;
  return attributes;
}

bool LooksLikeProgram(const unsigned char* head, ssize_t n) {
  // A short or failed read (n of -1) never matches either signature.
  if (n >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return true;
  return n >= 2 && head[0] == '#' && head[1] == '!';
}

bool SetAttributesOf(int fd, int32_t attributes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  // Folders are left unchanged and reported as done.
  if (S_ISDIR(st.st_mode)) return true;
  unsigned char head[4] = {};
  // pread at offset 0 leaves the descriptor's file position where it was.
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  const mode_t mode = ModeForAttributes(st.st_mode, attributes, LooksLikeProgram(head, n));
  // Only the permission bits are compared, so chmod is skipped when nothing would change.
  return mode == (st.st_mode & 07777) || ::fchmod(fd, mode) == 0;
}

namespace {

// The process's umask, read once. Setting it to learn it would, for that moment, let another
// thread create files with no bits masked; where the kernel tells it (/proc/self/status, "Umask:")
// it is only read.
mode_t ReadUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      // %o reads octal, and the space in the format also matches the tab after "Umask:". A line
      // "Umask:\t0022" gives 022.
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  // umask both sets and returns the mask, so the old value is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

mode_t CurrentUmask() {
  // The mask is read on the first call and kept; a later umask change is not seen.
  static const mode_t mask = ReadUmask();
  return mask;
}

}  // namespace

mode_t ModeForAttributes(mode_t mode, int32_t attributes, bool program) {
  // Drops the file-type bits and keeps the permission and special bits.
  mode &= 07777;
  if ((attributes & faReadOnly) != 0) {
    mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  } else {
    // When not read-only, the write bits the umask allows are added, and the owner's is always
    // added. With mode 0444 and umask 022 this gives 0444 | 0644 | 0200 = 0644.
    mode |= static_cast<mode_t>((0666 & ~CurrentUmask()) | S_IWUSR);
  }
  if (program) {
    // Execute bits wherever the file may be read.
    mode |= static_cast<mode_t>(((mode & 0444) >> 2) & ~CurrentUmask());
  }
  return mode;
}

}  // namespace posix

int32_t GetFileAttr(const std::string& path) {
  struct stat st {};
  // -1 when the path cannot be stat-ed; links are followed.
  if (::stat(path.c_str(), &st) != 0) return -1;
  return posix::AttributesOf(st);
}

namespace {

// A program: an ELF file or a script with a "#!" line.
bool LooksExecutable(const std::string& path) {
  // A file that cannot be opened or read is taken as no program, so it gets no execute bits.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char head[4] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return posix::LooksLikeProgram(head, n);
}

}  // namespace

bool SetFileAttr(const std::string& path, int32_t attributes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Folders are left untouched and reported as done.
  if (S_ISDIR(st.st_mode)) return true;
  return ::chmod(path.c_str(), posix::ModeForAttributes(st.st_mode, attributes, LooksExecutable(path))) == 0;
}

bool CreateDir(const std::string& path) {
  // The kernel removes the umask bits from 0777.
  return ::mkdir(path.c_str(), 0777) == 0;
}
bool DeleteFileAt(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}
bool RenameReplace(const std::string& from, const std::string& to) {
  // rename replaces an existing target in one step, but it fails across file systems.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<int32_t> FindFileDosTime(const std::string& path) {
  struct stat st {};
  // Folders have no DOS time. The modification time is turned into local DOS time.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return posix::TimeToDos(st.st_mtime);
}

bool SetFileDosTime(const std::string& path, int32_t dosDateTime) {
  struct timespec times[2];
  // An invalid DOS value fails before the file is touched. The same stamp then becomes both the
  // access time (times[0]) and the modification time (times[1]).
  if (!posix::DosToTimespec(dosDateTime, times[1])) return false;
  times[0] = times[1];
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

double VolumeFreeBytes(const std::string& path) {
  // The path (a file to be written) may not exist yet: ask about the nearest folder that does.
  std::string probe = path.empty() ? std::string(".") : path;
  for (;;) {
    struct statvfs vfs {};
    if (::statvfs(probe.c_str(), &vfs) == 0) {
      // f_bavail counts blocks available to unprivileged users, in units of f_frsize. The product
      // is computed in double so it cannot overflow.
      return static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize);
    }
    // Only a missing part of the path moves the probe up a level; any other error gives -1.
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    while (!probe.empty() && probe.back() == '/') probe.pop_back();
    const size_t slash = probe.rfind('/');
    if (slash == std::string::npos) {
      probe = ".";
    } else {
      probe = slash == 0 ? std::string("/") : probe.substr(0, slash);
    }
  }
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  // The . and .. entries are skipped. A folder that cannot be opened yields an empty list, the
  // same as an empty folder.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // Sorting by bytes gives an order independent of the order readdir returns.
  std::sort(names.begin(), names.end());
  return names;
}

int LastOSError() {
  // errno must be read before any other call can overwrite it.
  return errno;
}

std::string SysErrorMessage(int code) {
  char buffer[256];
  // The GNU strerror_r returns a pointer to the message, which may be a static string rather than
  // buffer.
  return ::strerror_r(code, buffer, sizeof buffer);
}

// ---------------------------------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------------------------------

namespace posix {

namespace {

// The broken-down time of a calendar date and time of day (month 1-12).
struct tm CalendarTm(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  // tm_year counts from 1900 and tm_mon from 0, so the calendar values are shifted here.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

}  // namespace

bool DosToTimespec(int32_t dos, struct timespec& ts) {
  const DosDateTime d = UnpackDosDateTime(dos);
  // Only field ranges are checked. A day past the end of its month passes, and mktime rolls it
  // into the next month.
  if (d.Month < 1 || d.Month > 12 || d.Day < 1 || d.Day > 31 || d.Hour > 23 || d.Minute > 59 ||
      d.Second > 59) {
    return false;
  }
  struct tm t = CalendarTm(d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second);
  // -1 lets mktime work out whether daylight saving applied at that local time.
  t.tm_isdst = -1;
  const time_t when = ::mktime(&t);
  // mktime returns -1 when the time cannot be represented.
  if (when == static_cast<time_t>(-1)) return false;
  ts.tv_sec = when;
  ts.tv_nsec = 0;
  return true;
}

int32_t TimeToDos(time_t when) {
  struct tm t {};
  // Times outside the DOS range are clamped to its ends. The top end uses second 58 because DOS
  // stores seconds in two-second steps.
  if (::localtime_r(&when, &t) == nullptr) return PackDosDateTime({1980, 1, 1, 0, 0, 0});
  if (t.tm_year + 1900 < 1980) return PackDosDateTime({1980, 1, 1, 0, 0, 0});
  if (t.tm_year + 1900 > 2107) return PackDosDateTime({2107, 12, 31, 23, 59, 58});
  return PackDosDateTime({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec});
}

}  // namespace posix

uint32_t TickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Cutting to 32 bits makes the count wrap every 2^32 ms, about 49.7 days.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void YieldTimeSlice() {
  ::sched_yield();
}

int ProcessorCount() {
#ifdef __linux__
  // On Linux, the affinity mask counts only the CPUs this process may run on.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
#endif
  // The fallback is the online CPU count. A sysconf failure returns -1, which max turns into 1.
  return static_cast<int>(std::max(::sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

std::string FormatDateTime(double dateTime) {
  // The serial date-time is split into calendar parts, then laid out as a struct tm for strftime.
  const DateTimeParts parts = SplitDateTime(dateTime);
  struct tm t = posix::CalendarTm(parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, parts.Second);

  // The user's formats come from the environment's time locale; without one (the "C" locale) the
  // ISO forms are clearer than the C locale's two-digit years.
  locale_t userLocale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  std::string localeName;
  if (userLocale != nullptr) {
    // _NL_LOCALE_NAME is a glibc extension that gives the name the time category resolved to.
    const char* n = ::nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), userLocale);
    localeName = n != nullptr ? n : "";
  }
  const bool plain = userLocale == nullptr || localeName.empty() || localeName == "C" ||
                     localeName == "POSIX" || localeName.rfind("C.", 0) == 0;
  char date[128] = {};
  char time[128] = {};
  if (plain) {
    std::strftime(date, sizeof date, "%Y-%m-%d", &t);
    std::strftime(time, sizeof time, "%H:%M:%S", &t);
  } else {
    ::strftime_l(date, sizeof date, "%x", &t, userLocale);
    ::strftime_l(time, sizeof time, "%X", &t, userLocale);
  }
  // The locale object is freed only after both strftime_l calls.
  if (userLocale != nullptr) ::freelocale(userLocale);
  std::string result = date;
  // The time is appended only when the value carries a time of day.
  if (parts.HasTime()) result += std::string(" ") + time;
  return result;
}

}  // namespace vl
