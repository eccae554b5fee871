// INI files: the text is edited as the Windows profile API would (IniText.h), and the file is
// replaced atomically, synced with its folder.

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Exceptions.h"
#include "platform/IniText.h"
#include "platform/Platform.h"
#include "platform/posix/AtomicFile.h"

namespace vl {

void IniWriteString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
  const Exception failure = UnableToWrite(file);
  auto failed = [&](int error) {
    return Exception(std::string(failure.what()) + ": " + SysErrorMessage(error));
  };
  if (file.empty()) throw failure;
  // A link in the file's place is never followed: it is refused, and the new file is written beside
  // it and renamed over the name (so a link planted meanwhile is replaced, not written through); the
  // old content is read only from a plain file.
  const std::string& path = file;
  std::string content;
  struct stat info {};
  const bool exists = ::lstat(path.c_str(), &info) == 0;
  if (exists && S_ISLNK(info.st_mode)) throw failed(ELOOP);
  if (exists) {
    // A file the user may not write (read-only) is not replaced behind his back.
    if (S_ISDIR(info.st_mode)) throw failed(EISDIR);
    if (::access(path.c_str(), W_OK) != 0) throw failed(errno);
    auto bytes = posix::ReadWholeFile(path);
    if (!bytes) throw failed(errno);
    content = std::move(*bytes);
  } else if (errno != ENOENT) {
    throw failed(errno);
  }

  const std::string out = IniTextWithValue(content, section, key, value);
  if (!posix::WriteFileAtomically(path, out, 0644, exists ? &info : nullptr)) throw failed(errno);
  const size_t slash = path.rfind('/');
  if (!SyncFolder(slash == std::string::npos ? std::string() : path.substr(0, slash + 1)))
    throw failed(errno);
}

}  // namespace vl
