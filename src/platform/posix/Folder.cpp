// Folders reached without following links, and folder syncing, on POSIX systems.
//
// Each level is opened relative to the one above it with O_NOFOLLOW, and every file operation below
// goes through the open folder (the *at calls), so no path is resolved again from the start: a folder
// that somebody replaces by a link after it was checked is never followed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/Streams.h"
#include "platform/posix/PosixUtil.h"

namespace vl {

namespace {

// A folder opened to serve as the base of the *at calls; O_PATH needs no read permission on it.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool IsFolder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::unique_ptr<Folder> Folder::Open(const std::string& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), kFolderFlags);
  if (fd < 0) return nullptr;
  std::unique_ptr<Folder> folder(new Folder());
  folder->handle_ = fd;
  folder->path_ = path;
  if (!path.empty() && path.back() != '/') folder->path_ += '/';
  return folder;
}

Folder::~Folder() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

namespace {

// The subfolder name of the folder open as fd, opened without following a link (made first when
// create is set): its descriptor, or -1 with the step that tells why.
int OpenSubfolder(int fd, const std::string& name, bool create, Folder::Step& step) {
  if (create && ::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
    step = Folder::Step::Failed;
    return -1;
  }
  const int sub = ::openat(fd, name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (sub < 0 || !IsFolder(sub)) {
    const int error = sub < 0 ? errno : ENOTDIR;
    if (sub >= 0) ::close(sub);
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      step = Folder::Step::Link;
    } else {
      step = error == ENOENT ? Folder::Step::Missing : Folder::Step::Failed;
    }
    errno = error;
    return -1;
  }
  step = Folder::Step::Entered;
  return sub;
}

}  // namespace

std::unique_ptr<Folder> Folder::Sub(const std::string& name, bool create, Step& step) {
  const int sub = OpenSubfolder(static_cast<int>(handle_), name, create, step);
  if (sub < 0) return nullptr;
  std::unique_ptr<Folder> folder(new Folder());
  folder->handle_ = sub;
  folder->path_ = path_ + name + '/';
  return folder;
}

int32_t Folder::EntryAttr(const std::string& name) {
  struct stat st {};
  if (::fstatat(static_cast<int>(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (S_ISLNK(st.st_mode)) return faSymLink;
  return posix::AttributesOf(st);
}

std::unique_ptr<TFileStream> Folder::CreateTempFile(const std::string& name, std::string& tempName) {
  static uint32_t counter = 0;
  for (int attempt = 0;; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, ".%08x", TickCount() * 2654435761u + ++counter);
    tempName = TempNameStart(name) + tag + ".tmp";
    const int fd = ::openat(static_cast<int>(handle_), tempName.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return std::make_unique<TFileStream>(path_ + tempName, fd);
    if (errno != EEXIST || attempt >= 100) {
      throw CannotCreateFile(path_ + tempName, SysErrorMessage(errno));
    }
  }
}

bool Folder::Rename(const std::string& from, const std::string& to) {
  const int fd = static_cast<int>(handle_);
  return ::renameat(fd, from.c_str(), fd, to.c_str()) == 0;
}

bool Folder::Delete(const std::string& name) {
  return ::unlinkat(static_cast<int>(handle_), name.c_str(), 0) == 0;
}

bool Folder::SetAttr(const std::string& name, int32_t attributes) {
  const int fd =
      ::openat(static_cast<int>(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = posix::SetAttributesOf(fd, attributes);
  ::close(fd);
  return done;
}

std::unique_ptr<TFileStream> Folder::CreateNewFile(const std::string& name) {
  const int fd = ::openat(static_cast<int>(handle_), name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw CannotCreateFile(path_ + name, SysErrorMessage(errno));
  return std::make_unique<TFileStream>(path_ + name, fd);
}

std::unique_ptr<TFileStream> Folder::OpenFile(const std::string& name) {
  const int fd = ::openat(static_cast<int>(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<TFileStream>(path_ + name, fd);
}

bool Folder::Link(const std::string& from, const std::string& to) {
  const int fd = static_cast<int>(handle_);
  return ::linkat(fd, from.c_str(), fd, to.c_str(), 0) == 0;
}

bool Folder::RemoveFolder(const std::string& name) {
  return ::unlinkat(static_cast<int>(handle_), name.c_str(), AT_REMOVEDIR) == 0;
}

bool Folder::EntryIsOwnFile(const std::string& name) {
  struct stat st {};
  if (::fstatat(static_cast<int>(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool SyncFolders(const std::vector<std::string>& paths, std::string& failed) {
#ifdef __linux__
  // syncfs waits for everything written to the file system, these folders' entries included, and
  // one call costs about what a single fsync does.
  std::vector<dev_t> synced;
  for (const std::string& path : paths) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
    if (ok && std::find(synced.begin(), synced.end(), st.st_dev) == synced.end()) {
      ok = ::syncfs(fd) == 0;
      if (ok) synced.push_back(st.st_dev);
    }
    if (fd >= 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
    }
    if (!ok) {
      failed = path;
      return false;
    }
  }
  return true;
#else
  for (const std::string& path : paths) {
    if (!SyncFolder(path)) {
      failed = path;
      return false;
    }
  }
  return true;
#endif
}

bool SyncFolder(const std::string& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace vl
