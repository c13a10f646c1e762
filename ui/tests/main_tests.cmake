# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the main window, its session grid, the regional settings and the
# program. Each runs offscreen with a settings folder of its own.
add_executable(session_grid_test session_grid_test.cpp)
target_link_libraries(session_grid_test PRIVATE tekvar_windows tekvar_qttest_support GTest::gtest)
gtest_discover_tests(session_grid_test DISCOVERY_TIMEOUT 30 PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

add_executable(regional_settings_test regional_settings_test.cpp)
target_link_libraries(regional_settings_test PRIVATE tekvar_windows tekvar_sandbox_home GTest::gtest_main)
gtest_discover_tests(regional_settings_test DISCOVERY_TIMEOUT 30)

add_executable(main_window_test main_window_test.cpp)
target_link_libraries(main_window_test PRIVATE tekvar_windows tekvar_qttest_support GTest::gtest)
gtest_discover_tests(main_window_test DISCOVERY_TIMEOUT 30 PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

add_executable(explorer_test explorer_test.cpp)
target_link_libraries(explorer_test PRIVATE tekvar_windows tekvar_loggen_core tekvar_store_sandbox
  tekvar_qttest_support GTest::gtest)
target_compile_definitions(explorer_test PRIVATE TEKVAR_SESSIONS="$<TARGET_FILE:tekvar-sessions>")
add_dependencies(explorer_test tekvar-sessions)
gtest_discover_tests(explorer_test DISCOVERY_TIMEOUT 30 PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)
# Once more on a real X display (Xvfb), a screen of its own size.
find_program(TEKVAR_XVFB_RUN xvfb-run)
if(TEKVAR_XVFB_RUN AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME explorer_test_xvfb COMMAND ${TEKVAR_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
    $<TARGET_FILE:explorer_test> --gtest_filter=ExplorerTest.Opens*:ExplorerTest.Place*)
  set_tests_properties(explorer_test_xvfb PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=xcb)
endif()

# A desktop without a display, and a writer process beside the window, are
# POSIX matters.
if(NOT WIN32)
  add_executable(follow_window_test follow_window_test.cpp)
  target_link_libraries(follow_window_test PRIVATE tekvar_windows tekvar_qttest_support GTest::gtest)
  gtest_discover_tests(follow_window_test DISCOVERY_TIMEOUT 30 PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

  add_executable(program_test program_test.cpp)
  target_link_libraries(program_test PRIVATE Qt6::Core tekvar_sandbox_home GTest::gtest_main)
  target_compile_definitions(program_test PRIVATE TEKVAR_PROGRAM="$<TARGET_FILE:tekvar>")
  add_dependencies(program_test tekvar)
  gtest_discover_tests(program_test DISCOVERY_TIMEOUT 30)
endif()

# Not a test: renders the main window, the progress window and the warning.
add_executable(tekvar-render-main render_main.cpp)
target_link_libraries(tekvar-render-main PRIVATE tekvar_windows Qt6::Test)

# Not a test: the desktop stage's checks of window dumps (scripts/test.d).
add_executable(tekvar-desktop-check desktop_check.cpp)
target_link_libraries(tekvar-desktop-check PRIVATE tekvar_windows tekvar_qttest_support)

# Not a test: renders the explorer's three tabs to PNG for looking at.
#   QT_QPA_PLATFORM=offscreen explorer_shot DIR;  xvfb-run -a explorer_shot DIR
add_executable(explorer_shot explorer_shot.cpp)
target_link_libraries(explorer_shot PRIVATE tekvar_windows tekvar_loggen_core Qt6::Test GTest::gtest)
