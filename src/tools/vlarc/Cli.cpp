/*
 * Shared helpers of the vlarc tool. They parse a key and a thread count from options, print errors
 * and notes to stderr with control characters escaped, and draw a one-line progress bar there.
 * They also format counts, ratios, method names, DOS times and attributes for the tool's output.
 */
#include "tools/vlarc/Cli.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "compress/archive/ArchiveFormat.h"
#include "platform/Platform.h"
#include "platform/Text.h"

namespace vlarc {

int32_t ParseKey(const std::string& text) {
  try {
    size_t used = 0;
    // Base 0 takes decimal, 0x hexadecimal and, with a leading 0, octal; used must reach the end,
    // so trailing text is rejected.
    const long long value = std::stoll(text, &used, 0);
    if (used != text.size() || value < INT32_MIN || value > UINT32_MAX) throw UsageError("");
    // Values above INT32_MAX keep their 32 bits, so 0xFFFFFFFF gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  } catch (const std::exception&) {
    throw UsageError("invalid key '" + text + "' (a 32-bit number, decimal or 0x hexadecimal)");
  }
}

int32_t ParseThreads(const vl::CommandLine& line) {
  const std::optional<std::string> text = line.Get("--threads");
  // Without the option there is one thread per processor, held to 1..256.
  if (!text) return std::clamp(vl::ProcessorCount(), 1, 256);
  // At most three digits, so stoi cannot overflow; empty text, signs or other characters give 0,
  // which the range check rejects.
  const bool digits = !text->empty() && text->size() <= 3 &&
                      std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
  const int value = digits ? std::stoi(*text) : 0;
  if (value < 1 || value > 256)
    throw UsageError("-j wants a number of threads from 1 to 256, not '" + *text + "'");
  return value;
}

// Messages carry entry names, which may hold any byte: control characters are shown escaped.
void Error(const std::string& message) {
  std::fprintf(stderr, "vlarc: %s\n", vl::EscapeControlCharacters(message).c_str());
}
void Note(const std::string& message) {
  std::fprintf(stderr, "vlarc: %s\n", vl::EscapeControlCharacters(message).c_str());
}

ProgressBar::ProgressBar(int64_t totalBytes)
    : total_(totalBytes), enabled_(vl::StderrIsTerminal() && totalBytes >= (1 << 20)) {}

ProgressBar::~ProgressBar() {
  Finish();
}

void ProgressBar::Show(int64_t doneBytes, const std::string& label) {
  if (!enabled_ || total_ <= 0) return;
  // Redraws only when the thousandth changes: 512 of 1024 bytes is 500, so 15 of 30 marks and 50%.
  const int permille = static_cast<int>(std::min<int64_t>(1000, doneBytes * 1000 / total_));
  if (permille == lastPermille_) return;
  lastPermille_ = permille;
  constexpr int kWidth = 30;
  const int filled = permille * kWidth / 1000;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kWidth, ' ');
  // A long label keeps its last 37 characters after "...", so it stays 40 wide.
  std::string shown = label.size() > 40 ? "..." + label.substr(label.size() - 37) : label;
  std::fprintf(stderr, "\r[%s] %3d%% %-40s", bar.c_str(), permille / 10, shown.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (drawn_) {
    // 78 spaces blank the drawn line: 30 marks plus 2 brackets, a space and a 4-character
    // percentage, then a space and the 40-wide label.
    std::fprintf(stderr, "\r%*s\r", 30 + 2 + 5 + 40 + 1, "");
    std::fflush(stderr);
    drawn_ = false;
  }
}

std::string CountOf(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string FormatRatio(int64_t packed, int64_t size) {
  // A zero size gives "-"; 250 packed of 1000 gives "25.0%".
  if (size <= 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(packed) / static_cast<double>(size));
  return text;
}

std::string MethodName(uint8_t method) {
  if (const vl::CodingMethod* coding = vl::MethodOf(method)) return coding->Id;
  // An unknown method shows as its number, such as "#7".
  return "#" + std::to_string(method);
}

std::string FormatDosDateTime(int32_t dos) {
  const vl::DosDateTime t = vl::UnpackDosDateTime(dos);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                t.Second);
  return text;
}

std::string FormatAttributes(int32_t attributes) {
  // One position each for read-only, hidden, system and archive, '-' when the bit is clear.
  std::string text = "----";
  if (attributes & vl::faReadOnly) text[0] = 'R';
  if (attributes & vl::faHidden) text[1] = 'H';
  if (attributes & vl::faSysFile) text[2] = 'S';
  if (attributes & vl::faArchive) text[3] = 'A';
  return text;
}

}  // namespace vlarc
