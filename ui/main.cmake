# SPDX-License-Identifier: GPL-3.0-or-later
# The main window, its session grid, the progress window and the program.
target_sources(tekvar_windows PRIVATE
  SessionGrid.cpp SessionGrid.h
  RegionalSettings.cpp RegionalSettings.h)
tekvar_platform_sources(tekvar_windows RegionalSettings)

target_sources(tekvar_windows PRIVATE Tekvar_ps.cpp Tekvar_ps.h Tekvar_Gauge.cpp Tekvar_Gauge.h
  LogFollower.cpp LogFollower.h)
add_executable(tekvar WIN32 Tekvar_pr.cpp)
target_link_libraries(tekvar PRIVATE tekvar_windows)
install(TARGETS tekvar)
