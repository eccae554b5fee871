// The package picture of the Welcome page: an open book under a gold "V" on a blue tile, drawn here
// so that the program carries no image file. Every pixel is sampled 4 x 4 times for smooth edges.

#include <algorithm>
#include <array>
#include <cmath>

#include "setup/Main.h"

namespace vl {

namespace {

struct Point {
  double X, Y;
};

// Even-odd rule, so concave shapes such as the "V" work too.
template <size_t N>
bool Inside(const std::array<Point, N>& polygon, double x, double y) {
  bool inside = false;
  for (size_t i = 0, j = N - 1; i < N; j = i++) {
    const Point& a = polygon[i];
    const Point& b = polygon[j];
    if ((a.Y > y) != (b.Y > y) && x < (b.X - a.X) * (y - a.Y) / (b.Y - a.Y) + a.X) inside = !inside;
  }
  return inside;
}

struct Color {
  double R, G, B, A;
};

Color Sample(double x, double y) {
  constexpr double kSize = 120.0;
  // The tile: a rounded square with a vertical gradient.
  constexpr double kMargin = 4.0;
  constexpr double kRadius = 18.0;
  const double cx = std::clamp(x, kMargin + kRadius, kSize - kMargin - kRadius);
  const double cy = std::clamp(y, kMargin + kRadius, kSize - kMargin - kRadius);
  if (std::hypot(x - cx, y - cy) > kRadius) return {0, 0, 0, 0};
  const double t = y / kSize;
  Color color{48 - 28 * t, 102 - 50 * t, 184 - 70 * t, 255};

  static const std::array<Point, 4> leftPage{{{16, 62}, {58, 70}, {58, 104}, {16, 96}}};
  static const std::array<Point, 4> rightPage{{{62, 70}, {104, 62}, {104, 96}, {62, 104}}};
  static const std::array<Point, 4> spine{{{57, 69}, {63, 69}, {63, 106}, {57, 106}}};
  static const std::array<Point, 7> letter{
      {{34, 14}, {48, 14}, {60, 44}, {72, 14}, {86, 14}, {66, 58}, {54, 58}}};
  if (Inside(letter, x, y)) return {244, 196, 64, 255};
  if (Inside(spine, x, y)) return {140, 96, 40, 255};
  const bool left = Inside(leftPage, x, y);
  if (left || Inside(rightPage, x, y)) {
    // Lines of text: thin grey strokes parallel to the page's top edge.
    const double slope = left ? 8.0 / 42.0 : -8.0 / 42.0;
    const double base = left ? 62 + (x - 16) * slope : 62 + (104 - x) * -slope;
    const double down = y - base;
    const bool margin = left ? (x < 22 || x > 53) : (x < 67 || x > 98);
    if (!margin && down > 6 && down < 30 && std::fmod(down, 5.0) < 1.2) return {150, 150, 160, 255};
    return {252, 248, 236, 255};
  }
  return color;
}

TPicture Draw() {
  TPicture picture;
  picture.Width = 120;
  picture.Height = 120;
  picture.Rgba.resize(120 * 120 * 4);
  for (int py = 0; py < 120; ++py) {
    for (int px = 0; px < 120; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const Color c = Sample(px + (sx + 0.5) / 4, py + (sy + 0.5) / 4);
          // Premultiplied, so transparent samples do not darken the edges.
          r += c.R * c.A, g += c.G * c.A, b += c.B * c.A, a += c.A;
        }
      }
      uint8_t* out = &picture.Rgba[static_cast<size_t>((py * 120 + px) * 4)];
      out[0] = a > 0 ? static_cast<uint8_t>(std::lround(r / a)) : 0;
      out[1] = a > 0 ? static_cast<uint8_t>(std::lround(g / a)) : 0;
      out[2] = a > 0 ? static_cast<uint8_t>(std::lround(b / a)) : 0;
      out[3] = static_cast<uint8_t>(std::lround(a / 16));
    }
  }
  return picture;
}

}  // namespace

const TPicture& PackagePicture() {
  static const TPicture picture = Draw();
  return picture;
}

}  // namespace vl
