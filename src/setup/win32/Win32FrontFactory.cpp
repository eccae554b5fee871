// The fronts of vlsetup.exe. The program is a Windows (GUI) program, so that no console window opens
// when a user starts it; when it was started from a console (an administrator's unattended install,
// --help), its output goes to that console.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <iostream>

#include "platform/Platform.h"
#include "setup/FrontFactory.h"
#include "setup/console/ConsoleFront.h"
#include "setup/win32/Win32Front.h"

namespace vl {

namespace {

bool HasHandle(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// Standard streams that lead nowhere are connected to the console of the starting program, if any.
// Streams redirected to files or pipes are kept as they are.
void ConnectToConsole(bool create) {
  const bool out = HasHandle(STD_OUTPUT_HANDLE);
  const bool err = HasHandle(STD_ERROR_HANDLE);
  const bool in = HasHandle(STD_INPUT_HANDLE);
  if (out && err && in) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && !(create && ::AllocConsole())) return;
  FILE* stream = nullptr;
  if (!out) freopen_s(&stream, "CONOUT$", "w", stdout);
  if (!err) freopen_s(&stream, "CONOUT$", "w", stderr);
  if (!in) freopen_s(&stream, "CONIN$", "r", stdin);
  std::ios::sync_with_stdio(true);
  std::cout.clear();
  std::cerr.clear();
  std::cin.clear();
}

// Runs before main(): --help, --version and the unattended run write to the console.
const bool kConsoleConnected = [] {
  ConnectToConsole(false);
  return true;
}();

}  // namespace

std::unique_ptr<WizardFront> MakeInteractiveFront(FrontChoice choice) {
  (void)kConsoleConnected;
  if (choice == FrontChoice::Console) {
    ConnectToConsole(true);
    return std::make_unique<ConsoleFront>(std::cin, std::cout, StdoutIsTerminal(),
                                          [] { return TerminalColumns(); });
  }
  return std::make_unique<Win32Front>();
}

}  // namespace vl
