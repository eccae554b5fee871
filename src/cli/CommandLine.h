#pragma once
// The command lines of vlarc's commands and of vlsetup, read by one set of rules. A program states
// its options in a table; the parser gives back its options and operands in the order they came.
//
//  - An option that takes a value: "--name VALUE", "--name=VALUE" or its short form "-n VALUE".
//    One that takes none: "--name" or "-n"; "--name=VALUE" is then an error.
//  - A Windows form ("/SILENT", "/DIR=VALUE") is matched in any letter case and takes its value only
//    after "=".
//  - Options and operands may come in any order. Anything that does not begin with "-" is an
//    operand, and so is "-" alone; "--" ends the options, everything after it is an operand.
//  - A program that takes no operands calls whatever is not one of its options an unknown argument
//    ("--" included); one that takes operands calls a word beginning with "-" an unknown option.
//  - An option marked Immediate (help, version) is answered wherever it stands, even in the place
//    of another option's value: the parser then gives back that option alone and looks at nothing
//    else, so "--help" works on a command line that is wrong in other ways.
// Every fault raises EUsageError with a message for the user.

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// Wrong usage of a program: its message is for the user (with a hint at --help), its exit status 2.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::string_view Name;        // "--directory"
  std::string_view Alias = {};  // a short form ("-C") or a Windows form ("/DIR"), if any
  // What the option takes, as messages name it ("a value", "a folder"); empty for a flag.
  std::string_view Value = {};
  bool AllowEmpty = true;  // an empty value ("--dir=") is taken; otherwise it counts as missing
  bool Immediate = false;  // help and version: answered at once, see above
};

// One option or operand of a command line.
struct CommandLineItem {
  std::string Name;   // the option's Name; empty for an operand
  std::string Value;  // the option's value (empty for a flag), or the operand
};

struct CommandLine {
  std::vector<CommandLineItem> Items;  // in the order they came

  bool Has(std::string_view name) const;
  // The value of the option's last occurrence.
  std::optional<std::string> Get(std::string_view name) const;
  std::vector<std::string> Operands() const;
};

enum class Operands { Allowed, None };

CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const OptionSpec> options,
                             Operands operands = Operands::Allowed);

}  // namespace vl
