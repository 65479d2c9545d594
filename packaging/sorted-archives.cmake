# Run by CPack on each package it has made (CPACK_POST_BUILD_SCRIPTS). CPack
# packs a .tar.gz's and a .zip's files in the order in which the file system
# lists the staged directories, and ext4 lists them in an order of its own
# for each file system; so each such archive is packed again from the same
# staged files, sorted by name, with no entries for the directories (which
# unpacking makes). The environment that cpack-project.cmake set holds for
# cmake -E tar too: SOURCE_DATE_EPOCH for the times, TZ for the .zip's.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "[.]tar[.]gz$")
    set(tar_args czf "${package}" --format=paxr)
  elseif(package MATCHES "[.]zip$")
    set(tar_args cf "${package}" --format=zip)
  else()
    continue()
  endif()
  cmake_path(GET CPACK_TEMPORARY_DIRECTORY PARENT_PATH staging)
  file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE "${staging}" "${CPACK_TEMPORARY_DIRECTORY}/*")
  list(SORT members)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar ${tar_args} -- ${members}
                  WORKING_DIRECTORY "${staging}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot pack ${package} again in sorted order")
  endif()
endforeach()
