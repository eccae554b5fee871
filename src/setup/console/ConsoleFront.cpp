#include "setup/console/ConsoleFront.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <utility>

#include "platform/Platform.h"
#include "setup/Main.h"

namespace vl {

namespace {

constexpr char kEscape = '\x1b';

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsEscape(const std::string& line) { return !line.empty() && line.find_first_not_of(kEscape) == std::string::npos; }

// The page or group box a control sits on, and its top and left relative to the page.
struct TPlaced {
  TControl* control;
  int top;
  int left;
};

// The picture as characters: 40 columns by 20 rows, darker pixels drawn denser.
void DrawPicture(std::ostream& out, const TPicture& picture) {
  static const std::string ramp = " .:-=+*#%@";
  constexpr int kColumns = 40;
  constexpr int kRows = 20;
  for (int row = 0; row < kRows; ++row) {
    std::string line(18, ' ');
    for (int column = 0; column < kColumns; ++column) {
      double sum = 0;
      int count = 0;
      for (int y = row * picture.Height / kRows; y < (row + 1) * picture.Height / kRows; ++y) {
        for (int x = column * picture.Width / kColumns; x < (column + 1) * picture.Width / kColumns; ++x) {
          const uint8_t* p = &picture.Rgba[static_cast<size_t>((y * picture.Width + x) * 4)];
          const double luminance = (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0;
          sum += (1.0 - luminance) * p[3] / 255.0;
          ++count;
        }
      }
      const double ink = count > 0 ? sum / count : 0;
      line += ramp[static_cast<size_t>(std::clamp(ink, 0.0, 0.999) * static_cast<double>(ramp.size()))];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

}  // namespace

std::vector<std::string> WrapText(const std::string& text, size_t width, size_t indent) {
  std::vector<std::string> lines;
  size_t lineStart = 0;
  for (;;) {
    const size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
    std::string rest = text.substr(lineStart, lineEnd - lineStart);
    std::string prefix;
    for (;;) {
      const size_t room = width > prefix.size() ? width - prefix.size() : 1;
      if (width == 0 || rest.size() <= room) {
        lines.push_back(prefix + rest);
        break;
      }
      // The last run of spaces that begins within the room: the last wide one (between items) if
      // there is one, else the last one; a word longer than the room is broken at its end.
      size_t cut = 0;
      size_t wideCut = 0;
      for (size_t i = 1; i <= room; ++i) {
        if (rest[i] != ' ' || rest[i - 1] == ' ') continue;
        cut = i;
        if (rest.compare(i, 3, "   ") == 0) wideCut = i;
      }
      if (wideCut != 0) cut = wideCut;
      if (cut == 0) cut = room;
      lines.push_back(prefix + rest.substr(0, cut));
      const size_t next = rest.find_first_not_of(' ', cut);
      if (next == std::string::npos) break;
      rest.erase(0, next);
      prefix.assign(indent < width ? indent : 0, ' ');
    }
    if (lineEnd == text.size()) break;
    lineStart = lineEnd + 1;
  }
  return lines;
}

std::string StripAccelerator(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += caption[i];
  }
  return out;
}

TConsoleFront::TConsoleFront(std::istream& in, std::ostream& out, bool interactive, std::function<int()> columns)
    : In(in), Out(out), Interactive(interactive), Columns(std::move(columns)) {}

size_t TConsoleFront::Width() const {
  const int columns = Columns ? Columns() : 0;
  return columns > 0 ? static_cast<size_t>(columns) : 0;
}

void TConsoleFront::Write(const std::string& text, size_t indent) {
  for (const std::string& line : WrapText(text, Width(), indent)) Out << line << '\n';
}

void TConsoleFront::Prompt(const std::string& text) {
  const std::vector<std::string> lines = WrapText(text, Width());
  for (size_t i = 0; i < lines.size(); ++i) Out << lines[i] << (i + 1 < lines.size() ? "\n" : "");
  Out << std::flush;
}

std::optional<std::string> TConsoleFront::ReadLine() {
  std::string line;
  if (!std::getline(In, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void TConsoleFront::EndProgressLine() {
  if (ProgressLineOpen) Out << '\n';
  ProgressLineOpen = false;
}

void TConsoleFront::MessageDlg(const std::string& text, TMsgDlgType type) {
  EndProgressLine();
  const std::string symbol = type == TMsgDlgType::mtError         ? "Error"
                             : type == TMsgDlgType::mtInformation ? "Information"
                                                                  : "Question";
  Out << '\n';
  Write("[" + symbol + "] " + text, symbol.size() + 3);
  Out << "[Enter] OK" << std::endl;
  ReadLine();
}

bool TConsoleFront::AskYesNo(const std::string& text) {
  EndProgressLine();
  Out << '\n';
  Write("[Question] " + text, 11);
  for (;;) {
    Prompt("[Enter] Yes   [n] No > ");
    const auto line = ReadLine();
    if (!line || IsEscape(*line)) return false;
    const std::string answer = Trim(*line);
    if (answer.empty() || answer == "y" || answer == "Y" || answer == "yes") return true;
    if (answer == "n" || answer == "N" || answer == "no") return false;
  }
}

std::optional<std::string> TConsoleFront::SelectDirectory(const std::string& start) {
  EndProgressLine();
  // The dialog opens at the given folder, or at the current one when that cannot be entered.
  const int32_t attributes = GetFileAttr(start);
  const std::string initial = attributes != -1 && (attributes & faDirectory) != 0 ? start : CurrentDirectory();
  Write("Choose a folder (it need not exist yet; Escape cancels)");
  Prompt("Folder [" + initial + "]: ");
  const auto line = ReadLine();
  if (!line || IsEscape(*line)) return std::nullopt;
  const std::string typed = Trim(*line);
  return typed.empty() ? initial : typed;
}

void TConsoleFront::StateChanged() {
  if (Form == nullptr) return;
  if (Form->ProgressBarLabel.Visible && !ProgressShown) {
    ProgressShown = true;
    Out << '\n';
    Write(Form->ProgressBarLabel.Caption);
    Out << std::flush;
  }
  if (!Form->ProgressBar.Visible || !Interactive) return;
  const int position = Form->ProgressBar.Position();
  if (position == LastPosition) return;
  LastPosition = position;
  // 40 marks, fewer where the terminal is narrower ("[" and "] 100% " take 8 columns).
  const size_t columns = Width();
  const int kWidth = columns == 0 || columns >= 48 ? 40 : std::max(1, static_cast<int>(columns) - 8);
  const int filled = position * kWidth / 100;
  Out << "\r[" << std::string(static_cast<size_t>(filled), '#') << std::string(static_cast<size_t>(kWidth - filled), '.')
      << "] " << position << "% " << std::flush;
  ProgressLineOpen = true;
}

void TConsoleFront::ShowPage() {
  TMainForm& form = *Form;
  const int page = form.Notebook.PageIndex();
  const std::string pageName = form.Notebook.Pages[static_cast<size_t>(page)];
  const size_t width = Width();
  Out << '\n';
  Write("== " + form.Caption + " ==");
  Out << '\n';

  // The page's controls by rows, top to bottom; group boxes bring their children.
  std::vector<TPlaced> placed;
  for (TControl* control : form.Controls()) {
    if (control->Parent == pageName) placed.push_back({control, control->Top, control->Left});
  }
  std::stable_sort(placed.begin(), placed.end(), [](const TPlaced& a, const TPlaced& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  std::string row;
  int rowTop = -1;
  auto flush = [&] {
    if (!row.empty()) Write(row);
    row.clear();
  };
  for (const TPlaced& item : placed) {
    TControl* control = item.control;
    if (!control->Visible) continue;
    if (item.top != rowTop) flush(), rowTop = item.top;
    switch (control->Kind) {
      case TControlKind::Label: {
        auto* label = static_cast<TLabel*>(control);
        const std::string caption = StripAccelerator(label->Caption);
        if (label->Alignment == TAlignment::taCenter) {
          // Centred over the picture's width (58 columns), or the terminal's where that is less.
          const size_t across = width != 0 && width < 58 ? width : 58;
          const size_t pad = caption.size() < across ? (across - caption.size()) / 2 : 0;
          row += std::string(pad, ' ') + caption;
        } else {
          if (!row.empty()) row += row.back() == ':' ? " " : "   ";
          row += caption;
        }
        break;
      }
      case TControlKind::Image:
        flush();
        if (Interactive && (width == 0 || width >= 58)) DrawPicture(Out, static_cast<TImage*>(control)->Picture);
        break;
      case TControlKind::GroupBox: {
        flush();
        Out << '\n';
        Write(StripAccelerator(static_cast<TGroupBox*>(control)->Caption) + ":");
        for (TControl* child : form.Controls()) {
          if (child->Parent == control->Name && child->Kind == TControlKind::Edit && child->Visible) {
            Write("  " + static_cast<TEdit*>(child)->Text, 2);
          }
        }
        Out << '\n';
        break;
      }
      case TControlKind::CheckBox: {
        auto* box = static_cast<TCheckBox*>(control);
        row += std::string(box->Checked ? "[x] " : "[ ] ") + StripAccelerator(box->Caption);
        break;
      }
      case TControlKind::ProgressBar:
        row += "[" + std::to_string(static_cast<TProgressBar*>(control)->Position()) + "%]";
        break;
      default:
        break;
    }
  }
  flush();

  // The commands this page offers, from the buttons' state.
  std::string keys;
  auto add = [&](const std::string& key, const std::string& what) { keys += "[" + key + "] " + what + "   "; };
  auto usable = [](const TControl& c) { return c.Visible && c.Enabled; };
  if (usable(form.NextButton)) add("Enter", StripAccelerator(form.NextButton.Caption));
  if (usable(form.BackButton)) add("b", StripAccelerator(form.BackButton.Caption));
  if (page == 1 || page == 2) {
    add("d", "type the folder");
    add("f", StripAccelerator(page == 1 ? form.VLDirectoryButton.Caption : form.DictionaryDirectoryButton.Caption));
  }
  if (page == 2) add("o", "open after installation (y/n)");
  if (usable(form.CancelButton)) add("q", StripAccelerator(form.CancelButton.Caption));
  Out << '\n';
  Write(Trim(keys));
  Prompt("> ");
}

void TConsoleFront::Run(TMainForm& form) {
  Form = &form;
  while (!Terminated() && !form.Closed) {
    ShowPage();
    const auto line = ReadLine();
    const int page = form.Notebook.PageIndex();
    if (!line || IsEscape(*line) || Trim(*line) == "q" || Trim(*line) == "Q") {
      if (!line) Out << '\n';
      // Escape presses the cancel button; the end of the input ends the wizard in any case.
      if (form.CancelButton.Visible && form.CancelButton.Enabled) form.Dispatch(&TMainForm::CancelButtonClick);
      if (!line) Terminate();
      continue;
    }
    const std::string command = Trim(*line);
    if (command.empty()) {
      if (form.NextButton.Visible && form.NextButton.Enabled) form.Dispatch(&TMainForm::NextButtonClick);
    } else if (command == "b" || command == "B") {
      if (form.BackButton.Visible && form.BackButton.Enabled) form.Dispatch(&TMainForm::BackButtonClick);
    } else if ((command == "d" || command == "D") && (page == 1 || page == 2)) {
      TEdit& edit = page == 1 ? form.VLDirectory : form.DictionaryDirectory;
      Prompt(StripAccelerator(page == 1 ? form.GroupBox2.Caption : form.GroupBox1.Caption) + " [" + edit.Text + "]: ");
      const auto typed = ReadLine();
      if (typed && !IsEscape(*typed) && !Trim(*typed).empty()) edit.Text = Trim(*typed);
    } else if ((command == "f" || command == "F") && (page == 1 || page == 2)) {
      form.Dispatch(page == 1 ? &TMainForm::VLDirectoryButtonClick : &TMainForm::DictionaryDirectoryButtonClick);
    } else if ((command == "o" || command == "O") && page == 2) {
      Prompt(StripAccelerator(form.OpenDictionary.Caption) + "? " + (form.OpenDictionary.Checked ? "[Y/n] " : "[y/N] "));
      const auto answer = ReadLine();
      if (answer) {
        const std::string a = Trim(*answer);
        if (a == "y" || a == "Y" || a == "yes") form.OpenDictionary.Checked = true;
        if (a == "n" || a == "N" || a == "no") form.OpenDictionary.Checked = false;
      }
    } else {
      Write("Unknown command '" + command + "'.");
    }
  }
  EndProgressLine();
  Form = nullptr;
}

}  // namespace vl
