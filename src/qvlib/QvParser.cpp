/*
 * Hands out the fields of a text that are split by one delimiter character, and converts a field
 * to a number strictly, throwing EConvertError on anything but plain decimal text. FPosition is a
 * 1-based cursor and FLimit lies one past the last character, so each NextField call starts where
 * the previous one stopped; SetText resets both. NextInteger and NextFloat each take the next
 * field and convert it.
 */
#include "qvlib/QvParser.h"

#include <charconv>

#include "platform/Exceptions.h"

namespace vl {

TQvStringParser::TQvStringParser(const std::string& text, char delimiter) : FDelimiter(delimiter) {
  SetText(text);
}

void TQvStringParser::SetText(const std::string& text) {
  FText = text;
  FLimit = static_cast<int32_t>(FText.size()) + 1;
  FPosition = 1;
}

// For "a,b" with ',': the first call returns "a" and leaves FPosition at 3, the second returns "b"
// at 5, and every later call returns "". An empty text returns "" and never moves the cursor.
std::string TQvStringParser::NextField() {
  if (FText.empty()) return {};
  const int32_t start = FPosition;
  while (FPosition < FLimit && FText[static_cast<size_t>(FPosition - 1)] != FDelimiter) ++FPosition;
  std::string result;
  // Two adjacent delimiters give an empty field: "a,,b" yields "" on its second call.
  if (FPosition > start) {
    result = FText.substr(static_cast<size_t>(start - 1), static_cast<size_t>(FPosition - start));
  }
  ++FPosition;  // over the delimiter, or past the end of the text
  return result;
}

namespace {

// Only spaces are trimmed, not tabs.
std::string TrimBlanks(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  return text.substr(first, last - first);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The usual decimal notation: [sign] digits [. digits] [(e|E) [sign] digits], with at least one digit
// before the exponent. Rejects everything else (",", "inf", "nan", hexadecimal) before conversion.
bool IsDecimalNumber(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  // The count covers the digits on both sides of the dot, so ".5" and "5." pass but "." fails.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

int32_t StrToInt(const std::string& text) {
  const std::string s = TrimBlanks(text);
  size_t digitsFrom = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  bool valid = s.size() > digitsFrom;
  for (size_t i = digitsFrom; valid && i < s.size(); ++i) valid = IsDigit(s[i]);
  int32_t value = 0;
  if (valid) {
    // from_chars takes no leading '+', so it is skipped here, while a '-' is left for it to read.
    // A value outside the int32 range, such as "2147483648", sets an error and is rejected.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value);
    valid = ec == std::errc() && ptr == s.data() + s.size();
  }
  if (!valid) throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

double StrToFloat(const std::string& text) {
  const std::string s = TrimBlanks(text);
  if (!IsDecimalNumber(s)) throw EConvertError("'" + text + "' is not a valid floating point value");
  const char* first = s.data();
  if (*first == '+') ++first;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value);
  // An out-of-range value such as "1e400" is rejected here, not returned as infinity.
  if (ec != std::errc() || ptr != s.data() + s.size()) {
    throw EConvertError("'" + text + "' is not a valid floating point value");
  }
  return value;
}

}  // namespace

int32_t TQvAnsiParser::NextInteger() {
  return StrToInt(NextField());
}

double TQvAnsiParser::NextFloat() {
  return StrToFloat(NextField());
}

}  // namespace vl
