# WebAssembly (wasm32) with Debian's clang and wasm-ld; wasi-libc gives the recipes their bits of the C
# library (memcpy, vsnprintf). The module is not a WASI program: it imports nothing and exports the ten
# operations, the recipes' entry points and its memory (js/wasm/).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_AR llvm-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB llvm-ranlib CACHE FILEPATH "Archive indexer")
# A test program cannot be linked before the module's own link options are known.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
