/*
 * Opens an append-mode record file and writes each line with a local-time stamp, flushing it at
 * once. LoggingFront wraps another front, passes every call on, and writes its messages, yes/no
 * answers and chosen folders to that record.
 */
#include "setup/RunLog.h"

#include <ctime>

#include "platform/Exceptions.h"
#include "platform/Platform.h"

namespace vl {

RunLog::RunLog(const std::string& path) {
  // "ab" creates the file or appends to it, and binary mode writes each "\n" exactly as given.
  file_ = std::fopen(path.c_str(), "ab");
  if (file_ == nullptr) {
    throw Exception("Cannot write the log " + path + ": " + SysErrorMessage(LastOSError()));
  }
}

RunLog::~RunLog() {
  if (file_ != nullptr) std::fclose(file_);
}

void RunLog::Line(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  // The stamp starts empty, so when localtime fails the line is still written, only without a
  // time.
  char stamp[32] = "";
  if (const std::tm* local = std::localtime(&now))
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", local);
  std::fprintf(file_, "%s  %s\n", stamp, text.c_str());
  std::fflush(file_);
}

LoggingFront::LoggingFront(std::unique_ptr<WizardFront> inner, RunLog& log)
    : inner_(std::move(inner)), log_(log) {}

void LoggingFront::MessageDlg(const std::string& text, TMsgDlgType type) {
  log_.Line(std::string(type == TMsgDlgType::mtError ? "Error: " : "Message: ") + text);
  inner_->MessageDlg(text, type);
}

bool LoggingFront::AskYesNo(const std::string& text) {
  // The line is written only after the inner front has answered, so that it can hold the answer.
  const bool yes = inner_->AskYesNo(text);
  log_.Line("Question: " + text + " Answer: " + (yes ? "Yes" : "No"));
  return yes;
}

std::optional<std::string> LoggingFront::SelectDirectory(const std::string& start) {
  auto chosen = inner_->SelectDirectory(start);
  // A cancelled choice (nullopt) writes nothing.
  if (chosen) log_.Line("Folder chosen: " + *chosen);
  return chosen;
}

void LoggingFront::SetTitle(const std::string& title) {
  // The base class's own handling runs on this wrapper too, not only on the inner front.
  WizardFront::SetTitle(title);
  inner_->SetTitle(title);
}

void LoggingFront::Terminate() {
  WizardFront::Terminate();
  inner_->Terminate();
}

}  // namespace vl
