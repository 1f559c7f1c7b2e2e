# Compiles each of SHADERS with CMD compile -o into DIR and checks that the
# written module is bitcode that verifies with OPT. Without OPT it says so
# after the compiles (the test skips on that message).
file(MAKE_DIRECTORY ${DIR})
foreach(shader ${SHADERS})
  get_filename_component(name ${shader} NAME)
  set(out ${DIR}/${name}.bc)
  file(REMOVE ${out})
  execute_process(COMMAND ${CMD} compile -o ${out} ${shader}
    RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: exit code ${rc}\n${log}${err}")
  endif()
  if(NOT EXISTS ${out})
    message(FATAL_ERROR "${name}: no module written to ${out}\n${log}")
  endif()
  file(READ ${out} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "4243c0de")
    message(FATAL_ERROR "${name}: ${out} is not bitcode (begins ${magic})")
  endif()
  if(OPT)
    execute_process(COMMAND ${OPT} -mtriple=x86_64-unknown-linux-gnu
      -passes=verify -disable-output ${out}
      RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${name}: the module does not verify\n${err}")
    endif()
  endif()
endforeach()
if(NOT OPT)
  message("opt-19 not found: the modules were not verified")
endif()
