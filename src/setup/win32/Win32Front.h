#pragma once
// The Windows front of the wizard: TMainForm as a native dialog-style window (WizardWindow.h), its
// messages as message boxes (MessageDialog.h) and its folder dialog as the shell's folder browser
// (FolderDialog.h).

#include <memory>

#include "setup/WizardFront.h"

namespace vl {

namespace win32 {
class WizardWindow;
}

class Win32Front : public WizardFront {
 public:
  Win32Front();
  ~Win32Front() override;

  void MessageDlg(const std::string& text, TMsgDlgType type) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> SelectDirectory(const std::string& start) override;
  void SetCursor(TCursor cursor) override;
  void StateChanged() override;
  void ShowProgress(const std::string& caption, int percent) override;
  void Run(TMainForm& form) override;

 private:
  // The progress window of a run without the wizard window (the uninstaller) goes once a message
  // is to be shown.
  void CloseProgress();

  std::unique_ptr<win32::WizardWindow> window_;
  // A run without the wizard window shows its progress here: caption and bar (window handles).
  void* progress_ = nullptr;
  void* progressLabel_ = nullptr;
  void* progressBar_ = nullptr;
};

}  // namespace vl
