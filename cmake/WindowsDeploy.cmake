# SPDX-License-Identifier: GPL-3.0-or-later
# What a Windows build with the windows installs beside tekvar.exe so that the
# folder runs as it is: the Qt DLLs the program loads, the windows platform
# plug-in (and the native widget style), and the compiler's runtime DLLs that
# Qt and the program share. CPack makes a ZIP of the same folder.
#
#   cmake --install build-winqt --prefix DIR     # DIR/bin/tekvar.exe ...
#   cpack --config build-winqt/CPackConfig.cmake # tekvar-<version>-win64.zip

set(TEKVAR_RUNTIME_DESTINATION bin)

foreach(module Core Gui Widgets)
  install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION ${TEKVAR_RUNTIME_DESTINATION})
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
  DESTINATION ${TEKVAR_RUNTIME_DESTINATION}/platforms)
if(TARGET Qt6::QWindowsVistaStylePlugin)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>
    DESTINATION ${TEKVAR_RUNTIME_DESTINATION}/styles)
endif()

# The runtime DLLs, where the compiler itself finds them.
set(TEKVAR_MINGW_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    find_file(found_${dll} ${dll} PATHS /usr/${TEKVAR_MINGW_PREFIX}/lib NO_DEFAULT_PATH)
    set(found "${found_${dll}}")
  endif()
  if(NOT EXISTS "${found}")
    message(FATAL_ERROR "The runtime DLL ${dll} of ${CMAKE_CXX_COMPILER} is not to be found")
  endif()
  list(APPEND TEKVAR_MINGW_RUNTIME_DLLS "${found}")
endforeach()
install(FILES ${TEKVAR_MINGW_RUNTIME_DLLS} DESTINATION ${TEKVAR_RUNTIME_DESTINATION})
# Debian's runtime DLLs carry their symbols: `cmake --install --strip` (and
# CPack) strips the copies as it strips the programs.
foreach(dll ${TEKVAR_MINGW_RUNTIME_DLLS})
  get_filename_component(name "${dll}" NAME)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TEKVAR_RUNTIME_DESTINATION}/${name}\")
  endif()")
endforeach()

# The folders a program of this build needs on Wine's search path to start
# from the build tree (Qt's DLLs and the runtime's), for the test stage.
get_target_property(tekvar_qtcore_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT tekvar_qtcore_dll)
  get_target_property(tekvar_qtcore_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(tekvar_qt_bin "${tekvar_qtcore_dll}" DIRECTORY)
set(tekvar_dll_dirs "${tekvar_qt_bin}")
foreach(dll ${TEKVAR_MINGW_RUNTIME_DLLS})
  get_filename_component(dir "${dll}" DIRECTORY)
  list(APPEND tekvar_dll_dirs "${dir}")
endforeach()
list(REMOVE_DUPLICATES tekvar_dll_dirs)
file(WRITE ${PROJECT_BINARY_DIR}/dll-dirs.txt "")
foreach(dir ${tekvar_dll_dirs})
  file(APPEND ${PROJECT_BINARY_DIR}/dll-dirs.txt "${dir}\n")
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_NAME tekvar)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_FILE_NAME tekvar-${PROJECT_VERSION}-win64)
include(CPack)
