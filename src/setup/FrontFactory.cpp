#include "setup/FrontFactory.h"

#include <iostream>

#include "platform/Platform.h"
#include "setup/console/ConsoleFront.h"

namespace vl {

std::unique_ptr<WizardFront> MakeInteractiveFront(TFrontChoice choice) {
  // Windowed fronts go here: with TFrontChoice::Automatic, the GTK front when it is built and a
  // display is there (Linux), the Win32 front on Windows. Everything else gets the terminal.
  (void)choice;
  return std::make_unique<TConsoleFront>(std::cin, std::cout, StdoutIsTerminal());
}

}  // namespace vl
