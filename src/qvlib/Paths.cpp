/*
 * Splits a path into folder, name and extension by scanning back from its end to the last name
 * boundary (backslash or colon on Windows, slash elsewhere), and tests whether a path is complete
 * or keeps its names as written. ExtractFileName and ExtractFilePath cut the same path at
 * NameStart, so the two parts joined give the path back. ExtractFileExt and ExtractBaseName work
 * on the name part alone, so a dot in a folder name never counts.
 */
#include "qvlib/Paths.h"

#include "platform/Platform.h"

namespace vl {

namespace {

// Characters after which the file-name part of a path begins.
bool IsNameBoundary(char c) {
#ifdef _WIN32
  return c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

// The index just after the last boundary, or 0 when there is none: "C:\a\b.txt" gives 5, and a
// path ending in a delimiter gives its size, which leaves an empty name.
size_t NameStart(const std::string& path) {
  size_t i = path.size();
  while (i > 0 && !IsNameBoundary(path[i - 1])) --i;
  return i;
}

}  // namespace

std::string AddBackslash(const std::string& text) {
  if (text.empty() || text.back() == kPathDelim) return text;
  return text + kPathDelim;
}

std::string ExtractFileName(const std::string& path) {
  return path.substr(NameStart(path));
}

std::string ExtractFilePath(const std::string& path) {
  return path.substr(0, NameStart(path));
}

std::string ExtractFileDir(const std::string& path) {
  std::string dir = ExtractFilePath(path);
  if (dir.size() > 1 && dir.back() == kPathDelim) {
    // "C:\" keeps its backslash, because "C:" alone names the drive's current folder; "C:\a\"
    // becomes "C:\a".
    const bool driveRoot = dir.size() >= 2 && dir[dir.size() - 2] == ':';
    if (!driveRoot) dir.pop_back();
  }
  return dir;
}

std::string ExtractFileExt(const std::string& path) {
  const std::string name = ExtractFileName(path);
  // The last dot counts: "a.tar.gz" gives ".gz", and ".profile" is all extension.
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ExtractBaseName(const std::string& path) {
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

#ifdef _WIN32

namespace {

bool HasDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

bool IsCompletePath(const std::string& path) {
  return (!path.empty() && IsPathDelimiter(path[0])) || HasDrive(path);
}

bool NamesAreStoredAsWritten(const std::string& path) {
  size_t start = HasDrive(path) ? 2 : 0;
  // Runs one step past the end so the last name is checked like the others. For "C:\y..\z", the
  // empty name before the first backslash passes and "y.." fails; "." and ".." are exempt.
  for (size_t i = start; i <= path.size(); ++i) {
    // A colon after the drive would start a stream name.
    if (i < path.size() && path[i] == ':') return false;
    if (i == path.size() || IsPathDelimiter(path[i])) {
      const std::string name = path.substr(start, i - start);
      if (name != "." && name != ".." && !name.empty() && (name.back() == '.' || name.back() == ' ')) {
        return false;
      }
      start = i + 1;
    }
  }
  return true;
}

#else

bool IsCompletePath(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

bool NamesAreStoredAsWritten(const std::string&) {
  return true;
}

#endif

}  // namespace vl
