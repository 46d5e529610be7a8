# SZDD expansion (Expand_File) and the codec shared with the tools.
add_library(qm_szdd STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/szdd_format.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/szdd_decoder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/szdd_encoder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/${QM_PLATFORM}/expand_file.cpp)
target_include_directories(qm_szdd PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qm_szdd PUBLIC qm_files)
if(WIN32)
  target_link_libraries(qm_szdd PUBLIC lz32)
endif()
# The fast paths of the expander and the compressor are worth optimising for
# even in debug builds of the rest.
set_source_files_properties(
  ${CMAKE_CURRENT_SOURCE_DIR}/szdd_decoder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/szdd_encoder.cpp
  PROPERTIES COMPILE_OPTIONS "-O2")

qm_add_test(NAME szdd_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/szdd_test.cpp
  LIBS qm_szdd)
# The cross-check runs the outside tools on linux and, with the win32 build
# alongside, the win32 expander under Wine as well.
if(QM_WITH_WIN32 AND NOT CMAKE_CROSSCOMPILING)
  set(qm_crosscheck_env QM_WIN32_SZDD_EXPAND=${QM_WIN32_BINARY_DIR}/tools/szdd/qm-szdd-expand.exe
                        QM_WINE_PREFIX=${QM_WINE_PREFIX})
endif()
qm_add_test(NAME szdd_crosscheck_test LINUX_ONLY
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/szdd_crosscheck_test.cpp
  LIBS qm_szdd mspack
  ENV ${qm_crosscheck_env})
if(qm_crosscheck_env AND TEST linux.szdd_crosscheck_test)
  set_tests_properties(linux.szdd_crosscheck_test PROPERTIES FIXTURES_REQUIRED wineprefix)
endif()
