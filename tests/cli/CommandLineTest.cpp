// The command-line rules vlarc's commands and vlsetup share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace {

using Args = std::vector<std::string>;

// A program with operands, as vlarc's commands are, and one without, as vlsetup is.
constexpr vl::OptionSpec kWithOperands[] = {
    {.Name = "--help", .Alias = "-h"},
    {.Name = "--directory", .Alias = "-C", .Value = "a value"},
    {.Name = "--verbose", .Alias = "-v"},
};
// "/SILENT" and "/DIR" are Windows spellings, "--help" is immediate, and "--tool-dir" refuses an
// empty value.
constexpr vl::OptionSpec kWithoutOperands[] = {
    {.Name = "--help", .Alias = "-h", .Immediate = true},
    {.Name = "--unattended", .Alias = "/SILENT"},
    {.Name = "--tool-dir", .Alias = "/DIR", .Value = "a folder", .AllowEmpty = false},
};

// The items as "--name=value" for options and the bare operand.
std::vector<std::string> Show(const vl::CommandLine& line) {
  std::vector<std::string> shown;
  for (const vl::CommandLineItem& item : line.Items)
    shown.push_back(item.Name.empty() ? item.Value : item.Name + "=" + item.Value);
  return shown;
}

TEST(CommandLine, OptionsAndOperandsInTheirOrder) {
  struct Case {
    Args args;
    std::vector<std::string> items;
  };
  // "--directory=d=e" splits at the first '=', giving "d=e". A lone "-" is an operand. Only the
  // first "--" ends the options, so a second "--" stays an operand.
  const Case cases[] = {
      {{"a.vla", "-C", "dir", "x"}, {"a.vla", "--directory=dir", "x"}},
      {{"--directory=d=e", "-v", "--verbose", "y"}, {"--directory=d=e", "--verbose=", "--verbose=", "y"}},
      {{"--directory", "--verbose"}, {"--directory=--verbose"}},     // a value may look like an option
      {{"-", "--", "-v", "--", "/etc"}, {"-", "-v", "--", "/etc"}},  // "-" alone, and all after "--"
      {{"--directory="}, {"--directory="}},                          // an empty value where one is allowed
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(Show(vl::ParseCommandLine(c.args, kWithOperands)), c.items);
  }
  // With a repeated option, "a" then "b", Get returns "b". Operands keep their order.
  const vl::CommandLine line = vl::ParseCommandLine({"-C", "a", "x", "--directory", "b", "y"}, kWithOperands);
  EXPECT_EQ(line.Get("--directory"), "b");  // the last one counts
  EXPECT_FALSE(line.Has("--verbose"));
  EXPECT_EQ(line.Operands(), (std::vector<std::string>{"x", "y"}));
}

TEST(CommandLine, WindowsFormsInAnyLetterCase) {
  struct Case {
    Args args;
    std::vector<std::string> items;
  };
  // "/silent" and "/Dir" match in any letter case. A Windows spelling takes its value only after
  // "=", while the "--" spelling also takes the next argument, as "--tool-dir" "/opt" shows.
  const Case cases[] = {
      {{"/SILENT", "/DIR=C:\\Programs\\Verbolante"},
       {"--unattended=", "--tool-dir=C:\\Programs\\Verbolante"}},
      {{"/silent", "/Dir=x=y"}, {"--unattended=", "--tool-dir=x=y"}},
      {{"--unattended", "--tool-dir", "/opt"}, {"--unattended=", "--tool-dir=/opt"}},
      {{"--tool-dir=/opt"}, {"--tool-dir=/opt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(Show(vl::ParseCommandLine(c.args, kWithoutOperands, vl::Operands::None)), c.items);
  }
}

// An immediate option replaces the whole result, even after an unknown option. In "--tool-dir -h"
// the "-h" is not taken as the folder.
TEST(CommandLine, ImmediateOptionsWinWhereverTheyStand) {
  for (const Args& args :
       {Args{"--bogus", "--help"}, Args{"--tool-dir", "-h"}, Args{"x", "-h", "--unattended"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(Show(vl::ParseCommandLine(args, kWithoutOperands, vl::Operands::None)),
              std::vector<std::string>{"--help="});
  }
  // After "--" it is an operand like any other.
  constexpr vl::OptionSpec kImmediateWithOperands[] = {{.Name = "--help", .Immediate = true}};
  // After "--", "--help" is an operand. "--help=x" is refused as a usage error, not treated as
  // help.
  EXPECT_EQ(Show(vl::ParseCommandLine({"--", "--help"}, kImmediateWithOperands)),
            std::vector<std::string>{"--help"});
  // Only as spelled: "--help=x" is no request for help.
  EXPECT_THROW(vl::ParseCommandLine({"--help=x"}, kWithoutOperands, vl::Operands::None), vl::EUsageError);
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  struct Case {
    Args args;
    vl::Operands operands;
    std::string message;
  };
  // "-C=dir" is unknown, since "=" is not split for a short alias. With Operands::None any operand
  // or "--" is an "unknown argument" in quotes. Messages use the spelling as typed ("/dir") and
  // the spec's value name ("a value", "a folder").
  const Case cases[] = {
      {{"--bogus"}, vl::Operands::Allowed, "unknown option --bogus"},
      {{"-C=dir"}, vl::Operands::Allowed, "unknown option -C=dir"},
      {{"a", "-C"}, vl::Operands::Allowed, "option -C needs a value"},
      {{"--directory"}, vl::Operands::Allowed, "option --directory needs a value"},
      {{"--verbose=1"}, vl::Operands::Allowed, "option --verbose takes no value"},
      {{"--bogus"}, vl::Operands::None, "unknown argument '--bogus'"},
      {{"file"}, vl::Operands::None, "unknown argument 'file'"},
      {{"--"}, vl::Operands::None, "unknown argument '--'"},
      {{"/DIR"}, vl::Operands::None, "option /DIR needs a folder"},  // a Windows form's value follows "="
      {{"/dir="}, vl::Operands::None, "option /dir needs a folder"},
      {{"--tool-dir="}, vl::Operands::None, "option --tool-dir needs a folder"},
      {{"/SILENT=1"}, vl::Operands::None, "option /SILENT takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Each case is parsed with the table that matches its operands mode.
    const auto& options = c.operands == vl::Operands::None ? std::span<const vl::OptionSpec>(kWithoutOperands)
                                                           : std::span<const vl::OptionSpec>(kWithOperands);
    try {
      vl::ParseCommandLine(c.args, options, c.operands);
      ADD_FAILURE() << "no error";
    } catch (const vl::EUsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
