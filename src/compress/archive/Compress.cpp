/*
 * Reads the archive side of the component: it finds an archive stored as a program resource,
 * builds and checks the fixed archive header, reads entry headers into a directory list, makes
 * target folders, measures free space, vets entry names, and expands one entry's data with size
 * and checksum checks. ReadArchiveHeader checks the signature and the archive type, then maps the
 * method id through MethodIndexOf, which asks OnRecognize only for ids no built-in method has.
 * ExpandEntry and ExpandEntryOn both lead into ExpandEntryWith. The first uses the component's own
 * Engine and settings and records ElapsedTime; the second uses the caller's engine, with no
 * progress reports and no yields. Key is shared by all of them: it picks the header's lock flag,
 * lets locked entries be expanded, and offsets their checksums.
 */
#include "compress/archive/Compress.h"

#include <cstring>

#include "compress/archive/EntryReader.h"
#include "compress/archive/StreamIo.h"
#include "platform/Platform.h"
#include "qvlib/Paths.h"

namespace vl {

TCompress::TCompress() = default;
TCompress::~TCompress() = default;

void TCompress::SetTargetPath(const std::string& value) {
  TargetPath_ = AddBackslash(value);
}

// ---------------------------------------------------------------------------------------------------
// Archive sources and directory
// ---------------------------------------------------------------------------------------------------

std::unique_ptr<TStream> TCompress::OpenResourceArchive(const std::string& ResName,
                                                        const std::string& LibraryName) {
  auto resource = FindResourceBytes(LibraryName, kResourceType, ResName);
  if (!resource) throw EResNotFound("Resource " + ResName + " not found");
  return std::make_unique<TReadOnlyStream>(resource->Data, resource->Size, resource->Owner);
}

void TCompress::BuildArchiveHeader(ArchiveHeader& Header, const std::string& MethodID, int32_t TotalSize,
                                   uint8_t ArchiveType) const {
  // Zeroing first leaves every byte not set below at zero; a two-character MethodID such as "AB"
  // fills bytes 5 and 6 and leaves byte 7 zero.
  Header.Bytes.fill(0);
  std::memcpy(&Header.Bytes[0], kSignature, sizeof kSignature);
  for (size_t i = 0; i < 3 && i < MethodID.size(); ++i)
    Header.Bytes[5 + i] = static_cast<uint8_t>(MethodID[i]);
  PutInt32LE(&Header.Bytes[8], TotalSize);
  Header.Bytes[12] = ArchiveType;
  PutInt32LE(&Header.Bytes[13], 0);
  // Only a positive Key marks the archive scrambled; a zero or negative Key writes kLockNone.
  PutInt32LE(&Header.Bytes[17], Key > 0 ? kLockScrambled : kLockNone);
}

void TCompress::ReadArchiveHeader(TStream& Source, ArchiveHeader& Header, std::string& MethodID) {
  // A source too short for a header gets a built multi-archive header with total size 0 and this
  // blank id, not an exception, and the method lookup is skipped.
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
  // The index is discarded; the call is made so that an id no method and no OnRecognize handler
  // accepts raises EUnrecognizedCompressionMethod here.
  MethodIndexOf(MethodID);
}

uint8_t TCompress::MethodIndexOf(const std::string& MethodID) {
  // Built-in ids are tried before OnRecognize, so a handler cannot take over a built-in method's
  // id.
  for (const CodingMethod& method : CodingMethods()) {
    if (MethodID == method.Id) return method.Number;
  }
  if (OnRecognize) {
    bool recognized = false;
    OnRecognize(MethodID, recognized);
    if (recognized) return kMethodCustom;
  }
  throw UnrecognizedMethodError(MethodID);
}

EUnrecognizedCompressionMethod UnrecognizedMethodError(const std::string& id) {
  return EUnrecognizedCompressionMethod("Unrecognized compression method: \"" + id + "\" in header");
}

namespace {

// Reads up to count bytes, going on after short reads until the stream ends.
int32_t ReadUpTo(TStream& source, void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t got = 0;
  while (got < count) {
    const int32_t n = source.Read(out + got, count - got);
    // A read of zero or fewer bytes ends the loop, so a stream at its end returns a short count
    // instead of spinning.
    if (n <= 0) break;
    got += n;
  }
  return got;
}

}  // namespace

bool TCompress::ReadEntryHeader(TStream& Source, EntryHeader& Header, std::string& Name) {
  uint8_t raw[kEntryHeaderSize];
  // A header cut short returns false rather than raising, so reaching the archive's end while
  // reading is not an error here.
  if (ReadUpTo(Source, raw, kEntryHeaderSize) != kEntryHeaderSize) return false;
  Header = EntryHeader::Decode(raw);
  // A negative length would become a huge size_t in the assign below; it is refused first.
  if (Header.NameLength < 0) return false;
  Name.assign(static_cast<size_t>(Header.NameLength), '\0');
  // On a short read Name keeps its full length with zero bytes at the end; only the false result
  // tells of it.
  return ReadUpTo(Source, Name.data(), Header.NameLength) == Header.NameLength;
}

TCompressedFileInfo TCompressedFileInfo::Of(const EntryHeader& entry, int32_t headerPosition) {
  TCompressedFileInfo info;
  info.FileDate = entry.FileDate;
  info.Attributes = entry.Attributes;
  info.UncompressedSize = entry.UncompressedSize;
  info.CompressedSize = entry.CompressedSize;
  info.MethodIndex = entry.MethodIndex;
  info.Checksum = entry.Checksum;
  info.HeaderPosition = headerPosition;
  // Any positive lock flag counts as needing a key.
  info.KeyRequired = entry.LockFlag > 0;
  return info;
}

void TCompress::ReadArchiveDirectory(TStream& Source, DirectoryList& List) {
  // A source shorter than an archive header plus one entry header leaves List as it was, without
  // an error.
  if (Source.Remaining() < kArchiveHeaderSize + kEntryHeaderSize) return;
  // The directory holds the entries that expansion reaches.
  EntryReader reader(*this, Source);
  ArchiveEntry entry;
  while (reader.Next(entry)) {
    List.push_back(
        {entry.Name, TCompressedFileInfo::Of(entry.Header, static_cast<int32_t>(entry.HeaderPosition))});
  }
}

void TCompress::FreeDirectoryList(DirectoryList* List) {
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
  // A result of -1 means the attributes could not be read, for example for a missing path, so it
  // counts as not a directory.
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
  // Parents are made first, by recursion; the length test stops it when ExtractFilePath gives back
  // no shorter path.
  if (parent.size() < path.size()) MakeDirectoryPath(parent);  // "x\C:" (Windows) names no parent
  if (!CreateDir(path)) {
    // The error is taken before IsDirectory, whose own system calls could replace it.
    const int error = LastOSError();
    if (IsDirectory(path)) return;  // made by somebody else meanwhile
    throw EInOutError("Cannot create folder " + path + ": " + SysErrorMessage(error));
  }
}

float TCompress::DiskFreeBytes(const std::string& Path) {
  // Single precision keeps only about 24 bits, so large volumes are reported approximately.
  return static_cast<float>(VolumeFreeBytes(Path));
}

// Gives the bytes that a file written at Path could take: free space plus the size of any file
// already there, which it would replace, capped at the int32 maximum. For example, 1000 bytes free
// and an existing 200-byte file give 1200.
int32_t TCompress::SpaceForTarget(const std::string& Path) {
  constexpr int32_t kMax = 2147483647;
  if (!CheckSpaceBeforeExpand) return kMax;
  const float free = DiskFreeBytes(Path);
  // 2147483647.0f rounds to 2^31, so any free value from 2^31 up is capped here before the
  // conversion could overflow.
  int32_t result = free >= 2147483647.0f ? kMax : static_cast<int32_t>(free);
  if (result < kMax && FileExists(Path)) {
    TFileStream existing(Path, TFileMode::fmOpenRead);
    const int64_t size = existing.Size();
    // The sum is formed in double so it cannot overflow int32 before the comparison.
    if (static_cast<double>(size) + free < 2147483647.0) {
      result += static_cast<int32_t>(size);
    } else {
      result = kMax;
    }
  }
  return result;
}

EUnsafePath UnsafePathError(const std::string& name) {
  // The message shows control characters escaped: a zero byte would end it, others would reach the
  // user's terminal as they are. The name stays in the archive's code page.
  return EUnsafePath(kUnsafePathPrefix + EscapeControlCharacters(name, false));
}

void TCompress::CheckEntryName(const std::string& Name) const {
  // A zero byte is refused first, since it would cut the name short for every later check.
  if (Name.find('\0') != std::string::npos) throw UnsafePathError(Name);
  // Archive names separate folders with "\"; "/" counts too, since it separates folders on every
  // platform we write to.
  if (HasParentStep(Name, [](char c) { return c == '\\' || c == '/'; })) throw UnsafePathError(Name);
  const bool rooted = !Name.empty() && (Name[0] == '\\' || Name[0] == '/');
  // Only an ASCII letter followed by ":" counts as a drive, so "C:foo" is refused just as "C:\foo"
  // is.
  const bool drive = Name.size() >= 2 && Name[1] == ':' &&
                     ((Name[0] >= 'A' && Name[0] <= 'Z') || (Name[0] >= 'a' && Name[0] <= 'z'));
  if ((rooted || drive) && !AllowAbsolutePaths) throw UnsafePathError(Name);

  // A name that this system would store under another one ("y.." as "y" on Windows) could land on
  // another entry's file, or be created and then not found again.
  if (!NamesAreStoredAsWritten(ArchiveNameToPath(Name))) throw UnsafePathError(Name);
}

std::string DataEndsEarlyMessage(const std::string& name) {
  return "Compressed data of " + name + " ends early";
}

void TCompress::ExpandEntry(TStream& Dest, TStream& Source, int32_t Sourcesize, int32_t Destsize,
                            int32_t StoredChecksum, uint8_t MethodIndex, const std::string& CompressID,
                            int32_t LockFlag, const std::string& EntryName) {
  // The time covers the decoding and every check after it; the unsigned subtraction still gives
  // the right interval when the tick count wraps around.
  const uint32_t start = TickCount();
  ExpandEntryWith(Engine, RunSettings(), Dest, Source, Sourcesize, Destsize, StoredChecksum, MethodIndex,
                  CompressID, LockFlag, EntryName);
  ElapsedTime = static_cast<int32_t>(TickCount() - start);
}

void TCompress::ExpandEntryOn(TCompThreadSafety& engine, TStream& Dest, TStream& Source, int32_t Sourcesize,
                              int32_t Destsize, int32_t StoredChecksum, uint8_t MethodIndex,
                              const std::string& CompressID, int32_t LockFlag, const std::string& EntryName,
                              const std::atomic<bool>* stopped) const {
  // The settings are a copy, so the changes below leave the component's own settings as they were.
  CodecSettings settings = RunSettings();
  settings.OnShowProgress = nullptr;
  // A worker is never the user-interface thread that the yields make way for; on a busy machine
  // each yield would hand its processor to another program.
  settings.Yield = nullptr;
  if (stopped != nullptr) {
    // Answering -1 is how the run is asked to stop, so setting *stopped ends it at the next
    // progress report.
    settings.OnShowProgress = [stopped](int32_t& percentage) {
      if (*stopped) percentage = -1;
    };
  }
  ExpandEntryWith(engine, settings, Dest, Source, Sourcesize, Destsize, StoredChecksum, MethodIndex,
                  CompressID, LockFlag, EntryName);
}

void TCompress::ExpandEntryWith(TCompThreadSafety& engine, const CodecSettings& settings, TStream& Dest,
                                TStream& Source, int32_t Sourcesize, int32_t Destsize, int32_t StoredChecksum,
                                uint8_t MethodIndex, const std::string& CompressID, int32_t LockFlag,
                                const std::string& EntryName) const {
  // A locked entry is refused before any data are read when no key is set.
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
  if (custom) {
    int32_t checksum = 0;
    // The custom handler's output length is not compared with Destsize; only its checksum is
    // checked below.
    OnExpand(Dest, Source, Sourcesize, Destsize, CompressID, checksum);
    computed = static_cast<uint32_t>(checksum);
  } else {
    CodecResult result;
    try {
      StreamSink sink(Dest);
      StreamSource source(Source);
      result = RunCoder(engine, sink, source,
                        {.SourceSize = Sourcesize,
                         .DestSize = Destsize,
                         .Method = MethodIndex,
                         .Direction = Direction::Expand,
                         .Locked = LockFlag == kLockScrambled},
                        settings);
    } catch (const ELZHBadDecodeTable&) {
      // Locked entries report a broken decode table as a wrong key; for unlocked entries the
      // original exception passes on unchanged.
      if (LockFlag > 0) throw EInvalidKey(kInvalidKeyMessage);  // a wrong key garbles the data
      throw;
    } catch (const EDataEndsEarly&) {
      // Only a scrambled entry turns data that end early into a key error; any other entry gets
      // the message naming it.
      if (LockFlag == kLockScrambled) throw EInvalidKey(kInvalidKeyMessage);  // garbled as well
      throw EDataEndsEarly(DataEndsEarlyMessage(shown));
    } catch (const EExpandedTooLong&) {
      throw tooLong("more than 2147483647");
    }
    // A progress handler that refuses the run before it starts leaves the entry unexpanded; only
    // then may it come out shorter than its size without an error of its own.
    const int32_t written = result.TargetCount;
    // With Destsize 100: writing 120 bytes raises EBadSize ("expands to 120 bytes instead of
    // 100"); writing 80 raises EDataEndsEarly, unless the run was refused, in which case only the
    // checksum is checked.
    if (written > Destsize || (written < Destsize && !result.Refused)) {
      if (written < Destsize) throw EDataEndsEarly(DataEndsEarlyMessage(shown));
      throw tooLong(std::to_string(written));
    }
    computed = result.Checksum;
  }

  const auto stored = static_cast<uint32_t>(StoredChecksum);
  if (computed == stored) return;
  // A stored entry whose checksum is 0 passes without a match.
  if (StoredChecksum == 0 && MethodIndex == kMethodStored) return;
  if (LockFlag > 0) {
    // Locked checksums are offset by the key with 32-bit wraparound: with Key 5 and a computed sum
    // of 10, the stored value is 15.
    if (stored == static_cast<uint32_t>(Key) + computed) return;
    throw EInvalidKey(kInvalidKeyMessage);
  }
  throw EBadChecksum(kBadChecksumMessage);
}

CodecSettings TCompress::RunSettings() const {
  // The yield callback is passed only when YieldEachBuffer is set; otherwise runs never give up
  // their time slice.
  return {Key, CompressReserve, OnShowProgress, YieldEachBuffer ? YieldTimeSlice : nullptr};
}

CodecResult TCompress::RunCodec(TStream& Dest, TStream& Source, const CodecRun& run) {
  StreamSink sink(Dest);
  StreamSource source(Source);
  // The run's result is returned without any size or checksum check.
  return RunCoder(Engine, sink, source, run, RunSettings());
}

}  // namespace vl
