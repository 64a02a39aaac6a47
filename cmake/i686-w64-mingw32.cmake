# Toolchain for the 32-bit Windows build on Debian: MinGW-w64 (i686, POSIX
# thread model), with the C and C++ run-times and winpthread linked into
# every program and DLL, so that nothing but Windows' own DLLs and the
# project's are needed beside them. Wine runs what the build produces (test
# discovery and ctest).
#
# OES_MINGW_PREFIX names the prefix that scripts/win32-deps.sh filled with the
# cross-built libraries (OpenSSL, GoogleTest, the header-only libraries).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(OES_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${OES_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OES_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OES_MINGW_TRIPLET}-windres)

# -static makes the linker take libwinpthread.a (which the POSIX thread model
# of libstdc++ needs) instead of its DLL; the system DLLs have import
# libraries only, so they stay DLLs.
set(OES_MINGW_STATIC_RUNTIME "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${OES_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${OES_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${OES_MINGW_STATIC_RUNTIME}")

# The prefix reaches try_compile projects too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OES_MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${OES_MINGW_TRIPLET})
if(OES_MINGW_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${OES_MINGW_PREFIX})
endif()
# Libraries, headers and packages come only from the cross prefixes; glibc's
# headers in /usr/include must never mix in. Programs (wine, perl) are the
# build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine through a small wrapper (scripts/wine-run.sh says why).
find_program(OES_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
