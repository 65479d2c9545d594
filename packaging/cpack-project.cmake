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
# make one with no Depends, which installs where raycases cannot run. Both are
# stopped here, naming what to install.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(RAYCASES_FILE file)
  find_program(RAYCASES_DPKG_SHLIBDEPS dpkg-shlibdeps)
  set(missing "")
  if(NOT RAYCASES_FILE)
    list(APPEND missing file)
  endif()
  if(NOT RAYCASES_DPKG_SHLIBDEPS)
    list(APPEND missing dpkg-dev)
  endif()
  if(missing)
    list(JOIN missing " " missing)
    message(FATAL_ERROR "making the .deb needs Debian's ${missing}: apt-get install ${missing}")
  endif()
endif()
