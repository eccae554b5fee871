#pragma once
// Support for the wizard's tests: a front that follows a script and records what the form asked,
// and a fixture that keeps every location the platform writes to inside the test's own folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "setup/Main.h"
#include "support/TestSupport.h"

namespace setuptest {

struct ShownMessage {
  std::string text;
  vl::TMsgDlgType type;
};

class ScriptedFront : public vl::WizardFront {
 public:
  void MessageDlg(const std::string& text, vl::TMsgDlgType type) override { messages.push_back({text, type}); }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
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

// Sets HOME, the XDG folders and the Verbolante overrides to places inside the test's folder, so no
// test writes anywhere else, whoever runs it.
class SandboxTest : public vltest::TempDirTest {
 protected:
  void SetUp() override {
    home = temp / "home";
    std::filesystem::create_directories(home);
    Set("HOME", home);
    Set("XDG_DATA_HOME", home + "/.local/share");
    Set("XDG_CONFIG_HOME", home + "/.config");
    registry = temp / "registry";
    applications = temp / "applications";
    programFiles = temp / "programs";
    Set("VERBOLANTE_REGISTRY", registry);
    Set("VERBOLANTE_APPLICATIONS", applications);
    Set("VERBOLANTE_PROGRAM_FILES", programFiles);
    Set("LEXOR_DEMO_LOG", "");
  }
  void TearDown() override {
    for (const auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  std::string home, registry, applications, programFiles;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A DOS date-time from its parts (local time).
inline int32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  return vl::PackDosDateTime({year, month, day, hour, minute, second});
}

}  // namespace setuptest
