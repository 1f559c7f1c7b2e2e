# Runs CMD with ARGS (an `-o -` compile; standard input from INPUT when
# given) in the empty folder DIR and checks that standard output holds the
# bitcode module alone, that stderr matches EXPECT_ERR and that no file was
# written in DIR.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
set(input "")
if(DEFINED INPUT)
  set(input INPUT_FILE ${INPUT})
endif()
execute_process(COMMAND ${CMD} ${ARGS} ${input} WORKING_DIRECTORY ${DIR}
  OUTPUT_FILE ${DIR}.bc ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit code ${rc}\nstderr: ${err}")
endif()
file(READ ${DIR}.bc magic LIMIT 4 HEX)
if(NOT magic STREQUAL "4243c0de")
  message(FATAL_ERROR "standard output is not bitcode (begins ${magic})")
endif()
if(NOT err MATCHES "${EXPECT_ERR}")
  message(FATAL_ERROR "stderr does not match '${EXPECT_ERR}':\n${err}")
endif()
file(GLOB written ${DIR}/*)
if(written)
  message(FATAL_ERROR "files written beside: ${written}")
endif()
