#include "setup/UnattendedFront.h"

#include <ostream>

#include "setup/Main.h"

namespace vl {

TUnattendedFront::TUnattendedFront(TUnattendedOptions options, std::ostream& out, std::ostream& err,
                                   bool showProgress)
    : Options(std::move(options)), Out(out), Err(err), ShowProgress(showProgress) {}

void TUnattendedFront::MessageDlg(const std::string& text, TMsgDlgType type) {
  if (LastPosition >= 0) Err << '\n', LastPosition = -1;
  (type == TMsgDlgType::mtError ? Err : Out) << text << std::endl;
}

bool TUnattendedFront::AskYesNo(const std::string& text) {
  if (LastPosition >= 0) Err << '\n', LastPosition = -1;
  Out << text << (Options.OverwriteNewer ? " Yes" : " No") << std::endl;
  return Options.OverwriteNewer;
}

std::optional<std::string> TUnattendedFront::SelectDirectory(const std::string&) { return std::nullopt; }

void TUnattendedFront::StateChanged() {
  if (!ShowProgress || Form == nullptr || !Form->ProgressBar.Visible) return;
  const int position = Form->ProgressBar.Position();
  if (position == LastPosition) return;
  LastPosition = position;
  Err << '\r' << Form->ProgressBarLabel.Caption << ' ' << position << "%  " << std::flush;
}

void TUnattendedFront::Run(TMainForm& form) {
  // Nothing to install after a failed start-up (its message has been written).
  if (Terminated() || form.Closed || form.HandlerFailed()) return;
  Form = &form;
  if (Options.ToolDir) {
    // As when the tool folder is chosen with its Browse button: the dictionary folder follows.
    form.VLDirectory.Text = *Options.ToolDir;
    form.UpdateDictionaryDirectory();
  }
  if (Options.DictionaryDir) form.DictionaryDirectory.Text = *Options.DictionaryDir;
  if (Options.NoOpen) form.OpenDictionary.Checked = false;
  Out << "Installing the dictionary into " << form.DictionaryDirectory.Text << " and Lexorium into "
      << form.GetToolDir() << std::endl;
  form.Notebook.SetPageIndex(2);
  form.Dispatch(&TMainForm::NextButtonClick);
  if (LastPosition >= 0) Err << '\n';
  Form = nullptr;
  Terminate();
}

}  // namespace vl
