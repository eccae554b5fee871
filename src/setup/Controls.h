#pragma once
// The controls of the wizard form as plain state: what a front shows, and nothing of any toolkit.
// Positions are in pixels relative to the parent, as laid out for the 385 x 272 client area.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vl {

struct TFont {
  std::string Name;
  int Height = 0;  // pixels; negative: character height without internal leading
  bool Bold = false;
};

enum class TControlKind { Notebook, Button, Label, Image, Edit, GroupBox, CheckBox, ProgressBar };
enum class TAlignment { taLeftJustify, taCenter };

// What every control has. Parent is "" for the form itself, a notebook page name ("Welcome",
// "Lexorium", "Dictionary") or the name of a group box.
struct TControl {
  TControl(TControlKind kind, std::string name, std::string parent, int left, int top, int width, int height)
      : Kind(kind), Name(std::move(name)), Parent(std::move(parent)), Left(left), Top(top), Width(width),
        Height(height) {}
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  TControlKind Kind;
  std::string Name;
  std::string Parent;
  int Left, Top, Width, Height;  // a width or height of 0: the control sizes itself to its content
  bool Visible = true;
  bool Enabled = true;
};

struct TLabel : TControl {
  TLabel(std::string name, std::string parent, int left, int top, int width, int height, std::string caption)
      : TControl(TControlKind::Label, std::move(name), std::move(parent), left, top, width, height),
        Caption(std::move(caption)) {}
  std::string Caption;
  bool AutoSize = true;
  bool WordWrap = false;
  TAlignment Alignment = TAlignment::taLeftJustify;
  TFont Font;  // empty name: the form's font
};

struct TButton : TControl {
  TButton(std::string name, std::string parent, int left, int top, int width, int height, std::string caption)
      : TControl(TControlKind::Button, std::move(name), std::move(parent), left, top, width, height),
        Caption(std::move(caption)) {}
  std::string Caption;  // "&" marks the accelerator
  bool Default = false;  // Enter presses it
  bool Cancel = false;   // Escape presses it
};

struct TEdit : TControl {
  TEdit(std::string name, std::string parent, int left, int top, int width, int height, std::string text)
      : TControl(TControlKind::Edit, std::move(name), std::move(parent), left, top, width, height),
        Text(std::move(text)) {}
  std::string Text;
};

struct TGroupBox : TControl {
  TGroupBox(std::string name, std::string parent, int left, int top, int width, int height, std::string caption)
      : TControl(TControlKind::GroupBox, std::move(name), std::move(parent), left, top, width, height),
        Caption(std::move(caption)) {}
  std::string Caption;
};

struct TCheckBox : TControl {
  TCheckBox(std::string name, std::string parent, int left, int top, int width, int height, std::string caption,
            bool checked)
      : TControl(TControlKind::CheckBox, std::move(name), std::move(parent), left, top, width, height),
        Caption(std::move(caption)), Checked(checked) {}
  std::string Caption;
  bool Checked;
};

struct TProgressBar : TControl {
  TProgressBar(std::string name, std::string parent, int left, int top, int width, int height)
      : TControl(TControlKind::ProgressBar, std::move(name), std::move(parent), left, top, width, height) {}
  int Min = 0;
  int Max = 100;
  // Kept within Min..Max.
  void SetPosition(int position) { Position_ = position < Min ? Min : position > Max ? Max : position; }
  int Position() const { return Position_; }

 private:
  int Position_ = 0;
};

// A picture as 8-bit RGBA rows, top row first.
struct TPicture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgba;
};

struct TImage : TControl {
  TImage(std::string name, std::string parent, int left, int top, int width, int height, const TPicture& picture)
      : TControl(TControlKind::Image, std::move(name), std::move(parent), left, top, width, height),
        Picture(picture) {}
  const TPicture& Picture;
  bool AutoSize = true;
};

struct TNotebook : TControl {
  TNotebook(std::string name, std::string parent, int left, int top, int width, int height,
            std::vector<std::string> pages)
      : TControl(TControlKind::Notebook, std::move(name), std::move(parent), left, top, width, height),
        Pages(std::move(pages)) {}
  std::vector<std::string> Pages;
  std::function<void()> OnPageChanged;

  int PageIndex() const { return PageIndex_; }
  // Shows another page and raises OnPageChanged; the current index, or one outside the pages, does
  // nothing.
  void SetPageIndex(int index) {
    if (index == PageIndex_ || index < 0 || index >= static_cast<int>(Pages.size())) return;
    PageIndex_ = index;
    if (OnPageChanged) OnPageChanged();
  }

 private:
  int PageIndex_ = 0;
};

}  // namespace vl
