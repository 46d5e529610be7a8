# The program's resources (qm_resources) and the files of the patch it carries.
#
# A program gets its resources with qm_add_program_resources(<target>): the
# resource compiler compiles installer.rc, and qm-res-embed puts its resources
# and the patch's payload into an object file of the target (a resource
# directory on win32; on linux a table in a generated source that the
# program's resource lookup reads). The payload goes to qm-res-embed as a file,
# never through the resource compiler, so that its bytes are copied once and
# never held in memory. The patch's own files (release notes and payload) are
# staged in one directory of the host build:
#
#   QM_PATCH_NOTES  release notes shown in the dialog ("README.TXT")
#   QM_PATCH_TREE   directory tree of the game files to install; it is packed
#                   into a LIB2 library and compressed to "UPDATE.PL_". Empty:
#                   the sample game files, generated at build time.
#   QM_PATCH_BASES  directories holding the game as it was at each version
#                   the patch accepts (a list). Empty with the sample: the
#                   demo game's version 1.00, generated at build time; empty
#                   with a tree of one's own: any old file is accepted.
#   QM_GAME_MARKER  (set at the top) the file that shows a directory holds
#                   the game; the manifest carries it
#
# Beside the payload the build writes its manifest ("MANIFEST.TXT"): the
# sizes and SHA-256 of the payload, of each member and of each base's files.
#
# The win32 sub-build takes the host build's staged files (QM_PATCH_STAGE_DIR),
# its qm-res-embed (QM_RES_EMBED) and its qm-seal (QM_SEAL), so both programs
# carry the same bytes.

set(QM_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

add_library(qm_resources STATIC
  ${CMAKE_CURRENT_LIST_DIR}/resource_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${QM_PLATFORM}/resource_lookup.cpp)
target_include_directories(qm_resources PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qm_resources PUBLIC qm_szdd qm_heap qm_files qm_diag)

set(QM_WINDRES i686-w64-mingw32-windres CACHE STRING "Resource compiler for installer.rc (both targets)")
if(NOT WIN32)
  # The host's own C preprocessor, so that the linux build needs no cross
  # compiler: windres's default one is the mingw compiler's.
  set(QM_WINDRES_FLAGS --preprocessor=${CMAKE_C_COMPILER} --preprocessor-arg=-E --preprocessor-arg=-xc-header
      --preprocessor-arg=-DRC_INVOKED CACHE INTERNAL "")
else()
  set(QM_WINDRES_FLAGS "" CACHE INTERNAL "")
endif()

if(NOT CMAKE_CROSSCOMPILING)
  set(QM_PATCH_NOTES ${CMAKE_CURRENT_LIST_DIR}/sample/README.TXT CACHE FILEPATH
      "Release notes of the patch (README.TXT)")
  set(QM_PATCH_TREE "" CACHE PATH
      "Game files of the patch, packed into UPDATE.PL_; empty for the sample game files")
  set(QM_PATCH_BASES "" CACHE STRING
      "Game trees at the versions the patch accepts (list); empty: the sample's base, or none")
  set(QM_PATCH_STAGE_DIR ${CMAKE_BINARY_DIR}/patch CACHE INTERNAL "")
  set(stage ${QM_PATCH_STAGE_DIR})

  add_executable(qm-res-embed ${CMAKE_CURRENT_LIST_DIR}/res_embed.cpp)
  target_link_libraries(qm-res-embed PRIVATE qm_files)
  set_target_properties(qm-res-embed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(QM_RES_EMBED ${CMAKE_CURRENT_BINARY_DIR}/qm-res-embed CACHE INTERNAL "")
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    message(FATAL_ERROR "qm-res-embed writes x86-64 objects; this host is ${CMAKE_SYSTEM_PROCESSOR}")
  endif()

  add_custom_command(OUTPUT ${stage}/README.TXT
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${QM_PATCH_NOTES} ${stage}/README.TXT
    DEPENDS ${QM_PATCH_NOTES}
    COMMENT "Staging the patch's release notes")

  if(QM_PATCH_TREE STREQUAL "")
    # The sample's time stamps are fixed in UTC; packing in UTC turns them
    # into the library's stamps unchanged.
    set(tree ${stage}/sample-tree)
    add_custom_command(OUTPUT ${stage}/sample-tree.stamp
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${tree}
      COMMAND $<TARGET_FILE:qm-make-sample-tree> ${tree}
      COMMAND ${CMAKE_COMMAND} -E touch ${stage}/sample-tree.stamp
      DEPENDS qm-make-sample-tree
      COMMENT "Generating the sample game files")
    set(base ${stage}/base/1.00)
    add_custom_command(OUTPUT ${stage}/base-tree.stamp
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${base}
      COMMAND $<TARGET_FILE:qm-make-sample-tree> --base ${base}
      COMMAND ${CMAKE_COMMAND} -E touch ${stage}/base-tree.stamp
      DEPENDS qm-make-sample-tree
      COMMENT "Generating the sample game's version 1.00 files")
    set(tree_depends ${stage}/sample-tree.stamp)
    set(pack_env TZ=UTC)
    set(base_args --base ${base})
    set(base_depends ${stage}/base-tree.stamp)
  else()
    get_filename_component(tree ${QM_PATCH_TREE} ABSOLUTE)
    if(NOT IS_DIRECTORY ${tree})
      message(FATAL_ERROR "QM_PATCH_TREE is not a directory: ${QM_PATCH_TREE}")
    endif()
    file(GLOB_RECURSE tree_depends LIST_DIRECTORIES true CONFIGURE_DEPENDS ${tree}/*)
    set(pack_env "")
  endif()
  if(NOT QM_PATCH_BASES STREQUAL "")
    set(base_args "")
    set(base_depends "")
    foreach(dir ${QM_PATCH_BASES})
      get_filename_component(dir ${dir} ABSOLUTE)
      if(NOT IS_DIRECTORY ${dir})
        message(FATAL_ERROR "QM_PATCH_BASES names no directory: ${dir}")
      endif()
      file(GLOB_RECURSE files LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
      list(APPEND base_args --base ${dir})
      list(APPEND base_depends ${files})
    endforeach()
  endif()
  set(marker_args --marker ${QM_GAME_MARKER})

  add_custom_command(OUTPUT ${stage}/UPDATE.PL
    COMMAND ${CMAKE_COMMAND} -E env ${pack_env} $<TARGET_FILE:qm-pack> ${tree} ${stage}/UPDATE.PL
    DEPENDS qm-pack ${tree_depends}
    COMMENT "Packing the patch's game files into UPDATE.PL")
  add_custom_command(OUTPUT ${stage}/UPDATE.PL_
    COMMAND $<TARGET_FILE:qm-szdd-compress> ${stage}/UPDATE.PL ${stage}/UPDATE.PL_
    DEPENDS qm-szdd-compress ${stage}/UPDATE.PL
    COMMENT "Compressing the payload into UPDATE.PL_")
  add_custom_command(OUTPUT ${stage}/MANIFEST.TXT
    COMMAND $<TARGET_FILE:qm-manifest> --payload ${stage}/UPDATE.PL_ --library ${stage}/UPDATE.PL
            ${marker_args} ${base_args} --out ${stage}/MANIFEST.TXT
    DEPENDS qm-manifest ${stage}/UPDATE.PL ${stage}/UPDATE.PL_ ${base_depends}
    COMMENT "Writing the patch's manifest")
  set(QM_PATCH_FILES ${stage}/README.TXT ${stage}/UPDATE.PL ${stage}/UPDATE.PL_ ${stage}/MANIFEST.TXT)
  add_custom_target(qm_patch_files ALL DEPENDS ${QM_PATCH_FILES})
else()
  # The win32 sub-build of the host build is handed the host's staging
  # directory; a cross build of its own has no tools to make the patch with.
  set(QM_PATCH_STAGE_DIR "" CACHE PATH "Staged patch files of the host build")
  set(QM_RES_EMBED "" CACHE FILEPATH "qm-res-embed of the host build")
  set(QM_SEAL "" CACHE FILEPATH "qm-seal of the host build")
endif()

# qm_add_program_resources(<target> [RC <file.rc>] [INCLUDE_DIRS <dir>...] [DEPENDS <file>...]
#                          [FILES <NAME>=<file>...] [MORE_RC <file.rc>...])
# Gives an executable the resources of `RC` (default: installer.rc) and the
# patch's payload, the "FILE" resource "UPDATE.PL_" from the staging
# directory, and each of FILES as a "FILE" resource of that name. Files named
# in the .rc are looked for in INCLUDE_DIRS, the patch's staging directory,
# resources/sample and resources/, in that order. Each of MORE_RC is compiled
# on its own (its own folder first in the search) and joins the same resources:
# a program has only one resource directory.
# Links the target with qm_resources (keyword form).
function(qm_add_program_resources target)
  cmake_parse_arguments(R "" "RC" "INCLUDE_DIRS;DEPENDS;FILES;MORE_RC" ${ARGN})
  if(NOT R_RC)
    set(R_RC ${QM_RESOURCES_DIR}/installer.rc)
  endif()
  get_filename_component(R_RC ${R_RC} ABSOLUTE)
  if(QM_PATCH_STAGE_DIR STREQUAL "" OR QM_RES_EMBED STREQUAL "" OR (CMAKE_CROSSCOMPILING AND QM_SEAL STREQUAL ""))
    message(FATAL_ERROR "${target}: no staged patch files; build the win32 target as the sub-build of "
                        "a host build (-DQM_WITH_WIN32=ON) or set QM_PATCH_STAGE_DIR, QM_RES_EMBED and QM_SEAL")
  endif()
  set(dirs ${R_INCLUDE_DIRS} ${QM_PATCH_STAGE_DIR} ${QM_RESOURCES_DIR}/sample ${QM_RESOURCES_DIR})
  set(flags ${QM_WINDRES_FLAGS})
  foreach(dir ${dirs})
    list(APPEND flags -I ${dir})
  endforeach()
  set(payload ${QM_PATCH_STAGE_DIR}/UPDATE.PL_)
  set(manifest ${QM_PATCH_STAGE_DIR}/MANIFEST.TXT)
  set(inputs ${R_RC} ${R_DEPENDS} ${QM_RESOURCES_DIR}/installer.rc ${QM_PATCH_STAGE_DIR}/README.TXT ${payload} ${manifest}
      ${QM_RESOURCES_DIR}/sample/quillmoor.bmp ${QM_RESOURCES_DIR}/sample/quillmoor.ico)
  set(files UPDATE.PL_=${payload} MANIFEST.TXT=${manifest})
  foreach(file ${R_FILES})
    list(APPEND files ${file})
    string(REGEX REPLACE "^[^=]*=" "" path ${file})
    list(APPEND inputs ${path})
  endforeach()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(more_commands "")
  set(n 0)
  foreach(rc ${R_MORE_RC})
    get_filename_component(rc ${rc} ABSOLUTE)
    get_filename_component(rc_dir ${rc} DIRECTORY)
    math(EXPR n "${n} + 1")
    list(APPEND more_commands COMMAND ${QM_WINDRES} -O res ${QM_WINDRES_FLAGS} -I ${rc_dir} ${rc} -o ${base}_${n}.res)
    list(APPEND files ${base}_${n}.res)
    list(APPEND inputs ${rc})
  endforeach()
  if(WIN32)
    add_custom_command(OUTPUT ${base}.o
      COMMAND ${QM_WINDRES} -O res ${flags} ${R_RC} -o ${base}.res
      ${more_commands}
      COMMAND ${QM_RES_EMBED} coff ${base}.res ${base}.o ${files}
      DEPENDS ${inputs} ${QM_RES_EMBED}
      COMMENT "Compiling the resources of ${target}")
    set(outputs ${base}.o)
  else()
    add_custom_command(OUTPUT ${base}.cpp ${base}.o
      COMMAND ${QM_WINDRES} -O res ${flags} ${R_RC} -o ${base}.res
      ${more_commands}
      COMMAND ${QM_RES_EMBED} elf ${base}.res ${base}.cpp ${base}.o ${files}
      DEPENDS ${inputs} qm-res-embed
      COMMENT "Compiling the resources of ${target}")
    set(outputs ${base}.cpp ${base}.o)
    add_dependencies(${target} qm_patch_files)
    # The linker reads the whole image back to hash it for a build id, which
    # would hold a large payload in memory; the program has no use for one.
    target_link_options(${target} PRIVATE -Wl,--build-id=none)
  endif()
  set_source_files_properties(${base}.o PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${outputs})
  target_link_libraries(${target} PRIVATE qm_resources)
  # A program that carries a payload carries its seal too; the install refuses
  # a program whose seal is missing or wrong as a damaged download. The win32
  # sub-build seals with the host's tool.
  if(CMAKE_CROSSCOMPILING)
    set(seal ${QM_SEAL})
  else()
    set(seal $<TARGET_FILE:qm-seal>)
    add_dependencies(${target} qm-seal)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${seal} $<TARGET_FILE:${target}>
    COMMENT "Sealing ${target}")
endfunction()

# The resource functions, run against the program's resources plus a few of
# the test's own. LARGE.BIN spans more than one of the sections that hold the
# bytes in the object, with an odd size; the host build makes it once, for
# both targets.
if(QM_TESTS)
  set(large ${QM_PATCH_STAGE_DIR}/test-large.bin)
  if(NOT CMAKE_CROSSCOMPILING)
    add_custom_command(OUTPUT ${large}
      COMMAND head -c 40000001 /dev/urandom > ${large}
      COMMENT "Making a large resource for the resource tests")
    add_custom_target(qm_test_resource_files DEPENDS ${large})
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME linux.res_embed COMMAND ${CMAKE_CURRENT_LIST_DIR}/res_embed_test.sh
      $<TARGET_FILE:qm-res-embed> ${CMAKE_CURRENT_BINARY_DIR}/res_embed_test)
  endif()
  qm_add_test(NAME resources_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/resource_files_test.cpp
    LIBS qm_resources qm_installer)
  qm_add_program_resources(resources_test
    RC ${CMAKE_CURRENT_LIST_DIR}/testdata/resources_test.rc
    INCLUDE_DIRS ${CMAKE_CURRENT_LIST_DIR}/testdata
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/testdata/empty.bin
    FILES LARGE.BIN=${large})
  if(TARGET qm_test_resource_files)
    add_dependencies(resources_test qm_test_resource_files)
  endif()
endif()
