# What the packages carry besides raycases, and how CPack makes them: the man page
# and the changelog (Linux), the text files and the version resource of
# raycases.exe (Windows), and the packages themselves, a .tar.gz and a .deb on Linux,
# a .zip for Windows and the source .tar.gz, which rebuild bit for bit.
# Included by the top CMakeLists.txt, whose install rules use the RAYCASES_*_FILE
# variables set here.

# The release's date is the commit's time: git's, in a clone, or in the
# source package (which has no .git) the one that git archive wrote into
# packaging/source-date. It is the man page's and the changelog's date, and the
# time of every file in the packages unless the caller sets SOURCE_DATE_EPOCH
# (cpack-project.cmake). A new commit configures the build again.
file(STRINGS packaging/source-date RAYCASES_RELEASE_EPOCH LIMIT_COUNT 1)
find_package(Git QUIET)
if(NOT RAYCASES_RELEASE_EPOCH MATCHES "^[0-9]+$" AND GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE RAYCASES_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(EXISTS "${git_dir}/logs/HEAD")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
  endif()
endif()
if(NOT RAYCASES_RELEASE_EPOCH MATCHES "^[0-9]+$")
  string(TIMESTAMP RAYCASES_RELEASE_EPOCH "%s" UTC)
  message(WARNING "Neither git nor the source package gives the commit's time: the packages carry "
                  "today's, and do not rebuild bit for bit")
endif()
# string(TIMESTAMP) reads SOURCE_DATE_EPOCH in place of the clock, so it is set
# to the release's for the two dates and then given back as the caller had it.
set(caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${RAYCASES_RELEASE_EPOCH})
string(TIMESTAMP RAYCASES_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP RAYCASES_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(caller_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} "${caller_epoch}")
endif()

set(CPACK_PACKAGE_CONTACT "raycases maintainers <raycases@example.org>" CACHE STRING "The packages' maintainer")

if(WIN32)
  # The README for Windows users (configured below, where the .zip's name is
  # known) and the copyright file, as Windows text files.
  set(RAYCASES_README_FILE ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
  set(RAYCASES_COPYRIGHT_FILE ${CMAKE_CURRENT_BINARY_DIR}/COPYRIGHT.txt)
  configure_file(packaging/copyright ${RAYCASES_COPYRIGHT_FILE} @ONLY NEWLINE_STYLE CRLF)
  # The version resource that Explorer shows in raycases.exe's properties, and
  # every program's manifest (long paths).
  # The manifest beside the .rc files, named without a path: a build's own
  # directory must not be in what it writes.
  configure_file(packaging/raycases.manifest raycases.manifest COPYONLY)
  set(RAYCASES_MANIFEST raycases.manifest)
  configure_file(packaging/raycases.rc.in raycases.rc @ONLY)
  configure_file(packaging/manifest.rc.in manifest.rc @ONLY)
  target_sources(raycases PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/raycases.rc)
  foreach(program IN ITEMS raycases-export raycases-check raycases-batch)
    target_sources(${program} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/manifest.rc)
  endforeach()
else()
  set(RAYCASES_README_FILE ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
  set(RAYCASES_COPYRIGHT_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright)
  # The man page, and the changelog that Debian wants of a native package,
  # both compressed as Debian wants them (gzip -9n: no name, no timestamp).
  configure_file(packaging/raycases.1.in raycases.1 @ONLY)
  configure_file(packaging/raycases-export.1.in raycases-export.1 @ONLY)
  configure_file(packaging/raycases-check.1.in raycases-check.1 @ONLY)
  configure_file(packaging/raycases-batch.1.in raycases-batch.1 @ONLY)
  configure_file(packaging/changelog.in changelog @ONLY)
  find_program(GZIP gzip REQUIRED)
  add_custom_command(OUTPUT raycases.1.gz raycases-export.1.gz raycases-check.1.gz raycases-batch.1.gz changelog.gz
                     COMMAND ${GZIP} -9nkf raycases.1 raycases-export.1 raycases-check.1 raycases-batch.1 changelog
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/raycases.1 ${CMAKE_CURRENT_BINARY_DIR}/raycases-export.1
                             ${CMAKE_CURRENT_BINARY_DIR}/raycases-check.1 ${CMAKE_CURRENT_BINARY_DIR}/raycases-batch.1
                             ${CMAKE_CURRENT_BINARY_DIR}/changelog)
  add_custom_target(compressed_docs ALL DEPENDS raycases.1.gz raycases-export.1.gz raycases-check.1.gz raycases-batch.1.gz
                                                changelog.gz)
  set(RAYCASES_MAN_PAGE_FILE ${CMAKE_CURRENT_BINARY_DIR}/raycases.1.gz)
  set(RAYCASES_EXPORT_MAN_PAGE_FILE ${CMAKE_CURRENT_BINARY_DIR}/raycases-export.1.gz)
  set(RAYCASES_CHECK_MAN_PAGE_FILE ${CMAKE_CURRENT_BINARY_DIR}/raycases-check.1.gz)
  set(RAYCASES_BATCH_MAN_PAGE_FILE ${CMAKE_CURRENT_BINARY_DIR}/raycases-batch.1.gz)
  set(RAYCASES_CHANGELOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  # The compiler's and the static runtime's version strings (.comment) are of
  # no use in the binaries that users get.
  if(CMAKE_OBJCOPY)
    foreach(program IN ITEMS raycases raycases-export raycases-check raycases-batch)
      add_custom_command(TARGET ${program} POST_BUILD
                         COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${program}>)
    endforeach()
  endif()
endif()

# Packages, with stripped binaries.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "writes test cases for counting points on rays from an observer")
# No line may start with a full stop: Debian's control files would read it as markup.
# One paragraph for each program of the package.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Each run of raycases writes five test cases into the current directory: the\n"
       "input files .1.in to .5.in, each an observer at 0 0 and 50 to 100 random\n"
       "points with coordinates from 1 to 100, and the answer files .1.out to .5.out,\n"
       "each the largest number of the case's points that lie on one ray from the\n"
       "observer. Runs started in the same second write the same files.\n"
       "\n"
       "raycases-export puts the cases of raycases runs into the layout that a\n"
       "judge takes, numbered in order in a new directory: kattis, a problem\n"
       "package's data/secret with LF line ends and .ans answers, or plain, the\n"
       "files as they are. It checks every case and answer first, and writes\n"
       "nothing where one is not a run's.\n"
       "\n"
       "raycases-batch writes a batch of runs in one command, each in a directory\n"
       "named by its second and byte for byte the run that raycases (or\n"
       "raycases.exe) writes at that second, after the seconds of the runs there.")
set(CPACK_STRIP_FILES ON)
string(TOLOWER "${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}"
       CPACK_PACKAGE_FILE_NAME)
# A Windows build against the Universal C Runtime has a .zip of its own name,
# raycases-VERSION-windows-x86_64-ucrt.zip, beside the msvcrt build's.
if(WIN32)
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("#include <cstdio>\n#ifndef _UCRT\n#error\n#endif\nint main() {}" RAYCASES_UCRT)
  if(RAYCASES_UCRT)
    string(APPEND CPACK_PACKAGE_FILE_NAME -ucrt)
  endif()
  # Its README.txt names the .zip and its folder.
  configure_file(packaging/README-windows.txt.in ${RAYCASES_README_FILE} @ONLY NEWLINE_STYLE CRLF)
endif()
# A .deb where dpkg is installed (Debian and its kin), the .tar.gz everywhere.
find_program(RAYCASES_DPKG dpkg)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(RAYCASES_DPKG)
  set(CPACK_GENERATOR TGZ DEB)
else()
  set(CPACK_GENERATOR TGZ)
  message(STATUS "dpkg is not installed: the packages are the .tar.gz alone, without a .deb")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # raycases_VERSION_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the libraries that raycases links
# What the README's lines use beside the programs: zip for a judge's upload,
# faketime to write a run again with raycases itself, python3 for the validator.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zip, faketime, python3")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-project.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/staged-modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/normalized-packages.cmake)
# For cpack-project.cmake and normalized-packages.cmake.
set(CPACK_RAYCASES_RELEASE_EPOCH ${RAYCASES_RELEASE_EPOCH})
set(CPACK_RAYCASES_SOURCE_DIR ${PROJECT_SOURCE_DIR})
# The source package is git archive's export of the commit, HEAD, which
# normalized-packages.cmake puts in place of what CPack staged: neither
# untracked files nor uncommitted changes go in. So CPack stages no more than
# the packaging directory.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}")
set(CPACK_SOURCE_INSTALLED_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR};packaging")
include(CPack)
