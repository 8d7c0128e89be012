# Makes the small demo data set once for a test run:
#   cmake -DTOOL=<varnok-democontent> -DOUT=<dir> -P demo_small.cmake
# The set is made again only when the generator binary differs from the one
# that made it (its SHA-256 is kept in OUT/.generator).
file(SHA256 "${TOOL}" sum)
set(stamp "${OUT}/.generator")
if(EXISTS "${stamp}")
  file(READ "${stamp}" old)
  string(STRIP "${old}" old)
  if(old STREQUAL sum)
    message(STATUS "demo data in ${OUT} is up to date")
    return()
  endif()
endif()
file(REMOVE_RECURSE "${OUT}.tmp")
execute_process(COMMAND "${TOOL}" "${OUT}.tmp" --small RESULT_VARIABLE rc ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "varnok-democontent failed (${rc}):\n${log}")
endif()
file(WRITE "${OUT}.tmp/.generator" "${sum}\n")
file(REMOVE_RECURSE "${OUT}")
file(RENAME "${OUT}.tmp" "${OUT}")
message(STATUS "demo data made in ${OUT}")
