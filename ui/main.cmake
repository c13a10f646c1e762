# SPDX-License-Identifier: GPL-3.0-or-later
# The main window, its session grid, the progress window and the program.
target_sources(tekvar_windows PRIVATE
  SessionGrid.cpp SessionGrid.h
  RegionalSettings.cpp RegionalSettings.h)
if(WIN32)
  target_sources(tekvar_windows PRIVATE RegionalSettings_win.cpp)
else()
  target_sources(tekvar_windows PRIVATE RegionalSettings_posix.cpp)
endif()

# The main window needs the setup dialog of the settings.
if(TARGET tekvar_setup AND EXISTS ${PROJECT_SOURCE_DIR}/settings/Tekvar_psSetup.cpp)
  target_sources(tekvar_windows PRIVATE Tekvar_ps.cpp Tekvar_ps.h Tekvar_Gauge.cpp Tekvar_Gauge.h
    LogFollower.cpp LogFollower.h
    SessionExplorer.cpp SessionExplorer.h SessionExplorerChart.cpp SessionExplorerChart.h)
  target_link_libraries(tekvar_windows PUBLIC tekvar_session_view)
  # The explorer's Chart tab draws with Qt Charts where it is found (the
  # Windows cross build's Qt has none: the tab then tells its figures in
  # words alone).
  set(TEKVAR_WITH_CHARTS AUTO CACHE STRING "Draw the explorer's charts with Qt 6 Charts: ON, OFF, or AUTO (where found)")
  if(TEKVAR_WITH_CHARTS STREQUAL "AUTO")
    find_package(Qt6 QUIET COMPONENTS Charts)
    set(tekvar_charts ${Qt6Charts_FOUND})
  elseif(TEKVAR_WITH_CHARTS)
    find_package(Qt6 REQUIRED COMPONENTS Charts)
    set(tekvar_charts ON)
  else()
    set(tekvar_charts OFF)
  endif()
  message(STATUS "The explorer draws its charts: ${tekvar_charts}")
  if(tekvar_charts)
    target_link_libraries(tekvar_windows PUBLIC Qt6::Charts)
    target_compile_definitions(tekvar_windows PUBLIC TEKVAR_HAVE_CHARTS)
  endif()
  add_executable(tekvar WIN32 Tekvar_pr.cpp)
  target_link_libraries(tekvar PRIVATE tekvar_windows)
  install(TARGETS tekvar)
endif()
