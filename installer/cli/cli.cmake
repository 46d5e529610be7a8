# qm_cli: the command line, the run log and the views into the patch that
# --files and --check give. CLI11 is header-only; the mingw build reaches it
# through a directory that holds nothing but a link to it, so that the host's
# other headers stay out of that build.
set(qm_cli_include ${CMAKE_BINARY_DIR}/cli11-include)
find_path(QM_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${qm_cli_include})
file(CREATE_LINK ${QM_CLI11_DIR}/CLI ${qm_cli_include}/CLI SYMBOLIC)

add_library(qm_cli STATIC
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payload_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elevation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${QM_PLATFORM}/elevation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${QM_PLATFORM}/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${QM_PLATFORM}/log_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${QM_PLATFORM}/destination_probe.cpp)
target_include_directories(qm_cli SYSTEM PRIVATE ${qm_cli_include})
target_link_libraries(qm_cli PUBLIC qm_installer)
if(WIN32)
  target_link_libraries(qm_cli PUBLIC shell32 user32)
endif()
