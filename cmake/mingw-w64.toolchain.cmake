# Cross build for 64-bit Windows with mingw-w64 (POSIX threads, so std::thread and friends work),
# linked statically so that the programs import nothing but system DLLs. The tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run through Wine; the stage script gives it a prefix of its own under build/.
find_program(TAVIK_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TAVIK_WINE64 wine64)
if(TAVIK_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVIK_WINE64})
endif()
