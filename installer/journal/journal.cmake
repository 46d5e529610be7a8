# qm_journal: stage, journal, commit, roll back, recover and undo a patch of
# the game directory, on the file layer's host operations.
add_library(qm_journal STATIC ${CMAKE_CURRENT_LIST_DIR}/journal.cpp)
target_include_directories(qm_journal PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qm_journal PUBLIC qm_files)

qm_add_test(NAME journal_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_test.cpp LIBS qm_journal)
qm_add_test(NAME journal_posix_test LINUX_ONLY SOURCES ${CMAKE_CURRENT_LIST_DIR}/posix/journal_posix_test.cpp
  LIBS qm_journal)
