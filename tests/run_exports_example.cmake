# Runs the README's example of the sixteen exports, which writes an archive
# of one entry and prints every entry it reads back, and checks both. LAUNCHER,
# when set, is the command that runs it (wine for a Windows build of it).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# A relative name: the exports take archive paths of at most 99 characters.
execute_process(COMMAND ${LAUNCHER} ${EXAMPLE} hello.zq WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example failed (${rc}): ${out}${err}")
endif()
string(REPLACE "\r\n" "\n" out "${out}")
if(NOT out STREQUAL "Hello from the sixteen exports\n")
  message(FATAL_ERROR "the example printed \"${out}\"")
endif()
if(NOT EXISTS ${WORK}/hello.zq)
  message(FATAL_ERROR "the example left no archive")
endif()
