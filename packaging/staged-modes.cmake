# Run by CPack on the staged files of each package before it packs them
# (CPACK_PRE_BUILD_SCRIPTS). The directories that install() made have the
# modes that the umask gave them; they get 755, so that the .deb's and the
# .zip's directory entries do not depend on the umask. install() gives the
# files their modes.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
