/*
 * Converts the package's RGBA picture (four bytes per pixel, rows top to bottom) into GDI objects.
 * MakeBitmap samples the nearest pixel and blends it onto a solid background, giving an opaque
 * bitmap. MakeIcon averages blocks of pixels and keeps alpha for a 32-bit icon. Both check
 * HasPixels first, so PixelAt never reads past the buffer.
 */
#include "setup/win32/Picture.h"

#include <algorithm>
#include <cstdint>

namespace vl::win32 {

namespace {

bool HasPixels(const TPicture& picture) {
  // The buffer must hold at least Width x Height x 4 bytes. A larger one is accepted, and only its
  // start is read.
  return picture.Width > 0 && picture.Height > 0 &&
         picture.Rgba.size() >= static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height) * 4;
}

const uint8_t* PixelAt(const TPicture& picture, int x, int y) {
  return &picture
              .Rgba[(static_cast<size_t>(y) * static_cast<size_t>(picture.Width) + static_cast<size_t>(x)) *
                    4];
}

}  // namespace

HBITMAP MakeBitmap(const TPicture& picture, int width, int height, COLORREF background) {
  if (!HasPixels(picture) || width <= 0 || height <= 0) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so row 0 in memory is the top row, as in the
  // picture.
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) return bitmap;
  const int backgroundRgb[3] = {GetRValue(background), GetGValue(background), GetBValue(background)};
  auto* out = static_cast<uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Nearest-pixel sampling. For a picture 100 wide drawn 50 wide, x = 10 reads source column
      // 10 x 100 / 50 = 20.
      const uint8_t* p = PixelAt(picture, x * picture.Width / width, y * picture.Height / height);
      uint8_t* q = &out[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
      // The pixel's alpha decides how much of the background shows. For example, red 200 at alpha
      // 128 over background 255 gives (200x128 + 255x127 + 127) / 255 = 227. The +127 rounds to
      // the nearest value.
      const int alpha = p[3];
      for (int c = 0; c < 3; ++c) {
        // BGR order in the bitmap, RGB in the picture.
        q[2 - c] = static_cast<uint8_t>((p[c] * alpha + backgroundRgb[c] * (255 - alpha) + 127) / 255);
      }
      // The background is already blended in, so no alpha is kept.
      q[3] = 0;
    }
  }
  return bitmap;
}

HICON MakeIcon(const TPicture& picture, int size) {
  if (size <= 0 || !HasPixels(picture)) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = size;
  header.bV5Height = -size;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  // The bitfield masks put blue in the lowest byte and alpha in the highest. In memory each pixel
  // is therefore B, G, R, A, which is what the loop writes.
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP color =
      ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (color == nullptr || bits == nullptr) return nullptr;
  auto* out = static_cast<uint8_t*>(bits);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The block spans at least one source pixel, so n is never zero. When enlarging, each output
      // pixel uses a single source pixel. For a 64-pixel picture at size 32, x = 3 covers columns
      // 6 and 7.
      const int x0 = x * picture.Width / size, x1 = std::max(x0 + 1, (x + 1) * picture.Width / size);
      const int y0 = y * picture.Height / size, y1 = std::max(y0 + 1, (y + 1) * picture.Height / size);
      unsigned sum[4] = {0, 0, 0, 0};
      unsigned n = 0;
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* p = PixelAt(picture, sx, sy);
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * p[3];  // colours weighted by their coverage
          sum[3] += p[3];
          ++n;
        }
      }
      uint8_t* q = &out[(static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)) * 4];
      // Dividing the alpha-weighted sums by the total alpha gives the average colour of the
      // covered parts. A fully transparent block becomes black with alpha 0.
      for (int c = 0; c < 3; ++c) q[2 - c] = static_cast<uint8_t>(sum[3] != 0 ? sum[c] / sum[3] : 0);
      q[3] = static_cast<uint8_t>(sum[3] / n);
    }
  }
  // CreateIconIndirect needs a mask bitmap even though the transparency comes from the colour
  // bitmap's alpha.
  HBITMAP mask = ::CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = ::CreateIconIndirect(&info);
  ::DeleteObject(color);
  ::DeleteObject(mask);
  return icon;
}

}  // namespace vl::win32
