#pragma once
// Picks the front for an interactive run of the wizard.

#include <memory>

#include "setup/WizardFront.h"

namespace vl {

enum class FrontChoice {
  Automatic,  // the best front the machine offers
  Console,    // the terminal front, whatever else is there
};

std::unique_ptr<WizardFront> MakeInteractiveFront(FrontChoice choice);

}  // namespace vl
