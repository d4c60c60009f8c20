# One interface target carries the compile settings that every target shares.
add_library(twk_common_settings INTERFACE)
add_library(twk::common_settings ALIAS twk_common_settings)

target_compile_features(twk_common_settings INTERFACE cxx_std_20)

if(MSVC)
  target_compile_options(twk_common_settings INTERFACE /W4 /WX /utf-8 /permissive-)
else()
  target_compile_options(twk_common_settings INTERFACE -Wall -Wextra -Wpedantic -Werror)
  # No build path in what is built (__FILE__ in headers' inline code, debug
  # information): the same sources give the same bytes wherever they are
  # checked out and built. The last map that matches wins, so the build
  # folder, which may lie inside the sources, comes second.
  target_compile_options(twk_common_settings INTERFACE
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
  # GCC 12 at -O2/-O3 reports overlapping memcpy inside std::string's own
  # operator+ (a known false positive of -Wrestrict, fixed in GCC 13).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(twk_common_settings INTERFACE -Wno-restrict)
  endif()
endif()

target_compile_definitions(twk_common_settings INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  $<$<PLATFORM_ID:Windows>:UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN>)

if(TWK_SANITIZE)
  target_compile_options(twk_common_settings INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(twk_common_settings INTERFACE -fsanitize=address,undefined)
endif()

if(TWK_BUILD_FUZZERS)
  target_compile_options(twk_common_settings INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(twk_common_settings INTERFACE -fsanitize=address,undefined)
endif()
