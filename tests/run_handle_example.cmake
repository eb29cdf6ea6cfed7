# Runs the README's handle API example on two files of the source tree and
# checks what it printed and the entry it extracted. LAUNCHER, when set, is
# the command that runs the example (wine for a Windows build of it).
set(dir ${WORK}/handle_example)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${LAUNCHER} ${EXAMPLE} ${dir} ${SOURCE_DIR}/include/zqwin32.h ${SOURCE_DIR}/CMakeLists.txt
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example failed (${rc}): ${out}${err}")
endif()
file(SIZE ${SOURCE_DIR}/include/zqwin32.h size)
set(expected_lines "zqwin32.h" "cmakelists.txt")
if(EXAMPLE MATCHES "cxx")
  list(APPEND expected_lines " zqwin32.h")
else()
  list(APPEND expected_lines "zqwin32.h: ${size} bytes in memory")
endif()
foreach(expected IN LISTS expected_lines)
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the example's output lacks \"${expected}\":\n${out}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE_DIR}/include/zqwin32.h ${dir}/first.out
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the extracted entry differs from its file")
endif()
