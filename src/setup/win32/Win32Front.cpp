#include "setup/win32/Win32Front.h"

#include <ole2.h>

#include "setup/win32/FolderDialog.h"
#include "setup/win32/MessageDialog.h"
#include "setup/win32/WizardWindow.h"

namespace vl {

Win32Front::Win32Front() {
  // The shell's folder dialog (new style) needs OLE on this thread.
  ::OleInitialize(nullptr);
}

Win32Front::~Win32Front() {
  window_.reset();
  ::OleUninitialize();
}

void Win32Front::MessageDlg(const std::string& text, TMsgDlgType type) {
  if (window_) window_->Mirror();
  win32::ShowMessage(window_ ? window_->DialogOwner() : nullptr, text, type);
}

bool Win32Front::AskYesNo(const std::string& text) {
  if (window_) window_->Mirror();
  return win32::AskYesNo(window_ ? window_->DialogOwner() : nullptr, text);
}

std::optional<std::string> Win32Front::SelectDirectory(const std::string& start) {
  if (window_) window_->Mirror();
  return win32::SelectFolder(window_ ? window_->DialogOwner() : nullptr, start);
}

void Win32Front::SetCursor(TCursor cursor) {
  if (window_) window_->SetBusy(cursor == TCursor::crHourGlass);
}

void Win32Front::StateChanged() {
  if (!window_) return;
  window_->Mirror();
  // No event loop runs during the installation.
  window_->Repaint();
}

void Win32Front::Run(TMainForm& form) {
  if (Terminated() || form.Closed) return;
  window_ = std::make_unique<win32::WizardWindow>(form);
  if (!window_->Created()) {
    window_.reset();
    MessageDlg("The setup window could not be created.", TMsgDlgType::mtError);
    return;
  }
  window_->Show();

  MSG message;
  while (!Terminated() && !form.Closed) {
    const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (!::IsDialogMessageA(window_->Handle(), &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
  }
  window_.reset();
}

}  // namespace vl
