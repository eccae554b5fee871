#pragma once
// The wizard's modal messages in GTK: a GtkMessageDialog with the information, error or question
// symbol and the buttons OK, or Yes and No.

#include <gtk/gtk.h>

#include <string>

#include "setup/WizardFront.h"

namespace vl {

struct MessageArgs {
  GtkWindow* Parent = nullptr;  // the wizard window while it is shown, else none
  std::string Title;            // the application title
  std::string Text;
  TMsgDlgType Type = TMsgDlgType::mtInformation;
  bool YesNo = false;  // the question: Yes (the default) and No instead of OK
};

class MessageDialog {
 public:
  explicit MessageDialog(const MessageArgs& args);
  ~MessageDialog();
  MessageDialog(const MessageDialog&) = delete;
  MessageDialog& operator=(const MessageDialog&) = delete;

  // Shows the dialog until the user answers. True for Yes (and for OK); Escape, or closing the
  // dialog without choosing, gives false.
  bool Run();

 private:
  GtkWidget* dialog_;
};

}  // namespace vl
