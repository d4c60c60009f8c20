# nlohmann/json (header-only; Debian's nlohmann-json3-dev) as the target
# nlohmann_json::nlohmann_json. Its CMake package where one is found; else,
# as in a cross build whose search root hides the build machine's packages,
# the header from the system's include folder, exposed through a folder of its
# own so that the rest of /usr/include stays out of the compile.
find_package(nlohmann_json 3 CONFIG QUIET)
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_path(TWK_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp
    PATHS /usr/include /usr/local/include
    NO_CMAKE_FIND_ROOT_PATH
    REQUIRED)
  set(exposed "${CMAKE_BINARY_DIR}/nlohmann_json_include")
  file(MAKE_DIRECTORY "${exposed}")
  file(CREATE_LINK "${TWK_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann" "${exposed}/nlohmann"
    SYMBOLIC COPY_ON_ERROR)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${exposed}")
  message(STATUS "nlohmann/json: header from ${TWK_NLOHMANN_JSON_INCLUDE_DIR}")
endif()
