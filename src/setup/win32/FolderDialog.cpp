/*
 * Runs the shell's folder browser and turns its outcome into one folder path or nothing.
 * SelectFolder picks the start folder, hands a BrowseState to the dialog through
 * BROWSEINFOA::lParam, and BrowseCallback fills it while the dialog is open. A folder picked in
 * the tree is read from the returned item list. A typed name that the dialog rejects ends the
 * dialog with no item list; SelectFolder then builds the answer from Typed and Selected.
 */
#include "setup/win32/FolderDialog.h"

#include <ole2.h>
#include <shlobj.h>

namespace vl::win32 {

namespace {

struct BrowseState {
  std::string Start;
  std::string Selected;  // the folder selected in the tree
  std::optional<std::string> Typed;
};

// A drive letter with a colon ("C:", "D:\x") or a UNC prefix ("\\server\share") counts as
// absolute. Anything else is taken relative to the selected folder.
bool IsAbsolutePath(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') || (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}

int CALLBACK BrowseCallback(HWND hwnd, UINT message, LPARAM lParam, LPARAM data) {
  auto* state = reinterpret_cast<BrowseState*>(data);
  switch (message) {
    case BFFM_INITIALIZED:
      ::SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(state->Start.c_str()));
      break;
    case BFFM_SELCHANGED: {
      char path[MAX_PATH] = {};
      // Items that are no file-system folder give no path, so Selected becomes empty.
      state->Selected = ::SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), path) ? path : "";
      break;
    }
    case BFFM_VALIDATEFAILEDA:
      // A folder typed into the edit box that does not exist yet: taken as the answer.
      state->Typed = reinterpret_cast<const char*>(lParam);
      // Returning zero closes the dialog. SelectFolder then finds no item list and uses Typed.
      return 0;
    default:
      break;
  }
  return 0;
}

}  // namespace

std::optional<std::string> SelectFolder(HWND owner, const std::string& start) {
  BrowseState state;
  // An empty start, a missing path or a file all fall back to the current directory.
  const DWORD attributes = ::GetFileAttributesA(start.c_str());
  if (!start.empty() && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    state.Start = start;
  } else {
    char current[MAX_PATH] = {};
    ::GetCurrentDirectoryA(MAX_PATH, current);
    state.Start = current;
  }
  char display[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.lpszTitle = "Choose the destination folder:";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_VALIDATE;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(&state);
  LPITEMIDLIST chosen = ::SHBrowseForFolderA(&info);
  if (chosen != nullptr) {
    char path[MAX_PATH] = {};
    const BOOL ok = ::SHGetPathFromIDListA(chosen, path);
    ::CoTaskMemFree(chosen);
    if (ok && path[0] != '\0') return std::string(path);
    return std::nullopt;
  }
  if (state.Typed && !state.Typed->empty()) {
    if (IsAbsolutePath(*state.Typed) || state.Selected.empty()) return *state.Typed;
    std::string base = state.Selected;
    // For example, Selected "C:\Tools" and Typed "New" give "C:\Tools\New".
    if (base.back() != '\\') base += '\\';
    return base + *state.Typed;
  }
  return std::nullopt;
}

}  // namespace vl::win32
