# Cross build for 64-bit Windows against the Universal C Runtime, the runtime
# that Visual Studio and MSYS2 link, with Debian's MinGW-w64 for the UCRT
# (g++-mingw-w64-ucrt64, Debian 13 and later; POSIX thread model). The rest
# is as in the msvcrt build: mingw-w64-x86_64.cmake.
set(RAYCASES_MINGW_TRIPLET x86_64-w64-mingw32ucrt)
set(RAYCASES_MINGW_COMPILER_SUFFIX "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
