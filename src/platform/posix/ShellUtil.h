#pragma once
// The pieces of the POSIX shell services that decide what is written or started, kept apart from
// the writing and starting so they can be checked on their own.

#include <optional>
#include <string>
#include <vector>

namespace vl::posix {

// What a file is, judged by its first bytes.
enum class TargetKind { Native, Windows, Document };
TargetKind KindOfTarget(const std::string& path);

// One argument of a desktop entry's Exec key, quoted and escaped so that it reaches the program as
// exactly this one argument (field codes, blanks, quotes and backslashes included).
std::string QuoteExecArgument(const std::string& argument);
// A value of type string or localestring, escaped by the desktop entry rules.
std::string EscapeDesktopString(const std::string& value);

// The desktop entry for a shortcut, or nothing when a text is not valid UTF-8 (desktop entries are
// UTF-8 only). kind tells how the target is started.
std::optional<std::string> DesktopEntryText(const std::string& name, const std::string& target,
                                            const std::string& workingDir, const std::string& description,
                                            TargetKind kind);

// The argument vector that starts program with its arguments: Windows programs through wine when
// wineProgram is given.
std::vector<std::string> LaunchCommand(const std::string& program, const std::vector<std::string>& arguments,
                                       TargetKind kind, const std::optional<std::string>& wineProgram);

// The full path of an executable found along $PATH, or nothing.
std::optional<std::string> FindInPath(const std::string& name);

}  // namespace vl::posix
