# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the viewer, the About window, the pictures and the desktop entry.
# Included from ui/tests/CMakeLists.txt.

set(tekvar_offscreen ENVIRONMENT QT_QPA_PLATFORM=offscreen)

add_executable(pictures_test pictures_test.cpp ViewerTestMain.h)
target_link_libraries(pictures_test PRIVATE tekvar_windows tekvar_qttest_support GTest::gtest)
gtest_discover_tests(pictures_test DISCOVERY_TIMEOUT 30 PROPERTIES ${tekvar_offscreen})

add_executable(about_test about_test.cpp ViewerTestMain.h)
target_link_libraries(about_test PRIVATE tekvar_windows tekvar_qttest_support GTest::gtest)
gtest_discover_tests(about_test DISCOVERY_TIMEOUT 30 PROPERTIES ${tekvar_offscreen})

# The viewer reads and writes the program's own settings key, so each test
# needs a store of its own: a settings folder (the file store), or on Windows
# a registry key of its own (tests/windows maps the user's key onto it).
add_executable(viewer_test viewer_test.cpp ViewerTestMain.h)
target_link_libraries(viewer_test PRIVATE tekvar_windows tekvar_store_sandbox
  tekvar_qttest_support GTest::gtest)
gtest_discover_tests(viewer_test DISCOVERY_TIMEOUT 30 PROPERTIES ${tekvar_offscreen})
# Stored geometry is logical pixels: the same at twice the scale.
add_test(NAME viewer_test_scale2 COMMAND viewer_test --gtest_filter=Viewer.StoredLargerThanTheScreenOpensWithinIt)
set_tests_properties(viewer_test_scale2 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2")

# The windows once more on a real X display (Xvfb), where windows go wherever
# they are moved, negative places included.
find_program(TEKVAR_XVFB_RUN xvfb-run)
if(TEKVAR_XVFB_RUN AND NOT CMAKE_CROSSCOMPILING)
  foreach(t viewer_test about_test)
    add_test(NAME ${t}_xvfb COMMAND ${TEKVAR_XVFB_RUN} -a $<TARGET_FILE:${t}>)
    set_tests_properties(${t}_xvfb PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=xcb)
  endforeach()
endif()

if(UNIX AND NOT APPLE)
  find_program(TEKVAR_DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(TEKVAR_DESKTOP_FILE_VALIDATE)
    add_test(NAME desktop_entry_valid
      COMMAND ${TEKVAR_DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/ui/res/tekvar.desktop)
    set_tests_properties(desktop_entry_valid PROPERTIES FAIL_REGULAR_EXPRESSION "error:")
  else()
    # Listed in scripts/deps/desktop.txt; without it the test says so and fails.
    add_test(NAME desktop_entry_valid
      COMMAND ${CMAKE_COMMAND} -E echo "desktop-file-validate is not installed (desktop-file-utils)")
    set_tests_properties(desktop_entry_valid PROPERTIES WILL_FAIL ON)
  endif()
  # `cmake --install` puts the entry and the icon where desktops look.
  add_test(NAME desktop_install
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/desktop-install
      -P ${CMAKE_CURRENT_SOURCE_DIR}/check_desktop_install.cmake)
endif()

# Renders the viewer and the About window to PNG for looking at (not a test):
#   QT_QPA_PLATFORM=offscreen viewer_shot DIR;  xvfb-run -a viewer_shot DIR
add_executable(viewer_shot viewer_shot.cpp)
target_link_libraries(viewer_shot PRIVATE tekvar_windows Qt6::Test)
