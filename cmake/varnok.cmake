# Precompiled headers: the standard library headers most files include,
# compiled once by varnok_core (src/CMakeLists.txt) and reused by the program's
# and the tools' targets, which are built with the same flags: a quarter less
# compiling in the release build. Not for the test programs or the benchmarks:
# their command lines name the build folder (VARNOK_BINARY_DIR), so in a fresh
# build folder ccache can serve them only from preprocessed sources, which a
# precompiled header rules out.
set(VARNOK_PCH_HEADERS <algorithm> <array> <cmath> <cstdint> <cstdio> <cstdlib>
  <cstring> <filesystem> <fstream> <functional> <map> <memory> <optional> <set>
  <sstream> <stdexcept> <string> <string_view> <utility> <vector>)

#   varnok_reuse_pch(TARGET...): the targets compile on varnok_core's header.
function(varnok_reuse_pch)
  if(VARNOK_PCH)
    foreach(target ${ARGN})
      target_precompile_headers(${target} REUSE_FROM varnok_core)
    endforeach()
  endif()
endfunction()

# One library per source folder: every .cpp below DIR (not in sub-folders that
# are libraries of their own) belongs to it.
function(varnok_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  varnok_reuse_pch(${name})
endfunction()

# One test program per test folder, registered with CTest.
#   varnok_test(NAME DIR LIBS... [FIXTURES_REQUIRED FIXTURE...])
# A program whose tests read the small demo data set (VARNOK_BINARY_DIR
# "/demo-small") names FIXTURES_REQUIRED demo_small: CTest then makes the set
# once before them.
function(varnok_test name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "FIXTURES_REQUIRED")
  # Only the tests themselves: a helper source beside them is a library that
  # other test programs link too.
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} varnok_test_main GTest::gtest)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VARNOK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}"
    VARNOK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(arg_FIXTURES_REQUIRED)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
      PROPERTIES FIXTURES_REQUIRED "${arg_FIXTURES_REQUIRED}")
    if("demo_small" IN_LIST arg_FIXTURES_REQUIRED)
      add_dependencies(${name} varnok-democontent)
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  endif()
  add_dependencies(varnok_tests ${name})
endfunction()
