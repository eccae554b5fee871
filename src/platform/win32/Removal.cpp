// Whole files, digests and removal on Windows: what the install log and the uninstaller use.

#include <algorithm>

#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/win32/WinUtil.h"
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

namespace vl {

bool RemoveDir(const std::string& path) {
  return ::RemoveDirectoryA(path.c_str()) != 0;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
      ::CloseHandle(file);
      return std::nullopt;
    }
    if (read == 0) break;
    bytes.append(buffer, read);
  }
  ::CloseHandle(file);
  return bytes;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes) {
  return win32::ReplaceFileWith(path, bytes, 0);
}

namespace {

// The algorithm's provider, opened once: opening one is slow, and one serves every thread's hashes.
BCRYPT_ALG_HANDLE Sha256Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
    return algorithm;
  }();
  return provider;
}

}  // namespace

struct Sha256::Impl {
  BCRYPT_HASH_HANDLE Hash = nullptr;
  bool Ok = false;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  const BCRYPT_ALG_HANDLE provider = Sha256Provider();
  impl_->Ok = provider != nullptr &&
              BCRYPT_SUCCESS(::BCryptCreateHash(provider, &impl_->Hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() {
  if (impl_->Hash != nullptr) ::BCryptDestroyHash(impl_->Hash);
}

void Sha256::Add(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (impl_->Ok && size > 0) {
    const ULONG n = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
    impl_->Ok = BCRYPT_SUCCESS(::BCryptHashData(impl_->Hash, const_cast<PUCHAR>(bytes), n, 0));
    bytes += n;
    size -= n;
  }
}

std::string Sha256::HexDigest() {
  unsigned char digest[32] = {};
  if (!impl_->Ok || !BCRYPT_SUCCESS(::BCryptFinishHash(impl_->Hash, digest, sizeof digest, 0))) return {};
  impl_->Ok = false;
  return HexText(digest, sizeof digest);
}

std::optional<std::string> FileSha256(const std::string& path) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  Sha256 digest;
  unsigned char buffer[65536];
  bool ok = true;
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &read, nullptr)) ok = false;
    if (!ok || read == 0) break;
    digest.Add(buffer, read);
  }
  ::CloseHandle(file);
  if (!ok) return std::nullopt;
  std::string text = digest.HexDigest();
  if (text.empty()) return std::nullopt;
  return text;
}

bool DeleteRunningProgram(const std::string& path, const std::vector<std::string>& emptyFoldersAfter) {
  if (::DeleteFileA(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) return true;
  // The usual way for a running program: a command interpreter that waits until this process has
  // ended (a few seconds), deletes the file and removes the folders that are then empty ("rd" without
  // "/s" never removes a folder that holds anything).
  for (const std::string& name : emptyFoldersAfter) {
    if (name.find('"') != std::string::npos) return false;
  }
  if (path.find('"') != std::string::npos) return false;
  char system[MAX_PATH] = {};
  if (::GetSystemDirectoryA(system, MAX_PATH) == 0) return false;
  // A running program can be renamed: the helper deletes it under a name of its own, so that a setup
  // run in the meantime can put a new program in its place without the helper deleting that one.
  const size_t slash = path.find_last_of("\\/");
  const std::string aside = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + "." +
                            std::to_string(::GetCurrentProcessId()) + ".vlsetup-gone";
  const bool renamed = ::MoveFileExA(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  const std::string target = renamed ? aside : path;
  std::string command = "\"" + std::string(system) +
                        "\\cmd.exe\" /d /c ping -n 4 127.0.0.1 >nul & del /f /q \"" + target +
                        "\" >nul 2>nul";
  for (const std::string& folder : emptyFoldersAfter) command += " & rd \"" + folder + "\" >nul 2>nul";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The helper must not run in the folders it removes.
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | DETACHED_PROCESS,
                        nullptr, system, &startup, &process)) {
    if (renamed) ::MoveFileExA(aside.c_str(), path.c_str(), 0);
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

}  // namespace vl
