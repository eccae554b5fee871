#pragma once
// The terminal front of the wizard: each page is a screen with its caption and texts, commands are
// typed lines. Enter presses Next (Install on the last page), "b" Back, "q" or Escape Cancel; the end
// of the input cancels too. The folders can be typed ("d") or chosen with Browse ("f"), the check
// box is a y/n question ("o"). Messages wait for Enter; the overwrite question takes Yes on Enter
// and No at the end of the input.

#include <iosfwd>
#include <string>

#include "setup/WizardFront.h"

namespace vl {

class TConsoleFront : public WizardFront {
 public:
  // interactive: draw the picture and redraw the progress bar in place (a terminal).
  TConsoleFront(std::istream& in, std::ostream& out, bool interactive);

  void MessageDlg(const std::string& text, TMsgDlgType type) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> SelectDirectory(const std::string& start) override;
  void StateChanged() override;
  void Run(TMainForm& form) override;

 private:
  // One line of input without its line end; nothing at the end of the input.
  std::optional<std::string> ReadLine();
  void ShowPage();
  void EndProgressLine();

  std::istream& In;
  std::ostream& Out;
  bool Interactive;
  TMainForm* Form = nullptr;
  bool ProgressShown = false;  // the label line has been written
  bool ProgressLineOpen = false;
  int LastPosition = -1;
};

// A caption without its accelerator marks: "&Next >" reads "Next >", "&&" reads "&".
std::string StripAccelerator(const std::string& caption);

}  // namespace vl
