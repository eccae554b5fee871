#pragma once
// Shared pieces of the vlarc commands: exit codes, argument parsing, messages and the progress bar.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlarc {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadData = 1;
inline constexpr int kExitUsage = 2;

// Wrong usage: the message goes to stderr with a hint at --help, and the exit status is 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line after its options: flags, options with a value, and the remaining operands.
struct ParsedArgs {
  std::map<std::string, std::string> options;  // "--key" -> "17"; flags map to ""
  std::vector<std::string> operands;
  bool Has(const std::string& name) const { return options.count(name) != 0; }
  std::optional<std::string> Get(const std::string& name) const;
};

// Parses args. valueOptions take a value ("-C DIR", "--key=N" or "--key N"); flagOptions take none.
// Aliases map a short form to its long name. Unknown options raise UsageError.
ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions,
                     const std::vector<std::string>& flagOptions,
                     const std::map<std::string, std::string>& aliases = {});

// Parses a key given on the command line (decimal, or hexadecimal with 0x); raises UsageError.
int32_t ParseKey(const std::string& text);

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
