#include "setup/InstallTransaction.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "qvlib/Paths.h"

namespace vl {

namespace {

// A journal line's fields, tab-separated, each as PercentEscape wrote it.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields = SplitAt(line, '\t');
  for (std::string& field : fields) field = *PercentUnescape(field, false);
  return fields;
}

std::string Line(std::initializer_list<std::string> fields) {
  std::string line;
  for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + PercentEscape(field);
  return line;
}

std::string WithoutFinalDelimiter(std::string path) {
  while (path.size() > 1 && IsPathDelimiter(path.back())) path.pop_back();
  return path;
}

// Takes the digest of a staged file's bytes as the archive component writes them.
class DigestWatch : public TContentWatch {
 public:
  void Write(const uint8_t* bytes, size_t count) override {
    sha_.Add(bytes, count);
    size_ += static_cast<int64_t>(count);
  }
  InstallTransaction::Digest Take() { return {size_, sha_.HexDigest()}; }

 private:
  Sha256 sha_;
  int64_t size_ = 0;
};

}  // namespace

// Flushes the file systems of the staged files in the background while the expansion goes on, a
// stretch of data at a time, so that the flush before the swap waits only for the last stretch
// (and the disk writes while the processors expand). It only starts the writing earlier: the swap's
// own flush still answers for every file.
class InstallTransaction::BackgroundFlush {
 public:
  ~BackgroundFlush() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  // Flushes folder's file system soon (after the flush under way, if any).
  void Request(const std::string& folder) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      folder_ = folder;
      if (!thread_.joinable()) {
        try {
          thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
          return;  // no thread to be had: the swap's flush does it all
        }
      }
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !folder_.empty(); });
      if (stop_) return;
      const std::string folder = std::move(folder_);
      folder_.clear();
      lock.unlock();
      std::string failed;
      vl::SyncFolders({folder}, failed);  // a failure shows in the swap's flush
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string folder_;  // to be flushed next; empty: nothing asked for
  bool stop_ = false;
  std::thread thread_;
};

namespace {

// A staged file's key: its folder and its name.
std::string StagedKey(const std::string& folder, const std::string& name) {
  return folder + '\0' + name;
}

std::string NewName(const std::string& name) {
  return "." + name + kNewSuffix;
}
std::string OldName(const std::string& name) {
  return "." + name + kOldSuffix;
}

// Folders root/levels, one after another, each reached without following a link below root. The
// folders on the way to the last one stay open (and only those), since the files of a run come
// folder by folder.
class FolderWalk {
 public:
  // The folder, valid until the next call; nothing when a level is missing, a link or no folder.
  Folder* Reach(const std::string& root, const std::string& levels) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= levels.size(); ++i) {
      if (i < levels.size() && !IsPathDelimiter(levels[i])) continue;
      if (i > start) parts.push_back(levels.substr(start, i - start));
      start = i + 1;
    }
    trail_.Keep(root, parts);
    if (trail_.Empty()) {
      std::unique_ptr<Folder> folder = Folder::Open(root);
      if (!folder) return nullptr;
      trail_.Start(std::move(folder));
    }
    for (size_t i = trail_.Depth(); i < parts.size(); ++i) {
      Folder::Step step = Folder::Step::Failed;
      std::unique_ptr<Folder> next = trail_.Last()->Sub(parts[i], false, step);
      if (!next) return nullptr;
      trail_.Push(std::move(next), parts[i]);
    }
    return trail_.Last().get();
  }

 private:
  FolderTrail trail_;
};

// Puts name back as it was kept aside (if it was), in folder.
void PutBack(Folder& folder, const std::string& name) {
  const std::string old = OldName(name);
  if (folder.EntryAttr(old) == -1) return;
  folder.Rename(old, name);
  folder.Delete(old);  // still there when both names were links to one file
}

// Finishes (committed) or undoes the run that lines record. Never raises.
void Replay(const std::vector<std::string>& lines) noexcept {
  const bool committed = std::find(lines.begin(), lines.end(), "COMMIT") != lines.end();
  const bool swapped = std::find(lines.begin(), lines.end(), "SWAP") != lines.end();
  std::vector<std::string> touched;
  FolderWalk walk;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    TestFaultPoint(false);
    try {
      const std::vector<std::string> f = Fields(*it);
      if (f[0] == "FILE" && f.size() == 5 && committed) {
        // Every file of a committed run is in place: what is left is the old file kept aside for
        // each one it replaced.
        if (f[4] != "1") continue;
        Folder* folder = walk.Reach(f[1], f[2]);
        if (folder && folder->Delete(OldName(f[3]))) touched.push_back(folder->Path());
      } else if (f[0] == "FILE" && f.size() == 5) {
        Folder* folder = walk.Reach(f[1], f[2]);
        if (!folder) continue;
        folder->Delete(NewName(f[3]));
        if (swapped) {
          if (folder->EntryAttr(OldName(f[3])) != -1) {
            PutBack(*folder, f[3]);
          } else if (f[4] == "0") {
            folder->Delete(f[3]);  // a file of this run where there was none
          }
        }
        touched.push_back(folder->Path());
      } else if (f[0] == "KEEP" && f.size() == 4) {
        auto folder = Folder::Open(f[1]);
        if (!folder) continue;
        if (committed) {
          folder->Delete(OldName(f[2]));
        } else if (folder->EntryAttr(OldName(f[2])) != -1) {
          PutBack(*folder, f[2]);
        } else if (f[3] == "0") {
          folder->Delete(f[2]);
        }
        touched.push_back(folder->Path());
      } else if ((f[0] == "REG" || f[0] == "REGN") && f.size() == 6 && !committed) {
        TRegistry registry;
        if (registry.OpenKey(f[1], false)) {
          if (f[4] == "1" && f[0] == "REG") {
            registry.WriteString(f[2], f[5]);
          } else if (f[4] == "1") {
            registry.WriteInteger(f[2], static_cast<uint32_t>(std::stoul(f[5])));
          } else {
            registry.DeleteValue(f[2]);
          }
        }
        registry.CloseKey();
        if (f[3] == "0") TRegistry::DeleteKeyIfEmpty(f[1]);
      } else if (f[0] == "DIR" && f.size() == 2 && !committed) {
        const std::string path = WithoutFinalDelimiter(f[1]);
        if (auto parent = Folder::Open(ExtractFilePath(path))) {
          parent->RemoveFolder(ExtractFileName(path));
          touched.push_back(parent->Path());
        }
      }
    } catch (...) {
      // One step that cannot be undone does not stop the others.
    }
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  std::string failed;
  SyncFolders(touched, failed);
}

}  // namespace

void TestFaultPoint(bool canFail) {
#ifdef VL_TEST_HOOKS
  static long count = 0;
  static const long killAt = std::atol(GetEnv("VLSETUP_TEST_KILL_AT").value_or("0").c_str());
  static const long failAt = std::atol(GetEnv("VLSETUP_TEST_FAIL_AT").value_or("0").c_str());
  ++count;
  if (count == killAt) {
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
  }
  if (count == failAt && canFail)
    throw EInOutError("No space left on device (test step " + std::to_string(count) + ")");
#else
  (void)canFail;
#endif
}

bool InstallTransaction::Recover(const std::string& toolFolder) {
  std::unique_ptr<Folder> folder = Folder::Open(toolFolder);
  if (!folder || folder->EntryAttr(kJournalName) == -1) return false;
  const std::string path = folder->Path() + kJournalName;
  // Someone else's journal could name any file: it is never acted on.
  if (!folder->EntryIsOwnFile(kJournalName)) {
    throw Exception("The journal " + path +
                    " of an earlier run is not a file of this user; check the installation and remove it");
  }
  std::unique_ptr<TFileStream> file = folder->OpenFile(kJournalName);
  if (!file) throw CannotOpenFile(path, SysErrorMessage(LastOSError()));
  // A run in progress holds its journal locked: it is not to be undone under its feet.
  if (!file->TryLock())
    throw Exception("Another setup is installing into " + WithoutFinalDelimiter(folder->Path()));
  std::string text;
  char buffer[4096];
  for (int32_t n; (n = file->Read(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  std::vector<std::string> lines;
  size_t start = 0;
  // A last line without its line feed was cut short by the kill: its step was never taken.
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  Replay(lines);
  folder->Delete(kJournalName);
  file.reset();
  SyncFolder(folder->Path());
  return true;
}

InstallTransaction::InstallTransaction(const std::string& toolFolder)
    : toolFolder_(WithoutFinalDelimiter(toolFolder)) {
  Recover(toolFolder_);
  // The tool folder holds the journal, so the folders up to it are made before it can record them;
  // they are recorded right after.
  std::vector<std::string> made;
  for (std::string path = toolFolder_; !path.empty() && GetFileAttr(path) == -1;) {
    made.insert(made.begin(), path);
    const std::string parent = ExtractFileDir(path);
    if (parent == path) break;
    path = parent;
  }
  auto madeLines = [&] {
    std::vector<std::string> lines;
    for (const std::string& path : made) lines.push_back(Line({"DIR", path}));
    return lines;
  };
  for (const std::string& path : made) {
    if (!CreateDir(path) && (GetFileAttr(path) & faDirectory) == 0) {
      const int error = LastOSError();
      Replay(madeLines());
      throw EInOutError("Cannot create folder " + path + ": " + SysErrorMessage(error));
    }
  }
  const int32_t attributes = GetFileAttr(toolFolder_);
  if (attributes != -1 && (attributes & faDirectory) == 0) {
    throw EInOutError(toolFolder_ + " is a file, not a folder");
  }
  journalFolder_ = Folder::Open(toolFolder_);
  if (!journalFolder_) {
    const int error = LastOSError();
    Replay(madeLines());
    throw EInOutError("Cannot open folder " + toolFolder_ + ": " + SysErrorMessage(error));
  }
  try {
    journal_ = journalFolder_->CreateNewFile(kJournalName);
    // Held until the run ends: another setup's recovery leaves this run alone.
    journal_->TryLock();
    SyncFolder(journalFolder_->Path());
    Append("BEGIN");
    for (const std::string& path : made) {
      Append(Line({"DIR", path}));
      changes_.CreatedFolders.push_back(path);
    }
  } catch (...) {
    if (journal_) {
      journal_.reset();
      journalFolder_->Delete(kJournalName);
    }
    Replay(madeLines());
    throw;
  }
  roots_.push_back(journalFolder_->Path());
}

InstallTransaction::~InstallTransaction() {
  Rollback();
}

void InstallTransaction::Append(const std::string& line) {
  TestFaultPoint();
  const std::string text = line + "\n";
  journal_->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  // A line written is there for the next run whenever this process dies; only a power loss can take
  // it. Before the swap that costs at most temporary files and empty folders of our own naming
  // (the next run removes such files), so the lines are synced once, with the swap, and each one
  // after it, since from the swap on they guard the files replaced.
  if (line == "SWAP") swapping_ = true;
  if (swapping_ && !journal_->Sync()) {
    throw EWriteError("Cannot write " + journal_->Path() + ": " + SysErrorMessage(LastOSError()));
  }
  lines_.push_back(line);
}

void InstallTransaction::MakeFolders(const std::string& folder) {
  const std::string path = WithoutFinalDelimiter(folder);
  const int32_t attributes = GetFileAttr(path);
  if (attributes != -1 && (attributes & faDirectory) == 0)
    throw EInOutError(path + " is a file, not a folder");
  if (attributes == -1) {
    const std::string parent = ExtractFileDir(path);
    if (!parent.empty() && parent != path) MakeFolders(parent);
    Append(Line({"DIR", path}));
    TestFaultPoint();
    if (!CreateDir(path)) {
      const int error = LastOSError();
      throw EInOutError("Cannot create folder " + path + ": " + SysErrorMessage(error));
    }
    changes_.CreatedFolders.push_back(path);
    syncFolders_.push_back(ExtractFilePath(path));
  }
  if (std::find(roots_.begin(), roots_.end(), AddBackslash(path)) == roots_.end()) {
    roots_.push_back(AddBackslash(path));
  }
}

void InstallTransaction::FolderToCreate(const std::string& path) {
  Append(Line({"DIR", path}));
  TestFaultPoint();
  changes_.CreatedFolders.push_back(WithoutFinalDelimiter(path));
}

std::string InstallTransaction::TempNameFor(Folder& in, const std::string& fileName, bool replaces) {
  // A name that comes twice: the later entry wins, as when each replaced the other in turn.
  if (auto found = stagedIndex_.find(StagedKey(in.Path(), fileName)); found != stagedIndex_.end()) {
    auto it = staged_.begin() + static_cast<std::ptrdiff_t>(found->second);
    digests_.erase(it->File.Target);
    in.Delete(it->File.TempName);
    staged_.erase(it);
    stagedIndex_.clear();
    for (size_t i = 0; i < staged_.size(); ++i)
      stagedIndex_[StagedKey(staged_[i].FolderPath, staged_[i].File.FileName)] = i;
  }
  const auto [root, levels] = RootAndLevels(in.Path());
  const std::string temp = NewName(fileName);
  Append(Line({"FILE", root, levels, fileName, replaces ? "1" : "0"}));
  if (in.EntryAttr(temp) != -1) in.Delete(temp);  // of our own naming: left by a run without journal
  return temp;
}

std::pair<std::string, std::string> InstallTransaction::RootAndLevels(const std::string& folder) const {
  // The root is the longest target folder the folder lies in; the levels below it are reached
  // without following links when the journal is replayed and when the files go in place.
  std::string root;
  for (const std::string& candidate : roots_) {
    if (folder.compare(0, candidate.size(), candidate) == 0 && candidate.size() > root.size())
      root = candidate;
  }
  if (root.empty()) root = folder;
  std::string levels = WithoutFinalDelimiter(folder.substr(root.size()));
  return {root, levels};
}

std::unique_ptr<TContentWatch> InstallTransaction::WatchContent() {
  return std::make_unique<DigestWatch>();
}

void InstallTransaction::Staged(StagedFile file) {
  TestFaultPoint();
  if (auto* watch = dynamic_cast<DigestWatch*>(file.Content.get())) {
    const Digest& digest = digests_[file.Target] = watch->Take();
    unflushed_ += digest.Size;
    if (unflushed_ >= kFlushEvery) {
      if (!flusher_) flusher_ = std::make_unique<BackgroundFlush>();
      flusher_->Request(file.In->Path());
      unflushed_ = 0;
    }
  } else {
    digests_.erase(file.Target);
  }
  file.Content.reset();
  // The folder is reached again when the file goes in place: a run holds no folder open per file.
  std::string folder = file.In->Path();
  file.In.reset();
  stagedIndex_[StagedKey(folder, file.FileName)] = staged_.size();
  auto [root, levels] = RootAndLevels(folder);
  staged_.push_back({std::move(file), std::move(folder), std::move(root), std::move(levels)});
}

std::optional<InstallTransaction::Digest> InstallTransaction::InstalledDigest(
    const std::string& target) const {
  const auto found = digests_.find(target);
  if (found == digests_.end()) return std::nullopt;
  return found->second;
}

void InstallTransaction::ReplaceFiles() {
  flusher_.reset();  // its flush under way is part of the one below
  // The staged files are closed with their flushes begun: flushing their folders' file systems
  // has their data on the disk before the first of them replaces anything.
  std::vector<std::string> folders;
  for (const Staging& s : staged_) {
    if (folders.empty() || folders.back() != s.FolderPath) folders.push_back(s.FolderPath);
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  TestFaultPoint();
  std::string failed;
  if (!folders.empty() && !vl::SyncFolders(folders, failed)) {
    throw EWriteError("Cannot write " + staged_.front().File.Target + ": " + SysErrorMessage(LastOSError()));
  }
  Append("SWAP");
  FolderWalk walk;
  for (Staging& s : staged_) {
    StagedFile& f = s.File;
    auto fail = [&](const std::string& what) {
      const int error = LastOSError();
      throw EInOutError("Cannot " + what + " " + f.Target + ": " + SysErrorMessage(error));
    };
    Folder* in = walk.Reach(s.Root, s.Levels);
    if (in == nullptr) fail("replace");  // a folder on the way is gone, or a link now
    if (f.Replaces) {
      const std::string old = OldName(f.FileName);
      if (in->EntryAttr(old) != -1) in->Delete(old);
      TestFaultPoint();
      if (!in->Link(f.FileName, old)) {
        TestFaultPoint();
        if (!in->Rename(f.FileName, old)) fail("keep");
      }
    }
    TestFaultPoint();
    if (!in->Rename(f.TempName, f.FileName)) fail("replace");
    if (AttributesWaitForPlace(f.Attributes)) in->SetAttr(f.FileName, f.Attributes);
    (f.Replaces ? changes_.ReplacedFiles : changes_.CreatedFiles).push_back(f.Target);
    syncFolders_.push_back(in->Path());
  }
  SyncFolders();
}

void InstallTransaction::SyncFolders() {
  std::sort(syncFolders_.begin(), syncFolders_.end());
  syncFolders_.erase(std::unique(syncFolders_.begin(), syncFolders_.end()), syncFolders_.end());
  TestFaultPoint();
  std::string failed;
  if (!vl::SyncFolders(syncFolders_, failed)) {
    throw EInOutError("Cannot flush folder " + failed + ": " + SysErrorMessage(LastOSError()));
  }
  syncFolders_.clear();
}

void InstallTransaction::BeforeWriting(const std::string& path) {
  digests_.erase(path);  // what is written now is not what was expanded
  for (const Staging& s : staged_) {
    if (s.File.Target == path) return;
  }
  std::unique_ptr<Folder> folder = Folder::Open(ExtractFilePath(path));
  const std::string name = ExtractFileName(path);
  if (!folder || name.empty()) throw EInOutError("Cannot write " + path + ": no such folder");
  const bool existed = folder->EntryAttr(name) != -1;
  Append(Line({"KEEP", folder->Path(), name, existed ? "1" : "0"}));
  syncFolders_.push_back(folder->Path());
  if (!existed) return;
  const std::string old = OldName(name);
  if (folder->EntryAttr(old) != -1) folder->Delete(old);
  TestFaultPoint();
  if (folder->Link(name, old)) return;
  // Without hard links: a copy, synced, with the file's date.
  std::unique_ptr<TFileStream> source = folder->OpenFile(name);
  if (!source) throw CannotOpenFile(path, SysErrorMessage(LastOSError()));
  std::unique_ptr<TFileStream> copy = folder->CreateNewFile(old);
  char buffer[65536];
  for (int32_t n; (n = source->Read(buffer, sizeof buffer)) > 0;) copy->WriteBuffer(buffer, n);
  if (auto date = FindFileDosTime(path)) copy->SetDosTime(*date);
  if (!copy->Sync())
    throw EWriteError("Cannot write " + copy->Path() + ": " + SysErrorMessage(LastOSError()));
}

bool InstallTransaction::WriteRegistry(const std::string& key, const std::string& name,
                                       const std::string& value) {
  TRegistry registry;
  const bool keyExisted = registry.OpenKey(key, false);
  const std::optional<std::string> old = keyExisted ? registry.ReadString(name) : std::nullopt;
  Append(Line({"REG", key, name, keyExisted ? "1" : "0", old ? "1" : "0", old.value_or("")}));
  TestFaultPoint();
  if (!registry.OpenKey(key, true)) return false;
  registry.WriteString(name, value);
  return true;
}

bool InstallTransaction::WriteRegistryInteger(const std::string& key, const std::string& name,
                                              uint32_t value) {
  TRegistry registry;
  const bool keyExisted = registry.OpenKey(key, false);
  const std::optional<uint32_t> old = keyExisted ? registry.ReadInteger(name) : std::nullopt;
  Append(Line({"REGN", key, name, keyExisted ? "1" : "0", old ? "1" : "0", old ? std::to_string(*old) : ""}));
  TestFaultPoint();
  if (!registry.OpenKey(key, true)) return false;
  registry.WriteInteger(name, value);
  return true;
}

void InstallTransaction::Commit() {
  SyncFolders();
  Append("COMMIT");
  committed_ = true;
  // From here on the run stands: what is left to tidy is tidied by the next run if this one stops.
  journal_.reset();
  Replay(lines_);
  journalFolder_->Delete(kJournalName);
  SyncFolder(journalFolder_->Path());
}

void InstallTransaction::Rollback() noexcept {
  if (committed_ || !journal_) return;
  journal_.reset();
  staged_.clear();  // Replay removes their files
  stagedIndex_.clear();
  digests_.clear();
  Replay(lines_);
  journalFolder_->Delete(kJournalName);
  SyncFolder(journalFolder_->Path());
  changes_ = {};
}

}  // namespace vl
