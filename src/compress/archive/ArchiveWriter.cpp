// Writing archives: the archive header, then per file its entry header, name and coded data.
//
// Each entry is coded straight into the destination behind a provisional header, which is rewritten
// once the coded size and the checksum are known; the archive header is rewritten last with the total
// size. Until then it says total size 0, so an archive cut short by a failure expands no file with
// data (only the empty files before the first of them).

#include <algorithm>
#include <climits>

#include "compress/archive/Compress.h"
#include "compress/archive/StreamIo.h"
#include "platform/Platform.h"
#include "qvlib/Paths.h"

namespace vl {

namespace {

constexpr int64_t kLargestSize = INT32_MAX;  // sizes and positions in an archive are signed 32-bit

// The attribute bits an entry carries; the folder bit never applies to a file.
constexpr int32_t kEntryAttributeMask = faReadOnly | faHidden | faSysFile | faArchive;

// A file whose time cannot be read gets the first DOS date, 1 January 1980 00:00:00.
constexpr int32_t kEarliestDosDateTime = 0x00210000;

Exception NameTooLong(const std::string& path) {
  return Exception("The name of " + path + " is too long for an archive");
}
EFileTooLarge FileTooLarge(const std::string& path) {
  return EFileTooLarge("The file " + path +
                       " is larger than 2147483647 bytes, the most an archive entry holds");
}
EFileTooLarge FilesTooLarge() {
  return EFileTooLarge("The files add up to more than 2147483647 bytes, the most an archive holds");
}

void SeekExactly(TStream& stream, int64_t position) {
  stream.SetPosition(position);
  if (stream.Position() != position) {
    throw Exception("The archive's destination cannot seek back to rewrite a header");
  }
}

}  // namespace

std::string TCompress::ArchiveNameOf(const std::string& path, const std::string& baseFolder) const {
  std::string relative = path;
  if (!baseFolder.empty()) {
    const std::string base = AddBackslash(baseFolder);
    if (relative.compare(0, base.size(), base) != 0) {
      throw Exception("The file " + path + " is not inside the folder " + baseFolder);
    }
    relative.erase(0, base.size());
  }
  // Drop empty and "." components; a leading delimiter (a complete path) stays so that the name
  // check below sees it.
  std::string native;
  if (!relative.empty() && IsPathDelimiter(relative[0])) native += kPathDelim;
  size_t start = 0;
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && !IsPathDelimiter(relative[i])) continue;
    const std::string part = relative.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (!native.empty() && native.back() != kPathDelim) native += kPathDelim;
    native += part;
  }
  if (native.empty() || native.back() == kPathDelim)
    throw Exception("The file " + path + " has no name to archive");
  const std::string name = PathToArchiveName(native);
  if (name.size() > static_cast<size_t>(INT16_MAX)) throw NameTooLong(path);
  CheckEntryName(name);
  return name;
}

DirectoryList TCompress::CompressFiles(TStream& dest, const std::vector<std::string>& files,
                                       const std::string& baseFolder, const std::string& methodId) {
  std::vector<ArchiveFile> items;
  items.reserve(files.size());
  for (const std::string& path : files)
    items.push_back({path, ArchiveNameOf(path, baseFolder), std::nullopt});
  return CompressFiles(dest, items, methodId);
}

DirectoryList TCompress::CompressFiles(TStream& dest, const std::vector<ArchiveFile>& files,
                                       const std::string& methodId) {
  if (methodId.size() != 3) {
    throw UnrecognizedMethodError(methodId);
  }
  const uint8_t archiveMethod = MethodIndexOf(methodId);
  if (Key < 0) throw Exception("A key that locks an archive must be positive");

  // Everything that can be checked before a byte is written.
  int64_t listedTotal = 0;
  for (const ArchiveFile& file : files) {
    const uint8_t method = file.Method.value_or(archiveMethod);
    const CodingMethod* coding = MethodOf(method);
    if (method == kMethodCustom ? !OnCompress : (coding == nullptr || coding->Compress == nullptr)) {
      throw EUnsupportedMethod("No compressor for compression method " + std::to_string(method));
    }
    if (file.Name.size() > static_cast<size_t>(INT16_MAX)) {
      throw NameTooLong(file.Path);
    }
    const int64_t size = FileSizeOf(file.Path);
    if (size > kLargestSize) {
      throw FileTooLarge(file.Path);
    }
    listedTotal += std::max<int64_t>(size, 0);
  }
  if (listedTotal > kLargestSize) {
    throw FilesTooLarge();
  }

  // A refusal from the progress handler cancels the whole archive, not just the entry.
  bool cancelled = false;
  CodecSettings settings = RunSettings();
  settings.CompressReserve = std::max(CompressReserve, 0);
  settings.OnShowProgress = nullptr;
  if (OnShowProgress) {
    settings.OnShowProgress = [&](int32_t& percentage) {
      OnShowProgress(percentage);
      if (percentage == -1) cancelled = true;
    };
  }
  CodecSettings storedSettings = settings;
  storedSettings.CompressReserve = 0;  // the stored form always fits

  const int64_t archiveStart = dest.Position();
  ArchiveHeader archiveHeader;
  BuildArchiveHeader(archiveHeader, methodId, 0, caMulti);
  dest.WriteBuffer(archiveHeader.Bytes.data(), kArchiveHeaderSize);

  DirectoryList written;
  int64_t total = 0;
  for (const ArchiveFile& file : files) {
    std::string path = file.Path;
    if (OnCheckFile) {
      OnCheckFile(path, TCProcessMode::cmCompress);
      if (path.empty()) continue;
      if (path == "*") break;
    }
    TFileStream source(path, TFileMode::fmOpenRead);
    const int64_t size = source.Size();
    if (size > kLargestSize) {
      throw FileTooLarge(path);
    }
    if (total + size > kLargestSize) {
      throw FilesTooLarge();
    }

    EntryHeader entry;
    entry.NameLength = static_cast<int16_t>(file.Name.size());
    entry.FileDate = FindFileDosTime(path).value_or(kEarliestDosDateTime);
    const int32_t attributes = GetFileAttr(path);
    entry.Attributes = static_cast<int16_t>(attributes == -1 ? faArchive : attributes & kEntryAttributeMask);
    entry.UncompressedSize = static_cast<int32_t>(size);
    entry.MethodIndex = file.Method.value_or(archiveMethod);

    const int64_t headerPosition = dest.Position();
    uint8_t raw[kEntryHeaderSize];
    entry.Encode(raw);  // provisional: sizes and checksum follow once the data are coded
    dest.WriteBuffer(raw, kEntryHeaderSize);
    dest.WriteBuffer(file.Name.data(), entry.NameLength);
    const int64_t dataStart = dest.Position();

    uint32_t checksum = 0;
    if (entry.MethodIndex == kMethodCustom) {
      std::string compressId = methodId;
      int32_t outputSize = entry.UncompressedSize;
      int32_t sum = 0;
      OnCompress(dest, source, compressId, outputSize, sum);
      entry.CompressedSize =
          static_cast<int32_t>(std::min<int64_t>(dest.Position() - dataStart, kLargestSize));
      if (outputSize != entry.CompressedSize) {
        throw Exception("The custom compressor reported " + std::to_string(outputSize) + " bytes for " +
                        path + " but wrote " + std::to_string(dest.Position() - dataStart));
      }
      checksum = static_cast<uint32_t>(sum);
      // The application's coder cannot be scrambled by the engine: its entries only need the key.
      entry.LockFlag = Key > 0 ? kLockKeyed : kLockNone;
    } else {
      StreamSink sink(dest);
      StreamSource input(source);
      CodecResult result;
      try {
        result = RunCoder(Engine, sink, input,
                          {.SourceSize = entry.UncompressedSize,
                           .Method = entry.MethodIndex,
                           .Direction = Direction::Compress},
                          settings);
      } catch (const EUnableToCompress&) {
        // The method cannot make these bytes smaller: store them, over what the method wrote.
        source.SetPosition(0);
        SeekExactly(dest, dataStart);
        entry.MethodIndex = kMethodStored;
        result = RunCoder(
            Engine, sink, input,
            {.SourceSize = entry.UncompressedSize, .Method = kMethodStored, .Direction = Direction::Compress},
            storedSettings);
      }
      entry.CompressedSize = result.TargetCount;
      checksum = result.Checksum;
      if (cancelled) throw ECompressCancelled(kCompressCancelledMessage);
      if (source.Position() != size)
        throw Exception("The file " + path + " changed while it was being archived");
      entry.LockFlag = Key > 0 ? kLockScrambled : kLockNone;
    }
    entry.Checksum = static_cast<int32_t>(checksum + (entry.LockFlag > 0 ? static_cast<uint32_t>(Key) : 0u));

    const int64_t entryEnd = dest.Position();
    if (entryEnd - archiveStart > kLargestSize) {
      throw EFileTooLarge(
          "The archive would grow beyond 2147483647 bytes, the most its positions can address");
    }
    SeekExactly(dest, headerPosition);
    entry.Encode(raw);
    dest.WriteBuffer(raw, kEntryHeaderSize);
    SeekExactly(dest, entryEnd);

    total += size;
    written.push_back(
        {file.Name, TCompressedFileInfo::Of(entry, static_cast<int32_t>(headerPosition - archiveStart))});
  }

  const int64_t archiveEnd = dest.Position();
  BuildArchiveHeader(archiveHeader, methodId, static_cast<int32_t>(total), caMulti);
  SeekExactly(dest, archiveStart);
  dest.WriteBuffer(archiveHeader.Bytes.data(), kArchiveHeaderSize);
  SeekExactly(dest, archiveEnd);
  return written;
}

}  // namespace vl
