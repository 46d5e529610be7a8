# cmake -DGENERATOR=qm-make-sample-art -DOUT=DIR -DCOMMITTED=resources/sample -P compare_art.cmake
# The programs carry the committed pictures, not the generator's output, so
# this is what keeps the two from drifting apart: the generator must write
# them again byte for byte.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${GENERATOR} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} ${OUT} failed: ${rc}")
endif()
foreach(name quillmoor.bmp quillmoor.ico)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${COMMITTED}/${name}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(SEND_ERROR "${OUT}/${name} differs from the committed ${COMMITTED}/${name}")
  endif()
endforeach()
