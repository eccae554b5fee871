/*
 * Tests TQvAnsiParser, which walks a text one delimited field per call. NextField returns the raw
 * field, while NextFloat and NextInteger convert it and throw EConvertError on text they reject.
 * Fields are neither trimmed nor unescaped, and reading past the end keeps giving empty fields.
 * SetText starts over at the first field.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <vector>

#include "platform/Exceptions.h"
#include "qvlib/QvParser.h"

namespace vl {
namespace {

// Reads count fields, which the cases set beyond the text's own fields so that the reads past the
// end are checked too.
std::vector<std::string> Fields(const std::string& text, int count, char delimiter = '\t') {
  TQvAnsiParser parser(text, delimiter);
  std::vector<std::string> fields;
  for (int i = 0; i < count; ++i) fields.push_back(parser.NextField());
  return fields;
}

TEST(QvParser, SplitsFieldsAndKeepsReturningEmptyPastTheEnd) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {.text = "a\t\tb", .expected = {"a", "", "b", "", ""}},
      {.text = "a\t", .expected = {"a", "", ""}},
      {.text = "", .expected = {"", "", ""}},
      {.text = "whole text", .expected = {"whole text", "", ""}},
      {.text = " x \t#y", .expected = {" x ", "#y", ""}},  // no trimming, no escapes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fields(c.text, static_cast<int>(c.expected.size())), c.expected) << "text: " << c.text;
  }
}

TEST(QvParser, SetTextStartsAgainAtTheFirstField) {
  TQvAnsiParser parser("a\tb", '\t');
  parser.NextField();
  parser.SetText("x\ty");
  EXPECT_EQ(parser.NextField(), "x");
  EXPECT_EQ(parser.NextField(), "y");
}

TEST(QvParser, NextFloatUsesAPointWhateverTheLocale) {
  // A locale with a decimal comma, where one exists here; the parser must not care either way.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because the string setlocale returns may be overwritten by the next setlocale call.
  const std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // The locale actually in force, whether or not the German one exists here.
  const std::string during = std::setlocale(LC_NUMERIC, nullptr);
  // Read in order: a point number, a comma number, an empty field, 12 between blanks, +1.5e2
  // (150), then abc, 1e with no exponent digits, and inf, the last three refused.
  TQvAnsiParser parser("37179.698201\t37179,698201\t\t 12 \t+1.5e2\tabc\t1e\tinf", '\t');
  EXPECT_DOUBLE_EQ(parser.NextFloat(), 37179.698201);
  EXPECT_THROW(parser.NextFloat(), EConvertError);  // comma
  EXPECT_THROW(parser.NextFloat(), EConvertError);  // empty
  EXPECT_DOUBLE_EQ(parser.NextFloat(), 12.0);       // surrounding blanks
  EXPECT_DOUBLE_EQ(parser.NextFloat(), 150.0);
  EXPECT_THROW(parser.NextFloat(), EConvertError);
  EXPECT_THROW(parser.NextFloat(), EConvertError);
  EXPECT_THROW(parser.NextFloat(), EConvertError);
  const char* after = std::setlocale(LC_NUMERIC, nullptr);
  EXPECT_STREQ(after, during.c_str()) << "the process-wide number setting must not change";
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(QvParser, NextIntegerAcceptsDecimalIntegersOnly) {
  // 2147483648 is one past 2147483647, the largest 32-bit int; 1.5, the empty field and +-1
  // follow, each refused.
  TQvAnsiParser parser("42\t-7\t+3\t2147483648\t1.5\t\t+-1", '\t');
  EXPECT_EQ(parser.NextInteger(), 42);
  EXPECT_EQ(parser.NextInteger(), -7);
  EXPECT_EQ(parser.NextInteger(), 3);
  EXPECT_THROW(parser.NextInteger(), EConvertError);  // out of range
  EXPECT_THROW(parser.NextInteger(), EConvertError);
  EXPECT_THROW(parser.NextInteger(), EConvertError);
  EXPECT_THROW(parser.NextInteger(), EConvertError);
}

TEST(QvParser, AFailedConversionStillConsumesItsField) {
  TQvAnsiParser parser("bad\tnext", '\t');
  EXPECT_THROW(parser.NextFloat(), EConvertError);
  EXPECT_EQ(parser.NextField(), "next");
}

}  // namespace
}  // namespace vl
