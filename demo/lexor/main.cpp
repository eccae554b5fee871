// The Lexorium demo tool, installed by the demo setup as "lexor.exe". It stands in for the real
// translation tool: it records the project file it was started with, one line per start, in
// lexor.log beside itself (or in the file that $LEXOR_DEMO_LOG names), and says so on a terminal.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr const char* kHelp =
    "Usage: lexor.exe [PROJECT.lxp]\n"
    "\n"
    "The Lexorium demo tool of the Verbolante demo package. It records the project it was asked to\n"
    "open, with the time, in lexor.log beside the program ($LEXOR_DEMO_LOG names another file).\n";

std::string LogPath(const char* program) {
  if (const char* named = std::getenv("LEXOR_DEMO_LOG"); named != nullptr && *named != '\0') return named;
  const std::string self = program;
  const size_t slash = self.find_last_of("/\\");  // Windows paths use backslashes
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "lexor.log";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  std::string line;
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  char stamp[32] = "";
  if (const std::tm* local = std::localtime(&now))
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", local);
  line = stamp;
  for (int i = 1; i < argc; ++i) line += std::string("\t") + argv[i];
  if (argc < 2) line += "\t(no project)";
  line += '\n';

  const std::string log = LogPath(argc > 0 ? argv[0] : "lexor.exe");
  std::FILE* file = std::fopen(log.c_str(), "a");
  if (file == nullptr || std::fputs(line.c_str(), file) < 0 || std::fclose(file) != 0) {
    std::fprintf(stderr, "lexor.exe: cannot write %s\n", log.c_str());
    return 1;
  }
  std::printf("Lexorium (demo): %s %s\n", argc > 1 ? "opened" : "started without a project",
              argc > 1 ? argv[1] : "");
  return 0;
}
