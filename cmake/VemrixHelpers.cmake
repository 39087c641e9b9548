# Precompiled in every target: the standard headers nearly every file includes, and fmt,
# which the exception and logger headers bring everywhere.
set(VEMRIX_COMMON_HEADERS <algorithm> <functional> <memory> <string> <string_view> <unordered_map> <vector> <fmt/format.h>)
# And in every test: the test frameworks' headers are the heaviest part of every test file.
set(VEMRIX_PCH_HEADERS_vemrix_test_pch <gtest/gtest.h> <gmock/gmock.h>)

# Precompiles the common headers for <target>, or takes them from <donor>: targets with the
# same flags share one precompiled header instead of each compiling its own. A target with
# headers of its own (the arguments after <reuse>), or without the donor's macros (no library of ours beneath it),
# makes its own.
function(vemrix_precompile target donor reuse)
  if(reuse AND NOT ARGN AND TARGET ${donor} AND NOT target STREQUAL donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  else()
    target_precompile_headers(${target} PRIVATE ${VEMRIX_COMMON_HEADERS} ${VEMRIX_PCH_HEADERS_${donor}} ${ARGN})
  endif()
endfunction()

# The precompiled header that the libraries above <core> share. Reusing a header makes a target
# depend on the one that made it, so it is a target of its own at the bottom of the library graph
# rather than one of the libraries, which would make the libraries beneath that one depend on it.
# It is compiled as a library linking <core> is (the core's public macros, options and include
# folders) without linking it. The core itself makes its own: it also builds with -pthread.
function(vemrix_shared_pch core)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/vemrix_pch.cpp CONTENT "")
  add_library(vemrix_pch OBJECT ${CMAKE_BINARY_DIR}/vemrix_pch.cpp)
  target_compile_definitions(vemrix_pch PRIVATE $<TARGET_PROPERTY:${core},INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(vemrix_pch PRIVATE $<TARGET_PROPERTY:${core},INTERFACE_COMPILE_OPTIONS>)
  target_include_directories(vemrix_pch PRIVATE $<TARGET_PROPERTY:${core},INTERFACE_INCLUDE_DIRECTORIES>)
  vemrix_precompile(vemrix_pch vemrix_pch OFF)
endfunction()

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
  # Every library above the core sees the same macros (fmt's and spdlog's) and shares one
  # header; those made before it (the platform layers and the core) make their own.
  set(reuse OFF)
  if(ARG_DEPS MATCHES "vemrix_")
    set(reuse ON)
  endif()
  vemrix_precompile(vemrix_${name} vemrix_pch ${reuse} ${ARG_PCH})
endfunction()

# The schemas (*.proto) of the calling folder, compiled by protoc at build time into the static
# library <target>. Only loaders include the generated headers.
function(vemrix_protobuf_library target)
  find_package(Protobuf REQUIRED)
  file(GLOB protos CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.proto)
  if(NOT protos)
    return()
  endif()
  add_library(${target} STATIC ${protos})
  protobuf_generate(TARGET ${target} LANGUAGE cpp IMPORT_DIRS ${CMAKE_CURRENT_SOURCE_DIR} PROTOC_OUT_DIR ${CMAKE_CURRENT_BINARY_DIR})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf)
  # Generated code: not ours to keep warning-free.
  target_compile_options(${target} PRIVATE -w)
endfunction()

# One test executable per test folder, from every *_test.cpp in it:
#   vemrix_tests(<name> DEPS <targets...> [ISOLATED] [NO_UNITY] [PROPERTIES <ctest properties...>] [PCH <headers...>])
# CTest runs the executable once: starting a sanitized test binary costs more than most of its
# tests. ISOLATED (or VEMRIX_TEST_EACH) gives every test a process of its own instead, for
# tests that leave process-wide state behind and for runs that select tests by name.
# Test files are compiled eight to a translation unit: the test frameworks' templates and their
# debug information are then made once per batch, not once per file. Names in a test file's
# anonymous namespace must therefore not clash with those of its folder's other files;
# NO_UNITY compiles a folder file by file.
function(vemrix_tests name)
  cmake_parse_arguments(ARG "ISOLATED;NO_UNITY" "" "DEPS;PROPERTIES;PCH" ${ARGN})
  vemrix_folder_sources(sources "*_test.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources} ${VEMRIX_PROGRAM_SOURCES})
  if(NOT ARG_NO_UNITY)
    set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A batch includes its test files, and GCC then warns of every fixture in an anonymous
    # namespace as if a header declared it.
    target_compile_options(test_${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE VEMRIX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  set(reuse OFF)
  if(ARG_DEPS MATCHES "vemrix_(core|services|resources|ztml|lua|net|sound|graphics|ui|html|app|client|bindings)")
    set(reuse ON)
    # The tests' header comes from a program of its own, never linked: the compiler takes a
    # precompiled header only where every macro it was made with is defined alike (each test
    # target names its own data folder) and the code model is the same (programs are PIE).
    if(NOT TARGET vemrix_test_pch)
      file(WRITE ${CMAKE_BINARY_DIR}/vemrix_test_pch.cpp "int main() { return 0; }\n")
      add_executable(vemrix_test_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/vemrix_test_pch.cpp)
      target_link_libraries(vemrix_test_pch PRIVATE vemrix_services GTest::gtest GTest::gmock)
      vemrix_precompile(vemrix_test_pch vemrix_test_pch OFF)
    endif()
  endif()
  vemrix_precompile(test_${name} vemrix_test_pch ${reuse} ${ARG_PCH})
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

# Stops the configuration when the targets under src/ depend on each other in a cycle, through
# links or a shared precompiled header, or when a target of src/framework depends on one of
# src/client: the graph must stay the layering, the framework beneath the game. CMake itself lets
# static libraries link in a cycle and in any direction.
function(vemrix_check_layering)
  set(framework_dir ${PROJECT_SOURCE_DIR}/src/framework)
  set(client_dir ${PROJECT_SOURCE_DIR}/src/client)
  set(dirs ${PROJECT_SOURCE_DIR}/src)
  set(nodes "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND nodes ${targets})
    list(APPEND dirs ${subdirs})
  endwhile()
  foreach(node ${nodes})
    set(deps "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES MANUALLY_ADDED_DEPENDENCIES PRECOMPILE_HEADERS_REUSE_FROM)
      get_target_property(value ${node} ${property})
      if(value)
        string(REGEX REPLACE "\\$<LINK_ONLY:([^>]*)>" "\\1" value "${value}")
        list(APPEND deps ${value})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES deps)
    set(to_${node} "")
    foreach(dep ${deps})
      if(NOT dep STREQUAL node AND dep IN_LIST nodes)
        list(APPEND to_${node} ${dep})
        list(APPEND from_${dep} ${node})
      endif()
    endforeach()
  endforeach()
  set(upward "")
  foreach(node ${nodes})
    get_target_property(dir ${node} SOURCE_DIR)
    cmake_path(IS_PREFIX framework_dir "${dir}" NORMALIZE in_framework)
    if(NOT in_framework)
      continue()
    endif()
    foreach(dep ${to_${node}})
      get_target_property(dep_dir ${dep} SOURCE_DIR)
      cmake_path(IS_PREFIX client_dir "${dep_dir}" NORMALIZE in_client)
      if(in_client)
        list(APPEND upward "${node} -> ${dep}")
      endif()
    endforeach()
  endforeach()
  if(upward)
    list(JOIN upward ", " named)
    message(FATAL_ERROR "A framework library depends on the client (the framework lies beneath the game; install a hook "
                        "from above instead): ${named}")
  endif()
  # Peels off every target that depends on none of those left, or that none of those left
  # depends on; what remains lies on a cycle or between two.
  set(left ${nodes})
  set(peeled TRUE)
  while(peeled)
    set(peeled FALSE)
    foreach(node ${left})
      set(outgoing FALSE)
      set(incoming FALSE)
      foreach(dep ${to_${node}})
        if(dep IN_LIST left)
          set(outgoing TRUE)
        endif()
      endforeach()
      foreach(user ${from_${node}})
        if(user IN_LIST left)
          set(incoming TRUE)
        endif()
      endforeach()
      if(NOT outgoing OR NOT incoming)
        list(REMOVE_ITEM left ${node})
        set(peeled TRUE)
      endif()
    endforeach()
  endwhile()
  if(left)
    list(JOIN left ", " named)
    message(FATAL_ERROR "The library graph has a cycle among: ${named}")
  endif()
endfunction()
