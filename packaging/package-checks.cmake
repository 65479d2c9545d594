# Read by CPack once for each package it makes. Without file, CPack cannot
# make the .deb; without dpkg-shlibdeps it would make one with no Depends,
# which installs where gen cannot run. Both are stopped here, naming what to
# install.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(GEN_FILE file)
  find_program(GEN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  set(missing "")
  if(NOT GEN_FILE)
    list(APPEND missing file)
  endif()
  if(NOT GEN_DPKG_SHLIBDEPS)
    list(APPEND missing dpkg-dev)
  endif()
  if(missing)
    list(JOIN missing " " missing)
    message(FATAL_ERROR "making the .deb needs Debian's ${missing}: apt-get install ${missing}")
  endif()
endif()
