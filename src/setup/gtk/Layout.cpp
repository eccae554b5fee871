/*
 * Turns the form's captions and 8-bit texts into what GTK expects, and works out the layout's
 * scale. RoomToTheRight finds how wide a self-sizing label may grow, in design pixels. FontRatio
 * and FitFactor reduce the theme font and each control's measured need to one factor, which Scaled
 * applies to every design length.
 */
#include "setup/gtk/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/Text.h"

namespace vl {

std::string GtkMnemonic(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (c == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        // "&&" gives a single "&" and skips its second mark, so "Save && &Quit" reads "Save &
        // _Quit".
        out += '&', ++i;
      } else if (i + 1 < caption.size()) {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

std::string DisplayText(const std::string& text) {
  return IsValidUtf8(text) ? text : Windows1252ToUtf8(text);
}

int RoomToTheRight(const std::vector<TControl*>& controls, const TControl& label, int surfaceWidth) {
  constexpr int kGap = 4;
  constexpr int kMaxMargin = 8;
  const DesignBox self = PageBox(controls, label);
  const std::string surface = SurfaceOf(controls, label);
  // A label without a height still counts as one design line (13 pixels) when overlap is tested.
  const int lineBottom = self.Top + (self.Height > 0 ? self.Height : static_cast<int>(kDesignLineHeight));
  // The right margin is the label's left offset, capped at 8: at Left 12 on a 400-pixel surface,
  // right starts at 392.
  int right = surfaceWidth - std::min(self.Left, kMaxMargin);
  for (const TControl* other : controls) {
    if (other == &label || other->Kind == ControlKind::Notebook || SurfaceOf(controls, *other) != surface)
      continue;
    const DesignBox box = PageBox(controls, *other);
    const int bottom = box.Top + (box.Height > 0 ? box.Height : static_cast<int>(kDesignLineHeight));
    // Only controls that start to the label's right and overlap its line vertically can narrow the
    // room.
    if (box.Left <= self.Left || box.Top >= lineBottom || bottom <= self.Top) continue;
    right = std::min(right, box.Left - kGap);
  }
  return std::max(0, right - self.Left);
}

int Scaled(int designLength, double factor) {
  return static_cast<int>(std::lround(designLength * factor));
}

double FontRatio(double averageCharWidth, double lineHeight) {
  return std::max({1.0, averageCharWidth / kDesignAverageCharWidth, lineHeight / kDesignLineHeight});
}

double FitFactor(double fontRatio, const std::vector<Fit>& fits) {
  double factor = std::max(1.0, fontRatio);
  for (const Fit& fit : fits) {
    if (fit.Design <= 0 || fit.Needed <= 0) continue;
    // Rounded to whole pixels, the scaled length must still hold the need.
    const double needed = (fit.Needed + 0.5) / fit.Design;
    // With fontRatio 1.2, a package text needing more than 1.8 times its design length is skipped.
    if (fit.Text && needed > kMaxTextGrowth * std::max(1.0, fontRatio)) continue;
    factor = std::max(factor, needed);
  }
  return factor;
}

}  // namespace vl
