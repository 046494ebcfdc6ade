# Cross-compiles for WebAssembly (wasm32-wasi) with clang 19 and Debian's
# wasm32 libc++, libc++abi, compiler runtime and wasi-libc, whose headers and
# libraries live under /usr (the sysroot). Used by the wasm preset.
# CMake 3.25 knows no WASI platform; a generic one takes no host habits.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(triple wasm32-wasi)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_SYSROOT /usr)
# The archiver of the same LLVM, which reads the compiler's bitcode under LTO.
set(CMAKE_AR llvm-ar-19)
set(CMAKE_RANLIB llvm-ranlib-19)
# Bulk memory turns every copy and fill into one instruction of the engine's
# (memory.copy, memory.fill) in place of a loop in the module; engines have
# had it since 2020 (Chrome 75, Firefox 79, Safari 15), and non-trapping
# float-to-int conversion as long. 128-bit SIMD lets the compiler turn the
# reader's and the writers' plain loops over bytes into loops over 16 at a
# time; engines have had it since 2021 (Chrome 91, Firefox 89, Safari 16.4).
set(CMAKE_C_FLAGS_INIT "-mbulk-memory -mnontrapping-fptoint -msimd128")
set(CMAKE_CXX_FLAGS_INIT "-mbulk-memory -mnontrapping-fptoint -msimd128")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")
# The engine does not inline across the module's functions as a native
# compiler's output needs no call for: the reader's walk and the converter's
# writers are inlined more deeply at compile time and under LTO, which the
# package's benchmark (bench/js) shows in every document set.
string(APPEND CMAKE_CXX_FLAGS_INIT " -mllvm -inline-threshold=500")
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--lto-O3 -Wl,-mllvm,-inline-threshold=500 -Wno-unused-command-line-argument")

# The sysroot is the host's /usr: nothing of the host's own may be found in it
# but the wasm32 headers and libraries the compiler finds by itself.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
