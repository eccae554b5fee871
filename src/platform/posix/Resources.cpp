// Resources carried in the program file: the overlay described in Overlay.h.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Overlay.h"

namespace vl {

namespace posix {

namespace {

uint64_t GetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
}
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
void PutU16(std::string& out, uint16_t v) {
  out += static_cast<char>(v);
  out += static_cast<char>(v >> 8);
}

// Reads exactly size bytes at offset; false on a short read or an error.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<Overlay> ReadOverlay(int fd, uint64_t fileSize) {
  if (fileSize < static_cast<uint64_t>(kOverlayFooterSize)) return std::nullopt;
  uint8_t footer[kOverlayFooterSize];
  if (!ReadAt(fd, fileSize - kOverlayFooterSize, footer, sizeof footer)) return std::nullopt;
  if (std::memcmp(footer + 24, kOverlayMagic, sizeof kOverlayMagic) != 0) return std::nullopt;
  const uint64_t start = GetU64(footer);
  const uint32_t tableSize = GetU32(footer + 8);
  const uint32_t count = GetU32(footer + 12);
  const uint32_t version = GetU32(footer + 16);
  if (version != kOverlayVersion && version != kOverlayVersionWithoutCrcs) return std::nullopt;
  const bool withCrcs = version == kOverlayVersion;
  const uint32_t crc = GetU32(footer + 20);
  const uint64_t beforeFooter = fileSize - kOverlayFooterSize;
  if (tableSize > kOverlayMaxTableSize || tableSize > beforeFooter) return std::nullopt;
  const uint64_t tableStart = beforeFooter - tableSize;
  if (start > tableStart) return std::nullopt;
  // Each entry takes at least 20 bytes (24 with its CRC), so the count cannot exceed what the table
  // can hold.
  if (count > tableSize / (withCrcs ? 24 : 20)) return std::nullopt;

  // The checksum covers the table and the footer's fields before it.
  std::vector<uint8_t> table(tableSize + 20);
  if (!ReadAt(fd, tableStart, table.data(), tableSize)) return std::nullopt;
  std::memcpy(table.data() + tableSize, footer, 20);
  if (Crc32(table.data(), table.size()) != crc) return std::nullopt;
  table.resize(tableSize);

  Overlay overlay;
  overlay.Start = start;
  const uint64_t span = tableStart - start;  // room for the payloads
  size_t pos = 0;
  auto take = [&](size_t n) -> const uint8_t* {
    if (n > table.size() - pos) return nullptr;
    const uint8_t* p = table.data() + pos;
    pos += n;
    return p;
  };
  for (uint32_t i = 0; i < count; ++i) {
    OverlayEntry entry;
    for (std::string* text : {&entry.Type, &entry.Name}) {
      const uint8_t* lengthBytes = take(2);
      if (lengthBytes == nullptr) return std::nullopt;
      const uint16_t length = GetU16(lengthBytes);
      const uint8_t* bytes = take(length);
      if (bytes == nullptr) return std::nullopt;
      text->assign(reinterpret_cast<const char*>(bytes), length);
    }
    const uint8_t* place = take(16);
    if (place == nullptr) return std::nullopt;
    entry.Offset = GetU64(place);
    entry.Size = GetU64(place + 8);
    if (withCrcs) {
      const uint8_t* crcBytes = take(4);
      if (crcBytes == nullptr) return std::nullopt;
      entry.Crc = GetU32(crcBytes);
    }
    if (entry.Offset > span || entry.Size > span - entry.Offset) return std::nullopt;
    overlay.Entries.push_back(std::move(entry));
  }
  if (pos != table.size()) return std::nullopt;
  return overlay;
}

std::string BuildOverlay(uint64_t start, const std::vector<OverlayEntry>& entries,
                         const std::vector<const std::vector<uint8_t>*>& payloads) {
  std::string out;
  std::string table;
  uint64_t offset = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const OverlayEntry& entry = entries[i];
    const std::vector<uint8_t>& bytes = *payloads[i];
    if (entry.Type.size() > 0xFFFF || entry.Name.size() > 0xFFFF) {
      throw Exception("Resource name too long: " + entry.Name);
    }
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    PutU16(table, static_cast<uint16_t>(entry.Type.size()));
    table += entry.Type;
    PutU16(table, static_cast<uint16_t>(entry.Name.size()));
    table += entry.Name;
    PutU64(table, offset);
    PutU64(table, bytes.size());
    PutU32(table, Crc32(bytes.data(), bytes.size()));
    offset += bytes.size();
  }
  if (table.size() > kOverlayMaxTableSize) throw Exception("Too many resources");
  std::string footer;
  PutU64(footer, start);
  PutU32(footer, static_cast<uint32_t>(table.size()));
  PutU32(footer, static_cast<uint32_t>(entries.size()));
  PutU32(footer, kOverlayVersion);
  const std::string covered = table + footer;
  PutU32(footer, Crc32(reinterpret_cast<const uint8_t*>(covered.data()), covered.size()));
  footer.append(reinterpret_cast<const char*>(kOverlayMagic), sizeof kOverlayMagic);
  out += table;
  out += footer;
  return out;
}

}  // namespace posix

namespace {

// The running program's file, mapped once for the life of the process with its overlay: the start-up
// check and the payload streams read the same pages, and each resource's checksum is computed only
// the first time it is asked for. A running program's file cannot be written or cut short (ETXTBSY),
// so the mapped bytes stay what was checked.
class ProgramImage {
 public:
  // Nothing when the program file cannot be mapped.
  static std::shared_ptr<ProgramImage> Get() {
    static const std::shared_ptr<ProgramImage> image = Map();
    return image;
  }
  ~ProgramImage() { ::munmap(const_cast<uint8_t*>(data_), size_); }
  ProgramImage(const ProgramImage&) = delete;
  ProgramImage& operator=(const ProgramImage&) = delete;

  std::optional<ResourceBytes> Find(const std::shared_ptr<ProgramImage>& self, const std::string& type,
                                    const std::string& name) {
    if (!overlay_) return std::nullopt;
    for (size_t i = 0; i < overlay_->Entries.size(); ++i) {
      const posix::OverlayEntry& entry = overlay_->Entries[i];
      if (!SameText(entry.Type, type) || !SameText(entry.Name, name)) continue;
      const uint8_t* bytes = data_ + overlay_->Start + entry.Offset;
      ResourceBytes result{bytes, static_cast<int64_t>(entry.Size), self, std::nullopt};
      if (entry.Crc) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!intact_[i]) intact_[i] = Crc32(bytes, static_cast<size_t>(entry.Size)) == *entry.Crc;
        result.Intact = intact_[i];
      }
      return result;
    }
    return std::nullopt;
  }

 private:
  ProgramImage(const uint8_t* data, size_t size, std::optional<posix::Overlay> overlay)
      : data_(data), size_(size), overlay_(std::move(overlay)) {
    if (overlay_) intact_.resize(overlay_->Entries.size());
  }

  static std::shared_ptr<ProgramImage> Map() {
    // Opened through /proc, which still reaches the program after a rename.
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    const auto size = static_cast<size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    std::optional<posix::Overlay> overlay;
    if (data != MAP_FAILED) overlay = posix::ReadOverlay(fd, static_cast<uint64_t>(st.st_size));
    ::close(fd);
    if (data == MAP_FAILED) return nullptr;
    return std::shared_ptr<ProgramImage>(
        new ProgramImage(static_cast<const uint8_t*>(data), size, std::move(overlay)));
  }

  const uint8_t* data_;
  size_t size_;
  std::optional<posix::Overlay> overlay_;
  std::mutex mutex_;
  std::vector<std::optional<bool>> intact_;  // for each entry, once its checksum has been compared
};

}  // namespace

std::optional<ResourceBytes> FindResourceBytes(const std::string& libraryName, const std::string& type,
                                               const std::string& name) {
  if (libraryName.empty()) {
    if (const std::shared_ptr<ProgramImage> image = ProgramImage::Get())
      return image->Find(image, type, name);
  }
  // Any other file (or a program file that cannot be mapped) is read, as it is now, into memory.
  const std::string file = libraryName.empty() ? std::string("/proc/self/exe") : libraryName;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    if (!libraryName.empty()) throw CannotLoadLibrary(libraryName);
    return std::nullopt;
  }
  std::optional<ResourceBytes> result;
  if (auto overlay = posix::ReadOverlay(fd, static_cast<uint64_t>(st.st_size))) {
    for (const posix::OverlayEntry& entry : overlay->Entries) {
      if (!SameText(entry.Type, type) || !SameText(entry.Name, name)) continue;
      auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(entry.Size));
      if (posix::ReadAt(fd, overlay->Start + entry.Offset, bytes->data(), bytes->size())) {
        result = ResourceBytes{bytes->data(), static_cast<int64_t>(bytes->size()), bytes, std::nullopt};
        if (entry.Crc) result->Intact = Crc32(bytes->data(), bytes->size()) == *entry.Crc;
      }
      break;
    }
  }
  ::close(fd);
  return result;
}

void WriteResources(const std::string& stubPath, const std::string& outputPath,
                    const std::vector<ResourceItem>& resources) {
  const int fd = ::open(stubPath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = fd < 0 ? errno : EINVAL;
    if (fd >= 0) ::close(fd);
    throw CannotRead(stubPath, SysErrorMessage(error));
  }
  // A stub that already carries resources loses them: the output carries exactly the given ones,
  // and only the program's own bytes are read (a setup's uninstaller is the setup without its
  // payloads of many megabytes).
  uint64_t programSize = static_cast<uint64_t>(st.st_size);
  if (auto overlay = posix::ReadOverlay(fd, programSize)) programSize = overlay->Start;
  std::string stub(static_cast<size_t>(programSize), '\0');
  errno = 0;
  if (!posix::ReadAt(fd, 0, stub.data(), stub.size())) {
    const int error = errno != 0 ? errno : EIO;  // a short read: the file was cut meanwhile
    ::close(fd);
    throw CannotRead(stubPath, SysErrorMessage(error));
  }
  ::close(fd);

  std::vector<posix::OverlayEntry> entries;
  std::vector<const std::vector<uint8_t>*> payloads;
  for (const ResourceItem& item : resources) {
    entries.push_back({item.Type, item.Name, 0, 0, std::nullopt});
    payloads.push_back(&item.Bytes);
  }
  // Without resources the program stays as it is: no empty overlay.
  if (!entries.empty()) stub += posix::BuildOverlay(programSize, entries, payloads);
  // The result is a program like the stub: same permission bits.
  if (!posix::WriteFileAtomically(outputPath, stub, st.st_mode & 0777)) {
    throw CannotWrite(outputPath, SysErrorMessage(errno));
  }
}

}  // namespace vl
