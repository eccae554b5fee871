// INI files, the Start menu, shell links and starting programs through the Windows shell.

#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shlobj.h>

#include "platform/Exceptions.h"
#include "platform/IniText.h"
#include "platform/Platform.h"
#include "platform/win32/WinUtil.h"

namespace vl {

std::string ShellLinkFile(const std::string& linkPath) {
  return linkPath;
}

namespace {

constexpr const char* kLinkRefused =
    "a link (symbolic link or junction) stands in its place, which is not followed";

}  // namespace

// Not the profile API (WritePrivateProfileStringA): that writes into the file in place, through a
// link planted in its place, and leaves the change in the cache. Here the file is read, edited as
// the profile API would (IniText.h) and replaced as a whole, flushed and moved over it.
void IniWriteString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
  const Exception failure = UnableToWrite(file);
  auto failed = [&](const std::string& reason) {
    return Exception(std::string(failure.what()) + ": " + reason);
  };
  auto failedWith = [&](DWORD error) { return failed(SysErrorMessage(static_cast<int>(error))); };
  if (file.empty()) throw failure;

  std::string content;
  DWORD kept = 0;  // the attributes the new file takes over
  const DWORD attributes = ::GetFileAttributesA(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) throw failedWith(error);
  } else {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) throw failed(kLinkRefused);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw failed("it is a folder");
    // A read-only file is not replaced behind its owner's back.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) throw failedWith(ERROR_ACCESS_DENIED);
    // The link itself is opened, never its target: one planted since the look above is refused too.
    const HANDLE handle =
        ::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw failedWith(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD error = ::GetFileInformationByHandle(handle, &info) ? ERROR_SUCCESS : ::GetLastError();
    const bool link = error == ERROR_SUCCESS && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    char buffer[65536];
    while (error == ERROR_SUCCESS && !link) {
      DWORD read = 0;
      if (!::ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) {
        error = ::GetLastError();
      } else if (read == 0) {
        break;
      } else {
        content.append(buffer, read);
      }
    }
    ::CloseHandle(handle);
    if (link) throw failed(kLinkRefused);
    if (error != ERROR_SUCCESS) throw failedWith(error);
    kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  }
  if (!win32::ReplaceFileWith(file, IniTextWithValue(content, section, key, value), kept))
    throw failedWith(::GetLastError());
}

std::optional<std::string> StartMenuProgramsFolder() {
  win32::EnsureComInitialised();
  LPITEMIDLIST list = nullptr;
  if (FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAMS, &list)) || list == nullptr) {
    return std::nullopt;
  }
  char path[MAX_PATH] = {};
  const BOOL ok = ::SHGetPathFromIDListA(list, path);
  ::CoTaskMemFree(list);
  if (!ok || path[0] == '\0') return std::nullopt;
  return std::string(path);
}

int32_t CreateShellLink(const std::string& target, const std::string& workingDir,
                        const std::string& description, const std::string& linkPath) {
  win32::EnsureComInitialised();
  IShellLinkA* link = nullptr;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(&link));
  if (FAILED(hr)) return static_cast<int32_t>(hr);
  link->SetPath(target.c_str());
  link->SetWorkingDirectory(workingDir.c_str());
  link->SetDescription(description.c_str());
  IPersistFile* file = nullptr;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(hr)) {
    // The link path as UTF-16 in a buffer of MAX_PATH units, the terminator included. A longer path
    // does not fit: the link is not saved, and the failure is returned.
    WCHAR wide[MAX_PATH] = {};
    if (::MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH) == 0) {
      hr = HRESULT_FROM_WIN32(::GetLastError());
    } else {
      // A link (symbolic link, junction) in the shortcut's place is replaced, never written through.
      const DWORD attributes = ::GetFileAttributesA(linkPath.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
          !((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryA(linkPath.c_str())
                                                         : ::DeleteFileA(linkPath.c_str()))) {
        hr = HRESULT_FROM_WIN32(::GetLastError());
      } else {
        hr = file->Save(wide, TRUE);
      }
      // The shortcut is on the disk before the run that made it says it is complete.
      if (SUCCEEDED(hr) && !win32::FlushFileAt(linkPath)) hr = HRESULT_FROM_WIN32(::GetLastError());
    }
    file->Release();
  }
  link->Release();
  return static_cast<int32_t>(hr);
}

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
  // The program and each argument in double quotes. A Windows name cannot hold a double quote, and
  // one would end the quoting early and let the rest become further arguments: refuse it.
  if (program.find('"') != std::string::npos) return false;
  std::string commandLine = "\"" + program + "\"";
  for (const std::string& argument : arguments) {
    if (argument.find('"') != std::string::npos) return false;
    commandLine += " \"" + argument + "\"";
  }
  return ::WinExec(commandLine.c_str(), SW_SHOWNORMAL) > 31;
}

}  // namespace vl
