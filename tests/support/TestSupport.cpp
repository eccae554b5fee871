/*
 * Implements the helpers declared in TestSupport.h: whole-file reads and writes, seeded
 * pseudo-random bytes, symbolic links for the platform at hand, a self-removing temporary folder,
 * and the archive builder's output. Text goes through ToBytes and the byte functions, so text and
 * binary files share one binary-mode path with no line-end translation. Build writes a zeroed
 * archive header, then each entry as its encoded header, its name and its data, filling any
 * optional EntrySpec field left unset from the entry's own name and data. TempDir reports nothing
 * on failure: its constructor retries until a folder is made, and its destructor passes error
 * codes rather than throwing.
 */
#include "support/TestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vltest {

Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves the stream failed, and the iterators then meet at once, so
  // the result is empty, the same as for an empty file.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadFileText(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  // Opening with trunc discards earlier content, so a shorter write leaves no old tail behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, ToBytes(text));
}

Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  // Keeps the top 8 bits of each 32-bit draw; mt19937's sequence is fixed by the standard, so the
  // same size and seed give the same bytes on every run and platform.
  for (auto& b : bytes) b = static_cast<uint8_t>(rng() >> 24);
  return bytes;
}

#ifdef _WIN32
bool PlantLink(const std::string& target, const std::string& link) {
  // A folder target needs SYMBOLIC_LINK_FLAG_DIRECTORY, otherwise Windows makes a file link.
  const DWORD flags = (::GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0
                          ? SYMBOLIC_LINK_FLAG_DIRECTORY
                          : 0;
  // A reported success counts only when the link is then visible; otherwise the Wine route below
  // is tried.
  if (::CreateSymbolicLinkA(link.c_str(), target.c_str(), flags) &&
      ::GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  using UnixFileName = char*(CDECL*)(LPCWSTR);
  // Looked up at run time: where kernel32 has no such export, no Linux-side link can be made and
  // the function returns false.
  const auto unixFileName = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
  if (unixFileName == nullptr) return false;
  auto unixPath = [&](const std::string& path) {
    // The name is converted into a fixed MAX_PATH buffer; the returned Linux path is copied, then
    // freed on the process heap, and a null result becomes an empty string, which the caller
    // treats as failure.
    WCHAR wide[MAX_PATH] = {};
    ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char* name = unixFileName(wide);
    const std::string result = name != nullptr ? name : "";
    if (name != nullptr) ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
  };
  // Only the folder part is converted, because the link does not exist yet; the last backslash
  // splits folder from leaf, so a link name without one fails.
  const size_t slash = link.find_last_of('\\');
  if (slash == std::string::npos) return false;
  const std::string from = unixPath(target);
  const std::string folder = unixPath(link.substr(0, slash));
  if (from.empty() || folder.empty()) return false;
  // Both paths are double-quoted for the shell-less command line, and -- stops ln from taking a
  // path that begins with a dash as an option.
  std::string command = "ln -s -- \"" + from + "\" \"" + folder + "/" + link.substr(slash + 1) + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // ln is started by its Linux location as seen through the Z: drive, with Linux-form paths as its
  // arguments.
  if (!::CreateProcessA("Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Wine does not follow a Linux program it started: its handle tells neither the end nor the exit
  // status. The link is waited for.
  for (int i = 0; i < 100; ++i) {
    // Polls up to 100 times at 50 ms, about five seconds in all, before giving up.
    if (::GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    ::Sleep(50);
  }
  return false;
}
#else
bool PlantLink(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}
#endif

TempDir::TempDir() {
  namespace fs = std::filesystem;
  // The counter keeps candidates of one process apart even if random_device repeats itself; the
  // loop only ends when create_directory makes a new folder, and a name already taken just makes
  // it try again.
  static int counter = 0;
  std::random_device rd;
  for (;;) {
    const fs::path candidate =
        fs::temp_directory_path() / ("vltest-" + std::to_string(rd()) + "-" + std::to_string(++counter));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Read-only files and folders must become writable before they can go.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Each folder gets owner rights when it is visited, before the next increment descends into
    // it, so even an unreadable folder can be walked; owner_all is added, leaving other bits as
    // they were.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // Failures are reported through ec instead of an exception, as a destructor should not throw.
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& name) const {
  // make_preferred gives "a/b" the native delimiter, so on Windows the result holds backslashes.
  return (std::filesystem::path(path_) / name).make_preferred().string();
}

ArchiveBuilder& ArchiveBuilder::AddStored(const std::string& name, const std::string& content) {
  // Every other field keeps its EntrySpec default: method 0, and sizes and checksum derived from
  // the content.
  EntrySpec entry;
  entry.name = name;
  entry.data = ToBytes(content);
  return Add(entry);
}

Bytes ArchiveBuilder::Build() const {
  // Starts as zeros, so any header byte not set below stays zero.
  Bytes out(vl::kArchiveHeaderSize, 0);
  uint32_t total = 0;  // wraps like the format's own 32-bit sums
  for (const auto& e : entries_) {
    // A claimed uncompressed size counts instead of the data length: entries of 5 data bytes and
    // of a claimed 10 give a total of 15.
    total += static_cast<uint32_t>(e.uncompressedSize.value_or(static_cast<int32_t>(e.data.size())));
  }
  std::copy(std::begin(vl::kSignature), std::end(vl::kSignature), out.begin());
  // Writes at most three characters: a shorter id leaves the remaining bytes zero, and "LH5X"
  // writes only LH5.
  for (size_t i = 0; i < 3 && i < methodId_.size(); ++i) out[5 + i] = static_cast<uint8_t>(methodId_[i]);
  // Any negative TotalSize, the default -1 included, means the computed sum; any other value is
  // written as given.
  vl::PutInt32LE(&out[8], totalSize_ >= 0 ? totalSize_ : static_cast<int32_t>(total));
  out[12] = archiveType_;
  for (const auto& e : entries_) {
    vl::EntryHeader h;
    // Each optional field falls back to what the name and data give, while a set value is written
    // even when it contradicts the bytes that follow.
    h.NameLength = e.nameLength.value_or(static_cast<int16_t>(e.name.size()));
    h.FileDate = e.fileDate;
    h.Attributes = e.attributes;
    h.UncompressedSize = e.uncompressedSize.value_or(static_cast<int32_t>(e.data.size()));
    h.CompressedSize = e.compressedSize.value_or(static_cast<int32_t>(e.data.size()));
    h.MethodIndex = e.method;
    h.Checksum = e.checksum.value_or(static_cast<int32_t>(vl::ByteSum(e.data.data(), e.data.size())));
    h.LockFlag = e.lockFlag;
    uint8_t raw[vl::kEntryHeaderSize];
    h.Encode(raw);
    out.insert(out.end(), raw, raw + vl::kEntryHeaderSize);
    // The name has no terminator, so a reader can find where the data begin only from NameLength.
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  return out;
}

}  // namespace vltest
