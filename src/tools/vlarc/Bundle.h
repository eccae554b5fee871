#pragma once
// vlarc bundle's support record from options, and --show.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace vlarc {

// The options that give the support record's fields, and the help lines that describe them.
inline constexpr vl::OptionSpec kRecordOptions[] = {{.Name = "--note", .Value = "a text"},
                                                    {.Name = "--dictionary-folder", .Value = "a folder name"},
                                                    {.Name = "--description", .Value = "a text"},
                                                    {.Name = "--author", .Value = "a text"},
                                                    {.Name = "--created", .Value = "a date"}};
extern const char* const kRecordHelp;

// The support record the options give, or nothing when none of them is given. Raises UsageError for
// a --created that is neither a date nor a day count, and vl::Exception for a record the setup
// would reject (with its message) or that would not read back as given.
std::optional<std::vector<uint8_t>> RecordFromOptions(const vl::CommandLine& parsed);

// The message for a support record (from source) that the setup would reject: why, and what the
// setup shows.
std::string InvalidRecordMessage(const std::string& source, const std::string& why);

// vlarc bundle --show SETUP: prints the support record and the resources SETUP carries. Returns
// the exit status: 1 when the record is absent or invalid, or a payload does not verify.
int ShowSetup(const std::string& setup);

}  // namespace vlarc
