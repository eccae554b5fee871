#pragma once
// The wizard's modal messages in the Windows front: message boxes with the error, information or
// question symbol and the buttons OK, or Yes and No.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "setup/WizardFront.h"

namespace vl::win32 {

// Shows the text with the symbol of its type and an OK button, owned by owner (or by nobody).
void ShowMessage(HWND owner, const std::string& text, TMsgDlgType type);
// Asks with the question symbol and the buttons Yes (the default) and No: true for Yes. There is no
// Cancel button, so the question cannot be dismissed without an answer.
bool AskYesNo(HWND owner, const std::string& text);

}  // namespace vl::win32
