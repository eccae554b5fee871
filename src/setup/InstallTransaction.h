#pragma once
// The installation run as one transaction: every file of both payloads is expanded and verified
// into a temporary file beside its target first; only when all are verified do they replace their
// targets, the replaced files being kept aside; then the registry values, the menu entries and the
// Deployed mark are written. Commit() makes all of it final. Any failure before it, and any later
// run after a kill before it, puts back exactly what was there: files (with their dates), registry
// values, menu entries, the project file, folders.
//
// The journal, a file in the tool folder (kJournalName), records each step before it is taken; it
// is synced with the SWAP line and then after each line. A run that finds a journal first finishes
// the recorded run (when it had reached its commit) or rolls it back. Only names of the journal's
// own making are ever removed:
//
//   ".NAME.vlsetup-new"   a verified file waiting to replace NAME
//   ".NAME.vlsetup-old"   NAME as it was before the run, kept until the commit
//
// Journal lines (fields separated by tabs; "%" and the control characters in a field written as %HH):
//   DIR  path                                   a folder about to be made
//   FILE root levels name replaces              a temporary file about to be made for
//                                               root/levels/name ("/"-separated levels below root)
//   SWAP                                        all files verified and synced; replacing begins
//   KEEP folder name existed                    folder/name about to be replaced outside the payloads
//                                               (a menu entry, the project file)
//   REG  key name keyExisted hadValue oldValue  a registry value about to be written
//   REGN key name keyExisted hadValue oldValue  the same for a number (oldValue in decimal)
//   COMMIT                                      the run is complete
//
// Test builds (VL_TEST_HOOKS) know two environment variables that make the Nth step of the run
// (each journal line, staged file, link, rename and sync, and each line the recovery or rollback
// replays) kill the process (VLSETUP_TEST_KILL_AT=N) or fail like a full disk
// (VLSETUP_TEST_FAIL_AT=N; replayed lines never fail). Release builds ignore them.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compress/archive/Compress.h"
#include "platform/Platform.h"

namespace vl {

inline constexpr const char* kJournalName = ".vlsetup-journal";
inline constexpr const char* kNewSuffix = ".vlsetup-new";
inline constexpr const char* kOldSuffix = ".vlsetup-old";

// What a committed run changed, for whoever keeps a record of an installation (an install log).
struct InstallChanges {
  std::vector<std::string> CreatedFiles;   // files that did not exist before the run
  std::vector<std::string> ReplacedFiles;  // files the run replaced (their old content is gone)
  std::vector<std::string> CreatedFolders;
  std::vector<std::string> MenuEntries;  // menu entries (shortcuts) written, created or replaced
};

class InstallTransaction : public TExpandStage {
 public:
  // Finishes or rolls back a run recorded in toolFolder's journal, creates toolFolder when missing
  // and starts a journal there. Raises vl::Exception when the journal cannot be written.
  explicit InstallTransaction(const std::string& toolFolder);
  // Rolls back unless committed.
  ~InstallTransaction() override;
  InstallTransaction(const InstallTransaction&) = delete;
  InstallTransaction& operator=(const InstallTransaction&) = delete;

  // Finishes or rolls back the run recorded in folder's journal, if any; true when there was one.
  static bool Recover(const std::string& toolFolder);

  // Creates a folder and its missing parents, each recorded (a payload's target folder).
  void MakeFolders(const std::string& path);

  // TExpandStage: the archive component's verified files. Each one's SHA-256 digest is taken as
  // its bytes are expanded (for the install log: InstalledDigest).
  void FolderToCreate(const std::string& path) override;
  std::string TempNameFor(Folder& in, const std::string& fileName, bool replaces) override;
  std::unique_ptr<TContentWatch> WatchContent() override;
  void Staged(StagedFile file) override;

  // Syncs the staged files and puts them in place, each replaced file kept aside. Raises on
  // failure (the destructor then rolls back).
  void ReplaceFiles();
  // Records path's present state before the caller replaces or creates it (a menu entry, the
  // project file): a file there is kept aside until the commit. A path that is one of the staged
  // targets needs nothing (its old file is kept already), but its digest is forgotten.
  void BeforeWriting(const std::string& path);
  // The size and SHA-256 digest (64 lowercase hexadecimal digits) of the bytes a staged file was
  // expanded to, for its target path as the archive component named it; nothing for any other
  // path, and for a staged target that has been written since (BeforeWriting).
  struct Digest {
    int64_t Size = 0;
    std::string Sha256;
  };
  std::optional<Digest> InstalledDigest(const std::string& target) const;
  // Writes a registry value, recording the old one; false, writing nothing, when the key cannot be
  // opened (the run goes on without it). Raises when the write fails.
  bool WriteRegistry(const std::string& key, const std::string& name, const std::string& value);
  // The same for a 32-bit number.
  bool WriteRegistryInteger(const std::string& key, const std::string& name, uint32_t value);
  // Notes a menu entry written (for Changes()).
  void MenuEntryWritten(const std::string& path) { changes_.MenuEntries.push_back(path); }

  // Syncs everything written and makes the run final: the kept files are removed, the journal too.
  // The commit point. Changes() lists what the run has made so far (after the commit: all of it).
  void Commit();
  const InstallChanges& Changes() const { return changes_; }

  // Undoes everything recorded so far (also done by the destructor). Never raises.
  void Rollback() noexcept;

 private:
  struct Staging {
    StagedFile File;  // without its folder, which is not kept open
    std::string FolderPath;
    std::string Root;  // the folder as the journal names it: a target folder and the levels below
    std::string Levels;
  };
  void Append(const std::string& line);
  void SyncFolders();
  // A folder of the payloads as the journal names it: the target folder it lies in, and the levels
  // below that.
  std::pair<std::string, std::string> RootAndLevels(const std::string& folder) const;

  std::string toolFolder_;
  std::unique_ptr<Folder> journalFolder_;
  std::unique_ptr<TFileStream> journal_;
  std::vector<std::string> lines_;  // the journal's lines so far
  std::vector<Staging> staged_;
  std::unordered_map<std::string, size_t> stagedIndex_;  // folder and name -> place in staged_
  std::unordered_map<std::string, Digest> digests_;      // target -> its staged bytes
  std::vector<std::string> roots_;  // target folders, longest first, for the levels of a staged file
  std::vector<std::string> syncFolders_;
  InstallChanges changes_;
  bool swapping_ = false;  // the SWAP line is written: each line is synced
  bool committed_ = false;
  // The staged files' data flushed while the expansion goes on, every so many bytes.
  class BackgroundFlush;
  static constexpr int64_t kFlushEvery = int64_t{4} << 20;
  std::unique_ptr<BackgroundFlush> flusher_;
  int64_t unflushed_ = 0;  // bytes staged since the last flush was asked for
};

// A step of the run that tests may stop (see above). Raises EInOutError when told to fail, unless
// canFail is false (a step of the recovery or the rollback, which may be killed but never fails).
void TestFaultPoint(bool canFail = true);

}  // namespace vl
