#pragma once
// TCompress: the archive component. It reads multi-file archives from any seekable stream, lists
// them, expands their entries into files with per-entry checksum verification, and runs the codec
// engine for every method.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compress/archive/ArchiveFormat.h"
#include "compress/codecs/CodecEngine.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace vl {

VL_DECLARE_EXCEPTION(EInvalidHeader);
VL_DECLARE_EXCEPTION(EInvalidHeaderArchiveType);
VL_DECLARE_EXCEPTION(EUnrecognizedCompressionMethod);
VL_DECLARE_EXCEPTION(EInsufficientDiskSpace);
VL_DECLARE_EXCEPTION(EBadChecksum);
VL_DECLARE_EXCEPTION(EInvalidKey);
// An entry name that would leave the target folder: "Unsafe path in archive: <name>".
VL_DECLARE_EXCEPTION(EUnsafePath);
// An entry whose method has no expander (and, for the custom method, no OnExpand handler).
VL_DECLARE_EXCEPTION(EUnsupportedMethod);
// An entry that expands to another number of bytes than its header says (more than it says: data that
// end before it are EDataEndsEarly, "Compressed data of <name> ends early").
VL_DECLARE_EXCEPTION(EBadSize);

inline constexpr const char* kInvalidHeaderMessage = "Can't recognize compressed file header";
inline constexpr const char* kInvalidArchiveTypeMessage = "Archive type must be caMulti";
inline constexpr const char* kBadChecksumMessage = "Bad checksum during expansion -- data may be invalid";
inline constexpr const char* kInvalidKeyMessage = "File locked -- valid key required";
inline constexpr const char* kNotEnoughSpacePrefix = "Not enough disk space to expand ";
inline constexpr const char* kUnsafePathPrefix = "Unsafe path in archive: ";
// "Unrecognized compression method: "<id>" in header".
EUnrecognizedCompressionMethod UnrecognizedMethodError(const std::string& id);
// "Unsafe path in archive: <name>", control characters in the name escaped.
EUnsafePath UnsafePathError(const std::string& name);
// "Cannot create file <path>".
inline EFCreateError CannotCreateFile(const std::string& path) {
  return EFCreateError("Cannot create file " + path);
}
// True when path has a ".." step between the delimiters that isDelimiter(c) names.
template <typename IsDelimiter>
bool HasParentStep(std::string_view path, IsDelimiter isDelimiter) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || isDelimiter(path[i])) {
      if (path.substr(start, i - start) == "..") return true;
      start = i + 1;
    }
  }
  return false;
}
// "Compressed data of <name> ends early".
std::string DataEndsEarlyMessage(const std::string& name);

// What the component is doing when it asks the file-check handler.
enum class TCProcessMode : uint8_t { cmCompress = 0, cmExpand = 1 };

using TFilenameCheckEvent = std::function<void(std::string& filepath, TCProcessMode mode)>;
using TCompressEvent = std::function<void(TStream& dest, TStream& source, std::string& CompressID,
                                          int32_t& Outputsize, int32_t& checksum)>;
using TExpandEvent = std::function<void(TStream& dest, TStream& source, int32_t Sourcesize, int32_t Destsize,
                                        const std::string& CompressID, int32_t& checksum)>;
using TRecognizeEvent = std::function<void(const std::string& CompressID, bool& recognized)>;

// One directory entry with the values of its entry header.
struct TCompressedFileInfo {
  int32_t FileDate = 0;
  int16_t Attributes = 0;
  int32_t UncompressedSize = 0;
  int32_t CompressedSize = 0;
  uint8_t MethodIndex = 0;
  int32_t Checksum = 0;
  int32_t HeaderPosition = 0;
  bool KeyRequired = false;

  // The directory entry of an entry header that begins at headerPosition.
  static TCompressedFileInfo Of(const EntryHeader& entry, int32_t headerPosition);
};

// One item of a directory list: the entry name as stored, and its header values.
struct DirectoryItem {
  std::string Name;
  TCompressedFileInfo Info;
};
using DirectoryList = std::vector<DirectoryItem>;

// ---- writing archives -------------------------------------------------------------------------------
// A file or a whole archive beyond what the format's 32-bit sizes hold.
VL_DECLARE_EXCEPTION(EFileTooLarge);
// The progress handler answered -1 while an archive was written: "Archive writing cancelled".
VL_DECLARE_EXCEPTION(ECompressCancelled);
inline constexpr const char* kCompressCancelledMessage = "Archive writing cancelled";

// One file to put into an archive.
struct ArchiveFile {
  std::string Path;               // the file to read
  std::string Name;               // its entry name: "\" separators, in the archive's code page
  std::optional<uint8_t> Method;  // method index for this entry; none: the archive's method
};

class Folder;

// Sees the bytes of one expanded file on their way into it, in the thread that expands the entry (a
// worker thread, with Threads above 1).
class TContentWatch {
 public:
  virtual ~TContentWatch() = default;
  virtual void Write(const uint8_t* bytes, size_t count) = 0;
};

// A verified file of an expansion that has not been put in place: ExpandArchive hands it to a
// TExpandStage instead of renaming it over its target. The file is written, dated and closed, and its
// flush has begun (TFileStream::StartSync): a SyncFolders of In makes its data durable.
struct StagedFile {
  std::shared_ptr<Folder> In;  // the folder that holds the temporary file and the target
  std::string TempName;
  std::string FileName;  // the target's name in In
  std::string Target;    // the target's full path
  // The entry's attributes: the file has them already, unless they make it read-only (a read-only
  // file could not be removed on Windows when the run is undone): it gets those once in place.
  int32_t Attributes = 0;
  bool Replaces = false;  // something (a file, or a link) was at the target when the entry was staged
  // The watch that WatchContent gave for the file, having seen every byte of it; or none.
  std::unique_ptr<TContentWatch> Content;
};

// True when attributes are given to a staged file only once it is in place (see StagedFile).
inline bool AttributesWaitForPlace(int32_t attributes) {
  return (attributes & 0x01) != 0;  // read-only
}

// Collects an expansion's files so that a caller can put all of them in place at once, or none
// (the setup's installation run). With a stage set, ExpandArchive names each temporary file through
// it before creating it, tells it about every folder before making it, and hands it every verified
// file; it renames nothing over a target.
class TExpandStage {
 public:
  virtual ~TExpandStage() = default;
  // A folder about to be made at path.
  virtual void FolderToCreate(const std::string& path) = 0;
  // The name of the temporary file for fileName in folder `in` (at most one per target at a time);
  // replaces: something is at the target now.
  virtual std::string TempNameFor(Folder& in, const std::string& fileName, bool replaces) = 0;
  // A watch for the bytes of the file about to be expanded, handed back with the file to Staged;
  // none (the default) watches nothing.
  virtual std::unique_ptr<TContentWatch> WatchContent() { return nullptr; }
  virtual void Staged(StagedFile file) = 0;
};

class TCompress {
 public:
  TCompress();
  virtual ~TCompress();
  TCompress(const TCompress&) = delete;
  TCompress& operator=(const TCompress&) = delete;

  // ---- fields and properties -------------------------------------------------------------------
  int32_t ElapsedTime = 0;  // milliseconds of the last entry's coding run
  TCompressEvent OnCompress;
  TExpandEvent OnExpand;
  TRecognizeEvent OnRecognize;
  TFilenameCheckEvent OnCheckFile;
  TShowProgressEvent OnShowProgress;
  bool MakeDirectories = false;
  int32_t Key = 0;
  bool ExceptionOnFileError = false;
  // When set, ExpandArchive stages its files there instead of putting them in place (and the stage
  // answers for flushing them and their folders).
  TExpandStage* Stage = nullptr;
  bool CheckSpaceBeforeExpand = false;
  int32_t CompressReserve = 0;
  // Entry names that are complete paths (a leading delimiter or a drive) are refused unless set.
  bool AllowAbsolutePaths = false;
  // Coding runs give up the rest of their thread's time slice at every input refill and output flush,
  // as the wizard's runs on the user-interface thread do (runs in worker threads never do). A
  // command-line tool, whose runs need not make way for anything, clears it: each yield is a system
  // call, some 3,000 for 16 MB, and on a busy machine each one hands the processor to another program.
  bool YieldEachBuffer = true;
  // Threads that code entries at once while an archive is written (CompressFiles) or that expand
  // them while one is tested or expanded from a file: 1 (the default) codes one entry after another
  // in the calling thread. The results are the same whatever the number; every handler is still
  // called in the calling thread, in archive order.
  int32_t Threads = 1;
  // Called after each entry has been written to an archive (CompressFiles), in archive order.
  std::function<void(const DirectoryItem& entry)> OnEntryWritten;
  // Opens another stream over the archive being tested or expanded (TestArchive, ExpandArchive), for
  // a worker thread to read entries from. Without it entries are expanded in the calling thread.
  std::function<std::unique_ptr<TStream>()> OpenArchiveCopy;

  const std::string& TargetPath() const { return TargetPath_; }
  // Stores the folder with a final path delimiter (an empty value stays empty).
  void SetTargetPath(const std::string& value);

  // ---- archive sources and directory -----------------------------------------------------------
  // The resource type of archives carried in a program file.
  static constexpr const char* kResourceType = "TCOMPRESS";
  // A read-only stream over the resource of type kResourceType named ResName in the program file (or
  // in the named library). Raises EResNotFound when it is absent.
  std::unique_ptr<TStream> OpenResourceArchive(const std::string& ResName, const std::string& LibraryName);
  void ReadArchiveHeader(TStream& Source, ArchiveHeader& Header, std::string& MethodID);
  void BuildArchiveHeader(ArchiveHeader& Header, const std::string& MethodID, int32_t TotalSize,
                          uint8_t ArchiveType) const;
  uint8_t MethodIndexOf(const std::string& MethodID);
  // False when the header or the name comes up short (or the name length is negative).
  bool ReadEntryHeader(TStream& Source, EntryHeader& Header, std::string& Name);
  // Appends the entries that expansion reaches (see EntryReader) to List.
  void ReadArchiveDirectory(TStream& Source, DirectoryList& List);
  static void FreeDirectoryList(DirectoryList* List);

  // ---- expansion (ExpandArchive.cpp) -----------------------------------------------------------
  // Expands the archive at the stream's position below TargetPath. With a name list, only the named
  // entries; on normal return the list then holds the full path of every file written.
  //
  // Nothing is written outside the target folder: no folder below it that is a symbolic link is
  // followed (EUnsafePath), and a file that is a link is replaced, never written through. Each file
  // is written beside its target and put in place once verified; one that replaces an existing file
  // reaches the disk first (a batch at a time), and on normal return the folders that gained entries
  // have been flushed too, so that what was reported written survives a power loss.
  void ExpandArchive(TStream& Source, std::vector<std::string>* NameList);
  // After ExpandArchive raised for an entry's data or its file: the path that entry was going to
  // (with worker threads the file-check handler has by then seen later entries); empty when it
  // raised for anything else.
  std::string FailedTarget;
  static bool NameInList(const std::vector<std::string>& List, const std::string& Name);
  void MakeDirectoryPath(const std::string& Path);
  static bool IsDirectory(const std::string& Path);
  // Free bytes of the volume that holds path (single precision), -1 when the query fails.
  virtual float DiskFreeBytes(const std::string& Path);
  int32_t SpaceForTarget(const std::string& Path);
  // Expands and verifies one entry's data from Source into Dest. Besides the checksum, the entry must
  // expand to exactly Destsize bytes (the custom method's handler answers for its own output):
  // EDataEndsEarly when its data end before, EBadSize when it expands to more. EntryName (the name as
  // shown to the user) names the entry in those messages.
  void ExpandEntry(TStream& Dest, TStream& Source, int32_t Sourcesize, int32_t Destsize,
                   int32_t StoredChecksum, uint8_t MethodIndex, const std::string& CompressID,
                   int32_t LockFlag, const std::string& EntryName = std::string());
  // ExpandEntry with a coding state of the caller's own, without progress reports and without
  // yielding the time slice, for a worker thread: it changes nothing in the component. The run stops early
  // (with an error) once *stopped is set. The custom method's handler is the application's, and is called
  // only in the thread that owns the component.
  void ExpandEntryOn(TCompThreadSafety& engine, TStream& Dest, TStream& Source, int32_t Sourcesize,
                     int32_t Destsize, int32_t StoredChecksum, uint8_t MethodIndex,
                     const std::string& CompressID, int32_t LockFlag, const std::string& EntryName,
                     const std::atomic<bool>* stopped) const;
  // Raises EUnsafePath for a name that would leave the target folder, and for one that holds a zero
  // byte (which would cut it short on every system).
  void CheckEntryName(const std::string& Name) const;

  // ---- codec engine ----------------------------------------------------------------------------
  // Runs the coder of run.Method over Source into Dest with the component's Key, CompressReserve and
  // OnShowProgress, yielding the time slice at every refill and flush (with YieldEachBuffer).
  CodecResult RunCodec(TStream& Dest, TStream& Source, const CodecRun& run);

  // ---- writing archives (ArchiveWriter.cpp) ----------------------------------------------------
  // The entry name of path below baseFolder: the relative path with "\" separators in the archive's
  // code page. Raises vl::Exception when path is not below baseFolder, the name is empty, longer than
  // an entry can hold, or one that expansion would refuse (see CheckEntryName).
  std::string ArchiveNameOf(const std::string& path, const std::string& baseFolder) const;
  // Writes an archive of the files at dest's position: every entry coded with the method methodId
  // names, with its name relative to baseFolder. See the overload below.
  DirectoryList CompressFiles(TStream& dest, const std::vector<std::string>& files,
                              const std::string& baseFolder, const std::string& methodId);
  // Writes an archive of the files at dest's position. The archive header carries methodId (mapped as
  // MethodIndexOf does, so an identifier that OnRecognize accepts means the custom method); each entry
  // uses its own Method or else methodId's. An entry that its method cannot make smaller is stored.
  // With a positive Key every entry is locked: scrambled with the key (the custom method's entries
  // are only keyed) and its checksum offset by the key. OnCheckFile is asked about every file with
  // mode cmCompress: an empty path skips the file, "*" ends the archive there, another path is read
  // in its place under the same name. OnShowProgress reports each entry's coding run; answering -1
  // cancels with ECompressCancelled. The same files always give the same bytes.
  //
  // dest must be able to seek back and overwrite (file and memory streams can): each header is
  // written once its entry's sizes are known. Returns the entries written, with their positions
  // relative to the archive's start. On an exception dest holds an incomplete archive whose header
  // still says total size 0, so no file with data would be expanded from it.
  DirectoryList CompressFiles(TStream& dest, const std::vector<ArchiveFile>& files,
                              const std::string& methodId);

 private:
  // What a coding run takes from the component.
  CodecSettings RunSettings() const;
  void ExpandEntryWith(TCompThreadSafety& engine, const CodecSettings& settings, TStream& Dest,
                       TStream& Source, int32_t Sourcesize, int32_t Destsize, int32_t StoredChecksum,
                       uint8_t MethodIndex, const std::string& CompressID, int32_t LockFlag,
                       const std::string& EntryName) const;

  TCompThreadSafety Engine;  // the state of the component's coding runs
  std::string TargetPath_;
};

}  // namespace vl
