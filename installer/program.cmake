# The patch dialog and its front ends (qm_patch_dialog, and qm_fltk_ui on
# linux), and the program that puts them together with the install run.

add_library(qm_patch_dialog STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/patch_dialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/dialog_template.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/dib_image.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/terminal_front_end.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/${QM_PLATFORM}/terminal_probe.cpp)

if(NOT WIN32)
  # FLTK is linked statically so that the program needs only the X libraries
  # that every desktop has.
  find_program(QM_FLTK_CONFIG fltk-config REQUIRED)
  execute_process(COMMAND ${QM_FLTK_CONFIG} --ldstaticflags
    OUTPUT_VARIABLE qm_fltk_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(qm_fltk_libs UNIX_COMMAND "${qm_fltk_libs}")
  add_library(qm_fltk_ui STATIC ${CMAKE_CURRENT_SOURCE_DIR}/ui/posix/fltk_front_end.cpp)
  target_link_libraries(qm_fltk_ui PUBLIC qm_patch_dialog ${qm_fltk_libs})
endif()

if(WIN32)
  # The dialog manager's front end: template 101 comes from the program's own
  # resources, the progress bar from the common controls.
  add_library(qm_win32_ui STATIC ${CMAKE_CURRENT_SOURCE_DIR}/ui/win32/win32_front_end.cpp)
  target_link_libraries(qm_win32_ui PUBLIC qm_patch_dialog comctl32 gdi32 user32)
endif()
