# The table build's memcheck: passes only if valgrind ran ct_check to its end (its closing line, every
# answer right) and memcheck reported uses of the secrets (addresses or branches computed from them), as
# a table core indexed with key and data bits must give. A program that is missing, crashes, stops early
# or gives a wrong answer fails here, as does a memcheck that saw nothing.
#   cmake -DVALGRIND=... -DPROGRAM=ct_check -DLIBRARY=libtalvern.so -P memcheck_expect_leaks.cmake
execute_process(COMMAND ${VALGRIND} ${PROGRAM} ${LIBRARY}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ct_check under valgrind exited with ${status}: it did not run to its end")
endif()
if(NOT out MATCHES "ct_check: all ten operations gave the known answers")
  message(FATAL_ERROR "ct_check did not reach its end under valgrind")
endif()
if(NOT err MATCHES "ERROR SUMMARY: ([1-9][0-9]*) errors")
  message(FATAL_ERROR "memcheck reported no error: the table core's secret-indexed look-ups went unseen")
endif()
if(NOT err MATCHES "(Use of uninitialised value|Conditional jump or move depends on uninitialised value)")
  message(FATAL_ERROR "memcheck's errors are not uses of the secrets")
endif()
message("memcheck saw the table core's secret-dependent look-ups (${CMAKE_MATCH_0}), as expected")
