// Whole files, digests and removal on POSIX systems: what the install log and the uninstaller use.

#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/posix/AtomicFile.h"

namespace vl {

bool RemoveDir(const std::string& path) {
  return ::rmdir(path.c_str()) == 0;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  return posix::ReadWholeFile(path);
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes) {
  // WriteFileAtomically flushes the file before the rename; the folder's entry follows here.
  if (!posix::WriteFileAtomically(path, bytes, 0644)) return false;
  const size_t slash = path.rfind('/');
  return SyncFolder(slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1));
}

struct Sha256::Impl {
  sha256_ctx Context;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  sha256_init(&impl_->Context);
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* data, size_t size) {
  sha256_update(&impl_->Context, size, static_cast<const uint8_t*>(data));
}

std::string Sha256::HexDigest() {
  unsigned char digest[SHA256_DIGEST_SIZE];
  sha256_digest(&impl_->Context, sizeof digest, digest);
  return HexText(digest, sizeof digest);
}

std::optional<std::string> FileSha256(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return std::nullopt;
  Sha256 digest;
  unsigned char buffer[65536];
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, file);
    if (n > 0) digest.Add(buffer, n);
    if (n < sizeof buffer) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return digest.HexDigest();
}

bool DeleteRunningProgram(const std::string& path, const std::vector<std::string>&) {
  // A running program's file can be unlinked: the process keeps its open image.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace vl
