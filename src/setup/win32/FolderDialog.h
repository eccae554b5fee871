#pragma once
// The folder-selection dialog in the Windows front: the shell's folder browser (new style, with an
// edit box). It opens at the given folder, or at the current folder when that is no folder; a
// folder typed into its edit box that does not exist yet is the answer too (relative to the folder
// selected in the tree). The dialog creates no folder.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>

namespace vl::win32 {

// The chosen folder, or nothing on Cancel. The shell's dialog needs OLE on the calling thread.
std::optional<std::string> SelectFolder(HWND owner, const std::string& start);

}  // namespace vl::win32
