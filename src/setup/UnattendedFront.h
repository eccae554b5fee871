#pragma once
// The front for unattended installs: no pages and no questions. It sets the folders and the check
// box from the options, presses Install, and writes the messages out (errors to the error stream).
// The overwrite question is answered from the options: a newer file on disk is kept unless
// OverwriteNewer is set.

#include <iosfwd>
#include <optional>
#include <string>

#include "setup/WizardFront.h"

namespace vl {

struct UnattendedOptions {
  std::optional<std::string> ToolDir;        // the tool root folder; the dictionary folder follows it
  std::optional<std::string> DictionaryDir;  // the dictionary folder
  bool NoOpen = false;                       // do not start the tool afterwards
  bool OverwriteNewer = false;               // replace files that are newer on disk
};

class UnattendedFront : public WizardFront {
 public:
  UnattendedFront(UnattendedOptions options, std::ostream& out, std::ostream& err, bool showProgress);

  void MessageDlg(const std::string& text, TMsgDlgType type) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> SelectDirectory(const std::string& start) override;
  void StateChanged() override;
  void ShowProgress(const std::string& caption, int percent) override;
  void Run(TMainForm& form) override;

 private:
  // Ends a progress line before other output.
  void EndProgressLine();

  UnattendedOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  bool showProgress_;
  TMainForm* form_ = nullptr;
  int lastPosition_ = -1;
};

}  // namespace vl
