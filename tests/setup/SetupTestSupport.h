#pragma once
// Support for the wizard's tests: a front that follows a script and records what the form asked.

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "setup/Main.h"
#include "support/SandboxTest.h"

namespace setuptest {

struct ShownMessage {
  std::string text;
  vl::TMsgDlgType type;
};

class ScriptedFront : public vl::WizardFront {
 public:
  void MessageDlg(const std::string& text, vl::TMsgDlgType type) override {
    messages.push_back({text, type});
  }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    // Once the queued answers are used up, every further question gets defaultAnswer, which is yes
    // unless the test changes it.
    if (answers.empty()) return defaultAnswer;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> SelectDirectory(const std::string& start) override {
    folderStarts.push_back(start);
    if (folders.empty()) return std::nullopt;
    auto folder = folders.front();
    folders.pop_front();
    return folder;
  }
  void SetCursor(vl::TCursor cursor) override { cursors.push_back(cursor); }
  void StateChanged() override {
    ++stateChanges;
    if (form != nullptr) {
      if (form->ProgressBarLabel.Visible && labelShownAt < 0) labelShownAt = stateChanges;
      positions.push_back(form->ProgressBar.Position());
    }
  }
  void Run(vl::TMainForm&) override {}

  std::vector<ShownMessage> messages;
  std::vector<std::string> questions;
  std::deque<bool> answers;
  bool defaultAnswer = true;
  std::deque<std::optional<std::string>> folders;
  std::vector<std::string> folderStarts;
  std::vector<vl::TCursor> cursors;
  int stateChanges = 0;
  int labelShownAt = -1;
  std::vector<int> positions;
  vl::TMainForm* form = nullptr;  // set to watch the progress
};

// A DOS date-time from its parts (local time).
inline int32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  return vl::PackDosDateTime({year, month, day, hour, minute, second});
}

}  // namespace setuptest
