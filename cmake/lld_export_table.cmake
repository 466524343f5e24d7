# talvern.dll's export table for lld-link. lld-link 14 ignores the ordinal base a .def file implies: it
# writes ordinal base 0 with an empty slot 0 before the ten operations. It does take a literal .edata
# section from an input object in place of the table it would make, so this writes that section from
# the .def file: ordinal base 1, the ten operations at ordinals 1-10, the names in sorted order for the
# loader's binary search. With no exports of its own lld-link writes no import library; llvm-dlltool
# makes talvern.lib from the same .def file (talvern_implib_args, from CMakeLists.txt).
#
# Needs: talvern_implib_args, TALVERN_STDCALL; the compiler (clang-cl) assembles the table.
if(TALVERN_STDCALL)
  set(talvern_edata_def ${PROJECT_SOURCE_DIR}/src/interface/talvern_stdcall.def)
else()
  set(talvern_edata_def ${PROJECT_SOURCE_DIR}/src/interface/talvern.def)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${talvern_edata_def})
file(STRINGS ${talvern_edata_def} talvern_edata_lines REGEX "^[ \t]+[A-Za-z0-9_@]+[ \t]+@[0-9]+")
set(talvern_edata_names "")
set(talvern_edata_functions "")
set(talvern_edata_count 0)
foreach(line IN LISTS talvern_edata_lines)
  string(REGEX REPLACE "^[ \t]+([A-Za-z0-9_@]+)[ \t]+@([0-9]+).*$" "\\1;\\2" entry "${line}")
  list(GET entry 0 symbol)
  list(GET entry 1 ordinal)
  math(EXPR talvern_edata_count "${talvern_edata_count} + 1")
  if(NOT ordinal EQUAL talvern_edata_count)
    message(FATAL_ERROR "${talvern_edata_def}: ordinals must run 1, 2, 3, ... in order; ${symbol} has ${ordinal}")
  endif()
  string(REGEX REPLACE "@[0-9]+$" "" name "${symbol}")  # the export name: stdcall decoration dropped
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(symbol "_${symbol}")  # x86 C names carry a leading underscore
  endif()
  string(APPEND talvern_edata_functions "\t.rva \"${symbol}\"\n")
  list(APPEND talvern_edata_names "${name}")
  set(talvern_edata_ordinal_${name} ${ordinal})
endforeach()
list(SORT talvern_edata_names)
set(talvern_edata_name_pointers "")
set(talvern_edata_name_ordinals "")
set(talvern_edata_strings "")
foreach(name IN LISTS talvern_edata_names)
  math(EXPR index "${talvern_edata_ordinal_${name}} - 1")
  string(APPEND talvern_edata_name_pointers "\t.rva name_${name}\n")
  string(APPEND talvern_edata_name_ordinals "\t.short ${index}\n")
  string(APPEND talvern_edata_strings "name_${name}:\n\t.asciz \"${name}\"\n")
endforeach()
set(talvern_edata_source ${PROJECT_BINARY_DIR}/talvern_edata.s)
file(RELATIVE_PATH talvern_edata_def_name ${PROJECT_SOURCE_DIR} ${talvern_edata_def})
file(CONFIGURE OUTPUT ${talvern_edata_source} @ONLY CONTENT
"# talvern.dll's export table, written by cmake/lld_export_table.cmake from @talvern_edata_def_name@
# No code and no exception handlers: safe for /SAFESEH on x86. Comments after an instruction are C-style,
# which every target's assembler reads (on ARM64 '#' there starts an immediate, not a comment).
\t.def @feat.00; .scl 3; .type 0; .endef
\t.globl @feat.00
\t.set @feat.00, 1
\t.section .edata,\"dr\"
\t.p2align 2
\t.long 0                /* characteristics */
\t.long 0                /* time stamp (lld-link writes 0 too) */
\t.short 0, 0            /* version */
\t.rva dll_name
\t.long 1                /* ordinal base */
\t.long @talvern_edata_count@, @talvern_edata_count@
\t.rva functions, name_pointers, name_ordinals
functions:
@talvern_edata_functions@name_pointers:
@talvern_edata_name_pointers@name_ordinals:
@talvern_edata_name_ordinals@dll_name:
\t.asciz \"talvern.dll\"
@talvern_edata_strings@")

set(talvern_edata_object ${PROJECT_BINARY_DIR}/talvern_edata.obj)
add_custom_command(OUTPUT ${talvern_edata_object}
  COMMAND ${CMAKE_C_COMPILER} --target=${CMAKE_C_COMPILER_TARGET} /nologo /Brepro /c /Fo${talvern_edata_object}
          -- ${talvern_edata_source}
  DEPENDS ${talvern_edata_source}
  COMMENT "Export table of talvern.dll (ordinal base 1)" VERBATIM)
set_source_files_properties(${talvern_edata_object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
target_sources(talvern PRIVATE ${talvern_edata_object})

find_program(TALVERN_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-19 llvm-dlltool-18 llvm-dlltool-17
                                        llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14 REQUIRED)
add_custom_command(TARGET talvern POST_BUILD
  COMMAND ${TALVERN_LLVM_DLLTOOL} ${talvern_implib_args} -D talvern.dll -l $<TARGET_LINKER_FILE:talvern>
  COMMENT "Import library talvern.lib" VERBATIM)
