// vlarc bundle: the support record written from options, checked by the setup's own reader.

#include <cstdio>
#include <ctime>

#include "platform/Exceptions.h"
#include "qvlib/QvParser.h"
#include "setup/SupportRecord.h"
#include "tools/vlarc/Bundle.h"
#include "tools/vlarc/Cli.h"

namespace vlarc {

// The --created forms listed here are the ones CreatedDayCount accepts: the three date forms of
// DateParts, a number, or now.
const char* const kRecordHelp =
    "The support record can be given by its fields instead of --support (a field left out is\n"
    "empty; a field cannot hold a tab or a line break):\n"
    "\n"
    "  --note TEXT               field 1: free text the setup does not show\n"
    "  --dictionary-folder NAME  field 2: the dictionary's folder below the tool's root folder\n"
    "  --description TEXT        field 3: the description on the Welcome page\n"
    "  --author TEXT             field 4: the author on the Welcome page\n"
    "  --created DATE            field 5: when the package was made, local time: YYYY-MM-DD,\n"
    "                            YYYY-MM-DD HH:MM[:SS] (or with T between them), a day count\n"
    "                            since 30 December 1899 (37179.698201), or now (the default)\n";

namespace {

// A date "YYYY-MM-DD", with " HH:MM" or " HH:MM:SS" (or "T" for the blank), as its parts; nothing
// when the text has another form.
std::optional<vl::DateTimeParts> DateParts(const std::string& text) {
  // The length decides which form is tried, and %n with whole() rejects anything after the last
  // field; parts missing from the text stay zero. "2026-12-17T13:45" has 16 characters and six
  // conversions, giving 13:45:00.
  vl::DateTimeParts parts{};
  char separator = 0;
  int used = 0;
  const char* s = text.c_str();
  const auto whole = [&] { return static_cast<size_t>(used) == text.size(); };
  if (text.size() == 10 &&
      std::sscanf(s, "%4d-%2d-%2d%n", &parts.Year, &parts.Month, &parts.Day, &used) == 3 && whole()) {
    return parts;
  }
  if (text.size() == 16 &&
      std::sscanf(s, "%4d-%2d-%2d%c%2d:%2d%n", &parts.Year, &parts.Month, &parts.Day, &separator, &parts.Hour,
                  &parts.Minute, &used) == 6 &&
      whole() && (separator == ' ' || separator == 'T')) {
    return parts;
  }
  if (text.size() == 19 &&
      std::sscanf(s, "%4d-%2d-%2d%c%2d:%2d:%2d%n", &parts.Year, &parts.Month, &parts.Day, &separator,
                  &parts.Hour, &parts.Minute, &parts.Second, &used) == 7 &&
      whole() && (separator == ' ' || separator == 'T')) {
    return parts;
  }
  return std::nullopt;
}

// The day count --created gives.
double CreatedDayCount(const std::string& text) {
  // The local time now; a leap second of 60 is held at 59.
  if (text == "now") {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    return vl::DayCountOf({local->tm_year + 1900, local->tm_mon + 1, local->tm_mday, local->tm_hour,
                           local->tm_min, std::min(local->tm_sec, 59), 0});
  }
  const std::string usage = "invalid --created '" + text +
                            "' (a date such as 2026-12-17 or 2026-12-17 13:45:00, a day count such as "
                            "37179.698201, or now)";
  // Only text in a date form reaches DayCountOf, and a date it cannot convert becomes a UsageError
  // that carries the converter's reason.
  if (auto parts = DateParts(text)) {
    try {
      return vl::DayCountOf(*parts);
    } catch (const vl::EConvertError& e) {
      throw UsageError(usage + ": " + e.what());
    }
  }
  // A day count is read as the setup reads field 5.
  try {
    // Any other text must read as a number, as "37179.698201" does; otherwise it is a UsageError.
    return vl::TQvAnsiParser(text, '\t').NextFloat();
  } catch (const vl::EConvertError&) {
    throw UsageError(usage);
  }
}

}  // namespace

std::string InvalidRecordMessage(const std::string& source, const std::string& why) {
  return source + ": the support record is invalid: " + why + "; the setup would end with \"" +
         vl::kInvalidSupportData + "\"";
}

std::optional<std::vector<uint8_t>> RecordFromOptions(const vl::CommandLine& parsed) {
  bool given = false;
  // Any one field option is enough to build a record.
  for (const vl::OptionSpec& option : kRecordOptions) given = given || parsed.Has(option.Name);
  if (!given) return std::nullopt;
  if (parsed.Has("--support"))
    throw UsageError("--support and the support record's field options exclude each other");

  vl::SupportRecord record;
  record.Note = parsed.Get("--note").value_or("");
  record.DictionaryFolder = parsed.Get("--dictionary-folder").value_or("");
  record.Description = parsed.Get("--description").value_or("");
  record.Author = parsed.Get("--author").value_or("");
  // A field that is not given stays empty, and a missing --created means now.
  record.Created = CreatedDayCount(parsed.Get("--created").value_or("now"));

  std::string text;
  try {
    // A conversion error while writing is reported against --created, field 5; any other library
    // error says the record cannot be written.
    text = vl::SupportRecordText(record);
  } catch (const vl::EConvertError& e) {
    throw vl::Exception(InvalidRecordMessage(
        "--created", "field 5 (the creation date) is out of range: " + std::string(e.what())));
  } catch (const vl::Exception& e) {
    throw vl::Exception("the support record cannot be written: " + std::string(e.what()));
  }
  // What the setup reads back must be what was given.
  vl::SupportRecord read;
  try {
    // Reading the text with the setup's own reader catches a record the setup would reject, with
    // the reader's reason in the message.
    vl::ReadSupportRecord(text, read);
  } catch (const vl::Exception& e) {
    throw vl::Exception(InvalidRecordMessage("the support record", e.what()));
  }
  // The record's bytes are its text, without a terminator.
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace vlarc
