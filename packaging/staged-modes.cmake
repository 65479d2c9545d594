# Run by CPack on the staged files of each package before it packs them
# (CPACK_PRE_BUILD_SCRIPTS). The directories that install() made, and the
# source package's copies of the checkout's files, have the modes that the
# umask gave them; they get the usual ones, so that the packages do not depend
# on the umask: directories 755, and in the source package git's modes, 755
# for the scripts in .ci and 644 for every other file (check-packages compares
# them with git's). install() gives the other packages' files their modes.
set(source_package OFF)
if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
  set(source_package ON)
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}" OR (source_package AND path MATCHES "/[.]ci/[^/]+$"))
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
  elseif(source_package)
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
