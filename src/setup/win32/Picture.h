#pragma once
// The package picture in the Windows front: as a bitmap for the Welcome page and as the window's
// icons.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "setup/Controls.h"

namespace vl::win32 {

// A device-independent bitmap of width x height pixels (nearest pixel), the picture's transparent
// parts laid over the background colour; null for an empty picture.
HBITMAP MakeBitmap(const TPicture& picture, int width, int height, COLORREF background);
// An icon of size x size pixels with the picture's transparency (a 32-bit colour bitmap with alpha),
// each pixel the average of the block of picture pixels it covers; null for an empty picture.
HICON MakeIcon(const TPicture& picture, int size);

}  // namespace vl::win32
