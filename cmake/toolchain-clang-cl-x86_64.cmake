# Windows x86-64 DLL with clang-cl + lld-link (MSVC-style build, no Windows SDK, no C run-time).
# Tests run the mingw-built test programs against this DLL under wine (TALVERN_WINDOWS_TEST_PROGRAMS).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TALVERN_CLANG_TARGET x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/clang-cl-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh 64)
