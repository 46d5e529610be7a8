# qm_installer: the install run, the tree copy and the platform layer they
# stand on (registry, temporary directory, staged replacement of files).
add_library(qm_installer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/registry_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${QM_PLATFORM}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${QM_PLATFORM}/temp_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${QM_PLATFORM}/staged_file.cpp)
target_link_libraries(qm_installer PUBLIC qm_files)
if(WIN32)
  target_link_libraries(qm_installer PUBLIC advapi32)
endif()
# The tree copy and the install run read the payload through the library
# reader and unpack it with the resource layer.
if(TARGET qm_library AND TARGET qm_resources AND TARGET qm_szdd)
  target_sources(qm_installer PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/tree_copy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/install_run.cpp)
  target_link_libraries(qm_installer PUBLIC qm_library qm_resources qm_szdd qm_diag qm_heap qm_manifest)
endif()
