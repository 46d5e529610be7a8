# cmake -DGENERATOR=qm-make-sample-tree -DOUT=DIR -DDIGEST=hex -P check_tree_digest.cmake
# The sample's game files are generated at build time, so a change in the
# generator (or a compiler that evaluates it differently) would change the
# payload silently. The digest is over every file's path and SHA-256, in
# byte order of the paths.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${GENERATOR} ${OUT} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} ${OUT} failed: ${rc}")
endif()
file(GLOB_RECURSE files RELATIVE ${OUT} ${OUT}/*)
list(SORT files)
set(listing "")
foreach(f ${files})
  file(SHA256 ${OUT}/${f} sum)
  string(APPEND listing "${sum}  ${f}\n")
endforeach()
string(SHA256 digest "${listing}")
if(NOT digest STREQUAL DIGEST)
  message(FATAL_ERROR "The sample tree in ${OUT} is not the one the payload is made of: digest ${digest}, expected ${DIGEST}")
endif()
