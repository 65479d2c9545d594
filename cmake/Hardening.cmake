# The protections of Debian's default build flags, for GCC and Clang on Linux,
# given to every target that links raycases_options: fortified libc calls in
# optimised builds, stack protector, stack clash and control-flow protection
# where the compiler has them, full RELRO with immediate binding, and PIE.
# raycases.exe keeps what MinGW-w64's linker gives it (dynamic base, high-entropy
# addresses, NX).
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# glibc's _FORTIFY_SOURCE needs optimisation and warns without it, so Debug
# builds (the sanitize preset) go without; AddressSanitizer does those checks
# there. Any level that the caller's flags set is replaced by ours.
target_compile_options(raycases_options INTERFACE
                       "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "RAYCASES_HAS${flag}" has_flag)
  check_cxx_compiler_flag(${flag} ${has_flag})
  if(${has_flag})
    target_compile_options(raycases_options INTERFACE ${flag})
  endif()
endforeach()

target_link_options(raycases_options INTERFACE LINKER:-z,relro LINKER:-z,now)

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)  # for the targets made after this
