#include "setup/gtk/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vl {

namespace {

// Windows-1252 code points of the bytes 0x80 to 0x9F; the five unassigned bytes keep their C1 code
// point, as Windows itself converts them.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    char32_t c = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2, c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, c = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, c = b & 0x07u;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3Fu);
    }
    if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::string GtkMnemonic(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (c == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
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

std::string DisplayText(const std::string& text) {
  if (IsUtf8(text)) return text;
  std::string out;
  out.reserve(text.size() * 2);
  for (const char ch : text) {
    const auto b = static_cast<uint8_t>(ch);
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char32_t>(b));
  }
  return out;
}

namespace {

const TControl* Find(const std::vector<TControl*>& controls, const std::string& name) {
  for (const TControl* c : controls) {
    if (c->Name == name) return c;
  }
  return nullptr;
}

bool IsSurface(const std::vector<TControl*>& controls, const std::string& parent) {
  if (parent.empty()) return true;
  const TControl* found = Find(controls, parent);
  return found == nullptr || found->Kind != TControlKind::GroupBox;
}

}  // namespace

TDesignBox PageBox(const std::vector<TControl*>& controls, const TControl& control) {
  TDesignBox box{control.Left, control.Top, control.Width, control.Height};
  const TControl* parent = &control;
  // Group boxes may hold group boxes; a loop in the names ends the walk after every control.
  for (size_t depth = 0; depth < controls.size() && !IsSurface(controls, parent->Parent); ++depth) {
    parent = Find(controls, parent->Parent);
    box.Left += parent->Left;
    box.Top += parent->Top;
  }
  return box;
}

std::string SurfaceOf(const std::vector<TControl*>& controls, const TControl& control) {
  const TControl* parent = &control;
  for (size_t depth = 0; depth < controls.size() && !IsSurface(controls, parent->Parent); ++depth) {
    parent = Find(controls, parent->Parent);
  }
  return parent->Parent;
}

int RoomToTheRight(const std::vector<TControl*>& controls, const TControl& label, int surfaceWidth) {
  constexpr int kGap = 4;
  constexpr int kMaxMargin = 8;
  const TDesignBox self = PageBox(controls, label);
  const std::string surface = SurfaceOf(controls, label);
  const int lineBottom = self.Top + (self.Height > 0 ? self.Height : static_cast<int>(kDesignLineHeight));
  int right = surfaceWidth - std::min(self.Left, kMaxMargin);
  for (const TControl* other : controls) {
    if (other == &label || other->Kind == TControlKind::Notebook || SurfaceOf(controls, *other) != surface) continue;
    const TDesignBox box = PageBox(controls, *other);
    const int bottom = box.Top + (box.Height > 0 ? box.Height : static_cast<int>(kDesignLineHeight));
    if (box.Left <= self.Left || box.Top >= lineBottom || bottom <= self.Top) continue;
    right = std::min(right, box.Left - kGap);
  }
  return std::max(0, right - self.Left);
}

int Scaled(int designLength, double factor) { return static_cast<int>(std::lround(designLength * factor)); }

double FontRatio(double averageCharWidth, double lineHeight) {
  return std::max({1.0, averageCharWidth / kDesignAverageCharWidth, lineHeight / kDesignLineHeight});
}

double FitFactor(double fontRatio, const std::vector<TFit>& fits) {
  double factor = std::max(1.0, fontRatio);
  for (const TFit& fit : fits) {
    if (fit.Design <= 0 || fit.Needed <= 0) continue;
    // Rounded to whole pixels, the scaled length must still hold the need.
    const double needed = (fit.Needed + 0.5) / fit.Design;
    if (fit.Text && needed > kMaxTextGrowth * std::max(1.0, fontRatio)) continue;
    factor = std::max(factor, needed);
  }
  return factor;
}

}  // namespace vl
