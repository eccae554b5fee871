// Files, folders, names and time on Windows (ANSI file names, as the archives carry them).

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/DosTime.h"
#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "platform/win32/WinUtil.h"

namespace vl {

// ---------------------------------------------------------------------------------------------------
// Names and the process
// ---------------------------------------------------------------------------------------------------

bool IsPathDelimiter(char c) {
  // Both separators count, so "a/b" and "a\b" split at the same place.
  return c == '\\' || c == '/';
}

// Archive names are 8-bit names with "\" separators, which is what an ANSI Windows path is.
std::string ArchiveNameToPath(const std::string& archiveName) {
  return archiveName;
}
std::string PathToArchiveName(const std::string& path) {
  return path;
}

// GetModuleFileNameA returns the full buffer size when it truncates, so only n < size means a
// complete name. The buffer grows 260, 520, … 33280. If the name is still truncated at 33280
// bytes, the result is empty.
std::string ProgramPath() {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string CurrentDirectory() {
  // The first call returns the size including the terminating zero, and the second returns the
  // length without it. n >= needed means the directory changed to a longer one between the calls.
  const DWORD needed = ::GetCurrentDirectoryA(0, nullptr);
  if (needed == 0) return {};
  std::string buffer(needed, '\0');
  const DWORD n = ::GetCurrentDirectoryA(needed, buffer.data());
  if (n == 0 || n >= needed) return {};
  buffer.resize(n);
  return buffer;
}

// Three outcomes: nullopt for an unset variable, the value otherwise. A variable set to empty, or
// any other failure of the first call, gives an empty string rather than nullopt.
std::optional<std::string> GetEnv(const std::string& name) {
  const DWORD needed = ::GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  if (needed == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::string buffer(needed, '\0');
  const DWORD n = ::GetEnvironmentVariableA(name.c_str(), buffer.data(), needed);
  // A value that grew between the two calls comes back as nullopt, the same as an unset variable.
  if (n >= needed) return std::nullopt;  // changed meanwhile; treat as unset
  buffer.resize(n);
  return buffer;
}

std::string HomeDirectory() {
  // USERPROFILE wins when set and non-empty. Next comes HOMEDRIVE + HOMEPATH when both are set,
  // even if empty. "C:\" is the last resort.
  if (auto profile = GetEnv("USERPROFILE"); profile && !profile->empty()) return *profile;
  auto drive = GetEnv("HOMEDRIVE");
  auto path = GetEnv("HOMEPATH");
  if (drive && path) return *drive + *path;
  return "C:\\";
}

bool IsPrivileged() {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // Builds the SID of the built-in Administrators group, which is checked against the calling
  // thread's token (null token).
  if (!::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                  0, 0, 0, 0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  // A failed check counts as not a member. The SID is freed on both paths.
  if (!::CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  ::FreeSid(administrators);
  return member != FALSE;
}

namespace {

// GetConsoleMode succeeds only on a console handle, so output redirected to a file or pipe counts
// as no terminal.
bool IsConsole(DWORD stdHandle) {
  const HANDLE h = ::GetStdHandle(stdHandle);
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

}  // namespace

bool StderrIsTerminal() {
  return IsConsole(STD_ERROR_HANDLE);
}
bool StdoutIsTerminal() {
  return IsConsole(STD_OUTPUT_HANDLE);
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  // Gives the width of the visible window, not of the buffer: Left 0 and Right 119 give 120. The
  // result is 0 when stdout is no console.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::string ProgramFilesFolder() {
  char path[MAX_PATH] = {};
  // A failed shell call, or an empty result, falls back to the fixed "C:\Program Files".
  if (SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path)) &&
      path[0] != '\0') {
    return path;
  }
  return "C:\\Program Files";
}

// ---------------------------------------------------------------------------------------------------
// Files and folders
// ---------------------------------------------------------------------------------------------------

namespace {

// GetFileAttr masks with this, dropping every other bit the file system reports, such as reparse
// point or compressed.
constexpr DWORD kDosAttributeBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    0x08 /* volume label */ | FILE_ATTRIBUTE_DIRECTORY |
                                    FILE_ATTRIBUTE_ARCHIVE;

// Wildcards in the name part would make a search match other files. ("\\?\" prefixes stay allowed.)
bool HasWildcard(const std::string& path) {
  // Only the part after the last "\", "/" or ":" is checked: "C:\a?\b.txt" passes, while
  // "C:\a\b?.txt" is refused.
  const size_t last = path.find_last_of("\\/:");
  const size_t nameStart = last == std::string::npos ? 0 : last + 1;
  return path.find_first_of("*?", nameStart) != std::string::npos;
}

}  // namespace

// GetFileAttributesA sees hidden and system files as well: they exist.
bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  // Folders give false, and so does any failed query, whether the path is missing or access is
  // denied.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int32_t GetFileAttr(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  // Gives -1 for a missing or unreadable path. Otherwise only the bits in kDosAttributeBits
  // remain.
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  return static_cast<int32_t>(attributes & kDosAttributeBits);
}

bool SetFileAttr(const std::string& path, int32_t attributes) {
  // The attributes are passed through as given, without masking to the DOS bits.
  return ::SetFileAttributesA(path.c_str(), static_cast<DWORD>(attributes)) != 0;
}

bool CreateDir(const std::string& path) {
  return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
}
bool DeleteFileAt(const std::string& path) {
  return ::DeleteFileA(path.c_str()) != 0;
}
// The move reaches the disk before the call returns; a link at to is replaced, not followed.
bool RenameReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_COPY_ALLOWED, from and to must be on the same volume, or the move fails.
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// A file search for one exact path: hidden files, system files and folders are not found, as a search
// for normal, read-only and archive files does not report them.
std::optional<int32_t> FindFileDosTime(const std::string& path) {
  // An empty path or a wildcard in the name returns nullopt before searching, so the search can
  // only find the named entry.
  if (path.empty() || HasWildcard(path)) return std::nullopt;
  WIN32_FIND_DATAA found{};
  const HANDLE search = ::FindFirstFileA(path.c_str(), &found);
  // Only the first match is used, and the search handle is closed at once.
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  ::FindClose(search);
  constexpr DWORD kExcluded = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
  if ((found.dwFileAttributes & kExcluded) != 0) return std::nullopt;
  // Can still give nullopt, e.g. for a time outside the DOS range of 1980 to 2107.
  return win32::FileTimeToDos(found.ftLastWriteTime);
}

bool SetFileDosTime(const std::string& path, int32_t dosDateTime) {
  const std::optional<FILETIME> when = win32::DosToFileTime(dosDateTime);
  if (!when) return false;
  // FILE_WRITE_ATTRIBUTES is enough for SetFileTime. Sharing read and write lets this succeed
  // while another handle has the file open.
  const HANDLE file = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Only the last-write time changes; the creation and access times are passed as null.
  const bool ok = ::SetFileTime(file, nullptr, nullptr, &*when) != 0;
  ::CloseHandle(file);
  return ok;
}

int64_t FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
  // Joins the two 32-bit halves: high 1 and low 16 give 4294967312. Folders and failed queries
  // give -1.
  return static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// The drive of a path whose second character is ":" is that letter's root; any other path counts
// as being on the current drive.
double VolumeFreeBytes(const std::string& path) {
  std::string root;
  // "d:\x" gives root "D:\". Any other path, such as "x" or a UNC name, leaves root empty, and the
  // null argument then means the current directory's drive.
  if (path.size() >= 2 && path[1] == ':') {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    root = std::string(1, letter) + ":\\";
  }
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  if (!::GetDiskFreeSpaceA(root.empty() ? nullptr : root.c_str(), &sectorsPerCluster, &bytesPerSector,
                           &freeClusters, &totalClusters)) {
    return -1;
  }
  // Multiplied in double so the product of three 32-bit counts cannot overflow: 8 sectors × 512
  // bytes × 1000 free clusters = 4096000.
  return static_cast<double>(sectorsPerCluster) * static_cast<double>(bytesPerSector) *
         static_cast<double>(freeClusters);
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::string pattern = path;
  // "C:\x" becomes "C:\x\*". "C:" becomes "C:*", the current folder of drive C. An empty path
  // becomes "*", the current folder.
  if (!pattern.empty() && !IsPathDelimiter(pattern.back()) && pattern.back() != ':') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found{};
  const HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
  // A missing or unreadable folder gives an empty list, the same as an empty folder.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  // Sorted by byte value, so case matters: "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

namespace win32 {

// Tries names of the form folder + TempNameStart(name) + ".%08x" + ".tmp" beside path. tempPath
// always holds the name tried last. On failure it returns INVALID_HANDLE_VALUE with the last error
// left set.
HANDLE CreateTempBeside(const std::string& path, std::string& tempPath) {
  size_t nameStart = path.size();
  while (nameStart > 0 && !IsPathDelimiter(path[nameStart - 1])) --nameStart;
  const std::string prefix = path.substr(0, nameStart) + TempNameStart(path.substr(nameStart));
  // Shared by every call and thread, so two calls within one tick still produce different tags.
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0;; ++attempt) {
    char tag[16];
    std::snprintf(
        tag, sizeof tag, ".%08x",
        static_cast<unsigned>((::GetTickCount() ^ ::GetCurrentProcessId()) * 2654435761u + ++counter));
    tempPath = prefix + tag + ".tmp";
    // CREATE_NEW fails on any existing name; with FILE_FLAG_OPEN_REPARSE_POINT a link planted under
    // the name counts as existing, never as a way to its target.
    const HANDLE file =
        ::CreateFileA(tempPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = ::GetLastError();
    // Only name collisions retry, up to 101 tries (attempt 0 to 100). Any other error ends the
    // loop at once.
    if (attempt >= 100 || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) return file;
  }
}

// Writes bytes to a temp file beside path, flushes it, optionally sets attributes, then renames it
// over path. On any failure the temp file is removed and the first error stays as the last error.
bool ReplaceFileWith(const std::string& path, const std::string& bytes, DWORD attributes) {
  std::string temp;
  const HANDLE file = CreateTempBeside(path, temp);
  if (file == INVALID_HANDLE_VALUE) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    DWORD written = 0;
    // Writes at most 1 MiB per call, so 3.5 MiB takes four calls. A short write counts as a
    // failure.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    ok = ::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) != 0 && written == chunk;
    if (ok) done += written;
  }
  // The content reaches the disk before the name does: a power loss leaves the old file or the new.
  ok = ok && ::FlushFileBuffers(file) != 0;
  // The error is taken before CloseHandle, which can change the last error.
  DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(file);
  // Attributes are set on the closed temp file before the rename, so the file appears under path
  // with them already. A value of 0 leaves the temp file's attributes as they are.
  if (ok && attributes != 0 && !::SetFileAttributesA(temp.c_str(), attributes)) {
    ok = false;
    error = ::GetLastError();
  }
  if (ok && !RenameReplace(temp, path)) {
    ok = false;
    error = ::GetLastError();
  }
  // Clears any read-only bit first so DeleteFileA can remove the temp file, then restores the
  // saved error for the caller.
  if (!ok) {
    ::SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(temp.c_str());
    ::SetLastError(error);
  }
  return ok;
}

bool FlushFileAt(const std::string& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so the check below refuses it rather than
  // flushing its target. FlushFileBuffers needs write access, hence GENERIC_WRITE.
  const HANDLE file =
      ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = ::GetFileInformationByHandle(file, &info) != 0;
  DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
  if (ok && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ok = false;
    error = ERROR_CANT_ACCESS_FILE;
  }
  if (ok && !::FlushFileBuffers(file)) {
    ok = false;
    error = ::GetLastError();
  }
  ::CloseHandle(file);
  if (!ok) ::SetLastError(error);
  return ok;
}

}  // namespace win32

int LastOSError() {
  // Must run before any other API call that can overwrite the thread's last error.
  return static_cast<int>(::GetLastError());
}

std::string SysErrorMessage(int code) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  // The system allocates the text buffer, and it is released with LocalFree. n is the length
  // without the terminating zero.
  std::string message = n != 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) ::LocalFree(text);
  // Trailing CR, LF, spaces and periods go: "Access is denied.\r\n" becomes "Access is denied".
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' ||
                              message.back() == '.')) {
    message.pop_back();
  }
  // Codes without system text become e.g. "System error 1234".
  if (message.empty()) message = "System error " + std::to_string(code);
  return message;
}

// ---------------------------------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------------------------------

namespace win32 {

std::optional<FILETIME> DosToFileTime(int32_t dosDateTime) {
  const DosDateTime d = UnpackDosDateTime(dosDateTime);
  // Impossible fields such as month 0 or minute 60 give nullopt before any conversion.
  if (d.Month < 1 || d.Month > 12 || d.Day < 1 || d.Day > 31 || d.Hour > 23 || d.Minute > 59 ||
      d.Second > 59) {
    return std::nullopt;
  }
  const auto u = static_cast<uint32_t>(dosDateTime);
  FILETIME local{};
  FILETIME utc{};
  // The high 16 bits are the date and the low 16 the time. DOS times are local, so the result is
  // converted to UTC.
  if (!::DosDateTimeToFileTime(static_cast<WORD>(u >> 16), static_cast<WORD>(u & 0xFFFF), &local)) {
    return std::nullopt;
  }
  if (!::LocalFileTimeToFileTime(&local, &utc)) return std::nullopt;
  return utc;
}

std::optional<int32_t> FileTimeToDos(const FILETIME& utc) {
  FILETIME local{};
  WORD date = 0;
  WORD time = 0;
  if (!::FileTimeToLocalFileTime(&utc, &local)) return std::nullopt;
  if (!::FileTimeToDosDateTime(&local, &date, &time)) return std::nullopt;
  // Packs the date into the high half and the time into the low half, the same layout
  // DosToFileTime takes apart.
  return static_cast<int32_t>(static_cast<uint32_t>(date) << 16 | time);
}

void EnsureComInitialised() {
  // Once per thread; every caller of this layer runs on the one user-interface thread.
  thread_local bool initialised = false;
  if (initialised) return;
  const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // RPC_E_CHANGED_MODE means COM already runs on this thread in another mode, which still counts
  // as ready. Any other failure leaves the flag false, so the next call tries again.
  initialised = SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE;
}

}  // namespace win32

uint32_t TickCount() {
  // Milliseconds since system start, wrapping after about 49.7 days.
  return ::GetTickCount();
}

void YieldTimeSlice() {
  ::Sleep(0);
}

int ProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  int count = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
    // process &= process - 1 clears the lowest set bit, so the loop counts the allowed processors:
    // a mask of 1011 binary gives 3.
    for (; process != 0; process &= process - 1) ++count;
  }
  // Never less than 1, even when the affinity query fails.
  return std::max(count, 1);
}

std::string FormatDateTime(double dateTime) {
  const DateTimeParts parts = SplitDateTime(dateTime);
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(parts.Year);
  t.wMonth = static_cast<WORD>(parts.Month);
  t.wDay = static_cast<WORD>(parts.Day);
  t.wHour = static_cast<WORD>(parts.Hour);
  t.wMinute = static_cast<WORD>(parts.Minute);
  t.wSecond = static_cast<WORD>(parts.Second);
  t.wMilliseconds = static_cast<WORD>(parts.Millisecond);
  // Whether the time part is written at all is decided here, from the value's own parts.
  const bool withTime = parts.HasTime();

  // The system formats dates from 1601 on; earlier ones are written in the ISO form.
  char date[128] = {};
  char time[128] = {};
  // Any failure (a year before 1601, or either format call) switches date and time to the ISO form
  // together, so the two styles never mix.
  if (t.wYear < 1601 ||
      ::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, date, sizeof date) == 0 ||
      (withTime && ::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, time, sizeof time) == 0)) {
    std::snprintf(date, sizeof date, "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
  }
  std::string result = date;
  // Joined by one space. Without a time part the result is the date alone.
  if (withTime) result += std::string(" ") + time;
  return result;
}

}  // namespace vl
