# Runs CMD with ARGS (standard input from INPUT when given) and checks the
# exit code, that stdout matches EXPECT_OUT and stderr EXPECT_ERR, that each
# regular expression of the list EXPECT_ONCE matches exactly once in stdout
# and stderr together, and that EXPECT_NONE matches neither (each when
# given).
set(input "")
if(DEFINED INPUT)
  set(input INPUT_FILE ${INPUT})
endif()
execute_process(COMMAND ${CMD} ${ARGS} ${input} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT rc EQUAL ${EXPECT_RC})
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECT_RC}\nstdout: ${out}\nstderr: ${err}")
endif()
if(DEFINED EXPECT_OUT AND NOT out MATCHES "${EXPECT_OUT}")
  message(FATAL_ERROR "stdout does not match '${EXPECT_OUT}':\n${out}")
endif()
if(DEFINED EXPECT_ERR AND NOT err MATCHES "${EXPECT_ERR}")
  message(FATAL_ERROR "stderr does not match '${EXPECT_ERR}':\n${err}")
endif()
foreach(once IN LISTS EXPECT_ONCE)
  string(REGEX MATCHALL "${once}" hits "${out}${err}")
  list(LENGTH hits n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "'${once}' shown ${n} times, expected once:\n${out}${err}")
  endif()
endforeach()
if(DEFINED EXPECT_NONE AND "${out}${err}" MATCHES "${EXPECT_NONE}")
  message(FATAL_ERROR "'${EXPECT_NONE}' shown:\n${out}${err}")
endif()
