#pragma once
// Test support: a temporary-folder fixture and a byte-by-byte archive builder.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compress/archive/ArchiveFormat.h"

namespace vltest {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text);
std::string ReadFileText(const std::string& path);
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
void WriteFileText(const std::string& path, const std::string& text);
// Deterministic pseudo-random bytes.
Bytes RandomBytes(size_t size, uint32_t seed);

// Plants a symbolic link at link that leads to target; false when none can be made here. On Windows
// a real one where CreateSymbolicLinkA makes it; under Wine, whose CreateSymbolicLinkA reports success
// and makes nothing, a link of the Linux underneath, made by Linux's ln (Wine shows one to a folder as
// a reparse point, one to a file as that file).
bool PlantLink(const std::string& target, const std::string& link);

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Path of a name inside the folder ("a/b" uses the native delimiter).
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

// A fixture that gives each test its own temporary folder.
class TempDirTest : public ::testing::Test {
 protected:
  TempDir temp;
};

// One entry of an archive assembled in a test; every field can be set to any value, valid or not.
struct EntrySpec {
  std::string name;
  Bytes data;                                 // the coded data as stored
  std::optional<int32_t> uncompressedSize{};  // default: data.size()
  std::optional<int32_t> checksum{};          // default: the byte sum of data
  int32_t fileDate = 0x2B4F85AD;              // 15 October 2001, 16:45:26
  int16_t attributes = 0x20;
  uint8_t method = 0;
  int32_t lockFlag = 0;
  std::optional<int16_t> nameLength{};      // default: name.size()
  std::optional<int32_t> compressedSize{};  // default: data.size()
};

// Assembles an archive byte by byte.
class ArchiveBuilder {
 public:
  ArchiveBuilder& Method(const std::string& id) {
    methodId_ = id;
    return *this;
  }
  ArchiveBuilder& TotalSize(int32_t total) {
    totalSize_ = total;
    return *this;
  }
  ArchiveBuilder& ArchiveType(uint8_t type) {
    archiveType_ = type;
    return *this;
  }
  ArchiveBuilder& Add(const EntrySpec& entry) {
    entries_.push_back(entry);
    return *this;
  }
  // A stored entry with the file's bytes.
  ArchiveBuilder& AddStored(const std::string& name, const std::string& content);
  Bytes Build() const;

 private:
  std::string methodId_ = "NON";
  int32_t totalSize_ = -1;  // -1: the sum of the entries' uncompressed sizes
  uint8_t archiveType_ = 1;
  std::vector<EntrySpec> entries_;
};

}  // namespace vltest
