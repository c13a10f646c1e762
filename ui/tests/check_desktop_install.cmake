# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the desktop component of a build into PREFIX and checks that the
# entry and the icon are where freedesktop desktops look for them.
# cmake -DBUILD_DIR=... -DPREFIX=... -P check_desktop_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component desktop
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

set(entry ${PREFIX}/share/applications/tekvar.desktop)
if(NOT EXISTS ${entry})
  message(FATAL_ERROR "no desktop entry at ${entry}")
endif()
file(STRINGS ${entry} lines)
foreach(want "Type=Application" "Name=Tekvar" "Exec=tekvar" "Icon=tekvar" "Categories=System;Network;")
  list(FIND lines "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${entry} lacks the line ${want}")
  endif()
endforeach()

file(GLOB icons ${PREFIX}/share/icons/hicolor/32x32/apps/tekvar.*)
list(LENGTH icons n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one tekvar icon in share/icons/hicolor/32x32/apps, found: ${icons}")
endif()
if(icons MATCHES "\\.png$")
  # A PNG's header: the signature, then IHDR with width and height 32.
  file(READ ${icons} head LIMIT 24 HEX)
  if(NOT head MATCHES "^89504e470d0a1a0a0000000d494844520000002000000020")
    message(FATAL_ERROR "${icons} is not a 32 x 32 PNG (${head})")
  endif()
endif()
message(STATUS "installed ${entry} and ${icons}")
