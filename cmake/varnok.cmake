# One library per source folder: every .cpp below DIR (not in sub-folders that
# are libraries of their own) belongs to it.
function(varnok_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# One test program per test folder, registered with CTest.
#   varnok_test(NAME DIR LIBS...)
function(varnok_test name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${PROJECT_SOURCE_DIR}/tests/test_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VARNOK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}"
    VARNOK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # VARNOK_TEST_FIXTURES_<name>: CTest fixtures the program's tests need.
  set(props)
  if(VARNOK_TEST_FIXTURES_${name})
    set(props PROPERTIES FIXTURES_REQUIRED "${VARNOK_TEST_FIXTURES_${name}}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${props})
  add_dependencies(varnok_tests ${name})
endfunction()
