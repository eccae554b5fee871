#pragma once
// The support record: the one line of tab-separated fields that describes a setup's package. The
// setup reads it at start-up (TMainForm::ParseSupportRecord) and vlarc bundle writes and checks it,
// both through this code, so that bundle refuses exactly what the setup would.
//
//   field 1  free text, not used
//   field 2  the name of the dictionary folder (below the tool root folder)
//   field 3  the package's description
//   field 4  its author
//   field 5  when it was made: days since 30 December 1899, the fraction the time of day, with "."
//            as the decimal separator whatever the locale ("37179.698201")
// Fields after the fifth are ignored; a missing field reads as empty.

#include <string>

#include "platform/Text.h"

namespace vl {

// The setup's one message for a record it cannot read.
inline constexpr const char* kInvalidSupportData = "Invalid support data!";

struct SupportRecord {
  std::string Note;              // field 1
  std::string DictionaryFolder;  // field 2
  std::string Description;       // field 3
  std::string Author;            // field 4
  double Created = 0;            // field 5
};

// Reads the record text into record, field by field in order, as the setup does. Raises
// EConvertError when field 5 is missing, empty, no number, or a day count without a calendar date
// (before 1 January 0001 or from 1 January 10000 on); the fields before it are then read already.
void ReadSupportRecord(const std::string& text, SupportRecord& record);

// The record's text: the five fields joined by tabs, field 5 with enough decimals to give the
// second back. Raises vl::Exception naming the field when a field would not read back as given (a
// tab, line break or zero byte in it), and EConvertError when the date is one the setup rejects.
std::string SupportRecordText(const SupportRecord& record);

// The day count of a calendar date and time (local, as the setup shows it). Raises EConvertError
// for a date that does not exist or lies outside 0001-01-01 to 9999-12-31, or a time outside the day.
double DayCountOf(const DateTimeParts& parts);

}  // namespace vl
