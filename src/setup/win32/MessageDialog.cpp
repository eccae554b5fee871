/*
 * Maps the wizard's message types to a message box caption and icon, and shows OK boxes or Yes/No
 * questions owned by the given window.
 */
#include "setup/win32/MessageDialog.h"

namespace vl::win32 {

namespace {

// The captions of the message boxes, by symbol.
const char* Caption(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtError:
      return "Error";
    case TMsgDlgType::mtInformation:
      return "Information";
    case TMsgDlgType::mtConfirmation:
      return "Confirm";
  }
  // Reached only for a value outside the three listed types.
  return "";
}

UINT Symbol(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtError:
      return MB_ICONERROR;
    case TMsgDlgType::mtInformation:
      return MB_ICONINFORMATION;
    case TMsgDlgType::mtConfirmation:
      break;
  }
  // The confirmation type and any other value get the question icon.
  return MB_ICONQUESTION;
}

}  // namespace

void ShowMessage(HWND owner, const std::string& text, TMsgDlgType type) {
  ::MessageBoxA(owner, text.c_str(), Caption(type), MB_OK | Symbol(type) | MB_SETFOREGROUND);
}

bool AskYesNo(HWND owner, const std::string& text) {
  const TMsgDlgType type = TMsgDlgType::mtConfirmation;
  // A failed call returns zero, which is not IDYES, so it counts as No.
  return ::MessageBoxA(owner, text.c_str(), Caption(type),
                       MB_YESNO | Symbol(type) | MB_DEFBUTTON1 | MB_SETFOREGROUND) == IDYES;
}

}  // namespace vl::win32
