# SPDX-License-Identifier: GPL-3.0-or-later
# The record viewer, the About window, the program's pictures and its desktop
# entry. Included from ui/CMakeLists.txt.
target_sources(tekvar_windows PRIVATE
  Tekvar_ps2.cpp Tekvar_ps2.h
  Tekvar_ps3.cpp Tekvar_ps3.h
  Pictures.cpp Pictures.h
  res/Logo.cpp res/tekvar.xpm)
set_property(SOURCE Tekvar_ps3.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS TEKVAR_VERSION_TEXT="${PROJECT_VERSION}")

# The icon for the desktop, as a PNG made from the icon's source at build time
# by a small tool over the same picture code. A cross build cannot run the
# tool, so it installs the source picture (XPM) instead.
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(tekvar_icon_png res/icon_png.cpp Pictures.cpp Pictures.h res/Logo.cpp)
  target_link_libraries(tekvar_icon_png PRIVATE Qt6::Widgets)
  set(TEKVAR_ICON_FILE ${CMAKE_CURRENT_BINARY_DIR}/tekvar.png)
  add_custom_command(OUTPUT ${TEKVAR_ICON_FILE}
    COMMAND tekvar_icon_png ${TEKVAR_ICON_FILE}
    DEPENDS tekvar_icon_png
    COMMENT "Drawing the desktop icon tekvar.png")
  add_custom_target(tekvar_desktop_icon ALL DEPENDS ${TEKVAR_ICON_FILE})
else()
  configure_file(res/tekvar.xpm ${CMAKE_CURRENT_BINARY_DIR}/tekvar.xpm COPYONLY)
  set(TEKVAR_ICON_FILE ${CMAKE_CURRENT_BINARY_DIR}/tekvar.xpm)
endif()

if(UNIX AND NOT APPLE)
  include(GNUInstallDirs)
  install(FILES res/tekvar.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    COMPONENT desktop)
  install(FILES ${TEKVAR_ICON_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
    COMPONENT desktop)
endif()
