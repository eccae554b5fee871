# Cross-compiles the Windows build with Debian's MinGW-w64, for the machine VL_MINGW_PREFIX names:
# i686-w64-mingw32 (32-bit, g++-mingw-w64-i686) or x86_64-w64-mingw32 (64-bit, g++-mingw-w64-x86-64).
# Included by mingw32.cmake and mingw64.cmake, which set the prefix and Wine's loader.
# The "-posix" compilers carry std::thread and std::mutex; every program is linked statically so it
# needs no DLL beyond Windows' own (a missing libstdc++-6.dll would make it die without a word).
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${VL_MINGW_PREFIX}-gcc-posix ${VL_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VL_MINGW_PREFIX}-g++-posix ${VL_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VL_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Optimised programs carry no symbols: smaller, and the resource-update API (which writes a setup's
# payloads into a copy of the setup program) cannot move a symbol table and would break the copy.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")

# Programs built here run under Wine (the tests through ctest).
if(VL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VL_WINE})
endif()
