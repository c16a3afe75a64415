# Cross compilation of the stub for 32-bit Windows on the MSVC ABI: clang for the code, lld-link
# for the link, the system's msvcrt.dll for the run-time. There is no C or C++ library of the
# target here (the stub brings its own small one), so CMake's test programs are built as static
# libraries, never linked.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triple i686-pc-windows-msvc)
find_program(CMAKE_C_COMPILER NAMES clang REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++ REQUIRED)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
find_program(CMAKE_AR NAMES llvm-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib REQUIRED)
find_program(SFX_LLD_LINK NAMES lld-link REQUIRED)
find_program(SFX_LLVM_RC NAMES llvm-rc REQUIRED)
find_program(SFX_LLVM_DLLTOOL NAMES llvm-dlltool REQUIRED)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# No run-time library is chosen for the compiler to name in the objects: the link names msvcrt.dll
# itself.
set(CMAKE_MSVC_RUNTIME_LIBRARY "")
# The import libraries of the system DLLs (KERNEL32 and the like) are mingw-w64's: they hold the
# names and ordinals the DLLs export, the same for either ABI.
set(SFX_SYSTEM_IMPORT_LIBRARIES /usr/i686-w64-mingw32/lib)
set(SFX_SYSTEM_HEADERS /usr/i686-w64-mingw32/include)
