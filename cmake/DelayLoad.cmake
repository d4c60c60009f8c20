# Windows executables that must never load a DLL from their own folder: every
# system DLL that is not a KnownDLL is linked through a delay-load import
# library, and the process's first code restricts the DLL search to the system
# folder (src/app/platform/process_entry_windows.cpp) before any of them loads.
#
# The delay-load libraries are made at configure time from MinGW's own import
# libraries (the functions they export, named by their __imp_ symbols) with
# dlltool, and given the same names (libdwmapi.a, ...) in a folder searched
# first, so that every "-ldwmapi" of Qt's link interface takes them.
# scripts/check-exe-imports --known-dlls-only then proves that the executable
# imports nothing but KnownDLLs the ordinary way.

# The DLLs the installer takes from the system that are not KnownDLLs, by the
# names of their import libraries.
set(TWK_DELAY_LOADED_LIBRARIES
  authz bcrypt d3d9 d3d11 dwmapi dxgi netapi32 userenv uxtheme version winmm wtsapi32)

function(twk_make_delay_libraries out_dir)
  find_program(TWK_MINGW_NM x86_64-w64-mingw32-nm REQUIRED)
  find_program(TWK_MINGW_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
  file(MAKE_DIRECTORY ${out_dir})
  foreach(library IN LISTS TWK_DELAY_LOADED_LIBRARIES)
    find_file(twk_import_${library} lib${library}.a
      PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    set(import "${twk_import_${library}}")
    if(NOT import)
      message(FATAL_ERROR "MinGW's import library lib${library}.a is missing")
    endif()
    set(delay_lib ${out_dir}/lib${library}.a)
    # dlltool names the library's members after its temporary files and its
    # symbols after the output's path as given, and the linker orders the
    # import tables by those names: a fixed prefix, and the output named in
    # its own folder, keep the executable the same bytes wherever it is built.
    # Made again when the import library or the way it is made changes.
    set(naming --temp-prefix lib${library} --deterministic-libraries)
    set(how "${naming};output in its folder")
    set(how_file ${out_dir}/lib${library}.how)
    set(made_how "")
    if(EXISTS ${how_file})
      file(READ ${how_file} made_how)
    endif()
    if(EXISTS ${delay_lib} AND NOT ${import} IS_NEWER_THAN ${delay_lib} AND made_how STREQUAL how)
      continue()
    endif()
    execute_process(COMMAND ${TWK_MINGW_DLLTOOL} --identify ${import}
      OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR dll STREQUAL "")
      message(FATAL_ERROR "cannot tell which DLL ${import} imports from")
    endif()
    execute_process(COMMAND ${TWK_MINGW_NM} ${import}
      OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot list the symbols of ${import}")
    endif()
    string(REGEX MATCHALL "__imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
    list(REMOVE_DUPLICATES imports)
    list(TRANSFORM imports REPLACE "^__imp_" "")
    list(JOIN imports "\n" exports)
    file(WRITE ${out_dir}/${library}.def "LIBRARY \"${dll}\"\nEXPORTS\n${exports}\n")
    file(REMOVE ${delay_lib})
    execute_process(COMMAND ${TWK_MINGW_DLLTOOL} --input-def ${out_dir}/${library}.def
      --output-delaylib lib${library}.a --dllname ${dll}
      ${naming}
      WORKING_DIRECTORY ${out_dir}
      RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dlltool could not make ${delay_lib}: ${errors}")
    endif()
    file(WRITE ${how_file} "${how}")
  endforeach()
endfunction()

# twk_delay_load_system_dlls(target [IMPORTED_TARGETS ...]): links `target`
# against the delay-load libraries and makes twk_process_entry its entry point.
# The imported targets given (libzip's, which names libbcrypt.a by its full
# path) get plain library names in place of full paths, so that the search
# finds the delay-load library first there too.
function(twk_delay_load_system_dlls target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "IMPORTED_TARGETS")
  set(dir ${CMAKE_BINARY_DIR}/delay-load)
  twk_make_delay_libraries(${dir})
  list(JOIN TWK_DELAY_LOADED_LIBRARIES "|" names)
  foreach(imported IN LISTS arg_IMPORTED_TARGETS)
    get_target_property(libraries ${imported} INTERFACE_LINK_LIBRARIES)
    if(libraries)
      list(TRANSFORM libraries REPLACE "^.*/lib(${names})\\.a$" "\\1")
      set_target_properties(${imported} PROPERTIES INTERFACE_LINK_LIBRARIES "${libraries}")
    endif()
  endforeach()
  # Searched by a path relative to the build folder, where the link runs: the
  # linker orders the import tables of the libraries it takes by their paths,
  # so an absolute one would place these before or after MinGW's own
  # (/usr/...) depending on where the build folder lies.
  file(RELATIVE_PATH relative_dir ${CMAKE_BINARY_DIR} ${dir})
  target_link_options(${target} BEFORE PRIVATE "-L${relative_dir}")
  # Found by a search, so named here for the link to follow their changes.
  foreach(library IN LISTS TWK_DELAY_LOADED_LIBRARIES)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dir}/lib${library}.a)
  endforeach()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/app/platform/process_entry_windows.cpp)
  target_link_options(${target} PRIVATE -Wl,--entry=twk_process_entry)
endfunction()
