# Discovery of the game's installations (qm_discovery): the portable
# rules, and per target the registry views (win32) or the launchers' prefixes
# (linux, which reads Lutris and Bottles files with yaml-cpp and Heroic's
# with nlohmann-json).
#
#   QM_GAME_MARKER  (set at the top) the built-in marker, looked for when a
#                   run has no manifest to name it

set(qm_discovery_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(qm_discovery STATIC
  ${qm_discovery_dir}/discovery.cpp
  ${qm_discovery_dir}/keyvalues.cpp
  ${qm_discovery_dir}/uninstall_entry.cpp)
target_include_directories(qm_discovery PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qm_discovery PUBLIC qm_files)
set_source_files_properties(${qm_discovery_dir}/discovery.cpp PROPERTIES
  COMPILE_DEFINITIONS "QM_GAME_MARKER=\"${QM_GAME_MARKER}\"")
if(WIN32)
  target_sources(qm_discovery PRIVATE ${qm_discovery_dir}/win32/discovery.cpp)
  target_link_libraries(qm_discovery PUBLIC advapi32)
else()
  # yaml-cpp is linked statically, as FLTK is, so that the program runs on
  # a machine without it.
  find_library(QM_YAML_CPP NAMES libyaml-cpp.a yaml-cpp REQUIRED)
  find_path(QM_YAML_CPP_INCLUDE yaml-cpp/yaml.h REQUIRED)
  find_path(QM_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp REQUIRED)
  target_sources(qm_discovery PRIVATE
    ${qm_discovery_dir}/posix/discovery.cpp
    ${qm_discovery_dir}/posix/sources.cpp
    ${qm_discovery_dir}/posix/launcher_files.cpp)
  set_source_files_properties(${qm_discovery_dir}/posix/launcher_files.cpp PROPERTIES
    INCLUDE_DIRECTORIES "${QM_YAML_CPP_INCLUDE};${QM_NLOHMANN_JSON_INCLUDE}")
  target_link_libraries(qm_discovery PRIVATE ${QM_YAML_CPP})
endif()
