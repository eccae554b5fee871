// Desktop entries for shortcuts, the applications folder, and starting programs.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Platform.h"
#include "platform/posix/ShellUtil.h"
#include "support/SandboxTest.h"

namespace {

namespace fs = std::filesystem;
using vl::posix::TargetKind;

// The Exec value as a desktop environment reads it back: first the string escapes of the file
// format, then the quoting of the Exec key, then "%%" as "%". The reference for the quoting tests.
std::vector<std::string> ParseExec(const std::string& value) {
  // First pass: a backslash escape becomes its character. An unknown escape keeps the escaped
  // character, so "\\\\" becomes one backslash. A lone trailing backslash is kept.
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    } else {
      unescaped += value[i];
    }
  }
  std::vector<std::string> args;
  std::string current;
  bool inQuotes = false;
  // `have` marks an argument as started, so a quoted "" still yields an empty argument while runs
  // of spaces yield none.
  bool have = false;
  for (size_t i = 0; i < unescaped.size(); ++i) {
    const char ch = unescaped[i];
    if (inQuotes) {
      // Inside quotes, a backslash takes the next character literally, which is how the Exec
      // quoting carries '"', '`', '$' and '\\'.
      if (ch == '\\' && i + 1 < unescaped.size()) {
        current += unescaped[++i];
      } else if (ch == '"') {
        inQuotes = false;
      } else {
        current += ch;
      }
    } else if (ch == '"') {
      inQuotes = true;
      have = true;
    } else if (ch == ' ') {
      if (have) args.push_back(current);
      current.clear();
      have = false;
    } else {
      current += ch;
      have = true;
    }
  }
  if (have) args.push_back(current);
  // Third pass: "%%" becomes "%" and a single '%' is kept, so "%%f" reads as "%f".
  for (std::string& arg : args) {
    std::string out;
    for (size_t i = 0; i < arg.size(); ++i) {
      out += arg[i];
      if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') ++i;
    }
    arg = out;
  }
  return args;
}

std::string ExecLine(const std::string& entry) {
  // The 6 skips the characters of "\nExec=". The value runs up to the next newline.
  const size_t start = entry.find("\nExec=") + 6;
  return entry.substr(start, entry.find('\n', start) - start);
}

TEST(DesktopEntry, NoFileNameInjectsArguments) {
  const std::string names[] = {"/opt/Verbolante/LX/lexor.exe",
                               "/home/a b/lexor.exe",
                               "/x/\"quoted\"/y",
                               "/x/$HOME/`id`",
                               "/x/back\\slash\\\\two",
                               "/x/%f %U %%",
                               "/x/new\nline\ttab\rcr",
                               "/x/ leading and trailing ",
                               "/x/'single'",
                               "/x/ä ö ü €"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Quoting and then parsing must give back exactly the one name, whatever its characters.
    EXPECT_EQ(ParseExec(vl::posix::QuoteExecArgument(name)), std::vector<std::string>{name});
    // A Document target is opened through xdg-open, so the parsed Exec has two arguments.
    const auto entry = vl::posix::DesktopEntryText("Lexorium", name, "/w", "", TargetKind::Document);
    ASSERT_TRUE(entry);
    EXPECT_EQ(ParseExec(ExecLine(*entry)), (std::vector<std::string>{"xdg-open", name}));
    // With an empty comment there are seven keys: the header, Type, Version, Name, Exec, Path and
    // Terminal. Line breaks and tabs in the name must therefore be escaped, not written raw.
    EXPECT_EQ(std::count(entry->begin(), entry->end(), '\n'), 7);  // one line per key, whatever the name
  }
  // The Exec quoting doubles the backslash, and the file format's string escaping doubles it
  // again, so 1 becomes 2 and then 4.
  EXPECT_EQ(vl::posix::QuoteExecArgument("a\\b"), "\"a\\\\\\\\b\"");  // four backslashes in the file
}

TEST(DesktopEntry, ExecFollowsTheKindOfTarget) {
  struct Case {
    TargetKind kind;
    const char* exec;
  };
  // Native runs the quoted path itself, Windows prefixes "wine", and Document prefixes "xdg-open".
  for (const Case& c :
       {Case{TargetKind::Native, "\"/t/lexor.exe\""}, Case{TargetKind::Windows, "wine \"/t/lexor.exe\""},
        Case{TargetKind::Document, "xdg-open \"/t/lexor.exe\""}}) {
    const auto entry = vl::posix::DesktopEntryText("Lexorium", "/t/lexor.exe", "/t", "", c.kind);
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, std::string("[Desktop Entry]\nType=Application\nVersion=1.0\nName=Lexorium\nExec=") +
                          c.exec + "\nPath=/t\nTerminal=false\n");
  }
  const auto described =
      vl::posix::DesktopEntryText(" Name\\", "/t/x", "/a b", "Line\nTwo", TargetKind::Native);
  ASSERT_TRUE(described);
  // In Name a leading space becomes "\s" and a backslash "\\". Comment escapes its newline as
  // "\n", and Path keeps its space raw.
  EXPECT_NE(described->find("\nName=\\sName\\\\\n"), std::string::npos);
  EXPECT_NE(described->find("\nComment=Line\\nTwo\n"), std::string::npos);
  EXPECT_NE(described->find("\nPath=/a b\n"), std::string::npos);
  // Desktop entries are UTF-8: a Latin-1 name cannot be written.
  EXPECT_FALSE(vl::posix::DesktopEntryText("x", "/t/caf\xE9", "/t", "", TargetKind::Native));
}

class Shell : public vltest::SandboxTest {};

TEST_F(Shell, KindOfTargetLooksAtTheFirstBytes) {
  struct Case {
    std::string content;
    TargetKind kind;
  };
  const std::string file = temp / "target";
  // The literal is split because "\x7fELF" would otherwise read 'E' and 'F' as more hex digits of
  // the escape.
  for (const Case& c : {Case{"\x7f"
                             "ELF\x02",
                             TargetKind::Native},
                        Case{"#!/bin/sh\n", TargetKind::Native}, Case{"MZ\x90", TargetKind::Windows},
                        Case{"%PDF-1.4", TargetKind::Document}, Case{"", TargetKind::Document}}) {
    vltest::WriteFileText(file, c.content);
    EXPECT_EQ(vl::posix::KindOfTarget(file), c.kind) << c.content;
  }
  // A missing file also counts as Document rather than failing.
  EXPECT_EQ(vl::posix::KindOfTarget(temp / "missing"), TargetKind::Document);
}

TEST_F(Shell, LaunchCommandStartsWindowsProgramsThroughWine) {
  using V = std::vector<std::string>;
  // Only a Windows target with a wine path gets the wine prefix. Without wine it is run directly,
  // and a Native target ignores wine.
  EXPECT_EQ(vl::posix::LaunchCommand("/t/lexor.exe", {"/p x.lxp"}, TargetKind::Windows, "/usr/bin/wine"),
            (V{"/usr/bin/wine", "/t/lexor.exe", "/p x.lxp"}));
  EXPECT_EQ(vl::posix::LaunchCommand("/t/lexor.exe", {"/p.lxp"}, TargetKind::Windows, std::nullopt),
            (V{"/t/lexor.exe", "/p.lxp"}));
  EXPECT_EQ(vl::posix::LaunchCommand("/t/lexor", {"/p.lxp"}, TargetKind::Native, "/usr/bin/wine"),
            (V{"/t/lexor", "/p.lxp"}));
}

TEST_F(Shell, ShellLinkBecomesADesktopEntryNamedAfterTheLink) {
  const auto folder = vl::StartMenuProgramsFolder();
  ASSERT_TRUE(folder);
  // The Start Menu programs folder is the sandbox's applications folder, made if it is missing.
  EXPECT_EQ(*folder, applications);
  EXPECT_TRUE(fs::is_directory(applications));  // made when missing
  fs::create_directories(applications + "/Verbolante");
  vltest::WriteFileText(temp / "manual.pdf", "%PDF");
  // The ".lnk" name becomes a ".desktop" file, with the link's stem as its Name. A return of 0
  // means success.
  EXPECT_EQ(vl::CreateShellLink(temp / "manual.pdf", temp.Path(), "",
                                applications + "/Verbolante/Translator's Manual.lnk"),
            0);
  const std::string entry = vltest::ReadFileText(applications + "/Verbolante/Translator's Manual.desktop");
  EXPECT_NE(entry.find("\nName=Translator's Manual\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=xdg-open \"" + temp / "manual.pdf" + "\"\n"), std::string::npos);
  // No ".lnk" file is left beside the desktop entry.
  EXPECT_EQ(vl::ListDirectory(applications + "/Verbolante"),
            std::vector<std::string>{"Translator's Manual.desktop"});
  // A link that does not fit (a name beyond the file system's limit) or has no folder fails.
  EXPECT_NE(vl::CreateShellLink(temp / "manual.pdf", temp.Path(), "",
                                applications + "/" + std::string(300, 'n') + ".lnk"),
            0);
  // A link whose folder does not exist returns nonzero.
  EXPECT_NE(vl::CreateShellLink(temp / "manual.pdf", temp.Path(), "", temp / "none/x.lnk"), 0);
}

TEST_F(Shell, StartProgramPassesEachArgumentWholeWithoutAShell) {
  const std::string script = temp / "tool";
  vltest::WriteFileText(
      script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$(dirname \"$0\")/out\"\n");
  fs::permissions(script, fs::perms::owner_all);
  const std::string argument = "/p x/$(touch injected); \"q\" 'r'.lxp";
  ASSERT_TRUE(vl::StartProgram(script, {argument}));
  const std::string out = temp / "out";
  // The child may still be running when StartProgram returns, so the test polls up to 200 times
  // every 25 ms, five seconds in all.
  for (int i = 0; i < 200 && vltest::ReadFileText(out).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(vltest::ReadFileText(out), "[" + argument + "]\n");
  // No shell ran, so the "$(touch injected)" in the argument stayed plain text.
  EXPECT_FALSE(fs::exists(temp / "injected"));
  // A program that does not exist makes StartProgram return false.
  EXPECT_FALSE(vl::StartProgram(temp / "missing", {}));
}

}  // namespace
