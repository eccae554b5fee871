// TRegistry over the Windows registry, keys under HKEY_LOCAL_MACHINE. The system writes registry
// changes to the disk lazily: a key that was changed is flushed (RegFlushKey) as it is closed, and a
// deletion at once, so a run that says it is complete has its values on the disk.

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/win32/WinUtil.h"

namespace vl {

// Key is null whenever no key is open. Changed records a successful write or delete since opening,
// and decides whether CloseKey flushes.
struct TRegistry::Impl {
  HKEY Key = nullptr;
  bool Changed = false;
};

TRegistry::TRegistry() : impl_(std::make_unique<Impl>()) {}
TRegistry::~TRegistry() {
  CloseKey();
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  // Any open key is closed first, so after a failed OpenKey no key is open and reads give nullopt.
  CloseKey();
  // A leading "\" names the key from the root.
  const std::string path = !key.empty() && key[0] == '\\' ? key.substr(1) : key;
  HKEY opened = nullptr;
  LONG status = ERROR_SUCCESS;
  if (canCreate) {
    // Creates every missing key along the path, with write access required. There is no read-only
    // fallback on this branch.
    status = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_READ | KEY_WRITE, nullptr, &opened, nullptr);
  } else {
    status = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WRITE, &opened);
    // Without the right to write, a key may still be read.
    if (status == ERROR_ACCESS_DENIED)
      status = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened);
  }
  // On failure impl_->Key stays null.
  if (status != ERROR_SUCCESS) return false;
  impl_->Key = opened;
  return true;
}

std::optional<std::string> TRegistry::ReadString(const std::string& name) {
  if (impl_->Key == nullptr) return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  // The first query learns the type and byte size without reading. Any type but REG_SZ or
  // REG_EXPAND_SZ gives nullopt.
  if (::RegQueryValueExA(impl_->Key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::string value(size + 1, '\0');
  DWORD read = size;
  if (::RegQueryValueExA(impl_->Key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &read) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The stored bytes need not end in a zero byte; the text ends at the first one.
  value.resize(std::min<size_t>(read, size));
  // A stored "abc" with its zero byte has size 4, and the text is cut to "abc" at the zero.
  if (const size_t zero = value.find('\0'); zero != std::string::npos) value.resize(zero);
  return value;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  // The terminating zero is stored too (size() + 1 bytes). No open key counts as a failure and
  // throws. Changed is set only after success.
  const LONG status = impl_->Key == nullptr ? ERROR_INVALID_HANDLE
                                            : ::RegSetValueExA(impl_->Key, name.c_str(), 0, REG_SZ,
                                                               reinterpret_cast<const BYTE*>(value.c_str()),
                                                               static_cast<DWORD>(value.size() + 1));
  if (status != ERROR_SUCCESS) throw Exception("Failed to set data for '" + name + "'");
  impl_->Changed = true;
}

void TRegistry::WriteInteger(const std::string& name, uint32_t value) {
  const DWORD data = value;
  const LONG status = impl_->Key == nullptr
                          ? ERROR_INVALID_HANDLE
                          : ::RegSetValueExA(impl_->Key, name.c_str(), 0, REG_DWORD,
                                             reinterpret_cast<const BYTE*>(&data), sizeof data);
  if (status != ERROR_SUCCESS) throw Exception("Failed to set data for '" + name + "'");
  impl_->Changed = true;
}

std::optional<uint32_t> TRegistry::ReadInteger(const std::string& name) {
  if (impl_->Key == nullptr) return std::nullopt;
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof data;
  // Only a REG_DWORD of exactly four bytes is accepted. Missing names, other types or no open key
  // give nullopt.
  if (::RegQueryValueExA(impl_->Key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof data) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(data);
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (impl_->Key == nullptr) return false;
  const LONG status = ::RegDeleteValueA(impl_->Key, name.c_str());
  if (status == ERROR_SUCCESS) impl_->Changed = true;
  // Deleting a missing value counts as success but does not mark the key changed.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool TRegistry::DeleteKeyIfEmpty(const std::string& key) {
  const std::string path = !key.empty() && key[0] == '\\' ? key.substr(1) : key;
  HKEY handle = nullptr;
  // Works on its own handle, apart from any open key. A key that cannot be opened counts as
  // already gone and gives true.
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return true;
  DWORD subkeys = 0;
  DWORD values = 0;
  const LONG status = ::RegQueryInfoKeyA(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                         &values, nullptr, nullptr, nullptr, nullptr);
  ::RegCloseKey(handle);
  // Subkeys, values, or an unreadable key give false and leave the key in place.
  if (status != ERROR_SUCCESS || subkeys != 0 || values != 0) return false;
  if (::RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str()) != ERROR_SUCCESS) return false;
  ::RegFlushKey(HKEY_LOCAL_MACHINE);
  return true;
}

bool TRegistry::KeyIsEmpty() {
  if (impl_->Key == nullptr) return false;
  DWORD subkeys = 0;
  DWORD values = 0;
  if (::RegQueryInfoKeyA(impl_->Key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return subkeys == 0 && values == 0;
}

bool TRegistry::DeleteKey(const std::string& key) {
  const std::string path = !key.empty() && key[0] == '\\' ? key.substr(1) : key;
  // An empty name, or "\" alone, is refused, so the root itself is never deleted.
  if (path.empty()) return false;
  // Closes (and flushes) any open key first.
  CloseKey();
  const LONG status = ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
  if (status == ERROR_SUCCESS) ::RegFlushKey(HKEY_LOCAL_MACHINE);
  // A key that does not exist counts as deleted.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

void TRegistry::CloseKey() {
  // Flushes only after a change, then resets both fields so the next OpenKey starts clean.
  if (!impl_ || impl_->Key == nullptr) return;
  if (impl_->Changed) ::RegFlushKey(impl_->Key);
  ::RegCloseKey(impl_->Key);
  impl_->Key = nullptr;
  impl_->Changed = false;
}

}  // namespace vl
