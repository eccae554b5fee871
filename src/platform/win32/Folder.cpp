// Folders reached without following junctions or links, folder syncing and file syncing on Windows.
//
// Each level is checked by path for the reparse-point attribute (junctions, symbolic links, mount
// points) before anything below it is used. NTFS journals its folders, so a folder needs no sync of
// its own.

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/Streams.h"
#include "platform/win32/WinUtil.h"

namespace vl {

std::unique_ptr<Folder> Folder::Open(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.empty() ? "." : path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return nullptr;
  std::unique_ptr<Folder> folder(new Folder());
  folder->path_ = path;
  if (!path.empty() && !IsPathDelimiter(path.back()) && path.back() != ':') folder->path_ += '\\';
  return folder;
}

Folder::~Folder() = default;

namespace {

// How the subfolder name of folder (a path with its final delimiter) is reached, made first when
// create is set (see Folder::Sub).
Folder::Step EnterLevel(const std::string& folder, const std::string& name, bool create) {
  using Step = Folder::Step;
  // A level Windows would store under another name ("C:" as a drive, "x." as "x") is no folder below
  // this one: it fails as a name the file system cannot hold.
  if (name.empty() || name.find(':') != std::string::npos || name.back() == '.' || name.back() == ' ') {
    ::SetLastError(ERROR_INVALID_NAME);
    return Step::Failed;
  }
  const std::string path = folder + name;
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (!create)
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Step::Missing : Step::Failed;
    if (!::CreateDirectoryA(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return Step::Failed;
    attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Step::Failed;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Step::Link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::SetLastError(ERROR_DIRECTORY);
    return Step::Failed;
  }
  return Step::Entered;
}

}  // namespace

std::unique_ptr<Folder> Folder::Sub(const std::string& name, bool create, Step& step) {
  step = EnterLevel(path_, name, create);
  if (step != Step::Entered) return nullptr;
  std::unique_ptr<Folder> folder(new Folder());
  folder->path_ = path_ + name + '\\';
  return folder;
}

int32_t Folder::EntryAttr(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesA((path_ + name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return faSymLink;
  return GetFileAttr(path_ + name);
}

std::unique_ptr<TFileStream> Folder::CreateTempFile(const std::string& name, std::string& tempName) {
  std::unique_ptr<TFileStream> file = CreateTempFileBeside(path_ + name);
  tempName = file->Path().substr(path_.size());
  return file;
}

bool Folder::Rename(const std::string& from, const std::string& to) {
  return RenameReplace(path_ + from, path_ + to);
}

bool Folder::Delete(const std::string& name) {
  return DeleteFileAt(path_ + name);
}

bool Folder::SetAttr(const std::string& name, int32_t attributes) {
  if (EntryAttr(name) == faSymLink) return false;
  return SetFileAttr(path_ + name, attributes);
}

std::unique_ptr<TFileStream> Folder::CreateNewFile(const std::string& name) {
  return std::make_unique<TFileStream>(path_ + name, TFileMode::fmCreateExclusive);
}

std::unique_ptr<TFileStream> Folder::OpenFile(const std::string& name) {
  if (EntryAttr(name) == faSymLink) return nullptr;
  try {
    return std::make_unique<TFileStream>(path_ + name, TFileMode::fmOpenRead);
  } catch (const Exception&) {
    return nullptr;
  }
}

bool Folder::Link(const std::string& from, const std::string& to) {
  if (EntryAttr(from) == faSymLink) return false;
  return ::CreateHardLinkA((path_ + to).c_str(), (path_ + from).c_str(), nullptr) != 0;
}

bool Folder::RemoveFolder(const std::string& name) {
  if (EntryAttr(name) == faSymLink) return false;
  return ::RemoveDirectoryA((path_ + name).c_str()) != 0;
}

bool Folder::EntryIsOwnFile(const std::string& name) {
  const int32_t attributes = EntryAttr(name);
  return attributes != -1 && attributes != faSymLink && (attributes & faDirectory) == 0;
}

bool SyncFolder(const std::string&) {
  return true;
}

bool SyncFolders(const std::vector<std::string>&, std::string&) {
  return true;
}

bool TFileStream::TryLock() {
  OVERLAPPED at{};
  return ::LockFileEx(reinterpret_cast<HANDLE>(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                      0, MAXDWORD, MAXDWORD, &at) != 0;
}

bool TFileStream::Sync() {
  return ::FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)) != 0;
}

bool TFileStream::SyncAll(const std::vector<TFileStream*>& files) {
  for (TFileStream* file : files) {
    if (!file->Sync()) return false;
  }
  return true;
}

}  // namespace vl
