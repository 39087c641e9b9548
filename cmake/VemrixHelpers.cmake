# Precompiled in every target: the standard headers nearly every file includes, and fmt,
# which the exception and logger headers bring everywhere.
set(VEMRIX_COMMON_HEADERS <algorithm> <functional> <memory> <string> <string_view> <unordered_map> <vector> <fmt/format.h>)

# The files matching <pattern> in the calling folder and its subfolders, except subfolders
# that have a CMakeLists.txt of their own (they are targets of their own).
function(vemrix_folder_sources out pattern)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  file(GLOB_RECURSE own_lists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list ${own_lists})
    get_filename_component(dir ${list} DIRECTORY)
    list(FILTER found EXCLUDE REGEX "^${dir}/")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# One static library per source folder; the dependencies given here are the layering.
#   vemrix_library(<name> DEPS <targets...> [PCH <headers...>])
# builds vemrix_<name> from every .cpp of the calling folder and its subfolders,
# except subfolders that have a CMakeLists.txt of their own (they are libraries too).
function(vemrix_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PCH" ${ARGN})
  vemrix_folder_sources(sources "*.cpp")
  if(NOT sources)
    message(STATUS "vemrix_${name}: no sources yet, skipped")
    return()
  endif()
  add_library(vemrix_${name} STATIC ${sources})
  target_include_directories(vemrix_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vemrix_${name} PUBLIC ${ARG_DEPS})
  target_precompile_headers(vemrix_${name} PRIVATE ${VEMRIX_COMMON_HEADERS} ${ARG_PCH})
endfunction()

# One test executable per test folder, from every *_test.cpp in it:
#   vemrix_tests(<name> DEPS <targets...> [ISOLATED] [PROPERTIES <ctest properties...>])
# CTest runs the executable once: starting a sanitized test binary costs more than most of its
# tests. ISOLATED (or VEMRIX_TEST_EACH) gives every test a process of its own instead, for
# tests that leave process-wide state behind and for runs that select tests by name.
function(vemrix_tests name)
  cmake_parse_arguments(ARG "ISOLATED" "" "DEPS;PROPERTIES" ${ARGN})
  vemrix_folder_sources(sources "*_test.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE VEMRIX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  # The test frameworks' headers are the heaviest part of every test file.
  target_precompile_headers(test_${name} PRIVATE ${VEMRIX_COMMON_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
  if(ARG_ISOLATED OR VEMRIX_TEST_EACH)
    if(ARG_PROPERTIES)
      gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
    else()
      gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60)
    endif()
  else()
    add_test(NAME test_${name} COMMAND test_${name})
    if(ARG_PROPERTIES)
      set_tests_properties(test_${name} PROPERTIES ${ARG_PROPERTIES})
    endif()
  endif()
endfunction()
