#include "compress/Compress.h"

#include <cstring>
#include <set>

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
  auto resource = FindResourceBytes(LibraryName, kResourceType, ResName);
  if (!resource) throw EResNotFound("Resource " + ResName + " not found");
  return std::make_unique<TReadOnlyStream>(resource->Data, resource->Size, resource->Owner);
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
  TArchiveWalkLimit limit(header.TotalSize());
  TEntryHeader entry;
  std::string name;
  while (ReadEntryHeader(Source, entry, name)) {
    // The directory holds the entries that expansion reaches.
    if (!limit.Reaches(entry)) break;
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
  while (!path.empty() && IsPathDelimiter(path.back())) path.pop_back();
  // A root or a drive such as "C:" (a path whose name part is empty) is never created; any other
  // name is, however short.
  if (ExtractFileName(path).empty()) return;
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
  // The message shows control characters escaped: a zero byte would end it, others would reach the
  // user's terminal as they are. The name stays in the archive's code page.
  auto unsafe = [&] { return EUnsafePath(kUnsafePathPrefix + EscapeControlCharacters(Name, false)); };
  if (Name.find('\0') != std::string::npos) throw unsafe();
  // Archive names separate folders with "\"; "/" counts too, since it separates folders on every
  // platform we write to.
  size_t start = 0;
  for (size_t i = 0; i <= Name.size(); ++i) {
    if (i == Name.size() || Name[i] == '\\' || Name[i] == '/') {
      if (Name.compare(start, i - start, "..") == 0 && i - start == 2) throw unsafe();
      start = i + 1;
    }
  }
  const bool rooted = !Name.empty() && (Name[0] == '\\' || Name[0] == '/');
  const bool drive = Name.size() >= 2 && Name[1] == ':' &&
                     ((Name[0] >= 'A' && Name[0] <= 'Z') || (Name[0] >= 'a' && Name[0] <= 'z'));
  if ((rooted || drive) && !AllowAbsolutePaths) throw unsafe();

  // A name that this system would store under another one ("y.." as "y" on Windows) could land on
  // another entry's file, or be created and then not found again.
  if (!NamesAreStoredAsWritten(ArchiveNameToPath(Name))) throw unsafe();
}

namespace {

// Where an entry's file goes: a folder taken as named (the target folder, or the folder of a path the
// file-check handler or a complete entry name gave), the folders below it, and the file name.
struct TPlace {
  std::string root;
  std::vector<std::string> levels;
  std::string fileName;

  std::string Key() const {
    std::string key = root;
    for (const std::string& level : levels) key += '\0' + level;
    return key;
  }
};

// The place of target. below: the part of target after the target folder, when it lies there; its
// folders are then levels to reach one at a time. A part with a ".." level is not plainly below the
// target folder: it is taken as named, like any other path.
TPlace PlaceOf(const std::string& target, const std::string& targetFolder, const std::string* below) {
  TPlace place;
  if (below != nullptr) {
    place.root = targetFolder;
    size_t start = 0;
    bool plain = true;
    for (size_t i = 0; i <= below->size(); ++i) {
      if (i < below->size() && !IsPathDelimiter((*below)[i])) continue;
      const std::string part = below->substr(start, i - start);
      start = i + 1;
      if (i == below->size()) {
        place.fileName = part;
      } else if (part == "..") {
        plain = false;
      } else if (!part.empty() && part != ".") {
        place.levels.push_back(part);
      }
    }
    if (plain) return place;
  }
  place.root = ExtractFilePath(target);
  place.levels.clear();
  place.fileName = ExtractFileName(target);
  return place;
}

// The folders files are written into during one expansion, reached level by level without following
// a link below the folder taken as named. The folder of the last file stays open, since consecutive
// entries mostly share it. Every folder that gains an entry is remembered, to be synced at the end.
class TTargetFolders {
 public:
  // The folder of place; create: make missing folders (the root as named, the levels one by one).
  // Raises EUnsafePath for entryName when a level is a link, EInOutError when a level cannot be
  // made. Nothing when a level is missing (create unset) or cannot be opened.
  std::shared_ptr<Folder> Reach(TCompress& owner, const TPlace& place, bool create, const std::string& entryName) {
    const std::string key = place.Key();
    if (folder_ && key == key_) return folder_;
    folder_.reset();
    if (create && !place.root.empty() && !TCompress::IsDirectory(place.root)) {
      owner.MakeDirectoryPath(place.root);
      std::string made = place.root;
      if (IsPathDelimiter(made.back())) made.pop_back();
      changed.insert(ExtractFilePath(made));  // where the new folder's name lives
    }
    std::shared_ptr<Folder> folder = Folder::Open(place.root);
    if (!folder) return nullptr;
    for (const std::string& level : place.levels) {
      Folder::Step step = folder->Enter(level, false);
      if (step == Folder::Step::Missing && create) {
        changed.insert(folder->Path());
        step = folder->Enter(level, true);
      }
      switch (step) {
        case Folder::Step::Entered:
          break;
        case Folder::Step::Link:
          throw EUnsafePath(kUnsafePathPrefix + EscapeControlCharacters(entryName, false));
        case Folder::Step::Missing:
          return nullptr;
        case Folder::Step::Failed:
          if (!create) return nullptr;
          const int error = LastOSError();
          throw EInOutError("Cannot create folder " + folder->Path() + level + ": " + SysErrorMessage(error));
      }
    }
    folder_ = folder;
    key_ = key;
    return folder;
  }

  // Flushes every folder that gained an entry, so that the files written are found after a power
  // loss. Raises EInOutError when one cannot be flushed.
  void SyncChanged() {
    for (const std::string& path : changed) {
      if (!SyncFolder(path)) {
        const int error = LastOSError();
        throw EInOutError("Cannot flush folder " + (path.empty() ? std::string(".") : path) + ": " +
                          SysErrorMessage(error));
      }
    }
  }

  std::set<std::string> changed;

 private:
  std::shared_ptr<Folder> folder_;
  std::string key_;
};

// Files that replace existing ones. Each must reach the disk before its name does, so that a power
// loss leaves the old file or the new one, never an empty one; flushing them a batch at a time costs
// a fraction of flushing each on its own. They wait here verified, with their time set, and go into
// place in archive order when the batch is flushed.
class TReplacements {
 public:
  struct TItem {
    std::shared_ptr<Folder> folder;
    std::unique_ptr<TFileStream> file;
    std::string tempName;
    std::string fileName;
    std::string target;
    int32_t attributes;
    size_t writtenIndex;  // its place in the list of files written
  };
  static constexpr size_t kBatch = 256;

  bool Holds(const std::string& target) const { return targets_.count(target) != 0; }
  bool Full() const { return items_.size() >= kBatch; }
  void Add(TItem item) {
    targets_.insert(item.target);
    items_.push_back(std::move(item));
  }

  // Flushes the waiting files and renames them over their targets, in order. A target that cannot be
  // replaced is skipped and its entry in written emptied; with raise set, "Cannot create file" is
  // raised for the first such target once the others are in place. Files that cannot be flushed
  // replace nothing: they are removed and EWriteError raised.
  void Flush(std::vector<std::string>& written, TTargetFolders& folders, bool raise) {
    std::vector<TItem> items = std::move(items_);
    items_.clear();
    targets_.clear();
    if (items.empty()) return;
    std::vector<TFileStream*> files;
    for (const TItem& item : items) files.push_back(item.file.get());
    if (!TFileStream::SyncAll(files)) {
      const int error = LastOSError();
      const std::string path = items.front().file->Path();
      for (TItem& item : items) {
        item.file.reset();
        item.folder->Delete(item.tempName);
        written[item.writtenIndex].clear();
      }
      throw EWriteError("Cannot write " + path + ": " + SysErrorMessage(error));
    }
    std::string failed;
    for (TItem& item : items) {
      item.file.reset();
      if (item.folder->Rename(item.tempName, item.fileName)) {
        item.folder->SetAttr(item.fileName, item.attributes);
        folders.changed.insert(item.folder->Path());
      } else {
        item.folder->Delete(item.tempName);
        written[item.writtenIndex].clear();
        if (failed.empty()) failed = item.target;
      }
    }
    if (raise && !failed.empty()) throw EFCreateError("Cannot create file " + failed);
  }

 private:
  std::vector<TItem> items_;
  std::set<std::string> targets_;
};

}  // namespace

void TCompress::ExpandArchive(TStream& Source, std::vector<std::string>* NameList) {
  std::vector<std::string> written;
  TArchiveHeader header;
  std::string methodId;
  ReadArchiveHeader(Source, header, methodId);
  TArchiveWalkLimit limit(header.TotalSize());
  TTargetFolders folders;
  TReplacements replacements;

  try {
    TEntryHeader entry;
    std::string name;
    while (ReadEntryHeader(Source, entry, name)) {
      if (!limit.Reaches(entry)) break;
      if (entry.CompressedSize < 0) break;  // damaged: a negative size would walk backwards
      const int64_t dataStart = Source.Position();
      const int64_t dataEnd = dataStart + entry.CompressedSize;
      auto skipEntry = [&] { Source.SetPosition(dataEnd); };

      if (NameList != nullptr && !NameInList(*NameList, name)) {
        skipEntry();
        continue;
      }

      CheckEntryName(name);
      const std::string relative = ArchiveNameToPath(name);
      const bool complete = IsCompletePath(relative);
      std::string target = complete ? relative : TargetPath_ + relative;
      // The part of the target below the target folder, whose folders are reached one at a time. A
      // link among them is refused before the file-check handler sees the path.
      bool isBelow = !complete;
      std::string below = complete ? std::string() : relative;
      if (isBelow) folders.Reach(*this, PlaceOf(target, TargetPath_, &below), false, name);
      // A name that comes twice sees the file the first one wrote.
      if (replacements.Holds(target)) replacements.Flush(written, folders, ExceptionOnFileError);

      if (OnCheckFile) {
        const std::string proposed = target;
        OnCheckFile(target, TCProcessMode::cmExpand);
        if (target.empty()) {
          skipEntry();
          continue;
        }
        if (target == "*") break;
        if (target != proposed) {
          // Redirected: a path below the target folder is reached as the archive's own names are.
          isBelow = !TargetPath_.empty() && target.compare(0, TargetPath_.size(), TargetPath_) == 0;
          below = isBelow ? target.substr(TargetPath_.size()) : std::string();
          if (replacements.Holds(target)) replacements.Flush(written, folders, ExceptionOnFileError);
        }
      }
      const TPlace place = PlaceOf(target, TargetPath_, isBelow ? &below : nullptr);

      if (SpaceForTarget(target) < entry.UncompressedSize) {
        throw EInsufficientDiskSpace(kNotEnoughSpacePrefix + target);
      }

      auto creationFailed = [&] {
        if (ExceptionOnFileError) throw EFCreateError("Cannot create file " + target);
        skipEntry();
      };
      const std::shared_ptr<Folder> folder = folders.Reach(*this, place, MakeDirectories, name);
      if (folder == nullptr || place.fileName.empty()) {
        creationFailed();
        continue;
      }
      // The entry is expanded into a temporary file beside the target, which replaces the target
      // only once it verified: a failing entry never destroys the file it was meant to replace. A
      // link in the target's place is replaced like a file, never written through.
      const int32_t existing = folder->EntryAttr(place.fileName);
      if (existing != -1 && existing != faSymLink && (existing & (faDirectory | faReadOnly)) != 0) {
        creationFailed();
        continue;
      }
      std::unique_ptr<TFileStream> temp;
      std::string tempName;
      try {
        temp = folder->CreateTempFile(place.fileName, tempName);
      } catch (const EFCreateError&) {
        creationFailed();
        continue;
      }
      try {
        ExpandEntry(*temp, Source, entry.CompressedSize, entry.UncompressedSize, entry.Checksum,
                    entry.MethodIndex, methodId, entry.LockFlag, relative);
        temp->SetDosTime(entry.FileDate);
      } catch (...) {
        temp.reset();
        folder->Delete(tempName);
        throw;
      }
      // Continue behind this entry's data whatever its coder consumed.
      skipEntry();
      written.push_back(target);
      if (existing != -1) {
        replacements.Add({folder, std::move(temp), tempName, place.fileName, target,
                          static_cast<int32_t>(entry.Attributes), written.size() - 1});
        if (replacements.Full()) replacements.Flush(written, folders, ExceptionOnFileError);
        continue;
      }
      // A new file replaces nothing: it needs no flush of its own before its name appears.
      temp.reset();
      if (!folder->Rename(tempName, place.fileName)) {
        folder->Delete(tempName);
        written.pop_back();
        if (ExceptionOnFileError) throw EFCreateError("Cannot create file " + target);
        continue;
      }
      folders.changed.insert(folder->Path());
      folder->SetAttr(place.fileName, static_cast<int32_t>(entry.Attributes));
    }
    replacements.Flush(written, folders, ExceptionOnFileError);
  } catch (...) {
    // The files verified before the failure still go into place.
    try {
      replacements.Flush(written, folders, false);
    } catch (const Exception&) {
    }
    throw;
  }

  folders.SyncChanged();
  if (NameList != nullptr) {
    NameList->clear();
    for (std::string& path : written) {
      if (!path.empty()) NameList->push_back(std::move(path));
    }
  }
}

std::string DataEndsEarlyMessage(const std::string& name) { return "Compressed data of " + name + " ends early"; }

void TCompress::ExpandEntry(TStream& Dest, TStream& Source, int32_t Sourcesize, int32_t Destsize,
                            int32_t StoredChecksum, uint8_t MethodIndex, const std::string& CompressID,
                            int32_t LockFlag, const std::string& EntryName) {
  if (LockFlag > 0 && Key == 0) throw EInvalidKey(kInvalidKeyMessage);
  const bool custom = MethodIndex == kMethodCustom;
  if ((custom && !OnExpand) || (!custom && !HasExpander(MethodIndex))) {
    throw EUnsupportedMethod("No expander for compression method " + std::to_string(MethodIndex));
  }

  const std::string shown = EntryName.empty() ? std::string("the entry") : EntryName;
  auto tooLong = [&](const std::string& count) {
    return EBadSize(shown + " expands to " + count + " bytes instead of " + std::to_string(Destsize));
  };
  uint32_t computed = 0;
  const uint32_t start = TickCount();
  if (custom) {
    int32_t checksum = 0;
    OnExpand(Dest, Source, Sourcesize, Destsize, CompressID, checksum);
    computed = static_cast<uint32_t>(checksum);
  } else {
    // A progress handler that refuses the run before it starts leaves the entry unexpanded; only
    // then may it come out shorter than its size without an error of its own.
    bool reported = false;
    bool refused = false;
    TCodecSettings settings{Key, CompressReserve, nullptr};
    if (OnShowProgress) {
      settings.OnShowProgress = [&](int32_t& percentage) {
        OnShowProgress(percentage);
        if (!reported) refused = percentage == -1;
        reported = true;
      };
    }
    int32_t written = 0;
    try {
      written = vl::RunCodec(*Engine_, settings, Dest, Source, Sourcesize, Destsize, MethodIndex, computed, true,
                             LockFlag == kLockScrambled);
    } catch (const ELZHBadDecodeTable&) {
      if (LockFlag > 0) throw EInvalidKey(kInvalidKeyMessage);  // a wrong key garbles the data
      throw;
    } catch (const EDataEndsEarly&) {
      if (LockFlag == kLockScrambled) throw EInvalidKey(kInvalidKeyMessage);  // garbled as well
      throw EDataEndsEarly(DataEndsEarlyMessage(shown));
    } catch (const EExpandedTooLong&) {
      throw tooLong("more than 2147483647");
    }
    if (written > Destsize || (written < Destsize && !refused)) {
      if (written < Destsize) throw EDataEndsEarly(DataEndsEarlyMessage(shown));
      throw tooLong(std::to_string(written));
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
