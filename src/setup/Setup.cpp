// vlsetup: the Verbolante Dictionary setup program. Without arguments it runs the wizard; the
// options are for administrators who install without questions.

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "qvlib/Paths.h"
#include "setup/FrontFactory.h"
#include "setup/InstallLog.h"
#include "setup/InstallRecord.h"
#include "setup/Main.h"
#include "setup/RunLog.h"
#include "setup/UnattendedFront.h"
#include "setup/Uninstall.h"

namespace {

// These are the exit statuses the help lists. --help and --version also end with 0, and an
// uninstall maps onto them too: removed 0, cancelled 3, incomplete or not found 1.
constexpr int kExitInstalled = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;

constexpr const char* kHelp =
    "Usage: vlsetup [--console] [--log FILE]\n"
    "  or:  vlsetup --unattended [--tool-dir DIR] [--dictionary-dir DIR] [--no-open] [--overwrite-newer]\n"
    "               [--log FILE]\n"
    "  or:  vlsetup --uninstall [--unattended | --console] [--purge] [--log FILE]\n"
    "  or:  vlsetup --check\n"
    "  or:  vlsetup --help | --version\n"
    "\n"
    "Installs the Verbolante dictionary and the Lexorium translation tool that this program\n"
    "carries. Without options the setup wizard asks where they go. The setup records what it\n"
    "installed in install.log in the tool folder and puts an uninstaller beside it (\"uninstall\",\n"
    "on Windows \"uninstall.exe\"), which takes the same options as --uninstall.\n"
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
    "  --uninstall           remove the installation recorded in the registry: files still as\n"
    "                        installed, the Start-menu entries, the registry values; files changed\n"
    "                        since are kept and named\n"
    "  --purge               with --uninstall: remove the tool's user files lexor.vll and lexor.vlm\n"
    "                        too (kept otherwise)\n"
    "  --log FILE            append a readable record of the run to FILE: each file written, kept\n"
    "                        or removed and why, registry and menu changes, the outcome\n"
    "  --check               only check that the data this program carries are intact (exit\n"
    "                        status 0) or damaged (1); installs nothing\n"
    "  /SILENT, /DIR=DIR,    the same as --unattended, --tool-dir DIR and --check, in the customary\n"
    "  /CHECK                Windows form\n"
    "  -h, --help            print this help and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "Exit status: 0 installed (uninstalled), 1 the setup failed or its package data are missing or\n"
    "invalid (the uninstall left something that should have gone, or found no installation),\n"
    "2 wrong usage, 3 cancelled (nothing installed or removed).\n";

// Holds what the command line asked for once ReadOptions has checked the combinations. Unattend
// holds the values that only --unattended may take.
struct Options {
  bool Unattended = false;
  bool Console = false;
  bool Uninstall = false;
  bool Purge = false;
  std::optional<std::string> Log;
  vl::UnattendedOptions Unattend;
};

// Each option has its Windows-style alias where one exists. The three options that take a folder
// or a file are not allowed an empty value.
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
    {.Name = "--uninstall"},
    {.Name = "--purge"},
    {.Name = "--log", .Value = "a file", .AllowEmpty = false},
};

// The uninstaller is this program under the name "uninstall" ("uninstall.exe").
bool IsUninstaller(const std::string& programPath) {
  // Only the base names are compared, with SameText, so any copy of this program named like
  // kUninstallerName runs as the uninstaller, whatever its folder.
  return vl::SameText(vl::ExtractBaseName(programPath), vl::ExtractBaseName(vl::kUninstallerName));
}

Options ReadOptions(const vl::CommandLine& line, bool uninstaller) {
  Options options;
  // Running as the uninstaller implies --uninstall, even when the flag is not given.
  options.Uninstall = uninstaller || line.Has("--uninstall");
  options.Purge = line.Has("--purge");
  options.Log = line.Get("--log");
  options.Unattended = line.Has("--unattended");
  options.Console = line.Has("--console");
  options.Unattend.ToolDir = line.Get("--tool-dir");
  options.Unattend.DictionaryDir = line.Get("--dictionary-dir");
  options.Unattend.NoOpen = line.Has("--no-open");
  options.Unattend.OverwriteNewer = line.Has("--overwrite-newer");
  // True when any of the four install-only values was given.
  const bool unattendedOnly = options.Unattend.ToolDir || options.Unattend.DictionaryDir ||
                              options.Unattend.NoOpen || options.Unattend.OverwriteNewer;
  // The order of these checks decides which message is shown. For example, "--uninstall --tool-dir
  // X" gets this one and not the "need --unattended" one below.
  if (options.Uninstall && unattendedOnly) {
    throw vl::EUsageError("folder and overwrite options are for installing, not with --uninstall");
  }
  if (options.Purge && !options.Uninstall) throw vl::EUsageError("--purge needs --uninstall");
  if (unattendedOnly && !options.Unattended) {
    throw vl::EUsageError("folder and overwrite options need --unattended");
  }
  if (options.Unattended && options.Console) {
    throw vl::EUsageError("--console and --unattended exclude each other");
  }
  return options;
}

// Both Incomplete and NotFound, and any value outside the listed cases, give kExitFailed.
int UninstallStatus(vl::UninstallOutcome outcome) {
  switch (outcome) {
    case vl::UninstallOutcome::Removed:
      return kExitInstalled;
    case vl::UninstallOutcome::Cancelled:
      return kExitCancelled;
    case vl::UninstallOutcome::Incomplete:
    case vl::UninstallOutcome::NotFound:
      break;
  }
  return kExitFailed;
}

// This is only reached with statuses from ExitStatus. Any status other than 0 and 3 reads as
// "failed".
const char* OutcomeText(int status) {
  switch (status) {
    case kExitInstalled:
      return "success";
    case kExitCancelled:
      return "cancelled";
    default:
      return "failed";
  }
}

// A failed start-up or handler outranks the outcome. None means nothing was completed or failed,
// e.g. the wizard was closed before Install, and gives 3.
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
  const std::string program = vl::ProgramPath();
  const bool uninstaller = IsUninstaller(program);
  // The program's own name is used in error messages, so a usage error from the uninstaller points
  // to "uninstall --help".
  const char* name = uninstaller ? "uninstall" : "vlsetup";
  try {
    const vl::CommandLine line =
        vl::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), kOptions, vl::Operands::None);
    // --help is tested before --version and --check, so "--help --check" only prints the help.
    if (line.Has("--help")) {
      std::fputs(kHelp, stdout);
      return kExitInstalled;
    }
    if (line.Has("--version")) {
      std::printf("vlsetup %s\n", VL_VERSION);
      return kExitInstalled;
    }
    // --check must stand alone. Every other option is listed here; help and version have already
    // returned.
    if (line.Has("--check")) {
      if (line.Has("--unattended") || line.Has("--console") || line.Has("--tool-dir") ||
          line.Has("--dictionary-dir") || line.Has("--no-open") || line.Has("--overwrite-newer") ||
          line.Has("--uninstall") || line.Has("--purge") || line.Has("--log")) {
        throw vl::EUsageError("--check takes no other option");
      }
      // This front has empty options and no progress display, and serves only the form that checks
      // the package.
      vl::UnattendedFront front({}, std::cout, std::cerr, false);
      vl::TMainForm form(front);
      // On failure the status is 1, and nothing more is printed here.
      if (!form.CheckProgram()) return kExitFailed;
      std::cout << form.ProgramFile << vl::kIntactProgramSuffix << std::endl;
      return kExitInstalled;
    }
    options = ReadOptions(line, uninstaller);
  } catch (const vl::EUsageError& e) {
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", name, e.what(), name);
    return kExitUsage;
  }

  // The record is opened before any front exists, so a record that cannot be written ends the run
  // before anything is shown or installed.
  std::unique_ptr<vl::RunLog> log;
  if (options.Log) {
    try {
      log = std::make_unique<vl::RunLog>(*options.Log);
    } catch (const vl::Exception& e) {
      std::fprintf(stderr, "%s: %s\n", name, e.what());
      return kExitFailed;
    }
  }

  std::unique_ptr<vl::WizardFront> front;
  if (options.Unattended) {
    // Progress is only shown when stderr is a terminal, so redirected error output does not fill
    // with carriage-return lines.
    front =
        std::make_unique<vl::UnattendedFront>(options.Unattend, std::cout, std::cerr, vl::StderrIsTerminal());
  } else {
    front = vl::MakeInteractiveFront(options.Console ? vl::FrontChoice::Console : vl::FrontChoice::Automatic);
  }
  // The wrapper goes around whichever front was chosen, so the messages of both the uninstall and
  // the install paths reach the record.
  if (log) front = std::make_unique<vl::LoggingFront>(std::move(front), *log);

  // The uninstall path returns before a TMainForm is ever created.
  if (options.Uninstall) {
    vl::Note(log.get(), std::string(name) + " " + VL_VERSION + ": uninstall" +
                            (options.Unattended ? " (unattended)" : ""));
    front->SetTitle(vl::kUninstallTitle);
    // The uninstaller removes the installation it lies in; the setup the one the registry names.
    std::optional<std::string> toolDir =
        uninstaller ? std::optional<std::string>(vl::ExtractFileDir(program)) : vl::InstalledToolDir();
    // A missing key, or an empty or missing RootDir, leads here with status 1.
    if (!toolDir) {
      front->MessageDlg("No installation of Lexorium was found.", vl::TMsgDlgType::mtError);
      vl::Note(log.get(), "Outcome: failed");
      return kExitFailed;
    }
    // Uninstall writes its own outcome line, so unlike the not-found case above none is written
    // here.
    const int status = UninstallStatus(vl::Uninstall(
        *front, log.get(), {.Unattended = options.Unattended, .Purge = options.Purge}, *toolDir, program));
    return status;
  }

  vl::Note(log.get(),
           std::string("vlsetup ") + VL_VERSION + ": install" + (options.Unattended ? " (unattended)" : ""));
  front->SetTitle(vl::kApplicationTitle);
  vl::TMainForm form(*front);
  // The recorder is created before start-up is dispatched and the front runs, and lives until main
  // returns.
  vl::InstallRecorder recorder(form, log.get());
  // An error that escapes start-up is reported; the form then opens with its design-time texts.
  form.Dispatch(&vl::TMainForm::FormCreate);
  // Returns when the front ends the wizard; the unattended front does so after one press of
  // Install.
  front->Run(form);
  // The status is read from the form after the run, e.g. Complete gives 0, written as "Outcome:
  // success".
  const int status = ExitStatus(form);
  vl::Note(log.get(), std::string("Outcome: ") + OutcomeText(status));
  return status;
}
