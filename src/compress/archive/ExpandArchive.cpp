// The expand driver: every entry the walk reaches is checked, placed below the target folder,
// expanded into a temporary file beside its target and put in place once verified.

#include <set>

#include "compress/archive/Compress.h"
#include "compress/archive/EntryReader.h"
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

  std::string Key() const {
    std::string key = Root;
    for (const std::string& level : Levels) key += '\0' + level;
    return key;
  }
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
// a link below the folder taken as named. The folder of the last file stays open, since consecutive
// entries mostly share it. Every folder that gains an entry is remembered, to be synced at the end.
class TargetFolders {
 public:
  // The folder of place; create: make missing folders (the root as named, the levels one by one).
  // Raises EUnsafePath for entryName when a level is a link, EInOutError when a level cannot be
  // made. Nothing when a level is missing (create unset) or cannot be opened.
  std::shared_ptr<Folder> Reach(TCompress& owner, const Place& place, bool create,
                                const std::string& entryName) {
    TExpandStage* stage = owner.Stage;
    const std::string key = place.Key();
    if (folder_ && key == key_) return folder_;
    folder_.reset();
    if (create && !place.Root.empty() && !TCompress::IsDirectory(place.Root)) {
      if (stage != nullptr) stage->FolderToCreate(place.Root);
      owner.MakeDirectoryPath(place.Root);
      std::string made = place.Root;
      if (IsPathDelimiter(made.back())) made.pop_back();
      changed_.insert(ExtractFilePath(made));  // where the new folder's name lives
    }
    std::shared_ptr<Folder> folder = Folder::Open(place.Root);
    if (!folder) return nullptr;
    for (const std::string& level : place.Levels) {
      Folder::Step step = folder->Enter(level, false);
      if (step == Folder::Step::Missing && create) {
        changed_.insert(folder->Path());
        if (stage != nullptr) stage->FolderToCreate(folder->Path() + level);
        step = folder->Enter(level, true);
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
    for (const std::string& path : changed_) {
      if (!SyncFolder(path)) {
        const int error = LastOSError();
        throw EInOutError("Cannot flush folder " + (path.empty() ? std::string(".") : path) + ": " +
                          SysErrorMessage(error));
      }
    }
  }

  // Notes a folder that gained an entry.
  void Changed(const std::string& path) { changed_.insert(path); }

 private:
  std::set<std::string> changed_;
  std::shared_ptr<Folder> folder_;
  std::string key_;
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
    for (Item& item : items) {
      item.File.reset();
      if (item.In->Rename(item.TempName, item.FileName)) {
        item.In->SetAttr(item.FileName, item.Attributes);
        folders.Changed(item.In->Path());
      } else {
        item.In->Delete(item.TempName);
        written[item.WrittenIndex].clear();
        if (failed.empty()) failed = item.Target;
      }
    }
    if (raise && !failed.empty()) throw CannotCreateFile(failed);
  }

 private:
  std::vector<Item> items_;
  std::set<std::string> targets_;
};

}  // namespace

void TCompress::ExpandArchive(TStream& Source, std::vector<std::string>* NameList) {
  std::vector<std::string> written;
  EntryReader reader(*this, Source);
  TargetFolders folders;
  Replacements replacements;

  try {
    ArchiveEntry entry;
    while (reader.Next(entry)) {
      if (entry.Header.CompressedSize < 0) break;  // damaged: no data to expand, and the walk ends here
      const std::string& name = entry.Name;
      if (NameList != nullptr && !NameInList(*NameList, name)) continue;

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
        if (target.empty()) continue;
        if (target == "*") break;
        if (target != proposed) {
          // Redirected: a path below the target folder is reached as the archive's own names are.
          isBelow = !TargetPath_.empty() && target.compare(0, TargetPath_.size(), TargetPath_) == 0;
          below = isBelow ? target.substr(TargetPath_.size()) : std::string();
          if (replacements.Holds(target)) replacements.Flush(written, folders, ExceptionOnFileError);
        }
      }
      const Place place = PlaceOf(target, TargetPath_, isBelow ? &below : nullptr);

      if (SpaceForTarget(target) < entry.Header.UncompressedSize) {
        throw EInsufficientDiskSpace(kNotEnoughSpacePrefix + target);
      }

      // A file that cannot be made is skipped, or raises.
      auto creationFailed = [&] {
        if (ExceptionOnFileError) throw CannotCreateFile(target);
      };
      const std::shared_ptr<Folder> folder = folders.Reach(*this, place, MakeDirectories, name);
      if (folder == nullptr || place.FileName.empty()) {
        creationFailed();
        continue;
      }
      // The entry is expanded into a temporary file beside the target, which replaces the target
      // only once it verified: a failing entry never destroys the file it was meant to replace. A
      // link in the target's place is replaced like a file, never written through.
      const int32_t existing = folder->EntryAttr(place.FileName);
      if (existing != -1 && existing != faSymLink && (existing & (faDirectory | faReadOnly)) != 0) {
        creationFailed();
        continue;
      }
      std::unique_ptr<TFileStream> temp;
      std::string tempName;
      try {
        if (Stage != nullptr) {
          tempName = Stage->TempNameFor(*folder, place.FileName);
          temp = folder->CreateNewFile(tempName);
        } else {
          temp = folder->CreateTempFile(place.FileName, tempName);
        }
      } catch (const EFCreateError&) {
        creationFailed();
        continue;
      }
      try {
        ExpandEntry(*temp, Source, entry.Header.CompressedSize, entry.Header.UncompressedSize,
                    entry.Header.Checksum, entry.Header.MethodIndex, reader.MethodId(), entry.Header.LockFlag,
                    relative);
        temp->SetDosTime(entry.Header.FileDate);
      } catch (...) {
        temp.reset();
        folder->Delete(tempName);
        throw;
      }
      written.push_back(target);
      if (Stage != nullptr) {
        Stage->Staged({folder, std::move(temp), tempName, place.FileName, target,
                       static_cast<int32_t>(entry.Header.Attributes), existing != -1});
        continue;
      }
      if (existing != -1) {
        replacements.Add({folder, std::move(temp), tempName, place.FileName, target,
                          static_cast<int32_t>(entry.Header.Attributes), written.size() - 1});
        if (replacements.Full()) replacements.Flush(written, folders, ExceptionOnFileError);
        continue;
      }
      // A new file replaces nothing: it needs no flush of its own before its name appears.
      temp.reset();
      if (!folder->Rename(tempName, place.FileName)) {
        folder->Delete(tempName);
        written.pop_back();
        creationFailed();
        continue;
      }
      folders.Changed(folder->Path());
      folder->SetAttr(place.FileName, static_cast<int32_t>(entry.Header.Attributes));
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

}  // namespace vl
