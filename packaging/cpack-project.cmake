# Read by CPack once for each package it makes, before it makes it.

# Every file in the packages, and the archives themselves, carry the release's
# date, or the caller's SOURCE_DATE_EPOCH where one is set (the reproducible
# builds convention); CPack's archive writers read it from the environment.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_RAYCASES_RELEASE_EPOCH})
endif()
# A .zip stores its files' times as local time: UTC, wherever it is made.
set(ENV{TZ} UTC)

# The source package is git archive's export of HEAD, so it is made only in a
# git clone: elsewhere (the unpacked source package, or without git) it stops
# here, before anything is written, and leaves no file of the package's name.
# git is looked for now, so that installing it needs no new configure.
if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
  find_program(CPACK_RAYCASES_GIT git NO_CACHE)
  if(CPACK_RAYCASES_GIT)
    execute_process(COMMAND "${CPACK_RAYCASES_GIT}" -C "${CPACK_RAYCASES_SOURCE_DIR}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE clone ERROR_VARIABLE git_error
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  endif()
  file(REAL_PATH "${CPACK_RAYCASES_SOURCE_DIR}" source)
  if(NOT CPACK_RAYCASES_GIT OR NOT clone STREQUAL source)
    file(REMOVE "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.tar.gz")
    set(why "git is not installed (apt-get install git)")
    if(CPACK_RAYCASES_GIT)
      set(why "${CPACK_RAYCASES_SOURCE_DIR} is not the top of a git clone (git: ${git_error}${clone})")
    endif()
    message(FATAL_ERROR "the source package is git archive of the commit, HEAD, and needs a git clone: ${why}")
  endif()
endif()

# Without file, CPack cannot make the .deb; without dpkg-shlibdeps it would
# make one with no Depends, which installs where raycases cannot run; without
# strip-nondeterminism the .deb's and the .zip's would depend on the umask and
# the builder (normalized-packages.cmake). Each is stopped here, naming the
# Debian package to install.
set(needed "")
if(CPACK_GENERATOR STREQUAL "DEB")
  list(APPEND needed file:file dpkg-shlibdeps:dpkg-dev)
endif()
if(CPACK_GENERATOR MATCHES "^(DEB|ZIP)$")
  list(APPEND needed strip-nondeterminism:strip-nondeterminism)
endif()
set(missing "")
foreach(program_and_package IN LISTS needed)
  string(REPLACE ":" ";" program_and_package "${program_and_package}")
  list(GET program_and_package 0 program)
  list(GET program_and_package 1 package)
  string(MAKE_C_IDENTIFIER "RAYCASES_${program}" found)
  find_program(${found} ${program})
  if(NOT ${found})
    list(APPEND missing ${package})
  endif()
endforeach()
if(missing)
  list(JOIN missing " " missing)
  string(TOLOWER ".${CPACK_GENERATOR}" kind)
  message(FATAL_ERROR "making the ${kind} needs Debian's ${missing}: apt-get install ${missing}")
endif()
