# Shared by the clang-cl toolchain files: Debian's clang-cl, lld-link and llvm-lib build a Windows DLL with
# MSVC-style flags. Nothing of Windows is included or linked (no SDK, no C run-time), so configure-time
# checks compile static libraries instead of linking programs. Set TALVERN_CLANG_TARGET first.
set(CMAKE_SYSTEM_NAME Windows)
# Debian installs the LLVM tools with a version suffix (clang-cl-14); take the newest found.
set(talvern_llvm_versions "" 19 18 17 16 15 14)
macro(talvern_find_llvm_tool var tool)
  set(talvern_names "")
  foreach(v IN LISTS talvern_llvm_versions)
    if(v)
      list(APPEND talvern_names ${tool}-${v})
    else()
      list(APPEND talvern_names ${tool})
    endif()
  endforeach()
  find_program(${var} NAMES ${talvern_names} REQUIRED)
endmacro()
talvern_find_llvm_tool(TALVERN_CLANG_CL clang-cl)
talvern_find_llvm_tool(TALVERN_LLD_LINK lld-link)
talvern_find_llvm_tool(TALVERN_LLVM_LIB llvm-lib)
talvern_find_llvm_tool(TALVERN_LLVM_MT llvm-mt)
talvern_find_llvm_tool(TALVERN_LLVM_RC llvm-rc)
set(CMAKE_C_COMPILER ${TALVERN_CLANG_CL})
set(CMAKE_CXX_COMPILER ${TALVERN_CLANG_CL})
set(CMAKE_C_COMPILER_TARGET ${TALVERN_CLANG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${TALVERN_CLANG_TARGET})
set(CMAKE_LINKER ${TALVERN_LLD_LINK})
set(CMAKE_AR ${TALVERN_LLVM_LIB})
set(CMAKE_MT ${TALVERN_LLVM_MT})
set(CMAKE_RC_COMPILER ${TALVERN_LLVM_RC})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# CMake would link every MSVC-style target with kernel32.lib, user32.lib, ... of the Windows SDK, which
# is not here; the library needs none of them.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C target")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C++ target")
# The export table check (tests/windows/check_pe.sh) reads GNU objdump's report; mingw's reads any PE file.
find_program(TALVERN_PE_OBJDUMP NAMES x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump)
