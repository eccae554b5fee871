#pragma once
// The terminal front of the wizard: each page is a screen with its caption and texts, commands are
// typed lines, made from the form's buttons and the page's controls. An empty line presses the
// default button (Next, Install on the last page), "q" or Escape the cancel button, and the letter
// of its accelerator any other button of the form ("b" Back); the end of the input cancels too. On
// a page, "d" types into its edit (a folder), "f" presses its button (Browse) and "o" asks y/n for
// its check box. Messages wait for Enter; the overwrite question takes Yes on Enter and No at the
// end of the input.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "setup/Controls.h"
#include "setup/WizardFront.h"

namespace vl {

class ConsoleFront : public WizardFront {
 public:
  // interactive: draw the picture and redraw the progress bar in place (a terminal). columns tells
  // the terminal's width whenever a text is written (it may change); texts are wrapped at word
  // boundaries to fit. Without it, or where it gives 0, lines are written whole.
  ConsoleFront(std::istream& in, std::ostream& out, bool interactive, std::function<int()> columns = {});

  void MessageDlg(const std::string& text, TMsgDlgType type) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> SelectDirectory(const std::string& start) override;
  void StateChanged() override;
  void ShowProgress(const std::string& caption, int percent) override;
  void Run(TMainForm& form) override;

 private:
  // What a line typed on the page shown does: the key (an empty line for the default button), what
  // the list of commands calls it, the control it works on, and whether that can be used now.
  struct Command {
    std::string Key;
    std::string What;
    TControl* Control;
    bool Usable;
  };
  std::vector<Command> Commands() const;

  // One line of input without its line end; nothing at the end of the input.
  std::optional<std::string> ReadLine();
  // Writes the text wrapped to the terminal's width, continuation lines indented by indent spaces;
  // every line ends with a line end, except the last one of a prompt.
  void Write(const std::string& text, size_t indent = 0);
  void Prompt(const std::string& text);
  size_t Width() const;
  void ShowPage();
  void TypeInto(TEdit& edit);
  void Toggle(TCheckBox& box);
  void EndProgressLine();

  std::istream& in_;
  std::ostream& out_;
  bool interactive_;
  std::function<int()> columns_;
  TMainForm* form_ = nullptr;
  bool progressShown_ = false;  // the label line has been written
  bool progressLineOpen_ = false;
  int lastPosition_ = -1;
};

// The lines of a text wrapped to width columns: each line of the text ("\n") is broken at spaces so
// that no line is longer than width (only a word longer than a line is broken inside), and the spaces
// at a break are dropped. A run of three or more spaces separates items (the commands "[b] < Back
// [q] Cancel", "Author: x   Created: y"): a break falls there rather than inside an item where the
// line has such a run. Lines after the first of each text line begin with indent spaces. width 0
// leaves the lines whole.
std::vector<std::string> WrapText(const std::string& text, size_t width, size_t indent = 0);

}  // namespace vl
