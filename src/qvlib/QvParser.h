#pragma once
// Splits one line of 8-bit text into fields separated by a single delimiter character.

#include <cstdint>
#include <string>

namespace vl {

class TQvStringParser {
 public:
  TQvStringParser(const std::string& text, char delimiter);
  virtual ~TQvStringParser() = default;

  // Replaces the text and starts again at its first field.
  void SetText(const std::string& text);
  // The next field: the characters up to the next delimiter or the end of the text. Reading past the
  // end never fails and yields "" on every further call.
  std::string NextField();

 protected:
  std::string FText;
  int32_t FPosition = 1;  // 1-based index of the next character to look at
  int32_t FLimit = 1;     // length of FText plus one
  char FDelimiter;
};

class TQvAnsiParser : public TQvStringParser {
 public:
  using TQvStringParser::TQvStringParser;

  // The next field as a decimal 32-bit integer; raises EConvertError when it is not one.
  int32_t NextInteger();
  // The next field as a decimal number with "." as the decimal separator, whatever the locale; raises
  // EConvertError when it is not one. No process-wide setting is touched.
  double NextFloat();
};

}  // namespace vl
