# The patch dialog and its front ends (qm_patch_dialog, and qm_fltk_ui on
# linux), and the program that puts them together with the install run.

add_library(qm_patch_dialog STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/patch_dialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/dialog_template.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/dib_image.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/terminal_front_end.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/${QM_PLATFORM}/terminal_probe.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/front_end.cpp)
target_include_directories(qm_patch_dialog PUBLIC ${CMAKE_SOURCE_DIR})
# Choosing a front end installs its message boxes.
target_link_libraries(qm_patch_dialog PUBLIC qm_diag)

if(NOT WIN32)
  # FLTK is linked statically so that no FLTK package is needed at run time;
  # what it draws with (X11 and its extensions, Xft, fontconfig, freetype)
  # stays shared, as every desktop with X has it.
  find_program(QM_FLTK_CONFIG fltk-config REQUIRED)
  execute_process(COMMAND ${QM_FLTK_CONFIG} --ldstaticflags
    OUTPUT_VARIABLE qm_fltk_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(qm_fltk_libs UNIX_COMMAND "${qm_fltk_libs}")
  # Built against a system root (scripts/linux-release.sh), fltk-config is
  # that system's and names its archive as it lies there.
  if(CMAKE_SYSROOT)
    list(TRANSFORM qm_fltk_libs PREPEND ${CMAKE_SYSROOT} REGEX "^/")
  endif()
  add_library(qm_fltk_ui STATIC ${CMAKE_CURRENT_SOURCE_DIR}/ui/posix/fltk_front_end.cpp)
  target_link_libraries(qm_fltk_ui PUBLIC qm_patch_dialog ${qm_fltk_libs})
  target_include_directories(qm_fltk_ui PUBLIC ${CMAKE_SOURCE_DIR})
endif()

if(WIN32)
  # The dialog manager's front end: template 101 comes from the program's own
  # resources, the progress bar from the common controls. Their one entry
  # that the program calls, InitCommonControls, is imported by its ordinal,
  # 17, which every version of the library has kept.
  set(qm_comctl_def ${CMAKE_CURRENT_BINARY_DIR}/comctl32_ordinal.def)
  set(qm_comctl_lib ${CMAKE_CURRENT_BINARY_DIR}/libcomctl32_ordinal.a)
  file(WRITE ${qm_comctl_def} "LIBRARY COMCTL32.DLL\nEXPORTS\nInitCommonControls@0 @17 NONAME\n")
  add_custom_command(OUTPUT ${qm_comctl_lib}
    COMMAND ${CMAKE_DLLTOOL} -d ${qm_comctl_def} -l ${qm_comctl_lib}
    DEPENDS ${qm_comctl_def} VERBATIM)
  add_custom_target(qm_comctl32_ordinal DEPENDS ${qm_comctl_lib})
  add_library(qm_win32_ui STATIC ${CMAKE_CURRENT_SOURCE_DIR}/ui/win32/win32_front_end.cpp)
  add_dependencies(qm_win32_ui qm_comctl32_ordinal)
  target_link_libraries(qm_win32_ui PUBLIC qm_patch_dialog ${qm_comctl_lib} gdi32 user32)
  target_include_directories(qm_win32_ui PUBLIC ${CMAKE_SOURCE_DIR})
endif()

# The program itself: the install run, the resources, the heap and the
# diagnostics, with the platform's front ends and the command line.
add_executable(quillmoor-patch WIN32
  ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/program.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/${QM_PLATFORM}/entry.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app_hooks.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/${QM_PLATFORM}/front_ends.cpp)
if(WIN32)
  target_link_libraries(quillmoor-patch PRIVATE qm_win32_ui)
  # The manifest and the version information are the program's alone.
  set(qm_more_rc MORE_RC ${QM_RESOURCES_DIR}/win32/program_info.rc DEPENDS ${QM_RESOURCES_DIR}/win32/program.manifest)
else()
  target_link_libraries(quillmoor-patch PRIVATE qm_fltk_ui)
  set(qm_more_rc "")
endif()
target_link_libraries(quillmoor-patch PRIVATE qm_cli qm_installer qm_resources qm_heap qm_diag qm_patch_dialog)
qm_add_program_resources(quillmoor-patch ${qm_more_rc})
set(QM_PATCH_PROGRAM $<TARGET_FILE:quillmoor-patch> CACHE INTERNAL "")
