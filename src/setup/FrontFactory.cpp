#include "setup/FrontFactory.h"

#include <iostream>

#include "platform/Platform.h"
#include "setup/console/ConsoleFront.h"
#ifdef VL_GTK_FRONT
#include "setup/gtk/GtkFront.h"
#endif

namespace vl {

std::unique_ptr<WizardFront> MakeInteractiveFront(FrontChoice choice) {
  // The GTK front when it is built and a display is there; everything else gets the terminal.
#ifdef VL_GTK_FRONT
  if (choice == FrontChoice::Automatic) {
    if (auto front = MakeGtkFront()) return front;
  }
#else
  (void)choice;
#endif
  return std::make_unique<ConsoleFront>(std::cin, std::cout, StdoutIsTerminal(),
                                        [] { return TerminalColumns(); });
}

}  // namespace vl
