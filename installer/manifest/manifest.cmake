# qm_manifest: the patch's manifest, its format and the checks the install
# makes against it, with the platform's view of the game directory and of
# the program's own file.
add_library(qm_manifest STATIC
  ${CMAKE_CURRENT_LIST_DIR}/manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_seal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${QM_PLATFORM}/game_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${QM_PLATFORM}/program_file.cpp)
target_include_directories(qm_manifest PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qm_manifest PUBLIC qm_crypto qm_files)
qm_add_test(NAME manifest_seal_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_seal_test.cpp LIBS qm_manifest)
