# vglc-meta refuses, with exit code 1 and the reason on stderr, a block cut
# short, a block with an offset outside it, a missing file and a directory.
set(work ${WORK}/refused)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${BLOCK} ORVANE_HWSHADER_FS sample ${work}/good.bin RESULT_VARIABLE rc)
execute_process(COMMAND ${BLOCK} ORVANE_HWSHADER_FS sample ${work}/corrupt.bin corrupt RESULT_VARIABLE rc2)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "cannot build the blocks")
endif()
file(SIZE ${work}/good.bin size)
math(EXPR short "${size} - 1")
execute_process(COMMAND head -c 40 ${work}/good.bin OUTPUT_FILE ${work}/cut40.bin)
execute_process(COMMAND head -c ${short} ${work}/good.bin OUTPUT_FILE ${work}/short.bin)

foreach(case "dump;cut40.bin;is cut by the end|outside"
             "dump;short.bin;outside|no NUL"
             "dump;corrupt.bin;outside"
             "dump;missing.bin;cannot read: No such file"
             "dump;.;cannot read: is a directory"
             "diff;good.bin;outside")
  list(GET case 0 command)
  list(GET case 1 file)
  list(GET case 2 reason)
  if(command STREQUAL "dump")
    set(files ${work}/${file})
  else()
    set(files ${work}/${file} ${work}/corrupt.bin)
  endif()
  execute_process(COMMAND ${META} ${command} --layout ORVANE_HWSHADER_FS ${files}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "${command} ${file}: exit ${rc}, expected 1\n${err}")
  endif()
  if(NOT err MATCHES "^vglc-meta: .*(${reason})")
    message(FATAL_ERROR "${command} ${file}: stderr does not give the reason:\n${err}")
  endif()
  if(NOT out STREQUAL "")
    message(FATAL_ERROR "${command} ${file}: printed a refused block:\n${out}")
  endif()
endforeach()
