# Run by CPack on each package it has made (CPACK_POST_BUILD_SCRIPTS). The
# .deb's three ar members (debian-binary, control.tar.gz, data.tar.gz) carry
# the modes of the files that CPack wrote them from, which follow the umask;
# each header's mode field is set to 100644, as dpkg-deb writes it. An ar
# header is 60 bytes of text: the mode in bytes 40 to 47, the member's size
# in bytes 48 to 57; a member is padded to an even length.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "[.]deb$")
    continue()
  endif()
  set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
  file(WRITE "${mode_file}" "100644  ")
  file(SIZE "${package}" package_size)
  set(offset 8)  # after "!<arch>\n"
  while(offset LESS package_size)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    math(EXPR mode_at "${offset} + 40")
    execute_process(COMMAND dd "of=${package}" bs=1 "seek=${mode_at}" conv=notrunc status=none
                    INPUT_FILE "${mode_file}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot set the mode of a member of ${package}: dd failed")
    endif()
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
