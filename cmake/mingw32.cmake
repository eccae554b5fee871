# The 32-bit Windows build (what we ship): i686-w64-mingw32, run under Debian's "wine", which
# starts 32-bit programs with Wine's 32-bit loader (package wine32:i386).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VL_MINGW_PREFIX i686-w64-mingw32)
find_program(VL_WINE NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
