#pragma once
// The editing of an INI file's text for one write, with the behaviour of the Windows profile API:
// section and key names compare without regard to ASCII case and without surrounding blanks, the
// first matching section counts, a missing section or key is created, and every other byte of the
// text stays as it was, line endings included. Each platform's IniWriteString reads the file, edits
// its text here and replaces the file with the result.

#include <string>

namespace vl {

// The text of an INI file (possibly empty) with key=value set in [section].
std::string IniTextWithValue(const std::string& text, const std::string& section, const std::string& key,
                             const std::string& value);

}  // namespace vl
