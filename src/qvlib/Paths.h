#pragma once
// Small path and text helpers shared by the archive component and the wizard.

#include <string>

#include "platform/Text.h"  // SameText

namespace vl {

// The text unchanged when it is empty or already ends in the path delimiter; otherwise the text with
// the delimiter appended. Only the last character is tested.
std::string AddBackslash(const std::string& text);
// The file-name part of a path (after its last folder or drive delimiter).
std::string ExtractFileName(const std::string& path);
// The folder part of a path including its last delimiter ("" when it has none).
std::string ExtractFilePath(const std::string& path);
// The folder that holds a path, without the final delimiter unless that is a root ("C:\" or "/").
std::string ExtractFileDir(const std::string& path);
// The extension of the file-name part: its last "." and what follows, or "".
std::string ExtractFileExt(const std::string& path);
// The file-name part without its last extension.
std::string ExtractBaseName(const std::string& path);

// True for a native path that does not hang from the current folder: "/x" on Linux; "\x", "C:\x"
// and "C:x" (a drive) on Windows.
bool IsCompletePath(const std::string& path);
// True when this system stores every folder and file name of the path as written ("\" and "/"
// separate them; a leading drive "C:" is no name). Windows drops the dots and spaces at the end of a
// name ("y.." becomes "y", so "y..\z" would be created as "y\z" but not found again) and reads a ":"
// as the start of a stream name; Linux stores every name as written.
bool NamesAreStoredAsWritten(const std::string& path);

}  // namespace vl
