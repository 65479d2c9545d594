# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64),
# which links msvcrt.dll, in its POSIX thread model, which GoogleTest needs for
# std::mutex. The UCRT build's toolchain file sets the triplet and the
# compilers' suffix before it includes this one.
if(NOT DEFINED RAYCASES_MINGW_TRIPLET)
  set(RAYCASES_MINGW_TRIPLET x86_64-w64-mingw32)
  set(RAYCASES_MINGW_COMPILER_SUFFIX -posix)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER ${RAYCASES_MINGW_TRIPLET}-gcc${RAYCASES_MINGW_COMPILER_SUFFIX})
set(CMAKE_CXX_COMPILER ${RAYCASES_MINGW_TRIPLET}-g++${RAYCASES_MINGW_COMPILER_SUFFIX})
set(CMAKE_RC_COMPILER ${RAYCASES_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RAYCASES_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Debian's wine64, quiet, in a wine prefix of
# the build tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine
    /usr/lib/wine/wine64)
