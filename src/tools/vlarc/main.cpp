// vlarc: lists, tests, extracts and creates Verbolante archives.

#include <cstdio>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/Exceptions.h"
#include "tools/vlarc/Cli.h"

namespace {

constexpr const char* kHelp =
    "Usage: vlarc COMMAND [OPTIONS] ARCHIVE ...\n"
    "\n"
    "Commands:\n"
    "  list     list the entries of an archive\n"
    "  test     verify every entry of an archive without writing anything\n"
    "  extract  write the entries of an archive below a folder\n"
    "  create   write a new archive of files and folders\n"
    "  bundle   make a setup program that carries its support record and payload archives,\n"
    "           or show what one carries\n"
    "\n"
    "'vlarc COMMAND --help' describes a command. Exit status: 0 success, 1 bad data or\n"
    "a failed operation, 2 wrong usage.\n";

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Blocks from 128 KiB up (a compressor's tables, an entry's buffers) come from the system and go
  // back to it when freed. glibc would otherwise raise that bound after each such block is freed,
  // and every coding thread would then keep the largest run of them it ever held.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  const std::vector<std::string> all(argv + 1, argv + argc);
  if (all.empty()) {
    std::fputs(kHelp, stderr);
    return vlarc::kExitUsage;
  }
  const std::string command = all[0];
  const std::vector<std::string> args(all.begin() + 1, all.end());
  try {
    if (command == "--help" || command == "-h" || command == "help") {
      std::fputs(kHelp, stdout);
      return vlarc::kExitOk;
    }
    if (command == "--version") {
      std::printf("vlarc %s\n", VL_VERSION);
      return vlarc::kExitOk;
    }
    if (command == "list") return vlarc::CmdList(args);
    if (command == "test") return vlarc::CmdTest(args);
    if (command == "extract") return vlarc::CmdExtract(args);
    if (command == "create") return vlarc::CmdCreate(args);
    if (command == "bundle") return vlarc::CmdBundle(args);
    throw vlarc::UsageError("unknown command '" + command + "'");
  } catch (const vlarc::UsageError& e) {
    vlarc::Error(std::string(e.what()) + " (see 'vlarc --help')");
    return vlarc::kExitUsage;
  } catch (const vl::Exception& e) {
    vlarc::Error(e.what());
    return vlarc::kExitBadData;
  } catch (const std::exception& e) {
    vlarc::Error(e.what());
    return vlarc::kExitBadData;
  }
}
