#pragma once
// The controls of the wizard form as plain state: what a front shows, and nothing of any toolkit.
// Positions are in pixels relative to the parent, as laid out for the 385 x 272 client area.
// Everything a front needs to know about a control is a property of the control (its kind, texts,
// flags, styles and click handler), so that a front never asks which control it is.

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

enum class ControlKind { Notebook, Button, Label, Image, Edit, GroupBox, CheckBox, ProgressBar };
enum class TAlignment { taLeftJustify, taCenter };

// What every control has. Parent is "" for the form itself, a notebook page's name or the name of
// a group box.
struct TControl {
  TControl(ControlKind kind, std::string name, std::string parent, int left, int top, int width, int height)
      : Kind(kind),
        Name(std::move(name)),
        Parent(std::move(parent)),
        Left(left),
        Top(top),
        Width(width),
        Height(height) {}
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  ControlKind Kind;
  std::string Name;
  std::string Parent;
  int Left, Top, Width, Height;  // a width or height of 0: the control sizes itself to its content
  bool Visible = true;
  bool Enabled = true;
  // A few words on what the control is for, where a front names it without its caption (the
  // terminal front's list of commands); the windows show no hints.
  std::string Hint;
};

struct TLabel : TControl {
  TLabel(std::string name, std::string parent, int left, int top, int width, int height, std::string caption)
      : TControl(ControlKind::Label, std::move(name), std::move(parent), left, top, width, height),
        Caption(std::move(caption)) {}
  std::string Caption;
  bool AutoSize = true;
  bool WordWrap = false;
  TAlignment Alignment = TAlignment::taLeftJustify;
  TFont Font;  // empty name: the form's font
  // "&" in the caption marks an accelerator ("&&" a literal "&"); off, the caption is shown exactly
  // as it is (texts that come with the package).
  bool ShowAccelChar = true;
};

struct TButton : TControl {
  TButton(std::string name, std::string parent, int left, int top, int width, int height, std::string caption)
      : TControl(ControlKind::Button, std::move(name), std::move(parent), left, top, width, height),
        Caption(std::move(caption)) {}
  std::string Caption;   // "&" marks the accelerator
  bool Default = false;  // Enter presses it
  bool Cancel = false;   // Escape presses it
  // The handler the form binds; fronts press a button through TMainForm::Click.
  std::function<void()> OnClick;
};

struct TEdit : TControl {
  TEdit(std::string name, std::string parent, int left, int top, int width, int height, std::string text)
      : TControl(ControlKind::Edit, std::move(name), std::move(parent), left, top, width, height),
        Text(std::move(text)) {}
  std::string Text;
};

struct TGroupBox : TControl {
  TGroupBox(std::string name, std::string parent, int left, int top, int width, int height,
            std::string caption)
      : TControl(ControlKind::GroupBox, std::move(name), std::move(parent), left, top, width, height),
        Caption(std::move(caption)) {}
  std::string Caption;
};

struct TCheckBox : TControl {
  TCheckBox(std::string name, std::string parent, int left, int top, int width, int height,
            std::string caption, bool checked)
      : TControl(ControlKind::CheckBox, std::move(name), std::move(parent), left, top, width, height),
        Caption(std::move(caption)),
        Checked(checked) {}
  std::string Caption;
  bool Checked;
};

struct TProgressBar : TControl {
  TProgressBar(std::string name, std::string parent, int left, int top, int width, int height)
      : TControl(ControlKind::ProgressBar, std::move(name), std::move(parent), left, top, width, height) {}
  int Min = 0;
  int Max = 100;
  // Kept within Min..Max.
  void SetPosition(int position) { position_ = position < Min ? Min : position > Max ? Max : position; }
  int Position() const { return position_; }

 private:
  int position_ = 0;
};

// A picture as 8-bit RGBA rows, top row first.
struct TPicture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgba;
};

struct TImage : TControl {
  TImage(std::string name, std::string parent, int left, int top, int width, int height,
         const TPicture& picture)
      : TControl(ControlKind::Image, std::move(name), std::move(parent), left, top, width, height),
        Picture(picture) {}
  const TPicture& Picture;
  bool AutoSize = true;
};

struct TNotebook : TControl {
  TNotebook(std::string name, std::string parent, int left, int top, int width, int height,
            std::vector<std::string> pages)
      : TControl(ControlKind::Notebook, std::move(name), std::move(parent), left, top, width, height),
        Pages(std::move(pages)) {}
  std::vector<std::string> Pages;
  std::function<void()> OnPageChanged;

  int PageIndex() const { return pageIndex_; }
  // Shows another page and raises OnPageChanged; the current index, or one outside the pages, does
  // nothing.
  void SetPageIndex(int index) {
    if (index == pageIndex_ || index < 0 || index >= static_cast<int>(Pages.size())) return;
    pageIndex_ = index;
    if (OnPageChanged) OnPageChanged();
  }

 private:
  int pageIndex_ = 0;
};

// ---- captions ---------------------------------------------------------------------------------------

// A caption without its accelerator marks: "&Next >" reads "Next >", "&&" reads "&".
std::string PlainCaption(const std::string& caption);
// The accelerator letter of a caption in lower case ("< &Back" gives 'b'), or 0 when it has none.
char AcceleratorOf(const std::string& caption);
// The text a label shows: its caption without accelerator marks, or exactly as it is where the
// label shows no accelerator.
std::string ShownCaption(const TLabel& label);

// ---- the controls as a tree: the form, its notebook's pages, and group boxes in them ---------------

// The group box a control lies in, or null (it lies on a page or the form).
const TControl* GroupBoxOf(const std::vector<TControl*>& controls, const TControl& control);
// The name of the form or notebook page that a control is drawn on ("" for the form).
std::string SurfaceOf(const std::vector<TControl*>& controls, const TControl& control);
// A control's own flags and those of the group boxes it lies in: a hidden or disabled group box
// hides or disables what it holds.
bool VisibleInForm(const std::vector<TControl*>& controls, const TControl& control);
bool EnabledInForm(const std::vector<TControl*>& controls, const TControl& control);

// A control's box relative to the form's client area or to the notebook page it lies on: the
// positions of the controls inside a group box are added to the group box's own.
struct DesignBox {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};
DesignBox PageBox(const std::vector<TControl*>& controls, const TControl& control);

}  // namespace vl
