/*
 * Shows the wizard in a terminal: each pass of Run prints the current page as text rows with its
 * list of commands, reads one line, and turns it into a change on TMainForm. A line can become a
 * button Click, a new edit Text or a new Checked value. Commands are rebuilt from the form's
 * controls every time, so a new page, edit or button needs no change here. All output goes through
 * WrapText at the width that columns_ gives at that moment. Progress is written once as a label
 * line, then as a bar that is redrawn in place. progressLineOpen_ makes any later message,
 * question or the end of Run start on a fresh line.
 */
#include "setup/console/ConsoleFront.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <utility>

#include "platform/Platform.h"
#include "setup/Main.h"

namespace vl {

namespace {

// A line made only of this byte counts as Escape.
constexpr char kEscape = '\x1b';

// Only spaces and tabs are stripped; "  y \t" gives "y", and a blank line gives "".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsEscape(const std::string& line) {
  // An empty line is not Escape, so Enter still presses the default button.
  return !line.empty() && line.find_first_not_of(kEscape) == std::string::npos;
}

// The page or group box a control sits on, and its top and left relative to the page.
struct Placed {
  TControl* Control;
  int Top;
  int Left;
};

// The picture as characters: 40 columns by 20 rows, darker pixels drawn denser.
void DrawPicture(std::ostream& out, const TPicture& picture) {
  // An ink of 0 picks the space and the clamp to 0.999 keeps the index at most 9; an ink of 0.5
  // gives 0.5 * 10 = 5, which is '+'.
  static const std::string ramp = " .:-=+*#%@";
  constexpr int kColumns = 40;
  constexpr int kRows = 20;
  for (int row = 0; row < kRows; ++row) {
    // The 18-column margin plus the 40 picture columns make the 58 columns that ShowPage centres
    // labels over.
    std::string line(18, ' ');
    for (int column = 0; column < kColumns; ++column) {
      double sum = 0;
      int count = 0;
      // Each cell averages the pixels of its share of the picture; a picture smaller than 40 by 20
      // leaves some cells empty, and those print as blanks.
      for (int y = row * picture.Height / kRows; y < (row + 1) * picture.Height / kRows; ++y) {
        for (int x = column * picture.Width / kColumns; x < (column + 1) * picture.Width / kColumns; ++x) {
          const uint8_t* p = &picture.Rgba[static_cast<size_t>((y * picture.Width + x) * 4)];
          const double luminance = (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0;
          // Darkness is weighted by alpha, so transparent pixels add no ink and an opaque black
          // pixel adds 1.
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
    // When there is no further "\n", find gives npos and min makes this line run to the end of the
    // text.
    const size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
    std::string rest = text.substr(lineStart, lineEnd - lineStart);
    std::string prefix;
    for (;;) {
      // prefix is never as wide as width, so room is at least 1 and each pass takes at least one
      // character.
      const size_t room = width > prefix.size() ? width - prefix.size() : 1;
      if (width == 0 || rest.size() <= room) {
        lines.push_back(prefix + rest);
        break;
      }
      // The last run of spaces that begins within the room: the last wide one (between items) if
      // there is one, else the last one; a word longer than the room is broken at its end.
      size_t cut = 0;
      size_t wideCut = 0;
      // rest is longer than room here, so rest[room] can be read. A cut marks the first space of a
      // run, so the spaces stay out of the line. With width 10, "ab cd efgh ij" gives the line "ab
      // cd efgh" and then "ij".
      for (size_t i = 1; i <= room; ++i) {
        if (rest[i] != ' ' || rest[i - 1] == ' ') continue;
        cut = i;
        if (rest.compare(i, 3, "   ") == 0) wideCut = i;
      }
      if (wideCut != 0) cut = wideCut;
      // When no space falls within the room, the word is broken after room characters.
      if (cut == 0) cut = room;
      lines.push_back(prefix + rest.substr(0, cut));
      const size_t next = rest.find_first_not_of(' ', cut);
      // When only spaces remain after the cut, they are dropped and no empty continuation line is
      // made.
      if (next == std::string::npos) break;
      rest.erase(0, next);
      prefix.assign(indent < width ? indent : 0, ' ');
    }
    // A text ending in "\n" yields a last empty line: "a\n" gives "a" and "".
    if (lineEnd == text.size()) break;
    lineStart = lineEnd + 1;
  }
  return lines;
}

ConsoleFront::ConsoleFront(std::istream& in, std::ostream& out, bool interactive,
                           std::function<int()> columns)
    : in_(in), out_(out), interactive_(interactive), columns_(std::move(columns)) {}

size_t ConsoleFront::Width() const {
  // A missing callback or a result of 0 or less gives width 0, and WrapText then leaves lines
  // whole.
  const int columns = columns_ ? columns_() : 0;
  return columns > 0 ? static_cast<size_t>(columns) : 0;
}

void ConsoleFront::Write(const std::string& text, size_t indent) {
  for (const std::string& line : WrapText(text, Width(), indent)) out_ << line << '\n';
}

void ConsoleFront::Prompt(const std::string& text) {
  const std::vector<std::string> lines = WrapText(text, Width());
  // The last line gets no line end, so the answer is typed on the same line; the explicit flush
  // shows the prompt before input is read.
  for (size_t i = 0; i < lines.size(); ++i) out_ << lines[i] << (i + 1 < lines.size() ? "\n" : "");
  out_ << std::flush;
}

std::optional<std::string> ConsoleFront::ReadLine() {
  std::string line;
  if (!std::getline(in_, line)) return std::nullopt;
  // A CRLF line end loses its "\r" here.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void ConsoleFront::EndProgressLine() {
  // The bar line ends with a carriage return and no line end, so anything written after it needs
  // this newline first.
  if (progressLineOpen_) out_ << '\n';
  progressLineOpen_ = false;
}

void ConsoleFront::MessageDlg(const std::string& text, TMsgDlgType type) {
  EndProgressLine();
  // mtConfirmation falls through to "Question".
  const std::string symbol = type == TMsgDlgType::mtError         ? "Error"
                             : type == TMsgDlgType::mtInformation ? "Information"
                                                                  : "Question";
  out_ << '\n';
  // With this indent, continuation lines start under the text: "[Error] " is 5 + 3 = 8 columns.
  Write("[" + symbol + "] " + text, symbol.size() + 3);
  out_ << "[Enter] OK" << std::endl;
  // The line itself is ignored; the end of the input dismisses the message as well.
  ReadLine();
}

bool ConsoleFront::AskYesNo(const std::string& text) {
  EndProgressLine();
  out_ << '\n';
  Write("[Question] " + text, 11);
  // Any other answer asks again. Escape or the end of the input means No, and an empty line means
  // Yes.
  for (;;) {
    Prompt("[Enter] Yes   [n] No > ");
    const auto line = ReadLine();
    if (!line || IsEscape(*line)) return false;
    const std::string answer = Trim(*line);
    if (answer.empty() || answer == "y" || answer == "Y" || answer == "yes") return true;
    if (answer == "n" || answer == "N" || answer == "no") return false;
  }
}

std::optional<std::string> ConsoleFront::SelectDirectory(const std::string& start) {
  EndProgressLine();
  // The dialog opens at the given folder, or at the current one when that cannot be entered.
  const int32_t attributes = GetFileAttr(start);
  const std::string initial =
      attributes != -1 && (attributes & faDirectory) != 0 ? start : CurrentDirectory();
  Write("Choose a folder (it need not exist yet; Escape cancels)");
  Prompt("Folder [" + initial + "]: ");
  const auto line = ReadLine();
  if (!line || IsEscape(*line)) return std::nullopt;
  const std::string typed = Trim(*line);
  // An empty answer takes the initial folder. A typed folder is returned as typed, whether or not
  // it exists.
  return typed.empty() ? initial : typed;
}

void ConsoleFront::StateChanged() {
  // Before Run sets form_, or after it clears it, there is no form to report on.
  if (form_ == nullptr) return;
  if (form_->ProgressBar.Visible || form_->ProgressBarLabel.Visible) {
    ShowProgress(form_->ProgressBarLabel.Caption,
                 form_->ProgressBar.Visible ? form_->ProgressBar.Position() : -1);
  }
}

void ConsoleFront::ShowProgress(const std::string& caption, int percent) {
  // progressShown_ is never reset, so only the first caption this front receives is written.
  if (!progressShown_) {
    progressShown_ = true;
    out_ << '\n';
    Write(caption);
    out_ << std::flush;
  }
  // Non-interactive output gets the label line only and never a bar.
  if (percent < 0 || !interactive_) return;
  const int position = percent;
  if (position == lastPosition_) return;
  lastPosition_ = position;
  // 40 marks, fewer where the terminal is narrower ("[" and "] 100% " take 8 columns).
  const size_t columns = Width();
  // A terminal 30 columns wide gives 22 marks, so 50% fills 50 * 22 / 100 = 11 of them; width 0 or
  // at least 48 gives 40.
  const int marks = columns == 0 || columns >= 48 ? 40 : std::max(1, static_cast<int>(columns) - 8);
  const int filled = position * marks / 100;
  out_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
       << std::string(static_cast<size_t>(marks - filled), '.') << "] " << position << "% " << std::flush;
  progressLineOpen_ = true;
}

std::vector<ConsoleFront::Command> ConsoleFront::Commands() const {
  // Needs form_, so it is called only from within Run.
  TMainForm& form = *form_;
  const std::vector<TControl*> controls = form.Controls();
  const std::string page = form.Notebook.Pages[static_cast<size_t>(form.Notebook.PageIndex())];
  auto usable = [&](const TControl& c) { return VisibleInForm(controls, c) && EnabledInForm(controls, c); };
  std::vector<Command> commands;
  std::vector<Command> cancel;
  // The form's buttons: Enter for the default one, q for the cancel one, the accelerator for others.
  for (TControl* control : controls) {
    // Only buttons with no parent belong to the form itself; buttons on a page are picked up below
    // with the key "f".
    if (control->Kind != ControlKind::Button || !control->Parent.empty()) continue;
    auto* button = static_cast<TButton*>(control);
    const Command command{"", PlainCaption(button->Caption), control, usable(*control)};
    if (button->Default) {
      // Put in front with an empty key, so find matches it for an empty line.
      commands.insert(commands.begin(), command);  // an empty line
    } else if (button->Cancel) {
      // Kept apart so that cancel commands come last in the listed keys.
      cancel.push_back(command);
      cancel.back().Key = "q";
    } else if (const char key = AcceleratorOf(button->Caption); key != 0) {
      commands.push_back(command);
      commands.back().Key = std::string(1, key);
    }
  }
  // The page's own controls, by kind: its (first) edit, button and check box.
  for (const auto& [kind, key] : {std::pair{ControlKind::Edit, "d"}, std::pair{ControlKind::Button, "f"},
                                  std::pair{ControlKind::CheckBox, "o"}}) {
    for (TControl* control : controls) {
      // Only the first control of each kind whose surface is the shown page gets a key, because of
      // the break below.
      if (control->Kind != kind || SurfaceOf(controls, *control) != page) continue;
      std::string what = control->Hint;
      if (kind == ControlKind::Button) what = PlainCaption(static_cast<TButton*>(control)->Caption);
      if (kind == ControlKind::CheckBox) what += " (y/n)";
      commands.push_back({key, what, control, usable(*control)});
      break;
    }
  }
  commands.insert(commands.end(), cancel.begin(), cancel.end());
  return commands;
}

void ConsoleFront::ShowPage() {
  TMainForm& form = *form_;
  const std::vector<TControl*> controls = form.Controls();
  const std::string pageName = form.Notebook.Pages[static_cast<size_t>(form.Notebook.PageIndex())];
  const size_t width = Width();
  out_ << '\n';
  Write("== " + form.Caption + " ==");
  out_ << '\n';

  // The page's controls by rows, top to bottom; group boxes bring their children.
  std::vector<Placed> placed;
  for (TControl* control : controls) {
    // Only direct children of the page are placed; the GroupBox case writes the edits inside a
    // box.
    if (control->Parent == pageName) placed.push_back({control, control->Top, control->Left});
  }
  // The stable sort keeps the Controls() order for controls at the same place.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.Top != b.Top ? a.Top < b.Top : a.Left < b.Left;
  });
  std::string row;
  int rowTop = -1;
  auto flush = [&] {
    if (!row.empty()) Write(row);
    row.clear();
  };
  for (const Placed& item : placed) {
    TControl* control = item.Control;
    if (!control->Visible) continue;
    // A new Top starts a new row; controls sharing a Top are joined on one row.
    if (item.Top != rowTop) flush(), rowTop = item.Top;
    switch (control->Kind) {
      case ControlKind::Label: {
        auto* label = static_cast<TLabel*>(control);
        const std::string caption = ShownCaption(*label);
        if (label->Alignment == TAlignment::taCenter) {
          // Centred over the picture's width (58 columns), or the terminal's where that is less.
          const size_t across = width != 0 && width < 58 ? width : 58;
          const size_t pad = caption.size() < across ? (across - caption.size()) / 2 : 0;
          row += std::string(pad, ' ') + caption;
        } else {
          // After a caption ending in ':' one space follows; otherwise three spaces, which
          // WrapText prefers as a break point between items.
          if (!row.empty()) row += row.back() == ':' ? " " : "   ";
          row += caption;
        }
        break;
      }
      case ControlKind::Image:
        flush();
        // The picture is drawn only on a terminal at least 58 columns wide, or of unknown width.
        if (interactive_ && (width == 0 || width >= 58)) {
          DrawPicture(out_, static_cast<TImage*>(control)->Picture);
        }
        break;
      case ControlKind::GroupBox: {
        flush();
        out_ << '\n';
        Write(PlainCaption(static_cast<TGroupBox*>(control)->Caption) + ":");
        for (TControl* child : controls) {
          if (child->Parent == control->Name && child->Kind == ControlKind::Edit && child->Visible) {
            Write("  " + static_cast<TEdit*>(child)->Text, 2);
          }
        }
        out_ << '\n';
        break;
      }
      case ControlKind::CheckBox: {
        auto* box = static_cast<TCheckBox*>(control);
        row += std::string(box->Checked ? "[x] " : "[ ] ") + PlainCaption(box->Caption);
        break;
      }
      case ControlKind::ProgressBar:
        row += "[" + std::to_string(static_cast<TProgressBar*>(control)->Position()) + "%]";
        break;
      // Edits and buttons on the page print nothing here; they appear among the commands.
      default:
        break;
    }
  }
  flush();

  // The commands this page offers.
  std::string keys;
  for (const Command& command : Commands()) {
    // Unusable commands are left out of the list.
    if (command.Usable) {
      keys += "[" + (command.Key.empty() ? "Enter" : command.Key) + "] " + command.What + "   ";
    }
  }
  out_ << '\n';
  Write(Trim(keys));
  Prompt("> ");
}

void ConsoleFront::TypeInto(TEdit& edit) {
  // The prompt names the edit by its group box, as the window does.
  const std::vector<TControl*> controls = form_->Controls();
  const TControl* box = GroupBoxOf(controls, edit);
  const std::string name =
      box != nullptr ? PlainCaption(static_cast<const TGroupBox*>(box)->Caption) : edit.Hint;
  Prompt(name + " [" + edit.Text + "]: ");
  const auto typed = ReadLine();
  // A blank line, Escape or the end of the input keeps the current Text.
  if (typed && !IsEscape(*typed) && !Trim(*typed).empty()) edit.Text = Trim(*typed);
}

void ConsoleFront::Toggle(TCheckBox& box) {
  // The capital letter shows the current value, which any answer other than yes or no keeps.
  Prompt(PlainCaption(box.Caption) + "? " + (box.Checked ? "[Y/n] " : "[y/N] "));
  const auto answer = ReadLine();
  if (!answer) return;
  const std::string a = Trim(*answer);
  if (a == "y" || a == "Y" || a == "yes") box.Checked = true;
  if (a == "n" || a == "N" || a == "no") box.Checked = false;
}

void ConsoleFront::Run(TMainForm& form) {
  // StateChanged needs form_ while a handler runs inside Click.
  form_ = &form;
  while (!Terminated() && !form.Closed) {
    ShowPage();
    const auto line = ReadLine();
    // Built after the page was shown and the line read, from the same form state that the page
    // showed.
    const std::vector<Command> commands = Commands();
    // The command a line names (an empty line: the default button); keys are letters in either case.
    auto find = [&](std::string key) -> const Command* {
      // Only a single capital letter is lowered, so "B" works like "b" but "YES" matches nothing.
      if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') key[0] = static_cast<char>(key[0] - 'A' + 'a');
      for (const Command& command : commands) {
        if (command.Key == key) return &command;
      }
      return nullptr;
    };
    const std::string typed = line ? Trim(*line) : std::string();
    const Command* command = !line || IsEscape(*line) ? find("q") : find(typed);
    if (!line || IsEscape(*line) || (command != nullptr && command->Key == "q")) {
      if (!line) out_ << '\n';
      // Escape presses the cancel button; the end of the input ends the wizard in any case.
      if (command != nullptr && command->Usable) form.Click(*static_cast<TButton*>(command->Control));
      // The end of the input ends the wizard even when no cancel button could be pressed.
      if (!line) Terminate();
      continue;
    }
    if (command == nullptr) {
      // An empty line with no default command reports nothing and only shows the page again.
      if (!typed.empty()) Write("Unknown command '" + typed + "'.");
      continue;
    }
    // A command whose control cannot be used now (Back on the first page) does nothing.
    if (!command->Usable) continue;
    TControl* control = command->Control;
    switch (control->Kind) {
      case ControlKind::Button:
        form.Click(*static_cast<TButton*>(control));
        break;
      case ControlKind::Edit:
        TypeInto(*static_cast<TEdit*>(control));
        break;
      case ControlKind::CheckBox:
        Toggle(*static_cast<TCheckBox*>(control));
        break;
      default:
        break;
    }
  }
  // Closes an open bar line; clearing form_ makes later StateChanged calls do nothing.
  EndProgressLine();
  form_ = nullptr;
}

}  // namespace vl
