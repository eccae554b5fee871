#include "setup/SupportRecord.h"

#include <charconv>
#include <chrono>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "qvlib/Paths.h"
#include "qvlib/QvParser.h"

namespace vl {

void ReadSupportRecord(const std::string& text, SupportRecord& record) {
  TQvAnsiParser parser(text, '\t');
  record.Note = parser.NextField();
  record.DictionaryFolder = parser.NextField();
  // The dictionary folder's name goes below the tool root folder: a complete path, or a ".." that
  // would lead out of it, is no such name.
  const std::string folder = ArchiveNameToPath(record.DictionaryFolder);
  if (IsCompletePath(folder)) {
    throw EConvertError("The dictionary folder " + record.DictionaryFolder + " is a complete path");
  }
  size_t start = 0;
  for (size_t i = 0; i <= folder.size(); ++i) {
    if (i < folder.size() && !IsPathDelimiter(folder[i])) continue;
    if (folder.substr(start, i - start) == "..") {
      throw EConvertError("The dictionary folder " + record.DictionaryFolder + " leads out");
    }
    start = i + 1;
  }
  record.Description = parser.NextField();
  record.Author = parser.NextField();
  const double created = parser.NextFloat();
  SplitDateTime(created);  // a day count no calendar date belongs to raises like one that is no number
  record.Created = created;
}

std::string SupportRecordText(const SupportRecord& record) {
  const std::pair<const char*, const std::string*> fields[] = {
      {"field 1 (the note)", &record.Note},
      {"field 2 (the dictionary folder)", &record.DictionaryFolder},
      {"field 3 (the description)", &record.Description},
      {"field 4 (the author)", &record.Author}};
  std::string text;
  for (const auto& [what, value] : fields) {
    if (value->find_first_of(std::string("\t\r\n\0", 4)) != std::string::npos) {
      throw Exception(std::string(what) + " holds a tab, a line break or a zero byte");
    }
    text += *value + '\t';
  }
  SplitDateTime(record.Created);
  // Nine decimals (below a millisecond), so that the second the setup shows is the one given; "."
  // whatever the locale.
  char created[64];
  const auto written =
      std::to_chars(created, created + sizeof created, record.Created, std::chars_format::fixed, 9);
  std::string number(created, written.ptr);
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return text + number;
}

double DayCountOf(const DateTimeParts& parts) {
  using namespace std::chrono;
  const year_month_day date{year{parts.Year}, month{static_cast<unsigned>(parts.Month)},
                            day{static_cast<unsigned>(parts.Day)}};
  if (parts.Year < 1 || parts.Year > 9999 || parts.Month < 1 || parts.Month > 12 || parts.Day < 1 ||
      !date.ok()) {
    throw EConvertError("Invalid date");
  }
  if (parts.Hour < 0 || parts.Hour > 23 || parts.Minute < 0 || parts.Minute > 59 || parts.Second < 0 ||
      parts.Second > 59 || parts.Millisecond < 0 || parts.Millisecond > 999) {
    throw EConvertError("Invalid time");
  }
  const auto days = (sys_days{date} - sys_days{year{1899} / 12 / 30}).count();
  const double seconds =
      parts.Hour * 3600.0 + parts.Minute * 60.0 + parts.Second + parts.Millisecond / 1000.0;
  return static_cast<double>(days) + seconds / 86400.0;
}

}  // namespace vl
