// vlsetup: the Verbolante Dictionary setup program. Without arguments it runs the wizard; the
// options are for administrators who install without questions.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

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
    "  /SILENT, /DIR=DIR     the same as --unattended and --tool-dir DIR, in the customary Windows\n"
    "                        form\n"
    "  -h, --help            print this help and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "Exit status: 0 installed, 1 the setup failed or its package data are missing or invalid,\n"
    "2 wrong usage, 3 cancelled (nothing installed).\n";

struct TOptions {
  bool Unattended = false;
  bool Console = false;
  vl::TUnattendedOptions Unattend;
};

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TOptions ParseOptions(const std::vector<std::string>& args) {
  TOptions options;
  bool unattendedOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // The customary Windows forms, in any letter case: /SILENT and /DIR=folder.
    if (std::string upper = UpperAscii(arg); upper == "/SILENT") {
      arg = "--unattended";
    } else if (upper.rfind("/DIR=", 0) == 0) {
      inlineValue = arg.substr(5);
      arg = "--tool-dir";
    }
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw TUsageError(arg + " needs a folder");
      return args[++i];
    };
    auto flag = [&] {
      if (inlineValue) throw TUsageError(arg + " takes no value");
    };
    if (arg == "--unattended") {
      flag(), options.Unattended = true;
    } else if (arg == "--console") {
      flag(), options.Console = true;
    } else if (arg == "--tool-dir") {
      options.Unattend.ToolDir = value(), unattendedOnly = true;
    } else if (arg == "--dictionary-dir") {
      options.Unattend.DictionaryDir = value(), unattendedOnly = true;
    } else if (arg == "--no-open") {
      flag(), options.Unattend.NoOpen = true, unattendedOnly = true;
    } else if (arg == "--overwrite-newer") {
      flag(), options.Unattend.OverwriteNewer = true, unattendedOnly = true;
    } else {
      throw TUsageError("unknown argument '" + args[i] + "'");
    }
  }
  if (unattendedOnly && !options.Unattended) throw TUsageError("folder and overwrite options need --unattended");
  if (options.Unattended && options.Console) throw TUsageError("--console and --unattended exclude each other");
  if (options.Unattend.ToolDir && options.Unattend.ToolDir->empty()) throw TUsageError("--tool-dir needs a folder");
  if (options.Unattend.DictionaryDir && options.Unattend.DictionaryDir->empty()) {
    throw TUsageError("--dictionary-dir needs a folder");
  }
  return options;
}

int ExitStatus(const vl::TMainForm& form) {
  if (form.StartupFailed() || form.HandlerFailed()) return kExitFailed;
  switch (form.InstallResult()) {
    case vl::TInstallResult::irComplete: return kExitInstalled;
    case vl::TInstallResult::irFailed: return kExitFailed;
    case vl::TInstallResult::irNone: break;
  }
  return kExitCancelled;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  TOptions options;
  try {
    for (const std::string& arg : args) {
      if (arg == "--help" || arg == "-h") {
        std::fputs(kHelp, stdout);
        return kExitInstalled;
      }
      if (arg == "--version") {
        std::printf("vlsetup %s\n", VL_VERSION);
        return kExitInstalled;
      }
    }
    options = ParseOptions(args);
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "vlsetup: %s (see 'vlsetup --help')\n", e.what());
    return kExitUsage;
  }

  std::unique_ptr<vl::WizardFront> front;
  if (options.Unattended) {
    front = std::make_unique<vl::TUnattendedFront>(options.Unattend, std::cout, std::cerr, vl::StderrIsTerminal());
  } else {
    front = vl::MakeInteractiveFront(options.Console ? vl::TFrontChoice::Console : vl::TFrontChoice::Automatic);
  }
  front->SetTitle(vl::kApplicationTitle);
  vl::TMainForm form(*front);
  // An error that escapes start-up is reported; the form then opens with its design-time texts.
  form.Dispatch(&vl::TMainForm::FormCreate);
  front->Run(form);
  return ExitStatus(form);
}
