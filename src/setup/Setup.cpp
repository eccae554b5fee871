// vlsetup: the Verbolante Dictionary setup program. Without arguments it runs the wizard; the
// options are for administrators who install without questions.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "platform/Platform.h"
#include "setup/FrontFactory.h"
#include "setup/Main.h"
#include "setup/UnattendedFront.h"

namespace {

constexpr int kExitInstalled = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;

constexpr const char* kHelp =
    "Usage: vlsetup [--console]\n"
    "  or:  vlsetup --unattended [--tool-dir DIR] [--dictionary-dir DIR] [--no-open] [--overwrite-newer]\n"
    "  or:  vlsetup --check\n"
    "  or:  vlsetup --help | --version\n"
    "\n"
    "Installs the Verbolante dictionary and the Lexorium translation tool that this program\n"
    "carries. Without options the setup wizard asks where they go.\n"
    "\n"
    "  --console             the wizard in the terminal, even where a window could be shown\n"
    "  --unattended          install without pages and questions; messages go to stdout (errors\n"
    "                        to stderr)\n"
    "  --tool-dir DIR        with --unattended: the Lexorium root folder (the tool goes to DIR/LX);\n"
    "                        the dictionary folder follows it unless --dictionary-dir is given\n"
    "  --dictionary-dir DIR  with --unattended: the dictionary folder\n"
    "  --no-open             with --unattended: do not start Lexorium on the dictionary afterwards\n"
    "  --overwrite-newer     with --unattended: replace files that are newer on disk than in the\n"
    "                        package (they are kept otherwise)\n"
    "  --check               only check that the data this program carries are intact (exit\n"
    "                        status 0) or damaged (1); installs nothing\n"
    "  /SILENT, /DIR=DIR,    the same as --unattended, --tool-dir DIR and --check, in the customary\n"
    "  /CHECK                Windows form\n"
    "  -h, --help            print this help and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "Exit status: 0 installed, 1 the setup failed or its package data are missing or invalid,\n"
    "2 wrong usage, 3 cancelled (nothing installed).\n";

struct Options {
  bool Unattended = false;
  bool Console = false;
  vl::UnattendedOptions Unattend;
};

constexpr vl::OptionSpec kOptions[] = {
    {.Name = "--help", .Alias = "-h", .Immediate = true},
    {.Name = "--version", .Immediate = true},
    {.Name = "--unattended", .Alias = "/SILENT"},
    {.Name = "--console"},
    {.Name = "--check", .Alias = "/CHECK"},
    {.Name = "--tool-dir", .Alias = "/DIR", .Value = "a folder", .AllowEmpty = false},
    {.Name = "--dictionary-dir", .Value = "a folder", .AllowEmpty = false},
    {.Name = "--no-open"},
    {.Name = "--overwrite-newer"},
};

Options ReadOptions(const vl::CommandLine& line) {
  Options options;
  options.Unattended = line.Has("--unattended");
  options.Console = line.Has("--console");
  options.Unattend.ToolDir = line.Get("--tool-dir");
  options.Unattend.DictionaryDir = line.Get("--dictionary-dir");
  options.Unattend.NoOpen = line.Has("--no-open");
  options.Unattend.OverwriteNewer = line.Has("--overwrite-newer");
  const bool unattendedOnly = options.Unattend.ToolDir || options.Unattend.DictionaryDir ||
                              options.Unattend.NoOpen || options.Unattend.OverwriteNewer;
  if (unattendedOnly && !options.Unattended) {
    throw vl::EUsageError("folder and overwrite options need --unattended");
  }
  if (options.Unattended && options.Console) {
    throw vl::EUsageError("--console and --unattended exclude each other");
  }
  return options;
}

int ExitStatus(const vl::TMainForm& form) {
  if (form.StartupFailed() || form.HandlerFailed()) return kExitFailed;
  switch (form.Outcome()) {
    case vl::InstallOutcome::Complete:
      return kExitInstalled;
    case vl::InstallOutcome::Failed:
      return kExitFailed;
    case vl::InstallOutcome::None:
      break;
  }
  return kExitCancelled;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    const vl::CommandLine line =
        vl::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), kOptions, vl::Operands::None);
    if (line.Has("--help")) {
      std::fputs(kHelp, stdout);
      return kExitInstalled;
    }
    if (line.Has("--version")) {
      std::printf("vlsetup %s\n", VL_VERSION);
      return kExitInstalled;
    }
    if (line.Has("--check")) {
      if (line.Has("--unattended") || line.Has("--console") || line.Has("--tool-dir") ||
          line.Has("--dictionary-dir") || line.Has("--no-open") || line.Has("--overwrite-newer")) {
        throw vl::EUsageError("--check takes no other option");
      }
      vl::UnattendedFront front({}, std::cout, std::cerr, false);
      vl::TMainForm form(front);
      if (!form.CheckProgram()) return kExitFailed;
      std::cout << form.ProgramFile << vl::kIntactProgramSuffix << std::endl;
      return kExitInstalled;
    }
    options = ReadOptions(line);
  } catch (const vl::EUsageError& e) {
    std::fprintf(stderr, "vlsetup: %s (see 'vlsetup --help')\n", e.what());
    return kExitUsage;
  }

  std::unique_ptr<vl::WizardFront> front;
  if (options.Unattended) {
    front =
        std::make_unique<vl::UnattendedFront>(options.Unattend, std::cout, std::cerr, vl::StderrIsTerminal());
  } else {
    front = vl::MakeInteractiveFront(options.Console ? vl::FrontChoice::Console : vl::FrontChoice::Automatic);
  }
  front->SetTitle(vl::kApplicationTitle);
  vl::TMainForm form(*front);
  // An error that escapes start-up is reported; the form then opens with its design-time texts.
  form.Dispatch(&vl::TMainForm::FormCreate);
  front->Run(form);
  return ExitStatus(form);
}
