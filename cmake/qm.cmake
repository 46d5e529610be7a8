# Build helpers shared by every module.

set(QM_WIN32_BINARY_DIR ${CMAKE_BINARY_DIR}/win32 CACHE INTERNAL "")
set(QM_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE INTERNAL "")

# GoogleTest from Debian's source package, built with the project's own
# compiler so that the same suites build for the host and for mingw.
macro(qm_setup_gtest)
  if(NOT TARGET gtest)
    set(QM_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${QM_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_gtest EXCLUDE_FROM_ALL)
  endif()
endmacro()

# qm_add_test(NAME SOURCES ... LIBS ... [LINUX_ONLY] [TIMEOUT s] [ENV k=v ...])
# Builds one GoogleTest binary and registers it with CTest. In the host build
# with QM_WITH_WIN32 on, the same binary of the win32 sub-build is registered
# too, as win32.NAME, run under Wine in the build's own prefix.
function(qm_add_test)
  cmake_parse_arguments(T "LINUX_ONLY" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT QM_TESTS)
    return()
  endif()
  if(T_LINUX_ONLY AND WIN32)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${T_NAME} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/app_hooks.cpp)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qm_test_support gmock gtest_main)
  if(WIN32)
    # Test binaries are console programs; only the installer is a GUI program.
    return()
  endif()
  add_test(NAME linux.${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(linux.${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QM_SOURCE_DIR=${CMAKE_SOURCE_DIR};QM_BINARY_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
  if(QM_WITH_WIN32 AND NOT T_LINUX_ONLY)
    file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    set(exe ${QM_WIN32_BINARY_DIR}/${rel}/${T_NAME}.exe)
    add_test(NAME win32.${T_NAME}
      COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh ${QM_WINE_PREFIX} ${exe})
    set_tests_properties(win32.${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
      FIXTURES_REQUIRED wineprefix
      ENVIRONMENT "QM_SOURCE_DIR=${CMAKE_SOURCE_DIR};QM_BINARY_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
  endif()
endfunction()

# One throwaway Wine prefix per test run, made before the first win32 test.
function(qm_add_wine_prefix_fixture)
  add_test(NAME win32.prefix_setup
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh ${QM_WINE_PREFIX})
  set_tests_properties(win32.prefix_setup PROPERTIES FIXTURES_SETUP wineprefix TIMEOUT 300)
endfunction()

# Fuzz targets: clang's libFuzzer with ASan and UBSan.
function(qm_add_fuzzer NAME)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/app_hooks.cpp)
  target_compile_options(${NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  # The application hooks install a message-box presenter, which lives in qm_diag.
  target_link_libraries(${NAME} PRIVATE ${F_LIBS} qm_diag)
endfunction()

# Adds every subdirectory of the calling directory that has a CMakeLists.txt of
# its own, in name order; "support" is left to the top level, which adds it first.
function(qm_add_entry_directories)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT entries)
  foreach(entry ${entries})
    if(NOT entry STREQUAL "support" AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()
