# The protections of Debian's default build flags, for GCC and Clang on Linux,
# given to every target that links raycases_options: fortified libc calls in
# optimised builds, stack protector, stack clash and control-flow protection
# where the compiler has them, full RELRO with immediate binding, and PIE.
# Each is added only where the caller's own flags (CMAKE_CXX_FLAGS and the
# linker flags, as a packager sets them) say nothing of it, so that theirs
# stay as they are: a packager's -D_FORTIFY_SOURCE=3 is not lowered, nor a
# compiler's own.
# raycases.exe keeps what MinGW-w64's linker gives it (dynamic base, high-entropy
# addresses, NX).
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(caller_flags "${CMAKE_CXX_FLAGS}")
foreach(config IN ITEMS DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
  string(APPEND caller_flags " ${CMAKE_CXX_FLAGS_${config}}")
endforeach()
set(caller_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_MODULE_LINKER_FLAGS}")

# glibc's _FORTIFY_SOURCE needs optimisation and warns without it, so Debug
# builds (the sanitize preset) go without; AddressSanitizer does those checks
# there. A level that the compiler itself defines when it optimises (Ubuntu's
# GCC defines 3) stays too.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -O2)
check_cxx_source_compiles("#ifdef _FORTIFY_SOURCE\n#error the compiler defines _FORTIFY_SOURCE\n#endif\nint main() {}"
                          RAYCASES_COMPILER_LEAVES_FORTIFY_SOURCE)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT caller_flags MATCHES "_FORTIFY_SOURCE" AND RAYCASES_COMPILER_LEAVES_FORTIFY_SOURCE)
  target_compile_options(raycases_options INTERFACE "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
endif()

# Each flag with the pattern of the caller's flags that already decide it.
foreach(flag_and_pattern IN ITEMS "-fstack-protector-strong|-f(no-)?stack-protector"
                                  "-fstack-clash-protection|-f(no-)?stack-clash-protection"
                                  "-fcf-protection|-fcf-protection")
  string(REPLACE "|" ";" flag_and_pattern "${flag_and_pattern}")
  list(GET flag_and_pattern 0 flag)
  list(GET flag_and_pattern 1 pattern)
  string(MAKE_C_IDENTIFIER "RAYCASES_HAS${flag}" has_flag)
  check_cxx_compiler_flag(${flag} ${has_flag})
  if(${has_flag} AND NOT caller_flags MATCHES "${pattern}")
    target_compile_options(raycases_options INTERFACE ${flag})
  endif()
endforeach()

if(NOT caller_link_flags MATCHES "(-z,?|-z +)(no)?relro")
  target_link_options(raycases_options INTERFACE LINKER:-z,relro)
endif()
if(NOT caller_link_flags MATCHES "(-z,?|-z +)(now|lazy)")
  target_link_options(raycases_options INTERFACE LINKER:-z,now)
endif()

if(NOT caller_flags MATCHES "-f(no-)?(pie|PIE)" AND NOT caller_link_flags MATCHES "-(no-)?pie")
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)  # for the targets made after this
endif()
