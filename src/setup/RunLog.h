#pragma once
// The record of one run that "--log FILE" asks for: a readable line for each file written, replaced,
// kept or skipped and why, each registry and menu change, every message shown, and the outcome. Lines
// are appended to the file and reach it as they are written, so a run that is killed leaves its
// record up to that point. LoggingFront puts the messages and answers of a front into the record.

#include <cstdio>
#include <memory>
#include <string>

#include "setup/WizardFront.h"

namespace vl {

class RunLog {
 public:
  // Opens (creating or appending to) the file; raises vl::Exception when it cannot be written.
  explicit RunLog(const std::string& path);
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  void Line(const std::string& text);

 private:
  FILE* file_ = nullptr;
};

// Writes a line when there is a record; nothing otherwise.
inline void Note(RunLog* log, const std::string& text) {
  if (log != nullptr) log->Line(text);
}

// A front that passes everything on to another and notes its messages and answers in the record.
class LoggingFront : public WizardFront {
 public:
  LoggingFront(std::unique_ptr<WizardFront> inner, RunLog& log);

  void MessageDlg(const std::string& text, TMsgDlgType type) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> SelectDirectory(const std::string& start) override;
  void SetCursor(TCursor cursor) override { inner_->SetCursor(cursor); }
  void StateChanged() override { inner_->StateChanged(); }
  void ShowProgress(const std::string& caption, int percent) override {
    inner_->ShowProgress(caption, percent);
  }
  void SetTitle(const std::string& title) override;
  void Terminate() override;
  void Run(TMainForm& form) override { inner_->Run(form); }

 private:
  std::unique_ptr<WizardFront> inner_;
  RunLog& log_;
};

}  // namespace vl
