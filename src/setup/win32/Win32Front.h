#pragma once
// The Windows front of the wizard: TMainForm as a native dialog-style window. The notebook's pages
// are three child panels; the controls are the system's own (buttons, edits, static texts, a group
// box, a check box and the common-controls progress bar), laid out from the form's pixel positions
// and scaled with the screen's DPI. Messages are MessageBoxA, the folder dialog SHBrowseForFolderA.

#include <memory>

#include "setup/WizardFront.h"

namespace vl {

class TWin32Front : public WizardFront {
 public:
  TWin32Front();
  ~TWin32Front() override;

  void MessageDlg(const std::string& text, TMsgDlgType type) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> SelectDirectory(const std::string& start) override;
  void SetCursor(TCursor cursor) override;
  void StateChanged() override;
  void Run(TMainForm& form) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vl
