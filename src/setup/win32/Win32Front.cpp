/*
 * Implements the wizard front for Windows. Run owns the WizardWindow for the length of its message
 * loop. The dialogs take that window as their owner while it exists and none otherwise. Calls made
 * without a wizard window (the uninstaller) show a lazily created progress popup instead. That
 * popup is destroyed before any message box, and the class pumps messages itself because no loop
 * is running then.
 */
#include "setup/win32/Win32Front.h"

#include <windows.h>
// windows.h first
#include <commctrl.h>
#include <ole2.h>

#include <algorithm>

#include "setup/win32/FolderDialog.h"
#include "setup/win32/MessageDialog.h"
#include "setup/win32/WizardWindow.h"

namespace vl {

Win32Front::Win32Front() {
  // The shell's folder dialog (new style) needs OLE on this thread.
  ::OleInitialize(nullptr);
}

Win32Front::~Win32Front() {
  CloseProgress();
  // The window goes before OleUninitialize, while OLE is still set up on this thread.
  window_.reset();
  ::OleUninitialize();
}

void Win32Front::MessageDlg(const std::string& text, TMsgDlgType type) {
  // The progress popup is closed first so the message box does not appear next to it. Mirror makes
  // the wizard show the current state behind the modal box.
  CloseProgress();
  if (window_) window_->Mirror();
  win32::ShowMessage(window_ ? window_->DialogOwner() : nullptr, text, type);
}

bool Win32Front::AskYesNo(const std::string& text) {
  CloseProgress();
  if (window_) window_->Mirror();
  return win32::AskYesNo(window_ ? window_->DialogOwner() : nullptr, text);
}

std::optional<std::string> Win32Front::SelectDirectory(const std::string& start) {
  if (window_) window_->Mirror();
  return win32::SelectFolder(window_ ? window_->DialogOwner() : nullptr, start);
}

void Win32Front::SetCursor(TCursor cursor) {
  // Only the hourglass counts as busy; every other cursor ends the busy state.
  if (window_) window_->SetBusy(cursor == TCursor::crHourGlass);
}

void Win32Front::StateChanged() {
  if (!window_) return;
  window_->Mirror();
  // No event loop runs during the installation.
  window_->Repaint();
}

void Win32Front::ShowProgress(const std::string& caption, int percent) {
  if (window_) return;  // the wizard window shows its own progress
  if (progress_ == nullptr) {
    // Common controls must be registered before a progress bar window can be created.
    INITCOMMONCONTROLSEX common{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&common);
    const HINSTANCE instance = ::GetModuleHandleA(nullptr);
    constexpr int kWidth = 380;
    constexpr int kHeight = 110;
    // A caption without a close box: closing it would not stop the run.
    const HWND window = ::CreateWindowExA(WS_EX_DLGMODALFRAME, "STATIC", Title.c_str(), WS_POPUP | WS_CAPTION,
                                          (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2,
                                          (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2, kWidth, kHeight,
                                          nullptr, nullptr, instance, nullptr);
    // If creation fails, progress_ stays null, so the next call tries again.
    if (window == nullptr) return;
    const HWND label = ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 16,
                                         14, kWidth - 40, 18, window, nullptr, instance, nullptr);
    const HWND bar = ::CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 16, 40, kWidth - 40, 18,
                                       window, nullptr, instance, nullptr);
    ::SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    ::SendMessageA(bar, PBM_SETRANGE32, 0, 100);
    ::ShowWindow(window, SW_SHOW);
    progress_ = window;
    progressLabel_ = label;
    progressBar_ = bar;
  }
  ::SetWindowTextA(static_cast<HWND>(progressLabel_), caption.c_str());
  ::SendMessageA(static_cast<HWND>(progressBar_), PBM_SETPOS,
                 static_cast<WPARAM>(std::clamp(percent, 0, 100)), 0);
  // No event loop runs during the removal: what is pending (paints above all) is handled here.
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

void Win32Front::CloseProgress() {
  if (progress_ == nullptr) return;
  ::DestroyWindow(static_cast<HWND>(progress_));
  // All three handles are cleared so that a later ShowProgress builds a new popup.
  progress_ = progressLabel_ = progressBar_ = nullptr;
}

void Win32Front::Run(TMainForm& form) {
  if (Terminated() || form.Closed) return;
  window_ = std::make_unique<win32::WizardWindow>(form);
  if (!window_->Created()) {
    // The window is released before the message, so the error box has no owner.
    window_.reset();
    MessageDlg("The setup window could not be created.", TMsgDlgType::mtError);
    return;
  }
  window_->Show();

  MSG message;
  while (!Terminated() && !form.Closed) {
    const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    // GetMessage returns zero on WM_QUIT and -1 on an error; both end the loop.
    if (got == 0 || got == -1) break;
    // IsDialogMessage handles the dialog keys (Tab, Enter, Escape, mnemonics) for the wizard
    // window.
    if (!::IsDialogMessageA(window_->Handle(), &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
  }
  // After this, later messages and progress calls see no wizard window.
  window_.reset();
}

}  // namespace vl
