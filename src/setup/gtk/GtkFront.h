#pragma once
// The GTK 3 front of the wizard on Linux: TMainForm as a dialog-style window, its messages as GTK
// message dialogs and its folder dialog as GTK's folder chooser.

#include <memory>

#include "setup/WizardFront.h"

namespace vl {

// The GTK front when a display is there (DISPLAY or WAYLAND_DISPLAY is set) and GTK can open it;
// nothing otherwise.
std::unique_ptr<WizardFront> MakeGtkFront();

}  // namespace vl
