# Read by CPack once for each package it makes, before it makes it.

# Every file in the packages, and the archives themselves, carry the release's
# date, or the caller's SOURCE_DATE_EPOCH where one is set (the reproducible
# builds convention); CPack's archive writers read it from the environment.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_RAYCASES_RELEASE_EPOCH})
endif()
# A .zip stores its files' times as local time: UTC, wherever it is made.
set(ENV{TZ} UTC)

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
