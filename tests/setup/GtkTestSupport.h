#pragma once
// Support for the GTK front's tests: a private X server (Xvfb on a display number it picks itself),
// programs started in the background with an environment of the test's choosing, and xdotool and
// ImageMagick's import run against that display.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "setup/ProcessSupport.h"

namespace gtktest {

using setuptest::Environment;

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + setuptest::ShellQuote(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Argument and environment arrays for execve, made before fork (the child may only exec).
struct ExecArgs {
  ExecArgs(const std::vector<std::string>& argv, const Environment& env) {
    for (const std::string& a : argv) args.push_back(a);
    for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
  }
  std::vector<std::string> args, vars;
  std::vector<char*> argp, envp;
};

// A program running in the background. The destructor kills it if it still runs.
class Process {
 public:
  // Starts argv[0] (a full path) in cwd with exactly env; stdin is /dev/null, stdout and stderr go
  // to the files named. keepFd, when not -1, is passed on as file descriptor 3.
  Process(const std::vector<std::string>& argv, const Environment& env, const std::string& cwd,
          const std::string& outFile, const std::string& errFile, int keepFd = -1) {
    ExecArgs exec(argv, env);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test that is killed (a timeout) takes its X server and its setup with it.
      if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(125);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) ::_exit(126);
      ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
      if (keepFd >= 0) ::dup2(keepFd, 3);
      ::execve(exec.argp[0], exec.argp.data(), exec.envp.data());
      ::_exit(127);
    }
  }
  ~Process() { Kill(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0 && !exited_; }

  // The exit status once the program has ended within the time given; -1 when it did not end in
  // time (it is then killed) or was ended by a signal.
  int Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!Ended()) {
      if (std::chrono::steady_clock::now() > end) {
        Kill();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }

  // True once the program has ended (its status is then what Wait gives); never waits.
  bool Ended() {
    int status = 0;
    if (Running() && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !Running();
  }

  void Kill() {
    if (!Running()) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        exited_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    exited_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

// A private X server: Xvfb picks a free display number itself (-displayfd) and listens on no TCP
// port. It ends with the object.
class Xvfb {
 public:
  explicit Xvfb(const std::string& logFolder) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    process_ = std::make_unique<Process>(std::vector<std::string>{XvfbPath(), "-displayfd", "3", "-nolisten",
                                                                  "tcp", "-screen", "0", "1024x768x24"},
                                         Environment{{"PATH", "/usr/bin:/bin"}}, logFolder,
                                         logFolder + "/xvfb.out", logFolder + "/xvfb.err", fds[1]);
    ::close(fds[1]);
    // The server writes its display number and a line feed once it accepts connections.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    while (::poll(&wait, 1, 15000) > 0) {
      char c = 0;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
      display_ = ":" + number;
  }

  // ":N", or empty when the server did not start.
  const std::string& Display() const { return display_; }

 private:
  static std::string XvfbPath() {
    for (const char* path : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
      if (::access(path, X_OK) == 0) return path;
    }
    return "/usr/bin/Xvfb";
  }

  std::unique_ptr<Process> process_;
  std::string display_;
};

// Extended regular expression that matches exactly the text (xdotool's --name takes one).
inline std::string ExactPattern(const std::string& text) {
  std::string pattern = "^";
  for (char c : text) {
    if (std::string(".^$*+?()[]{}|\\").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// Asks the window to close as a window manager does (the WM_DELETE_WINDOW message); xdotool's
// windowclose would destroy it instead. False when the display cannot be opened. (Xlib's macros
// stay in GtkTestX11.cpp.)
bool RequestClose(const std::string& display, const std::string& window);

}  // namespace gtktest
