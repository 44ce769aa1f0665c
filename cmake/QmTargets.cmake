# One static library per top source folder, its .cpp files picked up by a recursive glob so that
# adding a file needs no edit here. Sub-folders that are libraries of their own (the platform
# backends, a subsystem's api/) are left out with SKIP. Every core library is recorded in
# QM_CORE_LIBS for the unit tests.
set_property(GLOBAL PROPERTY QM_CORE_LIBS "")

function(qm_library name)
  cmake_parse_arguments(ARG "CORE" "" "DEPS;PRIVATE_DEPS;SKIP" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(skip ${ARG_SKIP})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${skip}(/|$)")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    # Coverage hooks for libFuzzer, and -O1 even in a debug build: the fuzz targets then run two
    # to three times as many inputs a second, for a sixth more compile time.
    if(QM_FUZZ)
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link -O1)
    endif()
    # The JSON library and the standard headers are a large part of most files' compile time.
    # Clang only: GCC 12 then warns falsely about string concatenations (-Warray-bounds).
    if(QM_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_precompile_headers(${name} PRIVATE <nlohmann/json.hpp> <filesystem> <functional> <map>
                                <memory> <optional> <string> <string_view> <vector>)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  endif()
  if(ARG_CORE)
    set_property(GLOBAL APPEND PROPERTY QM_CORE_LIBS ${name})
  endif()
endfunction()

# A subsystem's api/ folder: headers only, which other subsystems may include.
function(qm_api name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
endfunction()
