# Runs CMD with ARGS ("none" for no arguments) and checks the exit code and
# that a usage message went to stderr.
if(ARGS STREQUAL "none")
  set(ARGS "")
endif()
execute_process(COMMAND ${CMD} ${ARGS} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT rc EQUAL ${EXPECT_RC})
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECT_RC}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT err MATCHES "^vglcc: .*usage: vglcc")
  message(FATAL_ERROR "no usage message on stderr: ${err}")
endif()
