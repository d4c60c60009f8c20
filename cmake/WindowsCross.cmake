# The Windows build made on Linux with MinGW-w64 (scripts/build-windows):
# executables run under Wine in a prefix of their own inside the build folder,
# the installer is stripped, and a test checks that every executable needs
# nothing but Windows' own DLLs. Does nothing for any other build.
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
  return()
endif()

# Every run of a Windows executable (test discovery, ctest, custom commands)
# goes through this wrapper, so Wine never touches the user's ~/.wine and its
# debug channels stay quiet. The toolchain file names the Wine loader.
# When no Wine server runs for the prefix, the wrapper starts one that lingers
# 10 s after its last program, and Wine's services with it, all without the
# program's output: services started by the program itself would keep ctest's
# pipe open until the server ends, so each test would last 10 s longer and the
# next one would start a fresh server (3 s or more) again.
set(TWK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 twk_wine_loader)
find_program(TWK_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT TWK_WINESERVER)
  find_program(TWK_WINESERVER NAMES wineserver)
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-run @ONLY CONTENT [[#!/bin/sh
# Runs a Windows executable under Wine with the build's own prefix.
WINEPREFIX='@TWK_WINE_PREFIX@'
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
if [ -x '@TWK_WINESERVER@' ] && '@TWK_WINESERVER@' -p10 </dev/null >/dev/null 2>&1; then
    '@twk_wine_loader@' wineboot </dev/null >/dev/null 2>&1 || true
fi
exec '@twk_wine_loader@' "$@"
]])
file(CHMOD ${CMAKE_BINARY_DIR}/wine-run
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# Wine builds a new prefix on its first start (about 15 s), longer than a test
# may take, so the prefix is made here, once. Without Mono and Gecko: nothing
# here needs them, and their installers would ask on screen.
if(NOT EXISTS ${TWK_WINE_PREFIX}/system.reg)
  message(STATUS "Making the Wine prefix ${TWK_WINE_PREFIX}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env WINEDLLOVERRIDES=mscoree,mshtml=
            ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
    RESULT_VARIABLE twk_wineboot_result
    OUTPUT_QUIET ERROR_QUIET)
  if(TWK_WINESERVER)
    # The registry reaches the disk when the prefix's server ends.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${TWK_WINE_PREFIX}
                            ${TWK_WINESERVER} --wait)
  endif()
  if(NOT twk_wineboot_result EQUAL 0)
    message(WARNING "wineboot failed (${twk_wineboot_result}): the tests cannot run under Wine")
  endif()
endif()

# Tests are listed when ctest runs, not after each link: the build itself
# never starts Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Called once every target exists (deferred to the end of the top folder).
function(twk_windows_cross_finish)
  if(TARGET twk_installer)
    target_link_options(twk_installer PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
  endif()

  # Every executable of the build, wherever it was added.
  set(executables "")
  set(folders ${CMAKE_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        list(APPEND executables $<TARGET_FILE:${target}>)
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()

  if(TWK_BUILD_TESTS AND executables)
    find_program(TWK_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
    find_program(TWK_MINGW_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
    add_test(NAME windows_exe_imports
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-exe-imports ${executables})
    set_tests_properties(windows_exe_imports PROPERTIES
      TIMEOUT 60 ENVIRONMENT "OBJDUMP=${TWK_MINGW_OBJDUMP}")
    if(TARGET twk_installer)
      add_test(NAME windows_installer_imports_known_dlls_only
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-exe-imports --known-dlls-only
                $<TARGET_FILE:twk_installer>)
      set_tests_properties(windows_installer_imports_known_dlls_only PROPERTIES
        TIMEOUT 60 ENVIRONMENT "OBJDUMP=${TWK_MINGW_OBJDUMP}")
    endif()
    # The check itself, on small programs linked against DLLs Windows lacks.
    add_test(NAME windows_exe_imports_rejects_foreign_dlls
      COMMAND ${PROJECT_SOURCE_DIR}/cmake/check_exe_imports_test.sh
              ${PROJECT_SOURCE_DIR}/scripts/check-exe-imports ${CMAKE_CXX_COMPILER}
              ${TWK_MINGW_DLLTOOL})
    set_tests_properties(windows_exe_imports_rejects_foreign_dlls PROPERTIES
      TIMEOUT 120 ENVIRONMENT "OBJDUMP=${TWK_MINGW_OBJDUMP}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL twk_windows_cross_finish)
