#pragma once
// Text helpers the platform layer and everything above it share: 8-bit text, ASCII-only case folding,
// and the day counts of date-times.

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"

namespace vl {

// Case-insensitive comparison that folds only the ASCII letters; other bytes must match exactly.
inline bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The text with its ASCII letters in upper case: two texts are SameText exactly when their folded
// forms are equal, so the folded form serves as a key in hashed sets and maps.
inline std::string FoldedText(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// The value of a hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);
// Bytes as lowercase hexadecimal digits, two to a byte.
std::string HexText(const unsigned char* bytes, size_t size);

// The text with '%', the control characters (below 0x20, and 0x7F) and every character of `also`
// written as %HH (upper-case digits): the form the registry store, the journal and the install log
// keep their fields in.
std::string PercentEscape(std::string_view text, std::string_view also = {});
// PercentEscape's text decoded. A '%' that two hexadecimal digits do not follow is refused (nothing)
// when strict, and otherwise stands for itself.
std::optional<std::string> PercentUnescape(std::string_view text, bool strict);
// The parts of text between the delimiters (one more than there are delimiters).
std::vector<std::string> SplitAt(const std::string& text, char delimiter);

bool IsValidUtf8(const std::string& text);
// Windows-1252 text (the archives' code page) as UTF-8. The five bytes the code page leaves undefined
// become the C1 control of the same value, as Windows itself converts them.
std::string Windows1252ToUtf8(const std::string& text);
// UTF-8 text in Windows-1252; nothing when it is not valid UTF-8 or holds a character the code page
// lacks.
std::optional<std::string> Utf8ToWindows1252(const std::string& text);

// The text with its control characters written as escapes, so that printing it cannot move the
// cursor or rewrite a terminal line: C0 controls and DEL become \xHH, and in UTF-8 text (utf8 set)
// the C1 controls U+0080 to U+009F become \u0080 to \u009F. Everything else stays as it is.
std::string EscapeControlCharacters(const std::string& text, bool utf8 = true);

// A date-time as a day count since 30 December 1899 (the fraction is the time of day), split into its
// calendar parts to the millisecond.
struct DateTimeParts {
  int Year, Month, Day, Hour, Minute, Second, Millisecond;
  bool HasTime() const { return Hour != 0 || Minute != 0 || Second != 0; }
};

// Raises EConvertError for a value outside 1 January 0001 to 31 December 9999 (or not finite); the
// range check also keeps the arithmetic exact.
inline DateTimeParts SplitDateTime(double dateTime) {
  constexpr double kFirst = -693593.0;  // 1 January 0001
  constexpr double kLast = 2958466.0;   // 1 January 10000
  if (!std::isfinite(dateTime) || dateTime < kFirst || dateTime >= kLast) {
    throw EConvertError("Invalid date-time value");
  }
  const auto totalMs = static_cast<long long>(std::llround(dateTime * 86400000.0));
  long long days = totalMs / 86400000;
  long long ms = totalMs % 86400000;
  if (ms < 0) ms += 86400000, --days;
  const std::chrono::sys_days base = std::chrono::sys_days{std::chrono::year{1899} / 12 / 30};
  const std::chrono::year_month_day ymd{base + std::chrono::days{days}};
  const long long seconds = ms / 1000;
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(seconds / 3600),
          static_cast<int>(seconds / 60 % 60),
          static_cast<int>(seconds % 60),
          static_cast<int>(ms % 1000)};
}

}  // namespace vl
