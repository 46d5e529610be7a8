include(${CMAKE_CURRENT_LIST_DIR}/journal/journal.cmake)
# Where the game is installed (qm_discovery), below the install run.
include(${CMAKE_CURRENT_LIST_DIR}/discovery/discovery.cmake)

# qm_installer: the install run, the tree copy and the platform layer they
# stand on (registry, staged replacement of files).
add_library(qm_installer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/${QM_PLATFORM}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${QM_PLATFORM}/staged_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${QM_PLATFORM}/directories.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_run.cpp)
target_include_directories(qm_installer PUBLIC ${CMAKE_SOURCE_DIR})
# The tree copy and the install run read the payload through the library
# reader and unpack it with the resource layer.
target_link_libraries(qm_installer PUBLIC qm_journal qm_library qm_resources qm_szdd qm_diag qm_heap qm_files qm_manifest qm_discovery)
if(WIN32)
  target_link_libraries(qm_installer PUBLIC advapi32)
endif()
