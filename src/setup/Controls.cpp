/*
 * Reads the accelerator marks out of captions, and places a control in the form by following
 * Parent names through the flat list of controls. WalkOut visits the control and then each group
 * box that holds it. SurfaceOf, VisibleInForm, EnabledInForm and PageBox each fold that same chain
 * in their own way: the last Parent reached, the AND of the flags, or the sum of the offsets.
 */
#include "setup/Controls.h"

namespace vl {

// Each "&" is dropped and "&&" becomes one "&": "Save && &Quit" reads "Save & Quit".
std::string PlainCaption(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      out += caption[i];
    } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
      out += '&', ++i;
    }
  }
  return out;
}

char AcceleratorOf(const std::string& caption) {
  // Stops one short of the end, so a trailing "&" with no letter after it gives no accelerator.
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    const char c = caption[++i];
    if (c == '&') continue;
    // Only A to Z are lowered, so "< &Back" gives 'b' and other characters come back as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return 0;
}

std::string ShownCaption(const TLabel& label) {
  return label.ShowAccelChar ? PlainCaption(label.Caption) : label.Caption;
}

namespace {

const TControl* Find(const std::vector<TControl*>& controls, const std::string& name) {
  for (const TControl* c : controls) {
    if (c->Name == name) return c;
  }
  return nullptr;
}

// The controls from this one out through the group boxes that hold it, ending before its page or
// the form. Group boxes may hold group boxes; a loop in the names ends the walk after every control.
template <typename Visit>
const TControl& WalkOut(const std::vector<TControl*>& controls, const TControl& control, Visit visit) {
  const TControl* current = &control;
  visit(*current);
  // At most one step per control, so Parent names that form a loop cannot make the walk run
  // forever.
  for (size_t depth = 0; depth < controls.size(); ++depth) {
    const TControl* box = GroupBoxOf(controls, *current);
    if (box == nullptr) break;
    current = box;
    visit(*current);
  }
  return *current;
}

}  // namespace

const TControl* GroupBoxOf(const std::vector<TControl*>& controls, const TControl& control) {
  if (control.Parent.empty()) return nullptr;
  // The first control with that name counts; a parent that is a page, or not in the list, yields
  // null.
  const TControl* parent = Find(controls, control.Parent);
  return parent != nullptr && parent->Kind == ControlKind::GroupBox ? parent : nullptr;
}

std::string SurfaceOf(const std::vector<TControl*>& controls, const TControl& control) {
  // The outermost control reached has no group box as parent, so its Parent is the page's name or
  // "" for the form.
  return WalkOut(controls, control, [](const TControl&) {}).Parent;
}

bool VisibleInForm(const std::vector<TControl*>& controls, const TControl& control) {
  bool visible = true;
  WalkOut(controls, control, [&](const TControl& c) { visible = visible && c.Visible; });
  return visible;
}

bool EnabledInForm(const std::vector<TControl*>& controls, const TControl& control) {
  bool enabled = true;
  WalkOut(controls, control, [&](const TControl& c) { enabled = enabled && c.Enabled; });
  return enabled;
}

DesignBox PageBox(const std::vector<TControl*>& controls, const TControl& control) {
  // Only the position is summed; a control at 8,20 inside a box at 16,40 gets 24,60.
  DesignBox box{0, 0, control.Width, control.Height};
  WalkOut(controls, control, [&](const TControl& c) {
    box.Left += c.Left;
    box.Top += c.Top;
  });
  return box;
}

}  // namespace vl
