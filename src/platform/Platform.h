#pragma once
// The boundary to the operating system. Every facility the other layers use is declared here, grouped
// by concept; each OS has one implementation (posix/ or win32/), chosen at build time. Nothing above
// this layer includes an OS header.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {

// ---------------------------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------------------------

#ifdef _WIN32
inline constexpr char kPathDelim = '\\';
#else
inline constexpr char kPathDelim = '/';
#endif

// True for a character that separates folders in a native path ("\" on Windows, "/" elsewhere).
// On Windows "/" also separates folders.
bool IsPathDelimiter(char c);

// Turns an archive entry name (8-bit, Windows-1252, "\" as separator) into a native relative path,
// and back. On Windows both are the identity. PathToArchiveName raises vl::Exception for a name that
// the archive's code page cannot hold.
std::string ArchiveNameToPath(const std::string& archiveName);
std::string PathToArchiveName(const std::string& path);

// Full path of the running program file.
std::string ProgramPath();
std::string CurrentDirectory();
// The user's home folder (Linux) or profile folder (Windows).
std::string HomeDirectory();
// Value of an environment variable, or nothing when unset.
std::optional<std::string> GetEnv(const std::string& name);
// True when the program runs with administrator (root) rights.
bool IsPrivileged();
// True when the standard error stream is a terminal (progress bars are drawn only then).
bool StderrIsTerminal();
// True when the standard output stream is a terminal.
bool StdoutIsTerminal();
// The width of the terminal that standard output writes to, in columns; 0 when that is no terminal
// or its width cannot be told.
int TerminalColumns();
// The folder below which the setup proposes to install programs: "C:\Program Files" on Windows. On
// Linux $VERBOLANTE_PROGRAM_FILES when set; otherwise /opt when privileged, else the user's XDG data
// folder ($XDG_DATA_HOME, by default ~/.local/share).
std::string ProgramFilesFolder();

// ---------------------------------------------------------------------------------------------------
// Files and folders
// ---------------------------------------------------------------------------------------------------

// File attribute bits, as archives carry them.
inline constexpr int32_t faReadOnly = 0x01;
inline constexpr int32_t faHidden = 0x02;
inline constexpr int32_t faSysFile = 0x04;
inline constexpr int32_t faDirectory = 0x10;
inline constexpr int32_t faArchive = 0x20;

// True only for an existing file that is not a folder (hidden and system files included).
bool FileExists(const std::string& path);
// The attribute bits of a path, or -1 when they cannot be read. A folder has faDirectory.
int32_t GetFileAttr(const std::string& path);
// Sets the attribute bits; false when that fails. On Linux read-only clears the write permission
// bits (otherwise the owner may write), and a program (ELF or "#!" script) gets its execute bits.
bool SetFileAttr(const std::string& path, int32_t attributes);
// Creates one folder level; false when that fails (LastOSError tells why).
bool CreateDir(const std::string& path);
bool DeleteFileAt(const std::string& path);
// Moves a file over another one, replacing it; false when that fails.
bool RenameReplace(const std::string& from, const std::string& to);
// Last-write time of one exact path as a local DOS date-time (2-second resolution). Folders are
// never found, nor hidden or system files on Windows.
std::optional<int32_t> FindFileDosTime(const std::string& path);
// Sets the last-write time of a closed file from a local DOS date-time.
bool SetFileDosTime(const std::string& path, int32_t dosDateTime);
// Size of a file in bytes, or -1.
int64_t FileSizeOf(const std::string& path);
// Free bytes of the volume that holds (or will hold) path; -1 when the query fails.
double VolumeFreeBytes(const std::string& path);
// Names (not paths) of the entries of a folder, sorted bytewise; "." and ".." left out.
std::vector<std::string> ListDirectory(const std::string& path);

// Removes an empty folder; false when that fails (a folder that still holds entries is not removed).
bool RemoveDir(const std::string& path);
// The bytes of a file, or nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);
// Writes a whole file through a temporary file beside it, flushed to the disk and then renamed over
// path (and the folder flushed where the file system needs that), so a reader sees the old content or
// the new one and a failure leaves the old file as it was. False when that fails (LastOSError).
bool WriteFileAtomic(const std::string& path, const std::string& bytes);
// The SHA-256 digest of a file's content, as 64 lowercase hexadecimal digits; nothing when the file
// cannot be read.
std::optional<std::string> FileSha256(const std::string& path);
// A SHA-256 digest taken over bytes as they come (a file's as they are written, say). One object
// belongs to one thread at a time.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Add(const void* data, size_t size);
  // The digest of the bytes added, as 64 lowercase hexadecimal digits; no more bytes may follow.
  // Empty when the system could not take it.
  std::string HexDigest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// Deletes the program file of the running process. Where a running program cannot be deleted
// (Windows), a helper process deletes it, and then removes the given folders if they are empty, once
// this process has ended; true when that was arranged. Elsewhere the file goes at once and the
// folders are left to the caller.
bool DeleteRunningProgram(const std::string& path, const std::vector<std::string>& emptyFoldersAfter);

// Flushes a folder's entries (names created, renamed or removed in it) to the disk; false when that
// fails. Where the file system needs no such step (Windows) it does nothing and succeeds.
bool SyncFolder(const std::string& path);
// Flushes the entries of several folders, as SyncFolder does each; on Linux one syncfs per file
// system stands for all the folders on it. False, with the failing folder in failed, when one cannot
// be flushed.
bool SyncFolders(const std::vector<std::string>& paths, std::string& failed);

// The attribute bit Folder::EntryAttr gives a symbolic link (on Windows any reparse point).
inline constexpr int32_t faSymLink = 0x400;

class TFileStream;

// A folder that files are written into, reached from a starting folder one level at a time without
// ever passing through a symbolic link (on Windows a junction or any other reparse point), so that
// what is written through it stays below the starting folder. On Linux every level is opened with
// O_NOFOLLOW and everything below goes through the open folder, so a folder swapped for a link in the
// meantime is not followed either. The starting folder itself is taken as the caller names it, links
// and all.
class Folder {
 public:
  enum class Step { Entered, Missing, Link, Failed };

  // The starting folder ("" is the current folder); nothing when it cannot be opened.
  static std::unique_ptr<Folder> Open(const std::string& path);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The folder's path: the starting folder as named, followed by the levels entered, with a final
  // delimiter unless it is "" (the current folder).
  const std::string& Path() const { return path_; }

  // The subfolder name, one level down, as a folder of its own (this one stays open, so that a walk
  // can keep the folders on its way open), created first when create is set; nothing unless step is
  // Entered. Missing: there is none (and create is not set); Link: name is a link, which is not
  // followed; Failed: anything else (LastOSError tells why; a file in the way gives ENOTDIR or its
  // Windows counterpart).
  std::unique_ptr<Folder> Sub(const std::string& name, bool create, Step& step);
  // The attribute bits of the entry name in the folder, without following a link (a link has
  // faSymLink and nothing else), or -1 when there is none.
  int32_t EntryAttr(const std::string& name);
  // A new file in the folder beside name, under a name nobody uses (returned in tempName), as
  // CreateTempFileBeside makes one. Raises EFCreateError.
  std::unique_ptr<TFileStream> CreateTempFile(const std::string& name, std::string& tempName);
  // Renames from over to within the folder, replacing to (a link at to is replaced, not followed).
  bool Rename(const std::string& from, const std::string& to);
  bool Delete(const std::string& name);
  // SetFileAttr for the file name in the folder; false, changing nothing, when it is a link.
  bool SetAttr(const std::string& name, int32_t attributes);
  // A new file name in the folder, which must not exist yet (a link there counts as existing).
  // Raises EFCreateError.
  std::unique_ptr<TFileStream> CreateNewFile(const std::string& name);
  // Opens the file name in the folder for reading, never through a link; nothing when it cannot.
  std::unique_ptr<TFileStream> OpenFile(const std::string& name);
  // Gives the file from a second name to in the same folder (a hard link; a link at from is linked
  // itself, not followed). False when that fails or the file system has no such links.
  bool Link(const std::string& from, const std::string& to);
  // Removes the empty subfolder name; false when it is not there, not empty or a link.
  bool RemoveFolder(const std::string& name);
  // True when the entry name is a plain file (no link) that nobody but the running user could have
  // written: owned by the effective user and writable by no group or others (on Windows: a plain
  // file).
  bool EntryIsOwnFile(const std::string& name);

 private:
  Folder() = default;
  std::string path_;
  intptr_t handle_ = -1;
};

// The folders on the way from a starting folder down to the last one a walk reached, each level kept
// open (and only those): files that come folder by folder reach each folder once, and a folder
// shares the open levels of the one before it.
class FolderTrail {
 public:
  // Keeps the part of the trail that leads to root/levels and closes the rest: afterwards Depth()
  // of levels are open, below root; nothing at all (Empty) when root is another than the trail's.
  void Keep(const std::string& root, const std::vector<std::string>& levels) {
    if (root != root_) open_.clear();
    size_t shared = 0;
    while (shared < levels_.size() && shared < levels.size() && levels_[shared] == levels[shared]) ++shared;
    levels_.resize(open_.empty() ? 0 : shared);
    open_.resize(open_.empty() ? 0 : shared + 1);
    root_ = root;
  }
  bool Empty() const { return open_.empty(); }
  // The levels open below the root.
  size_t Depth() const { return levels_.size(); }
  // Starts the trail at its root, opened.
  void Start(std::shared_ptr<Folder> root) {
    open_.assign(1, std::move(root));
    levels_.clear();
  }
  // Goes one level down, to folder, the subfolder level of the last one.
  void Push(std::shared_ptr<Folder> folder, const std::string& level) {
    open_.push_back(std::move(folder));
    levels_.push_back(level);
  }
  // The last folder reached (the trail is not Empty).
  const std::shared_ptr<Folder>& Last() const { return open_.back(); }

 private:
  std::string root_;
  std::vector<std::shared_ptr<Folder>> open_;  // the root, then the folder of each level
  std::vector<std::string> levels_;
};

// The error code of the last failed call, and the system's text for a code.
int LastOSError();
std::string SysErrorMessage(int code);

// ---------------------------------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------------------------------

// Milliseconds since some fixed point, wrapping at 32 bits.
uint32_t TickCount();
// Gives up the rest of the thread's time slice.
void YieldTimeSlice();
// The number of processors this process may run on (on Linux those of its affinity mask, which
// taskset and containers narrow), at least 1.
int ProcessorCount();
// Formats a day count since 30 December 1899 (the fraction is the time of day) with the user's short
// date format, then a blank and the long time format; the time is left out when it is 00:00:00.
std::string FormatDateTime(double dateTime);

// ---------------------------------------------------------------------------------------------------
// Resources carried in the program file
// ---------------------------------------------------------------------------------------------------

struct ResourceBytes {
  const uint8_t* Data = nullptr;
  int64_t Size = 0;
  std::shared_ptr<const void> Owner;  // keeps Data alive
  // Whether the bytes match the CRC-32 recorded for the resource when it was stored (WriteResources
  // records one for every resource, and a record that is itself damaged counts as a mismatch);
  // nothing for a program file written by an older tool, which records none.
  std::optional<bool> Intact;
};

// The CRC-32 (zlib's, the one of zip and PNG) of size bytes.
uint32_t Crc32(const uint8_t* data, size_t size);

// Looks up a resource by type and name in the running program file (libraryName empty) or in the
// named library. An absent resource gives nothing. A library that cannot be loaded raises
// vl::Exception("Could not load <name> DLL"). Type and name compare without regard to ASCII case.
// On Linux resources live in an overlay appended to the executable; a "library" is any file that
// may carry such an overlay. An absent or damaged overlay holds no resources.
std::optional<ResourceBytes> FindResourceBytes(const std::string& libraryName, const std::string& type,
                                               const std::string& name);

inline constexpr const char* kChecksumListType = "VERBOLANTE";
inline constexpr const char* kChecksumListName = "CHECKSUMS";

struct ResourceItem {
  std::string Type;
  std::string Name;
  std::vector<uint8_t> Bytes;
};

// Writes a copy of the program file stubPath to outputPath carrying exactly the given resources
// (replacing any the stub already carried), with a CRC-32 of each: on Linux in the overlay's table,
// on Windows in a checksum list that is a resource of its own (kChecksumListType, kChecksumListName:
// one line "TYPE<tab>NAME<tab>crc in 8 hex digits" per resource). Raises vl::Exception on failure.
void WriteResources(const std::string& stubPath, const std::string& outputPath,
                    const std::vector<ResourceItem>& resources);

// ---------------------------------------------------------------------------------------------------
// Registry (string values under HKEY_LOCAL_MACHINE, or the store that stands for it)
// ---------------------------------------------------------------------------------------------------

// On Linux a file-backed store stands for HKEY_LOCAL_MACHINE: $VERBOLANTE_REGISTRY when set;
// otherwise /var/lib/verbolante/registry when privileged, else $XDG_CONFIG_HOME/verbolante/registry
// (by default ~/.config/verbolante/registry). Key paths and value names compare without regard to
// ASCII case; a store that cannot be written counts as a key that cannot be opened for writing.
// Every change reads the store, changes it and replaces it (synced, with its folder) while holding
// an exclusive lock (flock on "<store>.lock"), so two programs changing it at once lose nothing.

class TRegistry {
 public:
  TRegistry();
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens a key ("\"-separated path); false, without raising, when it cannot be opened.
  bool OpenKey(const std::string& key, bool canCreate);
  // Reads a string value of the open key; nothing when it is absent or unreadable.
  std::optional<std::string> ReadString(const std::string& name);
  // Writes a string value of the open key; raises vl::Exception when the write fails.
  void WriteString(const std::string& name, const std::string& value);
  // Removes a value of the open key; false when it cannot be removed (an absent value is removed).
  bool DeleteValue(const std::string& name);
  // Removes the key when it holds no values and no subkeys; true when it is gone afterwards.
  static bool DeleteKeyIfEmpty(const std::string& key);
  // Writes a 32-bit number (REG_DWORD on Windows; its decimal text in the Linux store); raises
  // vl::Exception when the write fails.
  void WriteInteger(const std::string& name, uint32_t value);
  // Reads a 32-bit number written by WriteInteger; nothing when it is absent or not a number.
  std::optional<uint32_t> ReadInteger(const std::string& name);
  // True when the open key holds neither values nor subkeys.
  bool KeyIsEmpty();
  // Deletes a key with its values (not one that has subkeys); true when it is gone afterwards.
  bool DeleteKey(const std::string& key);
  void CloseKey();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------------------------------
// INI files
// ---------------------------------------------------------------------------------------------------

// Sets key=value in [section] of an INI file (both names case-insensitive), creating the section, the
// key or the file when missing and keeping every other byte. The file is replaced as a whole, written
// beside it, flushed to the disk and renamed over it. A link in its place (on Windows any reparse
// point) is never written through: the write is refused, and one planted meanwhile is replaced.
// A read-only file is refused. Raises vl::Exception
// ("Unable to write to <file>", and the reason after a colon where one is known) on failure.
void IniWriteString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);

// ---------------------------------------------------------------------------------------------------
// Shell
// ---------------------------------------------------------------------------------------------------

// The user's Start-menu Programs folder, or nothing when the platform cannot name it. On Linux the
// XDG applications folder: $VERBOLANTE_APPLICATIONS when set; otherwise
// /usr/local/share/applications when privileged, else $XDG_DATA_HOME/applications (by default
// ~/.local/share/applications). It is created when missing; nothing when that fails.
std::optional<std::string> StartMenuProgramsFolder();
// Creates and saves a shell link; returns the system status code (0 on success). A link path that
// does not fit the platform's limit (MAX_PATH UTF-16 units on Windows) gives a failure status and no
// link. On Linux the link is a desktop entry named after the link path without ".lnk" (".desktop"
// instead); documents are opened with xdg-open and Windows programs through wine.
int32_t CreateShellLink(const std::string& target, const std::string& workingDir,
                        const std::string& description, const std::string& linkPath);
// The file CreateShellLink writes for linkPath (on Linux the desktop entry; on Windows linkPath).
std::string ShellLinkFile(const std::string& linkPath);
// Starts a program with its arguments, window shown normally, without waiting and without a shell.
// Returns false when it could not be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace vl
