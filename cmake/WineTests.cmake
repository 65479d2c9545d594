# Runs the tests of a Windows build under wine, the CMAKE_CROSSCOMPILING_EMULATOR
# of the toolchain file: "env VAR=VALUE... LOADER", where WINEPREFIX is set.
# Sets wine_fixture to the CTest fixture that the tests require.
set(wine_env ${CMAKE_CROSSCOMPILING_EMULATOR})
list(POP_BACK wine_env wine_loader)
cmake_path(GET wine_loader PARENT_PATH wine_dir)
find_program(WINE_SERVER wineserver HINTS ${wine_dir} REQUIRED)
set(wine_prefix ${wine_env})
list(FILTER wine_prefix INCLUDE REGEX "^WINEPREFIX=")
string(REPLACE "WINEPREFIX=" "" wine_prefix "${wine_prefix}")

# Wine's first start sets up its prefix and reports on it; do it once, at
# the first configure, so that no test takes that for output of the program
# under test. Its helper processes outlive it, so its output goes to a file,
# not to a pipe.
if(NOT EXISTS ${wine_prefix}/system.reg)
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/wineboot.log
                  ERROR_FILE ${CMAKE_BINARY_DIR}/wineboot.log
                  RESULT_VARIABLE wine_rc)
  if(NOT wine_rc EQUAL 0)
    message(FATAL_ERROR "cannot start wine (see ${CMAKE_BINARY_DIR}/wineboot.log)")
  endif()
endif()

# Wine's server and helper processes, when a test starts them, hold that
# test's output open after it ends, and CTest waits for them; so they are
# started once for the whole run, apart from any test's output (in place of
# a server that a build step may have left lingering for a few seconds).
# The server's own errors (a protocol error, which ends the client with
# status 1 and no word to it, or a failed assertion) go to wineserver.log.
set(wine_log ${CMAKE_BINARY_DIR}/wineserver.log)
add_test(NAME wine.start COMMAND ${wine_env} sh -c
         "{ '${WINE_SERVER}' -k; '${WINE_SERVER}' -p 2>'${wine_log}' && '${wine_loader}' wineboot; } </dev/null >/dev/null 2>&1")
# The stop fails where the server ended while the tests ran, or reported an
# error: every wine process of the tests ended with it, with no word. A stop
# that finds no log is one of a repeated run (ctest --repeat) whose first
# stop ended the server already.
add_test(NAME wine.stop COMMAND ${wine_env} sh -c
         "[ -e '${wine_log}' ] || exit 0; status=0
          '${WINE_SERVER}' -k || { echo 'wine.stop: the wine server ended while the tests ran'; status=1; }
          if [ -s '${wine_log}' ]; then sed 's/^/wine.stop: the wine server said: /' '${wine_log}'; status=1; fi
          rm -f '${wine_log}'; exit $status")
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
set(wine_fixture wine)
