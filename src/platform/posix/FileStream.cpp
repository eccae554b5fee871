// TFileStream on a POSIX file descriptor.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/Streams.h"
#include "platform/posix/PosixUtil.h"

namespace vl {

TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path), handle_(-1) {
  int fd = -1;
  switch (mode) {
    case TFileMode::fmOpenRead:
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
          ::close(fd);
          // A folder can be opened read-only on POSIX, so it is refused here and reported with
          // EISDIR like any other open failure.
          errno = EISDIR;
          fd = -1;
        }
      }
      if (fd < 0) throw CannotOpenFile(path, SysErrorMessage(errno));
      break;
    case TFileMode::fmCreate:
    case TFileMode::fmCreateExclusive: {
      // fmCreate cuts an existing file to length 0, while fmCreateExclusive fails when the name
      // exists; CreateTempFileBeside relies on that failure to detect a used name.
      const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (mode == TFileMode::fmCreate ? O_TRUNC : O_EXCL);
      fd = ::open(path.c_str(), flags, 0666);
      if (fd < 0) throw CannotCreateFile(path, SysErrorMessage(errno));
      break;
    }
  }
  handle_ = fd;
}

TFileStream::~TFileStream() {
  Close();
}

void TFileStream::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  // Resetting to -1 makes a second Close harmless, so the destructor's call after an explicit
  // Close does nothing.
  handle_ = -1;
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, static_cast<size_t>(count));
    // A short count is returned as it is; ReadBuffer loops for the rest, and 0 means end of file.
    // Interrupted reads are retried.
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno != EINTR) throw CannotRead(path_, SysErrorMessage(errno));
  }
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::write(static_cast<int>(handle_), buffer, static_cast<size_t>(count));
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno != EINTR) throw CannotWrite(path_, SysErrorMessage(errno));
  }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  const off_t pos = ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
  // A failed lseek leaves the offset unchanged, so the current position is reported instead, as
  // the in-memory streams do.
  if (pos < 0) return ::lseek(static_cast<int>(handle_), 0, SEEK_CUR);
  return pos;
}

int64_t TFileStream::Size() {
  struct stat st {};
  // A failing fstat reports size 0 instead of raising.
  if (::fstat(static_cast<int>(handle_), &st) != 0) return 0;
  return st.st_size;
}

bool TFileStream::TryLock() {
  // LOCK_NB makes the call fail at once, rather than wait, when the lock is held.
  return ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0;
}

bool TFileStream::Sync() {
  // fdatasync flushes the data and only the metadata needed to read it back.
  return ::fdatasync(static_cast<int>(handle_)) == 0;
}

bool TFileStream::SyncAll(const std::vector<TFileStream*>& files) {
#ifdef __linux__
  // syncfs waits for everything written to the file system, these files included, and one call
  // costs about what a single fdatasync does.
  std::vector<dev_t> synced;
  for (TFileStream* file : files) {
    struct stat st {};
    const int fd = static_cast<int>(file->handle_);
    if (::fstat(fd, &st) != 0) return false;
    // Files on a device already synced are skipped, so three files on one file system cost a
    // single syncfs.
    if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
    if (::syncfs(fd) != 0) return false;
    synced.push_back(st.st_dev);
  }
  return true;
#else
  for (TFileStream* file : files) {
    if (!file->Sync()) return false;
  }
  return true;
#endif
}

bool TFileStream::SetAttributes(int32_t attributes) {
  return posix::SetAttributesOf(static_cast<int>(handle_), attributes);
}

bool TFileStream::StartSync() {
#ifdef __linux__
  // Only an early start: a file system that cannot begin here (or a write that fails now) is
  // flushed, or reports its failure, in the syncfs that SyncFolders makes later.
  ::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
#else
  return Sync();
#endif
}

bool TFileStream::SetDosTime(int32_t dosDateTime) {
  struct timespec times[2];
  if (!posix::DosToTimespec(dosDateTime, times[1])) return false;
  // The access time (times[0]) and the modification time both get the converted DOS time.
  times[0] = times[1];
  return ::futimens(static_cast<int>(handle_), times) == 0;
}

}  // namespace vl
