// Resources carried in the program file: PE module resources, read with the resource API and written
// into a copy of a program with the resource-update API.

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/win32/WinUtil.h"

namespace vl {

namespace {

// The bytes of a resource of module, or nothing.
std::optional<std::pair<const uint8_t*, DWORD>> LockedResource(HMODULE module, const std::string& type,
                                                               const std::string& name) {
  const HRSRC info = ::FindResourceA(module, name.c_str(), type.c_str());
  if (info == nullptr) return std::nullopt;
  const HGLOBAL loaded = ::LoadResource(module, info);
  const DWORD size = ::SizeofResource(module, info);
  const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (bytes == nullptr && size != 0) return std::nullopt;
  return std::pair{static_cast<const uint8_t*>(bytes), size};
}

// Whether bytes match the CRC-32 that the checksum list of module records for type and name; nothing
// without a list. A list that names no such resource, or whose line is damaged, is a mismatch.
std::optional<bool> CheckRecordedCrc(HMODULE module, const std::string& type, const std::string& name,
                                     const uint8_t* bytes, size_t size) {
  const auto list = LockedResource(module, kChecksumListType, kChecksumListName);
  if (!list) return std::nullopt;
  const std::string text(reinterpret_cast<const char*>(list->first), list->second);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos || line.size() - tab2 - 1 != 8) continue;
    if (!SameText(line.substr(0, tab1), type) || !SameText(line.substr(tab1 + 1, tab2 - tab1 - 1), name)) {
      continue;
    }
    uint32_t crc = 0;
    for (size_t i = tab2 + 1; i < line.size(); ++i) {
      const char c = line[i];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      crc = crc << 4 | static_cast<uint32_t>(digit);
    }
    return Crc32(bytes, size) == crc;
  }
  return false;
}

}  // namespace

std::optional<ResourceBytes> FindResourceBytes(const std::string& libraryName, const std::string& type,
                                               const std::string& name) {
  HMODULE module = nullptr;
  std::shared_ptr<const void> owner;
  if (libraryName.empty()) {
    module = ::GetModuleHandleA(nullptr);
  } else {
    module = ::LoadLibraryA(libraryName.c_str());
    if (module == nullptr) throw CannotLoadLibrary(libraryName);
    // The library stays loaded for as long as a stream over its bytes lives.
    owner = std::shared_ptr<const void>(
        module, [](const void* m) { ::FreeLibrary(static_cast<HMODULE>(const_cast<void*>(m))); });
  }
  const auto bytes = LockedResource(module, type, name);
  if (!bytes) return std::nullopt;
  ResourceBytes result;
  result.Data = bytes->first;
  result.Size = bytes->second;
  result.Owner = std::move(owner);
  result.Intact = CheckRecordedCrc(module, type, name, bytes->first, bytes->second);
  return result;
}

namespace {

// One resource of a program file, with a copy of its bytes. Numbered types and names are kept as
// "#123", which ResourceId turns back into numbers.
struct StoredResource {
  std::string Type;
  std::string Name;
  WORD Language;
  std::vector<uint8_t> Bytes;
};

std::string ResourceText(LPCSTR id) {
  return IS_INTRESOURCE(id) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(id)) : std::string(id);
}

struct ResourceWalk {
  HMODULE Module;
  std::vector<StoredResource>* Out;
};

BOOL CALLBACK OnLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR param) {
  auto* walk = reinterpret_cast<ResourceWalk*>(param);
  StoredResource r{ResourceText(type), ResourceText(name), language, {}};
  const HRSRC info = ::FindResourceExA(walk->Module, type, name, language);
  const HGLOBAL loaded = info != nullptr ? ::LoadResource(walk->Module, info) : nullptr;
  const auto* bytes = loaded != nullptr ? static_cast<const uint8_t*>(::LockResource(loaded)) : nullptr;
  if (bytes != nullptr) r.Bytes.assign(bytes, bytes + ::SizeofResource(walk->Module, info));
  walk->Out->push_back(std::move(r));
  return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
  ::EnumResourceLanguagesA(module, type, name, OnLanguage, param);
  return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPSTR type, LONG_PTR param) {
  ::EnumResourceNamesA(module, type, OnName, param);
  return TRUE;
}

// Every resource of a program file whose type is numbered (icons, version information, the
// manifest ...): what the program needs to be itself, as opposed to the payloads that a setup carries
// under named types.
std::vector<StoredResource> SystemResources(const std::string& path) {
  std::vector<StoredResource> found;
  const HMODULE module = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    throw Exception("Cannot read the resources of " + path + ": " + SysErrorMessage(LastOSError()));
  }
  ResourceWalk walk{module, &found};
  ::EnumResourceTypesA(module, OnType, reinterpret_cast<LONG_PTR>(&walk));
  ::FreeLibrary(module);
  std::erase_if(found, [](const StoredResource& r) { return r.Type[0] != '#'; });
  return found;
}

// Resource names and types given as "#123" are numbers to the resource API.
LPCSTR ResourceId(const std::string& text) {
  if (text.size() > 1 && text[0] == '#' && text.find_first_not_of("0123456789", 1) == std::string::npos &&
      text.size() <= 6) {
    const unsigned long id = std::stoul(text.substr(1));
    if (id <= 0xFFFF) return MAKEINTRESOURCEA(id);
  }
  return text.c_str();
}

class ResourceUpdate {
 public:
  // Starts from no resources at all: the caller adds back what the program keeps.
  explicit ResourceUpdate(const std::string& path)
      : path_(path), handle_(::BeginUpdateResourceA(path.c_str(), TRUE)) {
    if (handle_ == nullptr) Fail("Cannot update the resources of ");
  }
  ~ResourceUpdate() {
    if (handle_ != nullptr) ::EndUpdateResourceA(handle_, TRUE);  // discard
  }
  ResourceUpdate(const ResourceUpdate&) = delete;
  ResourceUpdate& operator=(const ResourceUpdate&) = delete;

  void Update(const std::string& type, const std::string& name, WORD language, const void* data, DWORD size) {
    if (!::UpdateResourceA(handle_, ResourceId(type), ResourceId(name), language, const_cast<void*>(data),
                           size)) {
      Fail("Cannot write the resource " + name + " into ");
    }
  }
  void Commit() {
    const HANDLE h = handle_;
    handle_ = nullptr;
    if (!::EndUpdateResourceA(h, FALSE)) Fail("Cannot write the resources of ");
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw Exception(what + path_ + ": " + SysErrorMessage(LastOSError()));
  }
  std::string path_;
  HANDLE handle_;
};

// True when a PE file carries a COFF symbol table: the resource-update API then writes a broken
// program (the symbols sit behind the last section and are not moved), so such a stub is refused.
bool HasSymbolTable(const std::string& path) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  unsigned char head[512] = {};
  DWORD n = 0;
  const bool ok = ::ReadFile(file, head, sizeof head, &n, nullptr) != 0;
  ::CloseHandle(file);
  if (!ok || n < 64 || head[0] != 'M' || head[1] != 'Z') return false;
  const uint32_t pe = head[60] | head[61] << 8 | head[62] << 16 | static_cast<uint32_t>(head[63]) << 24;
  if (pe + 24 > n || head[pe] != 'P' || head[pe + 1] != 'E') return false;
  const unsigned char* coff = head + pe + 4;
  const uint32_t symbols = coff[8] | coff[9] << 8 | coff[10] << 16 | static_cast<uint32_t>(coff[11]) << 24;
  return symbols != 0;
}

// Copies the program file from into a new file beside path (its name in temp). Raises vl::Exception.
void CopyToNewFileBeside(const std::string& from, const std::string& path, std::string& temp) {
  const HANDLE source = ::CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source == INVALID_HANDLE_VALUE) throw CannotOpenFile(from, SysErrorMessage(LastOSError()));
  const HANDLE target = win32::CreateTempBeside(path, temp);
  if (target == INVALID_HANDLE_VALUE) {
    const int error = LastOSError();
    ::CloseHandle(source);
    throw CannotCreateFile(temp, SysErrorMessage(error));
  }
  std::vector<char> buffer(1 << 20);
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    DWORD read = 0;
    DWORD written = 0;
    if (!::ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      error = ::GetLastError();
      break;
    }
    if (read == 0) break;
    if (!::WriteFile(target, buffer.data(), read, &written, nullptr) || written != read) {
      error = ::GetLastError();
      if (error == ERROR_SUCCESS) error = ERROR_WRITE_FAULT;
      break;
    }
  }
  ::CloseHandle(source);
  ::CloseHandle(target);
  if (error != ERROR_SUCCESS) {
    ::DeleteFileA(temp.c_str());
    throw Exception("Cannot copy " + from + " to " + temp + ": " + SysErrorMessage(static_cast<int>(error)));
  }
}

}  // namespace

void WriteResources(const std::string& stubPath, const std::string& outputPath,
                    const std::vector<ResourceItem>& resources) {
  if (HasSymbolTable(stubPath)) {
    throw Exception("The program " + stubPath +
                    " carries debugging symbols; strip it before adding resources");
  }
  // The copy is made beside the output, in a new file of our own naming (never through a link), and
  // takes its place only when complete and flushed to the disk, so a failure or a power loss never
  // leaves a half-written program (and the stub may be the output itself).
  std::string temp;
  CopyToNewFileBeside(stubPath, outputPath, temp);
  try {
    const std::vector<StoredResource> kept = SystemResources(temp);
    ResourceUpdate update(temp);
    for (const StoredResource& r : kept) {
      update.Update(r.Type, r.Name, r.Language, r.Bytes.data(), static_cast<DWORD>(r.Bytes.size()));
    }
    std::string checksums;
    for (const ResourceItem& r : resources) {
      char crc[9];
      std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(Crc32(r.Bytes.data(), r.Bytes.size())));
      checksums += r.Type + "\t" + r.Name + "\t" + crc + "\n";
    }
    if (!resources.empty()) {
      update.Update(kChecksumListType, kChecksumListName, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                    checksums.data(), static_cast<DWORD>(checksums.size()));
    }
    for (const ResourceItem& r : resources) {
      // A program file holds less than 4 GB; a larger size would be cut to 32 bits on Win64.
      if (r.Bytes.size() > MAXDWORD)
        throw Exception("The resource " + r.Name + " is too large for a program file");
      update.Update(r.Type, r.Name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), r.Bytes.data(),
                    static_cast<DWORD>(r.Bytes.size()));
    }
    update.Commit();
    if (!win32::FlushFileAt(temp)) throw CannotWrite(temp, SysErrorMessage(LastOSError()));
  } catch (...) {
    ::DeleteFileA(temp.c_str());
    throw;
  }
  if (!RenameReplace(temp, outputPath)) {
    const int error = LastOSError();
    ::DeleteFileA(temp.c_str());
    throw CannotWrite(outputPath, SysErrorMessage(error));
  }
}

}  // namespace vl
