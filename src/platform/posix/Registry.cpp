// The registry on Linux: a small text file of keys and string values standing for
// HKEY_LOCAL_MACHINE. Its place is given in Locations.h. The file reads
//
//   ; comment
//   [Software\Verbolante\Lexorium\4.0]
//   RootDir=/opt/Verbolante/LX
//
// Bytes that would break the layout are written as %HH: control characters and "%" everywhere, and
// "[", "]" in key paths, and "=", "[", "]", ";" in value names. Every change is written atomically (temporary
// file and rename) after reading the store again, so a value written by another program meanwhile survives.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Locations.h"

namespace vl {

namespace {

struct StoreKey {
  std::string Path;
  std::vector<std::pair<std::string, std::string>> Values;
};
using Store = std::vector<StoreKey>;

enum class Part { Key, Name, Value };

std::string Escape(const std::string& text, Part part) {
  return PercentEscape(text, part == Part::Value ? "" : part == Part::Key ? "[]" : "[]=;");
}

std::string Unescape(const std::string& text) {
  return *PercentUnescape(text, false);
}

// Whatever the file holds, this reads a store out of it: lines it does not understand are dropped.
Store ParseStore(const std::string& bytes) {
  Store store;
  StoreKey* current = nullptr;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      current = nullptr;
      if (line.back() != ']') continue;
      const std::string path = Unescape(line.substr(1, line.size() - 2));
      for (StoreKey& key : store) {
        if (SameText(key.Path, path)) current = &key;
      }
      if (current == nullptr) {
        store.push_back({path, {}});
        current = &store.back();
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (current == nullptr || eq == std::string::npos) continue;
    const std::string name = Unescape(line.substr(0, eq));
    const std::string value = Unescape(line.substr(eq + 1));
    bool replaced = false;
    for (auto& [n, v] : current->Values) {
      if (SameText(n, name)) v = value, replaced = true;
    }
    if (!replaced) current->Values.emplace_back(name, value);
  }
  return store;
}

std::string FormatStore(const Store& store) {
  std::string out = "; Verbolante registry store: keys and string values. Written by Verbolante Setup.\n";
  for (const StoreKey& key : store) {
    out += "[" + Escape(key.Path, Part::Key) + "]\n";
    for (const auto& [name, value] : key.Values)
      out += Escape(name, Part::Name) + "=" + Escape(value, Part::Value) + "\n";
  }
  return out;
}

// Reads the store; an absent file is an empty store, an unreadable one nothing.
std::optional<Store> LoadStore(const std::string& path) {
  auto bytes = posix::ReadWholeFile(path);
  if (!bytes) {
    if (errno == ENOENT) return Store{};
    return std::nullopt;
  }
  return ParseStore(*bytes);
}

bool SaveStore(const std::string& path, const Store& store) {
  if (!posix::WriteFileAtomically(path, FormatStore(store), 0644)) return false;
  const size_t slash = path.rfind('/');
  return SyncFolder(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
}

// Reads the store at path, lets change alter it and, when change returns true, replaces the store,
// all under an exclusive lock on "<path>.lock" (the store itself is replaced, so it cannot carry
// the lock). False when the store cannot be read, locked or written.
bool ChangeStore(const std::string& path, const std::function<bool(Store&)>& change) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !posix::MakeFolders(path.substr(0, slash), 0755))
    return false;
  const std::string lockPath = path + ".lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (lock < 0) return false;
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(lock);
      return false;
    }
  }
  bool done = false;
  if (auto store = LoadStore(path)) done = !change(*store) || SaveStore(path, *store);
  ::close(lock);  // releases the lock
  return done;
}

// "\Software\Vendor\" and "Software\Vendor" name the same key; an empty part names none.
std::optional<std::string> NormaliseKey(const std::string& key) {
  size_t first = 0;
  size_t last = key.size();
  if (first < last && key[first] == '\\') ++first;
  if (last > first && key[last - 1] == '\\') --last;
  std::string path = key.substr(first, last - first);
  if (path.find("\\\\") != std::string::npos || (!path.empty() && path[0] == '\\')) return std::nullopt;
  return path;
}

StoreKey* FindKey(Store& store, const std::string& path) {
  for (StoreKey& key : store) {
    if (SameText(key.Path, path)) return &key;
  }
  return nullptr;
}

}  // namespace

struct TRegistry::Impl {
  std::string StorePath;
  std::optional<std::string> Key;  // the open key
};

TRegistry::TRegistry() : impl_(std::make_unique<Impl>()) {}
TRegistry::~TRegistry() = default;

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  CloseKey();
  const auto path = NormaliseKey(key);
  if (!path) return false;
  const std::string storePath = posix::RegistryStorePath(posix::CurrentLocationContext());
  if (canCreate) {
    // A key opened for creation must be writable: a store that cannot be written fails here.
    const bool opened = ChangeStore(storePath, [&](Store& store) {
      if (FindKey(store, *path) != nullptr) return false;
      store.push_back({*path, {}});
      return true;
    });
    if (!opened) return false;
  } else {
    auto store = LoadStore(storePath);
    if (!store || FindKey(*store, *path) == nullptr) return false;
  }
  impl_->StorePath = storePath;
  impl_->Key = *path;
  return true;
}

std::optional<std::string> TRegistry::ReadString(const std::string& name) {
  if (!impl_->Key) return std::nullopt;
  auto store = LoadStore(impl_->StorePath);
  if (!store) return std::nullopt;
  StoreKey* key = FindKey(*store, *impl_->Key);
  if (key == nullptr) return std::nullopt;
  for (const auto& [n, v] : key->Values) {
    if (SameText(n, name)) return v;
  }
  return std::nullopt;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  const std::string failure = "Failed to set data for '" + name + "'";
  if (!impl_->Key) throw Exception(failure);
  const bool written = ChangeStore(impl_->StorePath, [&](Store& store) {
    StoreKey* key = FindKey(store, *impl_->Key);
    if (key == nullptr) {
      store.push_back({*impl_->Key, {}});
      key = &store.back();
    }
    bool replaced = false;
    for (auto& [n, v] : key->Values) {
      if (SameText(n, name)) v = value, replaced = true;
    }
    if (!replaced) key->Values.emplace_back(name, value);
    return true;
  });
  if (!written) throw Exception(failure + ": " + SysErrorMessage(errno));
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (!impl_->Key) return false;
  return ChangeStore(impl_->StorePath, [&](Store& store) {
    StoreKey* key = FindKey(store, *impl_->Key);
    if (key == nullptr) return false;
    return std::erase_if(key->Values, [&](const auto& value) { return SameText(value.first, name); }) != 0;
  });
}

bool TRegistry::DeleteKeyIfEmpty(const std::string& key) {
  const auto path = NormaliseKey(key);
  if (!path) return false;
  bool empty = true;
  const bool changed =
      ChangeStore(posix::RegistryStorePath(posix::CurrentLocationContext()), [&](Store& store) {
        StoreKey* found = FindKey(store, *path);
        if (found == nullptr) return false;
        for (const StoreKey& other : store) {
          if (other.Path.size() > path->size() + 1 &&
              SameText(other.Path.substr(0, path->size() + 1), *path + "\\"))
            empty = false;
        }
        if (!found->Values.empty()) empty = false;
        if (!empty) return false;
        std::erase_if(store, [&](const StoreKey& k) { return SameText(k.Path, *path); });
        return true;
      });
  return changed && empty;
}

void TRegistry::WriteInteger(const std::string& name, uint32_t value) {
  WriteString(name, std::to_string(value));
}

std::optional<uint32_t> TRegistry::ReadInteger(const std::string& name) {
  const std::optional<std::string> text = ReadString(name);
  if (!text || text->empty() || text->size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

bool TRegistry::KeyIsEmpty() {
  if (!impl_->Key) return false;
  auto store = LoadStore(impl_->StorePath);
  if (!store) return false;
  const std::string prefix = *impl_->Key + "\\";
  for (const StoreKey& key : *store) {
    if (SameText(key.Path, *impl_->Key) && !key.Values.empty()) return false;
    // A subkey is any key below this one.
    if (key.Path.size() > prefix.size() && SameText(key.Path.substr(0, prefix.size()), prefix)) return false;
  }
  return true;
}

bool TRegistry::DeleteKey(const std::string& name) {
  const auto path = NormaliseKey(name);
  if (!path || path->empty()) return false;
  const std::string prefix = *path + "\\";
  bool hasSubkeys = false;
  const bool changed =
      ChangeStore(posix::RegistryStorePath(posix::CurrentLocationContext()), [&](Store& store) {
        for (const StoreKey& key : store) {
          if (key.Path.size() > prefix.size() && SameText(key.Path.substr(0, prefix.size()), prefix))
            hasSubkeys = true;
        }
        if (hasSubkeys) return false;
        return std::erase_if(store, [&](const StoreKey& key) { return SameText(key.Path, *path); }) != 0;
      });
  if (hasSubkeys || !changed) return false;
  if (impl_->Key && SameText(*impl_->Key, *path)) CloseKey();
  return true;
}

void TRegistry::CloseKey() {
  impl_->Key.reset();
  impl_->StorePath.clear();
}

}  // namespace vl
