#pragma once
// What the GTK front works out without GTK: caption texts in GTK's terms, and the one factor by
// which the form's pixel layout (made for an 8-point "MS Sans Serif") is scaled so that the texts of
// the GTK theme's font fit their controls.

#include <optional>
#include <string>
#include <vector>

#include "setup/Controls.h"

namespace vl {

// The form's line height and average character width, in pixels, for which its layout was made:
// the dialog base units of 8-point "MS Sans Serif" on a 96-dpi screen.
inline constexpr double kDesignLineHeight = 13.0;
inline constexpr double kDesignAverageCharWidth = 6.0;

// A caption with "&" accelerator marks as a GTK mnemonic text: "&Next >" reads "_Next >", "&&"
// reads "&", and a literal "_" is doubled so that GTK does not take it for a mark.
std::string GtkMnemonic(const std::string& caption);

// The form's 8-bit texts for GTK, which takes UTF-8 only: valid UTF-8 stays as it is (Linux file
// names and support records written on Linux); anything else is read as Windows-1252.
std::string DisplayText(const std::string& text);

// The room, in design pixels, that a label sizing itself to its text has to its right: up to the
// nearest control to its right on its line, less a small gap, or else up to the right margin of
// its surface (the margin equals the label's distance from the left edge, at most 8).
int RoomToTheRight(const std::vector<TControl*>& controls, const TControl& label, int surfaceWidth);

// A length of the design scaled by the factor, rounded to whole pixels.
int Scaled(int designLength, double factor);

// One text-bearing control as measured in the theme: the design length it has (width or height)
// and the length its text or frame needs there at the theme's font.
struct Fit {
  int Design = 0;
  int Needed = 0;
  // A text that comes with the package (a label's caption) rather than a control's own frame: when
  // it needs far more than the font alone explains, it is cut short instead of blowing the form up.
  bool Text = false;
};

// The smallest factor that gives every control the length it needs, and at least the font's own
// ratio to the design font (never below 1). A text whose need is more than kMaxTextGrowth times
// that ratio is left out, so one long package text cannot enlarge the whole window.
inline constexpr double kMaxTextGrowth = 1.5;
double FitFactor(double fontRatio, const std::vector<Fit>& fits);

// The ratio of the theme's font to the design font: the larger of the ratios of the average
// character widths and of the line heights.
double FontRatio(double averageCharWidth, double lineHeight);

}  // namespace vl
