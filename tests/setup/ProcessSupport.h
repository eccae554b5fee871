#pragma once
// Running the setup and vlarc as processes with an environment of the test's choosing.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace setuptest {

struct RunResult {
  int exit = -1;
  std::string out;
  std::string err;
};

inline std::string ShellQuote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs argv in folder cwd with exactly the environment env (nothing inherited), feeding input on
// stdin. With asNobody the program runs as the user nobody (the caller must be root).
inline RunResult RunProcess(const std::vector<std::string>& argv, const Environment& env,
                            const std::string& input, const std::string& cwd, bool asNobody = false) {
  const vltest::TempDir io;
  vltest::WriteFileText(io / "in", input);
  std::string command = "cd " + ShellQuote(cwd) + " && env -i";
  for (const auto& [name, value] : env) command += " " + ShellQuote(name + "=" + value);
  if (asNobody) command += " setpriv --reuid=65534 --regid=65534 --clear-groups";
  for (const std::string& arg : argv) command += " " + ShellQuote(arg);
  command += " <" + ShellQuote(io / "in") + " >" + ShellQuote(io / "out") + " 2>" + ShellQuote(io / "err");
  const int status = std::system(command.c_str());
  RunResult result;
  result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = vltest::ReadFileText(io / "out");
  result.err = vltest::ReadFileText(io / "err");
  return result;
}

inline std::string BinaryDir() {
  return VL_TEST_BINARY_DIR;
}
inline std::string SourceDir() {
  return VL_TEST_SOURCE_DIR;
}

}  // namespace setuptest
