// TFileStream on a Windows file handle.

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/Streams.h"
#include "platform/win32/WinUtil.h"

namespace vl {

namespace {

// Turns the intptr_t kept in handle_ back into the HANDLE it was cast from, so each Windows call
// gets the real handle.
HANDLE AsHandle(intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}
// Marks a stream that holds no open handle. Close compares against it, so closing twice never
// closes a handle twice.
const intptr_t kNoHandle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);

}  // namespace

// If mode matches neither case, h stays INVALID_HANDLE_VALUE and the stream is built holding
// kNoHandle without throwing.
TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path), handle_(kNoHandle) {
  HANDLE h = INVALID_HANDLE_VALUE;
  switch (mode) {
    case TFileMode::fmOpenRead:
      // A folder cannot be opened this way (that needs FILE_FLAG_BACKUP_SEMANTICS), so it fails here.
      h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        throw CannotOpenFile(path, SysErrorMessage(LastOSError()));
      }
      break;
    case TFileMode::fmCreate:
    // fmCreate makes the file or empties an existing one (CREATE_ALWAYS). fmCreateExclusive fails
    // with CannotCreateFile when the name already exists.
    case TFileMode::fmCreateExclusive:
      // A new file only (CREATE_NEW) never goes through a link planted under its name: the link is
      // opened itself, so it counts as an existing file.
      h = ::CreateFileA(
          path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
          mode == TFileMode::fmCreate ? CREATE_ALWAYS : CREATE_NEW,
          FILE_ATTRIBUTE_NORMAL | (mode == TFileMode::fmCreate ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        throw CannotCreateFile(path, SysErrorMessage(LastOSError()));
      }
      break;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
}

TFileStream::~TFileStream() {
  Close();
}

// The handle is reset to kNoHandle after closing, so an explicit Close followed by the destructor
// closes only once.
void TFileStream::Close() {
  if (handle_ != kNoHandle) ::CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  // A zero or negative count returns 0 before the cast to DWORD, which would turn a negative count
  // into a huge length.
  if (count <= 0) return 0;
  DWORD n = 0;
  if (!::ReadFile(AsHandle(handle_), buffer, static_cast<DWORD>(count), &n, nullptr)) {
    throw CannotRead(path_, SysErrorMessage(LastOSError()));
  }
  // At end of file ReadFile succeeds with n = 0, so a return of 0 means end. Read errors throw
  // instead.
  return static_cast<int32_t>(n);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  DWORD n = 0;
  if (!::WriteFile(AsHandle(handle_), buffer, static_cast<DWORD>(count), &n, nullptr)) {
    throw CannotWrite(path_, SysErrorMessage(LastOSError()));
  }
  return static_cast<int32_t>(n);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                       : origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                          : FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER result{};
  // Moving before the start fails, e.g. Seek(-10, soBeginning). The second call, with distance 0
  // from FILE_CURRENT, only reports the unchanged position. A result of -1 means even that call
  // failed.
  if (!::SetFilePointerEx(AsHandle(handle_), distance, &result, method)) {
    // A position before the start is refused: stay where we are.
    distance.QuadPart = 0;
    if (!::SetFilePointerEx(AsHandle(handle_), distance, &result, FILE_CURRENT)) return -1;
  }
  return result.QuadPart;
}

int64_t TFileStream::Size() {
  LARGE_INTEGER size{};
  // A failed query returns 0, the same value an empty file gives.
  if (!::GetFileSizeEx(AsHandle(handle_), &size)) return 0;
  return size.QuadPart;
}

bool TFileStream::SetDosTime(int32_t dosDateTime) {
  const std::optional<FILETIME> when = win32::DosToFileTime(dosDateTime);
  // Only the last-write time is set: the creation and access times are passed as null and left
  // alone.
  if (!when || handle_ == kNoHandle) return false;
  return ::SetFileTime(AsHandle(handle_), nullptr, nullptr, &*when) != 0;
}

// Goes by path_, not by the open handle.
bool TFileStream::SetAttributes(int32_t attributes) {
  return SetFileAttr(path_, attributes);
}

// The start of a sync here is already a full, blocking flush.
bool TFileStream::StartSync() {
  return Sync();
}

}  // namespace vl
