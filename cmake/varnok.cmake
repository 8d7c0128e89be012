# One library per source folder: every .cpp below DIR (not in sub-folders that
# are libraries of their own) belongs to it.
function(varnok_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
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
  add_executable(${name} ${srcs} ${PROJECT_SOURCE_DIR}/tests/test_main.cpp)
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest)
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
