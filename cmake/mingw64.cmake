# The 64-bit Windows build: x86_64-w64-mingw32, run under Wine's 64-bit loader (package wine64)
# started directly. Debian's "wine" picks the 32-bit loader whenever wine32:i386 is installed,
# and that loader cannot start on a kernel without 32-bit support. The loader wants WINELOADER set
# to itself and a 64-bit prefix (WINEARCH=win64) of its own: scripts/wine-tests.sh provides both.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VL_MINGW_PREFIX x86_64-w64-mingw32)
find_program(VL_WINE NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(VL_WINE NAMES wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
