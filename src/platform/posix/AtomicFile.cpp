/*
 * Reads whole files, replaces files by syncing a temporary file in the same folder and renaming it
 * over the target, and creates folder chains. Each failure path saves errno before cleanup calls
 * and restores it afterwards, so callers can report the real cause.
 */
#include "platform/posix/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vl::posix {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // In the folder case fstat succeeded, so errno is set to EISDIR here rather than taken from
    // the failed call.
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = error;
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      errno = error;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                         const struct stat* like) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // mkstemp replaces the six X characters and creates a new file. The folder prefix keeps that
  // file on the same file system as path, which the rename below needs to replace path in one
  // step.
  std::string temp = folder + "." + name + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  auto fail = [&] {
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = error;
    return false;
  };
  if (!WriteAll(fd, bytes)) return fail();
  if (like != nullptr) {
    // Keeping the owner matters when root rewrites a user's file; elsewhere it is not allowed and
    // not needed.
    if (::fchown(fd, like->st_uid, like->st_gid) != 0) { /* not permitted: keep ours */
    }
    // Only the permission bits are copied; the file-type bits of st_mode are masked off.
    if (::fchmod(fd, like->st_mode & 07777) != 0) return fail();
  } else if (::fchmod(fd, mode) != 0) {
    return fail();
  }
  // The data is flushed before the rename, so the name does not come to point at content that has
  // not yet reached the disk.
  if (::fsync(fd) != 0) return fail();
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  return true;
}

bool MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // The parent is found after skipping trailing slashes: "a/b/" puts slash at 1, giving the parent
  // "a".
  const size_t slash = path.find_last_not_of('/') == std::string::npos
                           ? std::string::npos
                           : path.rfind('/', path.find_last_not_of('/'));
  if (slash != std::string::npos && slash > 0) {
    if (!MakeFolders(path.substr(0, slash), mode)) return false;
  }
  if (::mkdir(path.c_str(), mode) == 0) return true;
  // EEXIST counts as success when the path is a folder, which covers another process creating it
  // between the stat and the mkdir.
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vl::posix
