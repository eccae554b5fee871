#pragma once
// The terminal front of the wizard: each page is a screen with its caption and texts, commands are
// typed lines. Enter presses Next (Install on the last page), "b" Back, "q" or Escape Cancel; the end
// of the input cancels too. The folders can be typed ("d") or chosen with Browse ("f"), the check
// box is a y/n question ("o"). Messages wait for Enter; the overwrite question takes Yes on Enter
// and No at the end of the input.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "setup/WizardFront.h"

namespace vl {

class TConsoleFront : public WizardFront {
 public:
  // interactive: draw the picture and redraw the progress bar in place (a terminal). columns tells
  // the terminal's width whenever a text is written (it may change); texts are wrapped at word
  // boundaries to fit. Without it, or where it gives 0, lines are written whole.
  TConsoleFront(std::istream& in, std::ostream& out, bool interactive, std::function<int()> columns = {});

  void MessageDlg(const std::string& text, TMsgDlgType type) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> SelectDirectory(const std::string& start) override;
  void StateChanged() override;
  void Run(TMainForm& form) override;

 private:
  // One line of input without its line end; nothing at the end of the input.
  std::optional<std::string> ReadLine();
  // Writes the text wrapped to the terminal's width, continuation lines indented by indent spaces;
  // every line ends with a line end, except the last one of a prompt.
  void Write(const std::string& text, size_t indent = 0);
  void Prompt(const std::string& text);
  size_t Width() const;
  void ShowPage();
  void EndProgressLine();

  std::istream& In;
  std::ostream& Out;
  bool Interactive;
  std::function<int()> Columns;
  TMainForm* Form = nullptr;
  bool ProgressShown = false;  // the label line has been written
  bool ProgressLineOpen = false;
  int LastPosition = -1;
};

// A caption without its accelerator marks: "&Next >" reads "Next >", "&&" reads "&".
std::string StripAccelerator(const std::string& caption);

// The lines of a text wrapped to width columns: each line of the text ("\n") is broken at spaces so
// that no line is longer than width (only a word longer than a line is broken inside), and the spaces
// at a break are dropped. A run of three or more spaces separates items (the commands "[b] < Back
// [q] Cancel", "Author: x   Created: y"): a break falls there rather than inside an item where the
// line has such a run. Lines after the first of each text line begin with indent spaces. width 0
// leaves the lines whole.
std::vector<std::string> WrapText(const std::string& text, size_t width, size_t indent = 0);

}  // namespace vl
