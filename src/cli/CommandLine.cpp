/*
 * Implements the parser declared in CommandLine.h. ParseCommandLine first looks for an Immediate
 * option and, if one is found, returns it alone. Otherwise it walks the arguments once: it splits
 * "--name=VALUE" and "/NAME=VALUE" at the first "=", looks the word up with Find, and appends each
 * option or operand to Items in the order it came. Get and Has scan Items so that a later
 * occurrence wins, and Operands collects the items that have no name.
 */
#include "cli/CommandLine.h"

namespace vl {

namespace {

bool IsWindowsForm(std::string_view alias) {
  return !alias.empty() && alias.front() == '/';
}

// Only a to z are folded to upper case, so "/silent" matches "/SILENT" but bytes outside ASCII
// letters must match exactly.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The option a word names (its part before "=" for long and Windows forms), or none.
const OptionSpec* Find(std::span<const OptionSpec> options, std::string_view word) {
  for (const OptionSpec& option : options) {
    // Name and short aliases must match exactly, so "-c" does not find "-C"; only an alias
    // beginning with "/" is matched in any case.
    if (word == option.Name) return &option;
    if (!option.Alias.empty() &&
        (IsWindowsForm(option.Alias) ? SameAscii(word, option.Alias) : word == option.Alias)) {
      return &option;
    }
  }
  return nullptr;
}

// The Immediate option that comes first (before a "--" that ends the options), named exactly as it is
// spelled.
const OptionSpec* FirstImmediate(const std::vector<std::string>& args, std::span<const OptionSpec> options,
                                 Operands operands) {
  for (const std::string& arg : args) {
    // Without operands "--" does not stop the search, so an Immediate option after it still wins.
    // Only whole arguments match, so "--help=1" is not taken as Immediate.
    if (operands == Operands::Allowed && arg == "--") break;
    for (const OptionSpec& option : options) {
      if (option.Immediate && (arg == option.Name || (!option.Alias.empty() && arg == option.Alias))) {
        return &option;
      }
    }
  }
  return nullptr;
}

}  // namespace

bool CommandLine::Has(std::string_view name) const {
  return Get(name).has_value();
}

std::optional<std::string> CommandLine::Get(std::string_view name) const {
  std::optional<std::string> value;
  for (const CommandLineItem& item : Items) {
    // The loop overwrites value on every match, so "-C a -C b" gives "b". Operands have empty
    // names, so they never match here.
    if (!item.Name.empty() && item.Name == name) value = item.Value;
  }
  return value;
}

std::vector<std::string> CommandLine::Operands() const {
  std::vector<std::string> operands;
  for (const CommandLineItem& item : Items) {
    if (item.Name.empty()) operands.push_back(item.Value);
  }
  return operands;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const OptionSpec> options,
                             Operands operands) {
  if (const OptionSpec* immediate = FirstImmediate(args, options, operands)) {
    // One item: the option's Name with an empty value; every other argument is ignored, even a
    // faulty one.
    return {{{std::string(immediate->Name), {}}}};
  }

  const bool takesOperands = operands == Operands::Allowed;
  CommandLine line;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (takesOperands && !optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // The option's word and a value given with it ("--name=VALUE", "/NAME=VALUE").
    std::string word = arg;
    std::optional<std::string> inlineValue;
    const size_t eq = arg.find('=');
    // Only long and Windows forms are split, so "-n=3" is looked up whole and then fails as an
    // unknown option, while an operand such as "a=b" stays whole.
    if (eq != std::string::npos && (arg.starts_with("--") || arg.starts_with("/"))) {
      word = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const OptionSpec* option = optionsEnded ? nullptr : Find(options, word);
    if (option == nullptr) {
      if (!takesOperands) throw EUsageError("unknown argument '" + arg + "'");
      // "-" alone is shorter than two characters, so it falls through and becomes an operand.
      if (!optionsEnded && arg.size() >= 2 && arg.front() == '-') throw EUsageError("unknown option " + arg);
      line.Items.push_back({{}, arg});
      continue;
    }
    if (option->Value.empty()) {
      if (inlineValue) throw EUsageError("option " + word + " takes no value");
      line.Items.push_back({std::string(option->Name), {}});
      continue;
    }
    // A Windows form never takes the next argument, so "/DIR x" fails with "needs" and "x" is
    // never read as its value.
    const bool windowsForm = word.front() == '/';
    // The next argument is taken whatever it looks like, so "--dir --x" gives the value "--x".
    if (!inlineValue && !windowsForm && i + 1 < args.size()) inlineValue = args[++i];
    // An empty value such as "--dir=" counts as missing only when AllowEmpty is false.
    if (!inlineValue || (inlineValue->empty() && !option->AllowEmpty)) {
      throw EUsageError("option " + word + " needs " + std::string(option->Value));
    }
    line.Items.push_back({std::string(option->Name), *inlineValue});
  }
  return line;
}

}  // namespace vl
