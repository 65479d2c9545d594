# Run by CPack on each package it has made (CPACK_POST_BUILD_SCRIPTS), so that
# the packages are the same whoever makes them (root or any user), under any
# umask and whatever order the file system lists files in. The environment
# that cpack-project.cmake set holds here too: SOURCE_DATE_EPOCH, and TZ=UTC
# for the .zip's local times.
# - A .tar.gz is packed again by GNU tar and gzip -9n: its files (without
#   directory entries, which unpacking makes) sorted by name, owned by root
#   (0/0), each with the time SOURCE_DATE_EPOCH. CPack would take the order in
#   which the file system lists them, and the builder as their owner. The
#   source package's files are git archive's export of HEAD, with git's modes.
# - A .deb's ar members and a .zip's entries get their times, owners (0/0) and
#   modes from strip-nondeterminism: CPack writes the ar members with modes that
#   follow the umask, and the .zip with the builder's user and group ids.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
find_program(TAR tar REQUIRED)
find_program(GZIP gzip REQUIRED)

function(run what)  # what failed, then execute_process's arguments
  execute_process(${ARGN} RESULTS_VARIABLE results)
  list(REMOVE_ITEM results 0)
  if(results)
    message(FATAL_ERROR "cannot ${what}")
  endif()
endfunction()

# CPack's Installed-Size adds up the staged directories' sizes as the file
# system reports them (4096 bytes each on ext4, less on tmpfs), so the .deb
# would depend on the file system it is made on. It is counted again as
# dpkg-gencontrol counts it, from the package's data alone: each file its size
# in KiB rounded up, each directory 1; and the .deb's control.tar.gz, packed as
# the .tar.gz are, replaces CPack's in place.
function(deb_installed_size package)
  cmake_path(GET package FILENAME name)
  set(staging "${CPACK_TEMPORARY_DIRECTORY}")  # the data's directories beside the control files
  set(size 0)
  file(GLOB tops LIST_DIRECTORIES true "${staging}/*")
  foreach(top IN LISTS tops)
    if(IS_DIRECTORY "${top}")
      file(GLOB_RECURSE entries LIST_DIRECTORIES true "${top}/*")
      foreach(entry IN LISTS top entries)
        if(IS_DIRECTORY "${entry}")
          math(EXPR size "${size} + 1")
        else()
          file(SIZE "${entry}" bytes)
          math(EXPR size "${size} + (${bytes} + 1023) / 1024")
        endif()
      endforeach()
    endif()
  endforeach()
  set(control "${CPACK_TOPLEVEL_DIRECTORY}/deb-control")
  file(REMOVE_RECURSE "${control}")
  file(MAKE_DIRECTORY "${control}")
  file(READ "${staging}/control" fields)
  string(REGEX REPLACE "(^|\n)Installed-Size: [0-9]+" "\\1Installed-Size: ${size}" fields "${fields}")
  file(WRITE "${control}/control" "${fields}")
  file(COPY_FILE "${staging}/md5sums" "${control}/md5sums")
  find_program(AR ar REQUIRED)
  run("pack the control files of ${name} again"
      COMMAND "${TAR}" --create --file=- --format=gnu --owner=0 --group=0 --numeric-owner "--mtime=@${epoch}"
              --mode=644 --no-recursion -- ./control ./md5sums
      COMMAND "${GZIP}" -9n
      WORKING_DIRECTORY "${control}" OUTPUT_FILE "${control}/control.tar.gz")
  run("put the control files into ${name}" COMMAND "${AR}" r "${package}" control.tar.gz WORKING_DIRECTORY "${control}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  cmake_path(GET package FILENAME name)
  if(package MATCHES "[.]tar[.]gz$")
    set(top "${CPACK_TEMPORARY_DIRECTORY}")
    if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
      set(top "${CPACK_TOPLEVEL_DIRECTORY}/git-archive/${CPACK_PACKAGE_FILE_NAME}")
      file(REMOVE_RECURSE "${top}")
      file(MAKE_DIRECTORY "${top}")
      run("export HEAD for ${name}"
          COMMAND "${CPACK_RAYCASES_GIT}" -C "${CPACK_RAYCASES_SOURCE_DIR}" -c tar.umask=022 archive --format=tar HEAD
          COMMAND "${TAR}" -x -p -f - -C "${top}")
    endif()
    cmake_path(GET top PARENT_PATH staging)
    file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE "${staging}" "${top}/*")
    list(SORT members)
    run("pack ${name} again"
        COMMAND "${TAR}" --create --file=- --format=gnu --owner=0 --group=0 --numeric-owner "--mtime=@${epoch}"
                --no-recursion -- ${members}
        COMMAND "${GZIP}" -9n
        WORKING_DIRECTORY "${staging}" OUTPUT_FILE "${package}")
  elseif(package MATCHES "[.](deb|zip)$")
    if(package MATCHES "[.]deb$")
      deb_installed_size("${package}")
    endif()
    find_program(STRIP_NONDETERMINISM strip-nondeterminism REQUIRED)
    set(type zip)
    if(package MATCHES "[.]deb$")
      set(type ar)
    endif()
    run("normalize ${name}" COMMAND "${STRIP_NONDETERMINISM}" --type ${type} --normalizers=+${type}
        --timestamp ${epoch} "${package}")
  endif()
endforeach()
