# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with Debian's mingw-w64 compiler.
# The posix thread flavour is the one that can build GoogleTest. Without Qt
# everything is linked statically, so the programs need no compiler runtime
# DLL beside them; with Qt (its DLLs use the runtime DLLs) the programs use
# the same runtime DLLs as Qt: TEKVAR_MINGW_STATIC=OFF.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TEKVAR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TEKVAR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TEKVAR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TEKVAR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TEKVAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT DEFINED TEKVAR_MINGW_STATIC OR TEKVAR_MINGW_STATIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# Tests and tools run through Wine when ctest runs them on this machine.
find_program(TEKVAR_WINE wine)
if(TEKVAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TEKVAR_WINE})
endif()
# List the tests when ctest runs, under Wine, rather than while building, so
# a build needs no Wine prefix.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
