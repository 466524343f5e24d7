# cmake -DMANDOC=<mandoc> -DPAGES=<page;...> -P lint.cmake, run where man3/ holds the pages.
# Runs mandoc's linter at warning level on each page and fails on any message but one: mandoc warns
# about every .so request, and the link pages are .so requests by design (the one message allowed is
# that warning about the request for man3/talvern.3; a request that does not resolve is an error).
set(failed OFF)
foreach(page IN LISTS PAGES)
  execute_process(COMMAND ${MANDOC} -T lint -W warning ${page} OUTPUT_VARIABLE out ERROR_VARIABLE out
                  RESULT_VARIABLE rc)
  string(REGEX REPLACE "mandoc: [^\n:]*:1:2: WARNING: \\.so is fragile, better use ln\\(1\\): so man3/talvern\\.3\n?"
                       "" rest "${out}")
  if(rest MATCHES "[^ \t\n]" OR (rc GREATER 2))
    message(SEND_ERROR "${page}: mandoc -T lint (exit ${rc}):\n${out}")
    set(failed ON)
  elseif(out)
    message(STATUS "${page}: a link page (.so man3/talvern.3)")
  else()
    message(STATUS "${page}: clean")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "mandoc found faults in the manual pages")
endif()
