# CHANGELOG.md's top section must be the project's version: "## V — YYYY-MM-DD" with V as in
# project(VERSION), newer than the section below it. Release files are named after project(VERSION), so a
# top section of another name (an "Unreleased" one above the last release) ships changes under the old
# version's name.
#   cmake -DCHANGELOG=CHANGELOG.md -DVERSION=1.1.0 -P changelog_version.cmake
file(STRINGS "${CHANGELOG}" headings REGEX "^## " ENCODING UTF-8)
list(LENGTH headings count)
if(count EQUAL 0)
  message(FATAL_ERROR "${CHANGELOG}: no section (## ...)")
endif()
list(GET headings 0 top)
if(NOT top MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) — ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
  message(FATAL_ERROR "${CHANGELOG}: the top section is \"${top}\", not \"## ${VERSION} — YYYY-MM-DD\"")
endif()
set(top_version ${CMAKE_MATCH_1})
if(NOT top_version VERSION_EQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG}: the top section is ${top_version}, project(VERSION) is ${VERSION}")
endif()
if(count GREATER 1)
  list(GET headings 1 previous)
  if(previous MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+)" AND NOT top_version VERSION_GREATER CMAKE_MATCH_1)
    message(FATAL_ERROR "${CHANGELOG}: the top section ${top_version} is not newer than the next, ${CMAKE_MATCH_1}")
  endif()
endif()
message(STATUS "${CHANGELOG}: the top section is ${top_version}, as project(VERSION)")
