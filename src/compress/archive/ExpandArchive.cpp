// The expand driver: every entry the walk reaches is checked, placed below the target folder,
// expanded into a temporary file beside its target and put in place once verified.

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compress/archive/Compress.h"
#include "compress/archive/EntryReader.h"
#include "compress/archive/EntryWorkers.h"
#include "compress/codecs/Methods.h"
#include "platform/Platform.h"
#include "qvlib/Paths.h"

namespace vl {

namespace {

// Where an entry's file goes: a folder taken as named (the target folder, or the folder of a path the
// file-check handler or a complete entry name gave), the folders below it, and the file name.
struct Place {
  std::string Root;
  std::vector<std::string> Levels;
  std::string FileName;
};

// The place of target. below: the part of target after the target folder, when it lies there; its
// folders are then levels to reach one at a time. A part with a ".." level is not plainly below the
// target folder: it is taken as named, like any other path.
Place PlaceOf(const std::string& target, const std::string& targetFolder, const std::string* below) {
  Place place;
  if (below != nullptr) {
    place.Root = targetFolder;
    size_t start = 0;
    bool plain = true;
    for (size_t i = 0; i <= below->size(); ++i) {
      if (i < below->size() && !IsPathDelimiter((*below)[i])) continue;
      const std::string part = below->substr(start, i - start);
      start = i + 1;
      if (i == below->size()) {
        place.FileName = part;
      } else if (part == "..") {
        plain = false;
      } else if (!part.empty() && part != ".") {
        place.Levels.push_back(part);
      }
    }
    if (plain) return place;
  }
  place.Root = ExtractFilePath(target);
  place.Levels.clear();
  place.FileName = ExtractFileName(target);
  return place;
}

// The folders files are written into during one expansion, reached level by level without following
// a link below the folder taken as named. The folders on the way to the last file stay open, since
// consecutive entries mostly share them (or their first levels). Every folder that gains an entry is
// remembered, to be synced at the end.
class TargetFolders {
 public:
  // The folder of place; create: make missing folders (the root as named, the levels one by one).
  // Raises EUnsafePath for entryName when a level is a link, EInOutError when a level cannot be
  // made. Nothing when a level is missing (create unset) or cannot be opened.
  std::shared_ptr<Folder> Reach(TCompress& owner, const Place& place, bool create,
                                const std::string& entryName) {
    TExpandStage* stage = owner.Stage;
    trail_.Keep(place.Root, place.Levels);
    if (trail_.Empty()) {
      if (create && !place.Root.empty() && !TCompress::IsDirectory(place.Root)) {
        if (stage != nullptr) stage->FolderToCreate(place.Root);
        owner.MakeDirectoryPath(place.Root);
        std::string made = place.Root;
        if (IsPathDelimiter(made.back())) made.pop_back();
        changed_.insert(ExtractFilePath(made));  // where the new folder's name lives
      }
      std::shared_ptr<Folder> root = Folder::Open(place.Root);
      if (!root) return nullptr;
      trail_.Start(std::move(root));
    }
    // The levels this place shares with the last one are open already.
    for (size_t i = trail_.Depth(); i < place.Levels.size(); ++i) {
      const std::string& level = place.Levels[i];
      Folder& here = *trail_.Last();
      Folder::Step step = Folder::Step::Failed;
      std::unique_ptr<Folder> next = here.Sub(level, false, step);
      if (step == Folder::Step::Missing && create) {
        changed_.insert(here.Path());
        if (stage != nullptr) stage->FolderToCreate(here.Path() + level);
        next = here.Sub(level, true, step);
      }
      switch (step) {
        case Folder::Step::Entered:
          break;
        case Folder::Step::Link:
          throw UnsafePathError(entryName);
        case Folder::Step::Missing:
          return nullptr;
        case Folder::Step::Failed:
          if (!create) return nullptr;
          const int error = LastOSError();
          throw EInOutError("Cannot create folder " + here.Path() + level + ": " + SysErrorMessage(error));
      }
      trail_.Push(std::move(next), level);
    }
    return trail_.Last();
  }

  // Flushes every folder that gained an entry, so that the files written are found after a power
  // loss. Raises EInOutError when one cannot be flushed.
  void SyncChanged() {
    std::string failed;
    if (!SyncFolders(std::vector<std::string>(changed_.begin(), changed_.end()), failed)) {
      const int error = LastOSError();
      throw EInOutError("Cannot flush folder " + (failed.empty() ? std::string(".") : failed) + ": " +
                        SysErrorMessage(error));
    }
  }

  // Notes a folder that gained an entry.
  void Changed(const std::string& path) { changed_.insert(path); }

 private:
  std::set<std::string> changed_;
  FolderTrail trail_;
};

// Files that replace existing ones. Each must reach the disk before its name does, so that a power
// loss leaves the old file or the new one, never an empty one; flushing them a batch at a time costs
// a fraction of flushing each on its own. They wait here verified, with their time set, and go into
// place in archive order when the batch is flushed.
class Replacements {
 public:
  struct Item {
    std::shared_ptr<vl::Folder> In;  // the folder the file lies in
    std::unique_ptr<TFileStream> File;
    std::string TempName;
    std::string FileName;
    std::string Target;
    int32_t Attributes;
    size_t WrittenIndex;  // its place in the list of files written
  };
  static constexpr size_t kBatch = 256;

  bool Holds(const std::string& target) const { return targets_.count(target) != 0; }
  bool Full() const { return items_.size() >= kBatch; }
  void Add(Item item) {
    targets_.insert(item.Target);
    items_.push_back(std::move(item));
  }

  // Flushes the waiting files and renames them over their targets, in order. A target that cannot be
  // replaced is skipped and its entry in written emptied; with raise set, "Cannot create file" is
  // raised for the first such target once the others are in place. Files that cannot be flushed
  // replace nothing: they are removed and EWriteError raised.
  void Flush(std::vector<std::string>& written, TargetFolders& folders, bool raise) {
    std::vector<Item> items = std::move(items_);
    items_.clear();
    targets_.clear();
    if (items.empty()) return;
    std::vector<TFileStream*> files;
    for (const Item& item : items) files.push_back(item.File.get());
    if (!TFileStream::SyncAll(files)) {
      const int error = LastOSError();
      const std::string path = items.front().File->Path();
      for (Item& item : items) {
        item.File.reset();
        item.In->Delete(item.TempName);
        written[item.WrittenIndex].clear();
      }
      throw EWriteError("Cannot write " + path + ": " + SysErrorMessage(error));
    }
    std::string failed;
    int error = 0;
    for (Item& item : items) {
      item.File.reset();
      if (item.In->Rename(item.TempName, item.FileName)) {
        if (AttributesWaitForPlace(item.Attributes)) item.In->SetAttr(item.FileName, item.Attributes);
        folders.Changed(item.In->Path());
      } else {
        if (failed.empty()) {
          error = LastOSError();
          failed = item.Target;
        }
        item.In->Delete(item.TempName);
        written[item.WrittenIndex].clear();
      }
    }
    if (raise && !failed.empty()) throw CannotCreateFile(failed, SysErrorMessage(error));
  }

 private:
  std::vector<Item> items_;
  std::set<std::string> targets_;
};

}  // namespace

namespace {

// The stream an entry is expanded into: its file, written a large piece at a time (a coding run hands
// over a few kilobytes at a time, each a system call of its own otherwise), every byte shown to the
// entry's watch on its way. Flush writes what is held; bytes not flushed are lost.
class EntryOutput : public TStream {
 public:
  // buffer: the thread's, kept for its next entries.
  EntryOutput(TStream& file, TContentWatch* watch, std::vector<uint8_t>& buffer)
      : file_(file), watch_(watch) {
    if (buffer.size() < kBufferSize) buffer.resize(kBufferSize);
    buffer_ = buffer.data();
  }
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* data, int32_t count) override {
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (watch_ != nullptr) watch_->Write(bytes, static_cast<size_t>(count));
    const auto n = static_cast<size_t>(count);
    if (held_ + n > kBufferSize) Flush();
    if (n >= kBufferSize) {
      file_.WriteBuffer(bytes, count);
    } else {
      std::memcpy(buffer_ + held_, bytes, n);
      held_ += n;
    }
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    Flush();
    return file_.Seek(offset, origin);
  }
  int64_t Size() override {
    Flush();
    return file_.Size();
  }
  void Flush() {
    if (held_ == 0) return;
    const size_t n = held_;
    held_ = 0;
    file_.WriteBuffer(buffer_, static_cast<int32_t>(n));
  }

 private:
  static constexpr size_t kBufferSize = size_t{256} << 10;
  TStream& file_;
  TContentWatch* watch_;
  uint8_t* buffer_ = nullptr;
  size_t held_ = 0;
};

// What is left to do to an expanded and verified file while it is still open, in the thread that
// expanded it: its date, its attributes (unless they wait until it is in place), and for a stage
// the start of its flush, after which it is closed. Raises EWriteError when the flush cannot start.
void FinishFile(TFileStream& file, const EntryHeader& header, bool staged) {
  file.SetDosTime(header.FileDate);  // a date that cannot be set is ignored
  const auto attributes = static_cast<int32_t>(header.Attributes);
  if (!AttributesWaitForPlace(attributes)) file.SetAttributes(attributes);
  if (!staged) return;
  if (!file.StartSync())
    throw EWriteError("Cannot write " + file.Path() + ": " + SysErrorMessage(LastOSError()));
  file.Close();
}

// One entry on its way from the walk to its place: its temporary file made, its data expanded there
// (at once or by a worker), then put in place in archive order.
struct Expansion {
  ArchiveEntry Entry;
  std::string Relative;  // the entry's name as a path, as messages show it
  std::string Target;
  Place Where;
  std::shared_ptr<Folder> In;
  int32_t Existing = -1;  // the attributes of what the target's place held, -1 for nothing
  std::unique_ptr<TFileStream> Temp;
  std::string TempName;
  std::unique_ptr<TContentWatch> Watch;  // the stage's, for the file's bytes
  EntryWorkers::Job Job;
  bool Queued = false;  // a worker expands it
};

// The targets of the entries under way, so that an entry whose file or folder lies where one of them
// is going waits until those are in place (as it would see them one after another).
class TargetsUnderWay {
 public:
  void Add(const std::string& target) { ++targets_[target]; }
  void Remove(const std::string& target) {
    const auto found = targets_.find(target);
    if (found != targets_.end() && --found->second == 0) targets_.erase(found);
  }
  // True when target, or a folder on its way, is the target of an entry under way.
  bool Meets(const std::string& target) const {
    if (targets_.empty()) return false;
    if (targets_.count(target) != 0) return true;
    for (size_t i = 0; i < target.size(); ++i) {
      if (IsPathDelimiter(target[i]) && targets_.count(target.substr(0, i)) != 0) return true;
    }
    return false;
  }

 private:
  std::unordered_map<std::string, int> targets_;
};

}  // namespace

void TCompress::ExpandArchive(TStream& Source, std::vector<std::string>* NameList) {
  std::vector<std::string> written;
  EntryReader reader(*this, Source);
  TargetFolders folders;
  Replacements replacements;
  // The names asked for, folded, so that each entry is looked up at once however long the list.
  std::unordered_set<std::string> wanted;
  if (NameList != nullptr) {
    for (const std::string& item : *NameList) wanted.insert(FoldedText(item));
  }
  // With worker threads, the entries under way, in archive order.
  std::deque<std::unique_ptr<Expansion>> pending;
  TargetsUnderWay underWay;
  std::optional<EntryWorkers> workers;
  std::vector<uint8_t> outputBuffer;  // for the files this thread writes
  const bool parallel = Threads > 1 && OpenArchiveCopy;
  // Entries handed out before the first of them is waited for: enough that a large entry holds up
  // neither the walk nor the other workers (each holds only its open file meanwhile).
  const size_t ahead = std::max<size_t>(2 * static_cast<size_t>(std::max(Threads, 1)), 128);
  if (parallel) workers.emplace(Threads, OpenArchiveCopy);
  const std::string methodId = reader.MethodId();
  FailedTarget.clear();

  // A file that cannot be put in place is skipped, or raises (with the system's reason, if known).
  auto creationFailed = [&](const std::string& target, const std::string& reason = std::string()) {
    if (!ExceptionOnFileError) return;
    if (reason.empty()) throw CannotCreateFile(target);
    throw CannotCreateFile(target, reason);
  };
  // Puts the first entry under way in place, once its data are expanded and verified.
  bool finishing = false;  // a failure now is the first entry's
  auto finishFirst = [&] {
    finishing = true;
    std::unique_ptr<Expansion> x = std::move(pending.front());
    pending.pop_front();
    underWay.Remove(x->Target);
    try {
      if (x->Queued) {
        workers->WaitFor(x->Job);
        if (x->Job.Error) std::rethrow_exception(x->Job.Error);
        // The worker reported nothing; its entry is done, as a run's last report says.
        if (OnShowProgress) {
          int32_t percentage = 100;
          OnShowProgress(percentage);
        }
      }
    } catch (...) {
      FailedTarget = x->Target;
      x->Temp.reset();
      x->In->Delete(x->TempName);
      throw;
    }
    written.push_back(x->Target);
    if (Stage != nullptr) {
      x->Temp.reset();
      Stage->Staged({x->In, x->TempName, x->Where.FileName, x->Target,
                     static_cast<int32_t>(x->Entry.Header.Attributes), x->Existing != -1,
                     std::move(x->Watch)});
      finishing = false;
      return;
    }
    if (x->Existing != -1) {
      replacements.Add({x->In, std::move(x->Temp), x->TempName, x->Where.FileName, x->Target,
                        static_cast<int32_t>(x->Entry.Header.Attributes), written.size() - 1});
      if (replacements.Full()) replacements.Flush(written, folders, ExceptionOnFileError);
      finishing = false;
      return;
    }
    // A new file replaces nothing: it needs no flush of its own before its name appears.
    x->Temp.reset();
    if (!x->In->Rename(x->TempName, x->Where.FileName)) {
      const int error = LastOSError();
      x->In->Delete(x->TempName);
      written.pop_back();
      if (ExceptionOnFileError) FailedTarget = x->Target;
      creationFailed(x->Target, SysErrorMessage(error));
      finishing = false;
      return;
    }
    folders.Changed(x->In->Path());
    const auto attributes = static_cast<int32_t>(x->Entry.Header.Attributes);
    if (AttributesWaitForPlace(attributes)) x->In->SetAttr(x->Where.FileName, attributes);
    finishing = false;
  };
  auto finishAll = [&] {
    while (!pending.empty()) finishFirst();
  };

  try {
    for (;;) {
      auto x = std::make_unique<Expansion>();
      if (!reader.Next(x->Entry)) break;
      const ArchiveEntry& entry = x->Entry;
      if (entry.Header.CompressedSize < 0) break;  // damaged: no data to expand, and the walk ends here
      const std::string& name = entry.Name;
      if (NameList != nullptr && wanted.count(FoldedText(name)) == 0) continue;

      CheckEntryName(name);
      const std::string relative = ArchiveNameToPath(name);
      const bool complete = IsCompletePath(relative);
      std::string target = complete ? relative : TargetPath_ + relative;
      // An entry sees the files of the entries before it in place.
      if (underWay.Meets(target)) finishAll();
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
        if (target.empty()) continue;
        if (target == "*") break;
        if (target != proposed) {
          // Redirected: a path below the target folder is reached as the archive's own names are.
          isBelow = !TargetPath_.empty() && target.compare(0, TargetPath_.size(), TargetPath_) == 0;
          below = isBelow ? target.substr(TargetPath_.size()) : std::string();
          if (underWay.Meets(target)) finishAll();
          if (replacements.Holds(target)) replacements.Flush(written, folders, ExceptionOnFileError);
        }
      }
      const Place place = PlaceOf(target, TargetPath_, isBelow ? &below : nullptr);

      if (SpaceForTarget(target) < entry.Header.UncompressedSize) {
        throw EInsufficientDiskSpace(kNotEnoughSpacePrefix + target);
      }

      const std::shared_ptr<Folder> folder = folders.Reach(*this, place, MakeDirectories, name);
      if (folder == nullptr || place.FileName.empty()) {
        creationFailed(target);
        continue;
      }
      // The entry is expanded into a temporary file beside the target, which replaces the target
      // only once it verified: a failing entry never destroys the file it was meant to replace. A
      // link in the target's place is replaced like a file, never written through.
      const int32_t existing = folder->EntryAttr(place.FileName);
      if (existing != -1 && existing != faSymLink && (existing & (faDirectory | faReadOnly)) != 0) {
        creationFailed(target);
        continue;
      }
      try {
        if (Stage != nullptr) {
          x->TempName = Stage->TempNameFor(*folder, place.FileName, existing != -1);
          x->Temp = folder->CreateNewFile(x->TempName);
          x->Watch = Stage->WatchContent();
        } else {
          x->Temp = folder->CreateTempFile(place.FileName, x->TempName);
        }
      } catch (const EFCreateError& e) {
        creationFailed(target, CreationFailureReason(e, folder->Path() + x->TempName));
        continue;
      }
      x->Relative = relative;
      x->Target = target;
      x->Where = place;
      x->In = folder;
      x->Existing = existing;
      const EntryHeader& header = x->Entry.Header;
      if (parallel && header.MethodIndex != kMethodCustom) {
        Expansion* const p = x.get();
        const bool staged = Stage != nullptr;
        p->Job.Run = [this, p, methodId, staged](ExpansionWorker& worker, const std::atomic<bool>& stopped) {
          const EntryHeader& h = p->Entry.Header;
          worker.Archive->SetPosition(p->Entry.DataPosition);
          EntryOutput output(*p->Temp, p->Watch.get(), worker.OutputBuffer);
          ExpandEntryOn(worker.Engine, output, *worker.Archive, h.CompressedSize, h.UncompressedSize,
                        h.Checksum, h.MethodIndex, methodId, h.LockFlag, p->Relative, &stopped);
          output.Flush();
          FinishFile(*p->Temp, h, staged);
        };
        p->Queued = true;
        underWay.Add(p->Target);
        pending.push_back(std::move(x));
        workers->Add(&p->Job);
        if (pending.size() >= ahead) finishFirst();
      } else {
        // In this thread, once the entries before it are in place.
        finishAll();
        try {
          EntryOutput output(*x->Temp, x->Watch.get(), outputBuffer);
          ExpandEntry(output, Source, header.CompressedSize, header.UncompressedSize, header.Checksum,
                      header.MethodIndex, methodId, header.LockFlag, relative);
          output.Flush();
          FinishFile(*x->Temp, header, Stage != nullptr);
        } catch (...) {
          FailedTarget = target;
          x->Temp.reset();
          folder->Delete(x->TempName);
          throw;
        }
        underWay.Add(x->Target);
        pending.push_back(std::move(x));
        finishFirst();
      }
    }
    finishAll();
    replacements.Flush(written, folders, ExceptionOnFileError);
  } catch (...) {
    // A failure while an entry was handed out comes after the entries under way: they go in place
    // first, unless one of them fails, which then is the failure. The entries under way after a
    // failing one are dropped; the files verified before it still go into place.
    std::exception_ptr failure = std::current_exception();
    if (!finishing) {
      try {
        finishAll();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    workers.reset();
    for (std::unique_ptr<Expansion>& x : pending) {
      x->Temp.reset();
      x->In->Delete(x->TempName);
    }
    pending.clear();
    try {
      replacements.Flush(written, folders, false);
    } catch (const Exception&) {
    }
    std::rethrow_exception(failure);
  }

  // Staged files are flushed by the stage, with the folders they lie in, before they go in place.
  if (Stage == nullptr) folders.SyncChanged();
  if (NameList != nullptr) {
    NameList->clear();
    for (std::string& path : written) {
      if (!path.empty()) NameList->push_back(std::move(path));
    }
  }
}

}  // namespace vl
