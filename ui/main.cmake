# SPDX-License-Identifier: GPL-3.0-or-later
# The main window, its session grid, the progress window and the program.
target_sources(tekvar_windows PRIVATE
  SessionGrid.cpp SessionGrid.h
  RegionalSettings.cpp RegionalSettings.h)
tekvar_platform_sources(tekvar_windows RegionalSettings)

target_sources(tekvar_windows PRIVATE Tekvar_ps.cpp Tekvar_ps.h Tekvar_Gauge.cpp Tekvar_Gauge.h
  LogFollower.cpp LogFollower.h
  SessionExplorer.cpp SessionExplorer.h SessionExplorerChart.cpp SessionExplorerChart.h)
target_link_libraries(tekvar_windows PUBLIC tekvar_session_view)
# The explorer's Chart tab draws with Qt Charts. A build without it (the
# Windows cross build's Qt has none) says so with TEKVAR_WITH_CHARTS=OFF;
# the tab then tells its figures in words alone.
option(TEKVAR_WITH_CHARTS "Draw the explorer's charts with Qt 6 Charts" ON)
if(TEKVAR_WITH_CHARTS)
  find_package(Qt6 REQUIRED COMPONENTS Charts)
endif()
set(tekvar_charts ${TEKVAR_WITH_CHARTS})
message(STATUS "The explorer draws its charts: ${tekvar_charts}")
if(tekvar_charts)
  target_link_libraries(tekvar_windows PUBLIC Qt6::Charts)
  target_compile_definitions(tekvar_windows PUBLIC TEKVAR_HAVE_CHARTS)
endif()
add_executable(tekvar WIN32 Tekvar_pr.cpp)
target_link_libraries(tekvar PRIVATE tekvar_windows)
install(TARGETS tekvar)
