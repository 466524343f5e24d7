# Windows on ARM64 DLL with clang-cl + lld-link (MSVC-style build, no Windows SDK, no C run-time).
# No Windows program of this machine runs here (neither wine nor mingw-w64 has ARM64 on this host): the
# tests read the DLL and its import library off the files, and run the DLL through the project's PE loader
# in an aarch64 Linux program under qemu-aarch64 (tests/windows/CMakeLists.txt, label peload).
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(TALVERN_CLANG_TARGET aarch64-pc-windows-msvc)
# mingw's objdump reads x86 PE files only; the aarch64 binutils read ARM64 ones (pei-aarch64-little).
find_program(TALVERN_PE_OBJDUMP NAMES aarch64-linux-gnu-objdump)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cl-common.cmake)
