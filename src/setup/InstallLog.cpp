/*
 * Formats, parses, loads, saves and merges the install log. FormatInstallLog writes the header and
 * then one tab-separated line per record, percent-escaping every field but the first.
 * ParseInstallLog undoes this line by line, checking field counts, sizes, digests and complete
 * paths, and raises an Exception that names the line. LoadInstallLog bounds the file's size before
 * reading it and adds the path to any parse error. Merge folds a later run's records into the log
 * by a key per record kind; registry keys are case-folded on every system, paths only on Windows.
 */
#include "setup/InstallLog.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "qvlib/Paths.h"

namespace vl {

namespace {

constexpr const char* kHeader = "Verbolante install log 1";
// No installation needs a log this large; a larger file is not ours.
constexpr size_t kMaxLogBytes = 64u << 20;

// Exactly 64 characters from 0-9 and a-f; an upper-case digest is rejected.
bool IsDigest(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::optional<int64_t> ParseSize(const std::string& text) {
  int64_t value = -1;
  // The whole text must be consumed: "", "12x", "-3" and values beyond int64 all give nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Takes later's items into into: an item with the key of one already there replaces the first
// such one, the others are appended. Keys are looked up in a hash map, so merging the records of a
// large installation into an earlier log costs time in proportion to their number.
template <typename T, typename KeyOf>
void MergeInto(std::vector<T>& into, const std::vector<T>& later, KeyOf keyOf) {
  // Example: into [a,b] merged with later [b',c] gives [a,b',c]. A key repeated within later also
  // ends in one place, the last copy winning.
  std::unordered_map<std::string, size_t> places;
  places.reserve(into.size() + later.size());
  for (size_t i = 0; i < into.size(); ++i) places.emplace(keyOf(into[i]), i);
  for (const T& item : later) {
    const auto [place, added] = places.emplace(keyOf(item), into.size());
    if (added) {
      into.push_back(item);
    } else {
      into[place->second] = item;
    }
  }
}

// A path's key: two paths have the same one exactly when SamePath finds them equal.
std::string PathKey(const std::string& path) {
#ifdef _WIN32
  // Folded so that paths differing only in case share one key, in step with SamePath below.
  return FoldedText(path);
#else
  return path;
#endif
}

}  // namespace

bool SamePath(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return SameText(a, b);
#else
  return a == b;
#endif
}

bool IsProtectedName(const std::string& fileName) {
  // The match ignores case on every system, not only on Windows.
  return std::any_of(std::begin(kProtectedNames), std::end(kProtectedNames),
                     [&](const char* name) { return SameText(fileName, name); });
}

void InstallLog::Merge(const InstallLog& later) {
  const auto fileKey = [](const LoggedFile& f) { return PathKey(f.Path); };
  MergeInto(Files, later.Files, fileKey);
  MergeInto(Folders, later.Folders, PathKey);
  MergeInto(Values, later.Values,
            [](const LoggedValue& v) { return FoldedText(v.Key) + '\0' + FoldedText(v.Name); });
  MergeInto(Keys, later.Keys, [](const std::string& key) { return FoldedText(key); });
  MergeInto(MenuFolders, later.MenuFolders, PathKey);
  MergeInto(MenuEntries, later.MenuEntries, fileKey);
}

bool InstallLog::Empty() const {
  // True only when all six lists are empty.
  return Files.empty() && Folders.empty() && Values.empty() && Keys.empty() && MenuFolders.empty() &&
         MenuEntries.empty();
}

std::string InstallLogPath(const std::string& toolDir) {
  return AddBackslash(toolDir) + kInstallLogName;
}

std::string FormatInstallLog(const InstallLog& log) {
  std::string out = std::string(kHeader) + "\n";
  const auto line = [&](std::initializer_list<std::string> fields) {
    bool first = true;
    for (const std::string& field : fields) {
      if (!first) out += '\t';
      // The record kind is written plainly; the escaping keeps a tab inside a path from splitting
      // the line.
      out += first ? field : PercentEscape(field);
      first = false;
    }
    out += '\n';
  };
  for (const LoggedFile& f : log.Files) line({"file", std::to_string(f.Size), f.Sha256, f.Path});
  for (const std::string& path : log.Folders) line({"folder", path});
  for (const LoggedValue& v : log.Values) line({"value", v.Key, v.Name, v.Value});
  for (const std::string& key : log.Keys) line({"key", key});
  for (const std::string& path : log.MenuFolders) line({"menu-folder", path});
  for (const LoggedFile& f : log.MenuEntries) line({"menu-entry", std::to_string(f.Size), f.Sha256, f.Path});
  return out;
}

InstallLog ParseInstallLog(const std::string& text) {
  InstallLog log;
  size_t pos = 0;
  int number = 0;
  bool sawHeader = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a final newline is still read; pos then passes the end and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    // Lines ending in CR LF are accepted as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto damaged = [&](const std::string& why) {
      return Exception("The install log is damaged at line " + std::to_string(number) + ": " + why);
    };
    if (!sawHeader) {
      // The header must be the very first line, exactly, with no blank lines before it.
      if (line != kHeader) throw damaged("it does not start as an install log does");
      sawHeader = true;
      continue;
    }
    if (line.empty()) continue;
    std::vector<std::string> fields = SplitAt(line, '\t');
    // The kind is taken before unescaping, so it is compared in its raw form.
    const std::string kind = fields[0];
    for (size_t i = 1; i < fields.size(); ++i) {
      auto plain = PercentUnescape(fields[i], true);
      if (!plain) throw damaged("a bad %-escape");
      fields[i] = *plain;
    }
    const auto need = [&](size_t count) {
      if (fields.size() != count)
        throw damaged("\"" + kind + "\" takes " + std::to_string(count - 1) + " fields");
    };
    const auto path = [&](const std::string& p) {
      // Every path in the log is complete: nothing relative to wherever the uninstaller runs.
      if (!IsCompletePath(p) || ExtractFileName(p).empty()) throw damaged("not a complete path: " + p);
      return p;
    };
    const auto file = [&]() {
      need(4);
      const auto size = ParseSize(fields[1]);
      if (!size) throw damaged("a bad size");
      if (!IsDigest(fields[2])) throw damaged("a bad SHA-256 digest");
      // The fields come in the order size, digest, path, but LoggedFile takes path, size, digest.
      return LoggedFile{path(fields[3]), *size, fields[2]};
    };
    if (kind == "file") {
      log.Files.push_back(file());
    } else if (kind == "menu-entry") {
      log.MenuEntries.push_back(file());
    } else if (kind == "folder") {
      need(2);
      log.Folders.push_back(path(fields[1]));
    } else if (kind == "menu-folder") {
      need(2);
      log.MenuFolders.push_back(path(fields[1]));
    } else if (kind == "value") {
      need(4);
      // Only the key must be non-empty; a value's name and data may be empty.
      if (fields[1].empty()) throw damaged("an empty key");
      log.Values.push_back({fields[1], fields[2], fields[3]});
    } else if (kind == "key") {
      need(2);
      if (fields[1].empty()) throw damaged("an empty key");
      log.Keys.push_back(fields[1]);
    } else {
      throw damaged("an unknown record \"" + kind + "\"");
    }
  }
  // Text with no line at all never reaches the header check above.
  if (!sawHeader) throw Exception("The install log is empty");
  return log;
}

std::optional<InstallLog> LoadInstallLog(const std::string& path) {
  if (!FileExists(path)) return std::nullopt;
  const int64_t size = FileSizeOf(path);
  // Rejected before reading: a negative size, or more than 67108864 bytes (64 MiB).
  if (size < 0 || static_cast<uint64_t>(size) > kMaxLogBytes) {
    throw Exception("The install log " + path + " is not one (" + std::to_string(size) + " bytes)");
  }
  auto bytes = ReadFileBytes(path);
  if (!bytes) throw Exception("Cannot read the install log " + path + ": " + SysErrorMessage(LastOSError()));
  try {
    return ParseInstallLog(*bytes);
  } catch (const Exception& e) {
    // Only vl::Exception is caught; it is raised again with the file's path added.
    throw Exception(std::string(e.what()) + " (" + path + ")");
  }
}

void SaveInstallLog(const std::string& path, const InstallLog& log) {
  if (!WriteFileAtomic(path, FormatInstallLog(log))) {
    throw Exception("Cannot write the install log " + path + ": " + SysErrorMessage(LastOSError()));
  }
}

std::optional<LoggedFile> DescribeFile(const std::string& path) {
  // Size and digest are read one after the other; if either cannot be read, the result is nothing.
  const int64_t size = FileSizeOf(path);
  if (size < 0) return std::nullopt;
  auto digest = FileSha256(path);
  if (!digest) return std::nullopt;
  return LoggedFile{path, size, *digest};
}

}  // namespace vl
