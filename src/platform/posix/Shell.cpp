// The shell on Linux: the XDG applications folder stands for the Start menu, desktop entries for
// shell links, and posix_spawn starts programs (Windows programs through wine).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Platform.h"
#include "platform/Text.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/Locations.h"
#include "platform/posix/ShellUtil.h"

// The spawned program inherits this process's environment through this variable.
extern char** environ;

namespace vl {

namespace posix {

namespace {}  // namespace

// Reads at most the first four bytes. A file that cannot be opened counts as a document, and so
// does a failed read, because n is then negative and matches no test.
TargetKind KindOfTarget(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return TargetKind::Document;
  unsigned char head[4] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  // The ELF magic number or a "#!" script line marks something the system runs directly. "MZ"
  // marks a Windows executable. Two bytes are enough for these last two tests, so a file of two or
  // three bytes can still match them.
  if (n >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
    return TargetKind::Native;
  if (n >= 2 && head[0] == '#' && head[1] == '!') return TargetKind::Native;
  if (n >= 2 && head[0] == 'M' && head[1] == 'Z') return TargetKind::Windows;
  return TargetKind::Document;
}

// Only a blank at index 0 becomes "\s"; later blanks stay as they are, so " a b" gives "\sa b".
// Every byte not in the switch, including non-ASCII UTF-8 bytes, is copied unchanged.
std::string EscapeDesktopString(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const char ch = value[i];
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

// Worked example: 50%$ is quoted as "50%%\$". EscapeDesktopString then doubles the backslash,
// which gives "50%%\\$" in the file.
std::string QuoteExecArgument(const std::string& argument) {
  // Inside double quotes, '"', '`', '$' and '\' take a backslash; '%' is doubled so that it is no
  // field code. The string escapes of the file format come on top (a '\' thus becomes four).
  std::string quoted = "\"";
  for (const char ch : argument) {
    if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
    if (ch == '%') quoted += '%';
    quoted += ch;
  }
  quoted += '"';
  return EscapeDesktopString(quoted);  // it starts with '"', so no leading blank to escape
}

// All four texts are checked before anything is built, so invalid input yields nothing rather than
// a partial entry.
std::optional<std::string> DesktopEntryText(const std::string& name, const std::string& target,
                                            const std::string& workingDir, const std::string& description,
                                            TargetKind kind) {
  for (const std::string* text : {&name, &target, &workingDir, &description}) {
    if (!IsValidUtf8(*text)) return std::nullopt;
  }
  std::string exec;
  switch (kind) {
    case TargetKind::Native:
      exec = QuoteExecArgument(target);
      break;
    case TargetKind::Windows:
      exec = "wine " + QuoteExecArgument(target);
      break;
    case TargetKind::Document:
      exec = "xdg-open " + QuoteExecArgument(target);
      break;
  }
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + EscapeDesktopString(name) + "\n";
  // Comment and Path are written only when non-empty. Name is always written, and CreateShellLink
  // refuses an empty name before calling this.
  if (!description.empty()) out += "Comment=" + EscapeDesktopString(description) + "\n";
  out += "Exec=" + exec + "\n";
  if (!workingDir.empty()) out += "Path=" + EscapeDesktopString(workingDir) + "\n";
  out += "Terminal=false\n";
  return out;
}

// When the kind is Windows but no wine path is given, the program itself comes first, so
// posix_spawn is asked to run the Windows file directly.
std::vector<std::string> LaunchCommand(const std::string& program, const std::vector<std::string>& arguments,
                                       TargetKind kind, const std::optional<std::string>& wineProgram) {
  std::vector<std::string> argv;
  if (kind == TargetKind::Windows && wineProgram) argv.push_back(*wineProgram);
  argv.push_back(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

// When PATH is unset the fixed list is used. Empty entries such as the middle of "/usr/bin::/bin"
// are skipped. The first regular file that access reports as executable wins.
std::optional<std::string> FindInPath(const std::string& name) {
  const auto path = GetEnv("PATH");
  const std::string list = path ? *path : std::string("/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  for (;;) {
    const size_t colon = list.find(':', start);
    std::string folder = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!folder.empty()) {
      const std::string candidate = folder + "/" + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

}  // namespace posix

bool StdoutIsTerminal() {
  return ::isatty(1) == 1;
}

int TerminalColumns() {
  winsize size{};
  // The ioctl fails when standard output is no terminal, and 0 is returned then.
  if (::ioctl(1, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::optional<std::string> StartMenuProgramsFolder() {
  const std::string folder = posix::ApplicationsFolder(posix::CurrentLocationContext());
  // The folder is created with mode 0755 when it is missing. Nothing is returned if the location
  // is unknown or the folders cannot be made.
  if (folder.empty() || !posix::MakeFolders(folder, 0755)) return std::nullopt;
  return folder;
}

int32_t CreateShellLink(const std::string& target, const std::string& workingDir,
                        const std::string& description, const std::string& linkPath) {
  // "…/Verbolante/Lexorium.lnk" becomes the desktop entry "…/Verbolante/Lexorium.desktop".
  const std::string file = ShellLinkFile(linkPath);
  // The name is the file name without its last 8 characters, the ".desktop" suffix. Worked
  // example: "/x/Lexorium.desktop" has 19 characters with the slash at index 2, so the name starts
  // at 3 with length 19-8-3=8, which is "Lexorium".
  const size_t slash = file.rfind('/');
  const std::string name = file.substr(slash == std::string::npos ? 0 : slash + 1,
                                       file.size() - 8 - (slash == std::string::npos ? 0 : slash + 1));
  // The return value is an errno-style code: EINVAL for an empty name, EILSEQ for text that is not
  // UTF-8, the write's errno (or EIO), and 0 on success.
  if (name.empty()) return EINVAL;
  const auto text =
      posix::DesktopEntryText(name, target, workingDir, description, posix::KindOfTarget(target));
  if (!text) return EILSEQ;
  if (!posix::WriteFileAtomically(file, *text, 0644)) return errno != 0 ? errno : EIO;
  return 0;
}

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
  const posix::TargetKind kind = posix::KindOfTarget(program);
  const auto wine = kind == posix::TargetKind::Windows ? posix::FindInPath("wine") : std::nullopt;
  std::vector<std::string> command = posix::LaunchCommand(program, arguments, kind, wine);
  std::vector<char*> argv;
  // These pointers point into command, which must stay alive and unchanged until posix_spawn has
  // returned.
  for (std::string& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (::posix_spawn_file_actions_init(&actions) != 0) return false;
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // The program reads nothing of ours, and lives on in a session of its own after we end.
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The child starts with no blocked signals and with every signal at its default action, so
  // signals this process ignores or blocks are not passed on. A new session is requested only
  // where the flag exists.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
  flags |= POSIX_SPAWN_SETSID;
#endif
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = 0;
  // posix_spawn takes argv[0] as a path and does not search $PATH. True means only that the child
  // was started, not how it ended.
  const int result = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return result == 0;
}

}  // namespace vl
