// INI files, the Start menu, shell links and starting programs through the Windows shell.

#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shlobj.h>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/win32/WinUtil.h"

namespace vl {

std::string ShellLinkFile(const std::string& linkPath) {
  return linkPath;
}

void IniWriteString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
  // A relative name would land in the Windows folder: an empty one is refused outright.
  if (file.empty() ||
      !::WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str())) {
    throw UnableToWrite(file);
  }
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
      hr = file->Save(wide, TRUE);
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
