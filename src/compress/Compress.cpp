#include "compress/Compress.h"

#include <cstring>

#include "platform/Platform.h"
#include "qvlib/Paths.h"

namespace vl {

TCompress::TCompress() : Engine_(std::make_unique<TCompThreadSafety>()) {}
TCompress::~TCompress() = default;

void TCompress::SetTargetPath(const std::string& value) { TargetPath_ = AddBackslash(value); }

// ---------------------------------------------------------------------------------------------------
// Archive sources and directory
// ---------------------------------------------------------------------------------------------------

std::unique_ptr<TStream> TCompress::OpenResourceArchive(const std::string& ResName,
                                                        const std::string& LibraryName) {
  auto resource = FindResourceBytes(LibraryName, "TCOMPRESS", ResName);
  if (!resource) throw EResNotFound("Resource " + ResName + " not found");
  return std::make_unique<TReadOnlyStream>(resource->data, resource->size, resource->owner);
}

void TCompress::BuildArchiveHeader(TArchiveHeader& Header, const std::string& MethodID, int32_t TotalSize,
                                   uint8_t ArchiveType) const {
  Header.Bytes.fill(0);
  std::memcpy(&Header.Bytes[0], kSignature, sizeof kSignature);
  for (size_t i = 0; i < 3 && i < MethodID.size(); ++i) Header.Bytes[5 + i] = static_cast<uint8_t>(MethodID[i]);
  PutInt32LE(&Header.Bytes[8], TotalSize);
  Header.Bytes[12] = ArchiveType;
  PutInt32LE(&Header.Bytes[13], 0);
  PutInt32LE(&Header.Bytes[17], Key > 0 ? kLockScrambled : kLockNone);
}

void TCompress::ReadArchiveHeader(TStream& Source, TArchiveHeader& Header, std::string& MethodID) {
  MethodID.assign(3, ' ');
  if (Source.Remaining() < kArchiveHeaderSize) {
    BuildArchiveHeader(Header, MethodID, 0, caMulti);
    return;
  }
  Source.ReadBuffer(Header.Bytes.data(), kArchiveHeaderSize);
  // The signature is compared up to its first zero byte, so a zero anywhere in it fails.
  size_t sigLength = 0;
  while (sigLength < 5 && Header.Bytes[sigLength] != 0) ++sigLength;
  if (sigLength != 5 || std::memcmp(Header.Bytes.data(), kSignature, 5) != 0) {
    throw EInvalidHeader(kInvalidHeaderMessage);
  }
  if (Header.ArchiveType() != caMulti) throw EInvalidHeaderArchiveType(kInvalidArchiveTypeMessage);
  MethodID = Header.MethodID();
  MethodIndexOf(MethodID);
}

uint8_t TCompress::MethodIndexOf(const std::string& MethodID) {
  for (uint8_t i = 0; i < std::size(kMethodIds); ++i) {
    if (MethodID == kMethodIds[i]) return i;
  }
  if (OnRecognize) {
    bool recognized = false;
    OnRecognize(MethodID, recognized);
    if (recognized) return kMethodCustom;
  }
  throw EUnrecognizedCompressionMethod("Unrecognized compression method: \"" + MethodID + "\" in header");
}

namespace {

// Reads up to count bytes, going on after short reads until the stream ends.
int32_t ReadUpTo(TStream& source, void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t got = 0;
  while (got < count) {
    const int32_t n = source.Read(out + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

}  // namespace

bool TCompress::ReadEntryHeader(TStream& Source, TEntryHeader& Header, std::string& Name) {
  uint8_t raw[kEntryHeaderSize];
  if (ReadUpTo(Source, raw, kEntryHeaderSize) != kEntryHeaderSize) return false;
  Header = TEntryHeader::Decode(raw);
  if (Header.NameLength < 0) return false;
  Name.assign(static_cast<size_t>(Header.NameLength), '\0');
  return ReadUpTo(Source, Name.data(), Header.NameLength) == Header.NameLength;
}

TCompressedFileInfo TCompressedFileInfo::Of(const TEntryHeader& entry, int32_t headerPosition) {
  TCompressedFileInfo info;
  info.FileDate = entry.FileDate;
  info.Attributes = entry.Attributes;
  info.UncompressedSize = entry.UncompressedSize;
  info.CompressedSize = entry.CompressedSize;
  info.MethodIndex = entry.MethodIndex;
  info.Checksum = entry.Checksum;
  info.HeaderPosition = headerPosition;
  info.KeyRequired = entry.LockFlag > 0;
  return info;
}

void TCompress::ReadArchiveDirectory(TStream& Source, TDirectoryList& List) {
  if (Source.Remaining() < kArchiveHeaderSize + kEntryHeaderSize) return;
  TArchiveHeader header;
  std::string methodId;
  ReadArchiveHeader(Source, header, methodId);
  TEntryHeader entry;
  std::string name;
  while (ReadEntryHeader(Source, entry, name)) {
    const auto headerPosition = static_cast<int32_t>(Source.Position() - kEntryHeaderSize - entry.NameLength);
    List.push_back({name, TCompressedFileInfo::Of(entry, headerPosition)});
    // A negative size would walk backwards, possibly for ever: the directory ends there.
    if (entry.CompressedSize < 0) break;
    Source.Seek(entry.CompressedSize, TSeekOrigin::soCurrent);
  }
}

void TCompress::FreeDirectoryList(TDirectoryList* List) {
  if (List != nullptr) List->clear();
}

// ---------------------------------------------------------------------------------------------------
// Expansion
// ---------------------------------------------------------------------------------------------------

bool TCompress::NameInList(const std::vector<std::string>& List, const std::string& Name) {
  for (const std::string& item : List) {
    if (SameText(item, Name)) return true;
  }
  return false;
}

bool TCompress::IsDirectory(const std::string& Path) {
  const int32_t attributes = GetFileAttr(Path);
  return attributes != -1 && (attributes & faDirectory) != 0;
}

void TCompress::MakeDirectoryPath(const std::string& Path) {
  if (Path.empty()) return;
  std::string path = Path;
  if (path.back() == kPathDelim) path.pop_back();
  if (path.size() < 3) return;  // a drive such as "C:" (or the root) is never created
  if (IsDirectory(path)) return;
  const std::string parent = ExtractFilePath(path);
  if (parent.size() < path.size()) MakeDirectoryPath(parent);  // "x\C:" (Windows) names no parent
  if (!CreateDir(path)) {
    const int error = LastOSError();
    if (IsDirectory(path)) return;  // made by somebody else meanwhile
    throw EInOutError("Cannot create folder " + path + ": " + SysErrorMessage(error));
  }
}

float TCompress::DiskFreeBytes(const std::string& Path) { return static_cast<float>(VolumeFreeBytes(Path)); }

int32_t TCompress::SpaceForTarget(const std::string& Path) {
  constexpr int32_t kMax = 2147483647;
  if (!CheckSpaceBeforeExpand) return kMax;
  const float free = DiskFreeBytes(Path);
  int32_t result = free >= 2147483647.0f ? kMax : static_cast<int32_t>(free);
  if (result < kMax && FileExists(Path)) {
    TFileStream existing(Path, TFileMode::fmOpenRead);
    const int64_t size = existing.Size();
    if (static_cast<double>(size) + free < 2147483647.0) {
      result += static_cast<int32_t>(size);
    } else {
      result = kMax;
    }
  }
  return result;
}

void TCompress::CheckEntryName(const std::string& Name) const {
  // Archive names separate folders with "\"; "/" counts too, since it separates folders on every
  // platform we write to.
  size_t start = 0;
  for (size_t i = 0; i <= Name.size(); ++i) {
    if (i == Name.size() || Name[i] == '\\' || Name[i] == '/') {
      if (Name.compare(start, i - start, "..") == 0 && i - start == 2) {
        throw EUnsafePath(kUnsafePathPrefix + Name);
      }
      start = i + 1;
    }
  }
  const bool rooted = !Name.empty() && (Name[0] == '\\' || Name[0] == '/');
  const bool drive = Name.size() >= 2 && Name[1] == ':' &&
                     ((Name[0] >= 'A' && Name[0] <= 'Z') || (Name[0] >= 'a' && Name[0] <= 'z'));
  if ((rooted || drive) && !AllowAbsolutePaths) throw EUnsafePath(kUnsafePathPrefix + Name);

  // A name that this system would store under another one ("y.." as "y" on Windows) could land on
  // another entry's file, or be created and then not found again.
  if (!NamesAreStoredAsWritten(ArchiveNameToPath(Name))) throw EUnsafePath(kUnsafePathPrefix + Name);
}

namespace {

// 32-bit two's-complement addition: hostile sizes wrap instead of overflowing.
int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

void TCompress::ExpandArchive(TStream& Source, std::vector<std::string>* NameList) {
  std::vector<std::string> written;
  TArchiveHeader header;
  std::string methodId;
  ReadArchiveHeader(Source, header, methodId);
  const int32_t totalSize = header.TotalSize();

  int32_t processed = 0;
  TEntryHeader entry;
  std::string name;
  while (ReadEntryHeader(Source, entry, name)) {
    if (processed >= totalSize) break;
    if (entry.CompressedSize < 0) break;  // damaged: a negative size would walk backwards
    const int64_t dataStart = Source.Position();
    const int64_t dataEnd = dataStart + entry.CompressedSize;
    auto skipEntry = [&] { Source.SetPosition(dataEnd); };

    if (NameList != nullptr && !NameInList(*NameList, name)) {
      skipEntry();
      processed = WrappingAdd(processed, entry.UncompressedSize);
      continue;
    }

    CheckEntryName(name);
    const std::string relative = ArchiveNameToPath(name);
    std::string target = IsCompletePath(relative) ? relative : TargetPath_ + relative;

    if (OnCheckFile) {
      OnCheckFile(target, TCProcessMode::cmExpand);
      if (target.empty()) {
        skipEntry();
        continue;
      }
      if (target == "*") break;
    }

    if (SpaceForTarget(target) < entry.UncompressedSize) {
      throw EInsufficientDiskSpace(kNotEnoughSpacePrefix + target);
    }
    if (MakeDirectories) MakeDirectoryPath(ExtractFilePath(target));

    // The entry is expanded into a temporary file beside the target, which replaces the target only
    // once it verified: a failing entry never destroys the file it was meant to replace.
    auto creationFailed = [&] {
      if (ExceptionOnFileError) throw EFCreateError("Cannot create file " + target);
      skipEntry();
    };
    const int32_t existing = GetFileAttr(target);
    if (existing != -1 && (existing & (faDirectory | faReadOnly)) != 0) {
      creationFailed();
      continue;
    }
    std::unique_ptr<TFileStream> temp;
    try {
      temp = CreateTempFileBeside(target);
    } catch (const EFCreateError&) {
      creationFailed();
      continue;
    }
    const std::string tempPath = temp->Path();
    try {
      ExpandEntry(*temp, Source, entry.CompressedSize, entry.UncompressedSize, entry.Checksum,
                  entry.MethodIndex, methodId, entry.LockFlag);
      temp->SetDosTime(entry.FileDate);
      temp->Close();
    } catch (...) {
      temp.reset();
      DeleteFileAt(tempPath);
      throw;
    }
    temp.reset();
    if (!RenameReplace(tempPath, target)) {
      DeleteFileAt(tempPath);
      creationFailed();
      continue;
    }
    written.push_back(target);
    SetFileAttr(target, static_cast<int32_t>(entry.Attributes));
    // Continue behind this entry's data whatever its coder consumed.
    skipEntry();
    processed = WrappingAdd(processed, entry.UncompressedSize);
  }

  if (NameList != nullptr) *NameList = std::move(written);
}

void TCompress::ExpandEntry(TStream& Dest, TStream& Source, int32_t Sourcesize, int32_t Destsize,
                            int32_t StoredChecksum, uint8_t MethodIndex, const std::string& CompressID,
                            int32_t LockFlag) {
  if (LockFlag > 0 && Key == 0) throw EInvalidKey(kInvalidKeyMessage);
  const bool custom = MethodIndex == kMethodCustom;
  if ((custom && !OnExpand) || (!custom && !HasExpander(MethodIndex))) {
    throw EUnsupportedMethod("No expander for compression method " + std::to_string(MethodIndex));
  }

  uint32_t computed = 0;
  const uint32_t start = TickCount();
  if (custom) {
    int32_t checksum = 0;
    OnExpand(Dest, Source, Sourcesize, Destsize, CompressID, checksum);
    computed = static_cast<uint32_t>(checksum);
  } else {
    try {
      RunCodec(Dest, Source, Sourcesize, Destsize, MethodIndex, computed, true, LockFlag == kLockScrambled);
    } catch (const ELZHBadDecodeTable&) {
      if (LockFlag > 0) throw EInvalidKey(kInvalidKeyMessage);  // a wrong key garbles the data
      throw;
    }
  }
  ElapsedTime = static_cast<int32_t>(TickCount() - start);

  const auto stored = static_cast<uint32_t>(StoredChecksum);
  if (computed == stored) return;
  if (StoredChecksum == 0 && MethodIndex == kMethodStored) return;
  if (LockFlag > 0) {
    if (stored == static_cast<uint32_t>(Key) + computed) return;
    throw EInvalidKey(kInvalidKeyMessage);
  }
  throw EBadChecksum(kBadChecksumMessage);
}

int32_t TCompress::RunCodec(TStream& Dest, TStream& Source, int32_t SourceSize, int32_t DestSize, uint8_t Method,
                            uint32_t& Checksum, bool Expand, bool Locked) {
  TCodecSettings settings{Key, CompressReserve, OnShowProgress};
  return vl::RunCodec(*Engine_, settings, Dest, Source, SourceSize, DestSize, Method, Checksum, Expand, Locked);
}

}  // namespace vl
