/*
 * Splits the text into lines that keep their own endings and finds the first header naming the
 * section, skipping a byte order mark on the first line. It then replaces the value of the key's
 * first entry in that section, or inserts key=value after the section's last non-blank line, or
 * appends the section and entry at the end. Added lines take the first line ending the text has,
 * else "\n".
 */
#include "platform/IniText.h"

#include <optional>
#include <vector>

#include "platform/Text.h"

namespace vl {

namespace {

struct Line {
  // Without its ending; joining Text and End of every line gives back the original bytes.
  std::string Text;
  std::string End;  // "\r\n", "\n" or "" for a last line without one
};

// "a\r\nb" gives {"a","\r\n"} and {"b",""}; an empty text gives no lines.
std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t nl = bytes.find('\n', pos);
    if (nl == std::string::npos) {
      lines.push_back({bytes.substr(pos), ""});
      break;
    }
    // The nl > pos test keeps an empty line from reading the previous line's last byte.
    const bool crlf = nl > pos && bytes[nl - 1] == '\r';
    lines.push_back({bytes.substr(pos, nl - pos - (crlf ? 1 : 0)), crlf ? "\r\n" : "\n"});
    pos = nl + 1;
  }
  return lines;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The section named by a line, or nothing when the line is no section header.
std::optional<std::string> SectionOf(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty() || t[0] != '[') return std::nullopt;
  // "[ Main ] x" names "Main"; anything after the first "]" is ignored.
  const size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

}  // namespace

std::string IniTextWithValue(const std::string& text, const std::string& section, const std::string& key,
                             const std::string& value) {
  std::vector<Line> lines = SplitLines(text);
  std::string newline = "\n";
  for (const Line& line : lines) {
    if (!line.End.empty()) {
      newline = line.End;
      break;
    }
  }
  const std::string entry = key + "=" + value;

  std::optional<size_t> sectionLine;
  for (size_t i = 0; i < lines.size() && !sectionLine; ++i) {
    std::string lineText = lines[i].Text;
    if (i == 0 && lineText.compare(0, 3, "\xEF\xBB\xBF") == 0) lineText.erase(0, 3);  // byte order mark
    if (auto name = SectionOf(lineText); name && SameText(*name, section)) sectionLine = i;
  }

  if (sectionLine) {
    size_t lastContent = *sectionLine;
    bool done = false;
    // The scan stops at the next header; lastContent also counts comment lines, so an inserted
    // entry lands before trailing blank lines.
    for (size_t i = *sectionLine + 1; i < lines.size() && !SectionOf(lines[i].Text); ++i) {
      const std::string t = Trim(lines[i].Text);
      if (t.empty()) continue;
      lastContent = i;
      if (t[0] == ';') continue;
      const size_t eq = lines[i].Text.find('=');
      if (eq == std::string::npos || !SameText(Trim(lines[i].Text.substr(0, eq)), key)) continue;
      // The key's own spelling and the blanks around "=" stay; the value is replaced.
      size_t valueStart = eq + 1;
      while (valueStart < lines[i].Text.size() &&
             (lines[i].Text[valueStart] == ' ' || lines[i].Text[valueStart] == '\t')) {
        ++valueStart;
      }
      // Everything after the old value's start, a trailing comment included, is replaced.
      lines[i].Text = lines[i].Text.substr(0, valueStart) + value;
      done = true;
      break;
    }
    if (!done) {
      // The line before the new entry needs an ending, or the entry would join it.
      if (lines[lastContent].End.empty()) lines[lastContent].End = newline;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), Line{entry, newline});
    }
  } else {
    if (!lines.empty() && lines.back().End.empty()) lines.back().End = newline;
    lines.push_back({"[" + section + "]", newline});
    lines.push_back({entry, newline});
  }

  std::string out;
  out.reserve(text.size() + entry.size() + section.size() + 8);
  for (const Line& line : lines) out += line.Text + line.End;
  return out;
}

}  // namespace vl
