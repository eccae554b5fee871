#pragma once
// Shared pieces of the vlarc commands: exit codes, messages and the progress bar. Their command lines
// are read by ParseCommandLine (cli/CommandLine.h).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace vlarc {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadData = 1;
inline constexpr int kExitUsage = 2;

// Wrong usage: the message goes to stderr with a hint at --help, and the exit status is 2.
using UsageError = vl::EUsageError;

// The options every command takes.
inline constexpr vl::OptionSpec kHelpOption{.Name = "--help", .Alias = "-h"};
inline constexpr vl::OptionSpec kKeyOption{.Name = "--key", .Value = "a value"};

// Parses a key given on the command line (decimal, or hexadecimal with 0x); raises UsageError.
int32_t ParseKey(const std::string& text);

// -j N: the threads that code or expand entries at once.
inline constexpr vl::OptionSpec kThreadsOption{.Name = "--threads", .Alias = "-j", .Value = "a number"};
// The number of threads -j gives (1 to 256), or the machine's processor count without it; raises
// UsageError.
int32_t ParseThreads(const vl::CommandLine& line);

// "vlarc: " + message on stderr.
void Error(const std::string& message);
void Note(const std::string& message);

// A one-line progress bar on stderr, drawn only when stderr is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(int64_t totalBytes);
  ~ProgressBar();
  // Shows the bar for doneBytes of the total, with a label (an entry name).
  void Show(int64_t doneBytes, const std::string& label);
  void Finish();

 private:
  int64_t total_;
  bool enabled_;
  bool drawn_ = false;
  int lastPermille_ = -1;
};

// A count with its noun: "1 entry", "2 entries".
std::string CountOf(int64_t count, const char* one, const char* many);
// packed as a percentage of size ("25.6%"), or "-" for an empty size.
std::string FormatRatio(int64_t packed, int64_t size);
// Human-readable method name of a method number.
std::string MethodName(uint8_t method);
// "YYYY-MM-DD HH:MM:SS" of a DOS date-time.
std::string FormatDosDateTime(int32_t dos);
// "RHSA" letters of the attribute bits, "-" where clear.
std::string FormatAttributes(int32_t attributes);

// The commands; each returns the exit status.
int CmdList(const std::vector<std::string>& args);
int CmdTest(const std::vector<std::string>& args);
int CmdExtract(const std::vector<std::string>& args);
int CmdCreate(const std::vector<std::string>& args);
int CmdBundle(const std::vector<std::string>& args);

}  // namespace vlarc
