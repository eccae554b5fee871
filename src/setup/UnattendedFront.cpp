/*
 * Drives the setup wizard without a user. Run fills the folder fields and the open check box from
 * the options, shows the install page and presses Next, while the form's callbacks land here.
 * Progress goes to the error stream as one line rewritten with carriage returns. lastPosition_
 * marks that line as open, and each message or answer ends it first. form_ is set only while Run
 * works, so StateChanged does nothing outside it.
 */
#include "setup/UnattendedFront.h"

#include <ostream>

#include "setup/Main.h"

namespace vl {

UnattendedFront::UnattendedFront(UnattendedOptions options, std::ostream& out, std::ostream& err,
                                 bool showProgress)
    : options_(std::move(options)), out_(out), err_(err), showProgress_(showProgress) {}

void UnattendedFront::EndProgressLine() {
  // -1 means no progress line is open, so the newline is written only once.
  if (lastPosition_ >= 0) err_ << '\n';
  lastPosition_ = -1;
}

void UnattendedFront::MessageDlg(const std::string& text, TMsgDlgType type) {
  EndProgressLine();
  (type == TMsgDlgType::mtError ? err_ : out_) << text << std::endl;
}

bool UnattendedFront::AskYesNo(const std::string& text) {
  EndProgressLine();
  // The answer is echoed after the question, so the output shows what was decided.
  out_ << text << (options_.OverwriteNewer ? " Yes" : " No") << std::endl;
  return options_.OverwriteNewer;
}

std::optional<std::string> UnattendedFront::SelectDirectory(const std::string&) {
  // No folder is ever picked here: the result reads like a cancelled dialog.
  return std::nullopt;
}

void UnattendedFront::StateChanged() {
  if (form_ == nullptr || !form_->ProgressBar.Visible) return;
  ShowProgress(form_->ProgressBarLabel.Caption, form_->ProgressBar.Position());
}

void UnattendedFront::ShowProgress(const std::string& caption, int percent) {
  // A repeated percentage is skipped, e.g. several updates at 40 print one line.
  if (!showProgress_ || percent == lastPosition_) return;
  lastPosition_ = percent;
  err_ << '\r' << caption << ' ' << percent << "%  " << std::flush;
}

void UnattendedFront::Run(TMainForm& form) {
  // Nothing to install after a failed start-up (its message has been written).
  if (Terminated() || form.Closed || form.HandlerFailed()) return;
  form_ = &form;
  if (options_.ToolDir) {
    // As when the tool folder is chosen with its Browse button: the dictionary folder follows.
    form.VLDirectory.Text = TMainForm::CompletePath(*options_.ToolDir);
    form.UpdateDictionaryDirectory();
  }
  if (options_.DictionaryDir)
    form.DictionaryDirectory.Text = TMainForm::CompletePath(*options_.DictionaryDir);
  if (options_.NoOpen) form.OpenDictionary.Checked = false;
  out_ << "Installing the dictionary into " << form.DictionaryDirectory.Text << " and Lexorium into "
       << form.GetToolDir() << std::endl;
  form.ShowPage(kInstallPage);
  form.Click(form.NextButton);
  EndProgressLine();
  form_ = nullptr;
  // After the single press the front terminates itself, which ends the run.
  Terminate();
}

}  // namespace vl
