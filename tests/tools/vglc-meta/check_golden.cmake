# One vglc-meta golden: the builder's block of LAYOUT.CASE must be the stored
# LAYOUT.CASE.bin, `vglc-meta dump` of it must print LAYOUT.CASE.txt byte for
# byte and its self-diff nothing; with DIFF, `vglc-meta diff` of the layout's
# sample against it must print LAYOUT.CASE.diff and exit 1.
# With VGLC_UPDATE_GOLDEN=1 in the environment the three files are rewritten.
set(base ${DIR}/${LAYOUT}.${CASE})
set(work ${WORK}/${LAYOUT}.${CASE})
file(MAKE_DIRECTORY ${work})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# Fails unless Text, written to Work, is the golden file Golden.
function(expect_golden text work golden)
  file(WRITE ${work} "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${work} ${golden}
    RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    execute_process(COMMAND diff -u ${golden} ${work} OUTPUT_VARIABLE delta)
    message(FATAL_ERROR "output differs from ${golden}:\n${delta}")
  endif()
endfunction()

run(${BLOCK} ${LAYOUT} ${CASE} ${work}/block.bin)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot build the block: ${err}")
endif()
if(DIFF)
  run(${BLOCK} ${LAYOUT} sample ${work}/sample.bin)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot build the sample block: ${err}")
  endif()
endif()

if("$ENV{VGLC_UPDATE_GOLDEN}" STREQUAL "1")
  file(COPY_FILE ${work}/block.bin ${base}.bin)
  run(${META} dump --layout ${LAYOUT} ${base}.bin)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dump failed (${rc}): ${err}")
  endif()
  file(WRITE ${base}.txt "${out}")
  if(DIFF)
    run(${META} diff --layout ${LAYOUT} ${work}/sample.bin ${base}.bin)
    file(WRITE ${base}.diff "${out}")
  endif()
  return()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${work}/block.bin ${base}.bin
  RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${base}.bin is not the builder's block (VGLC_UPDATE_GOLDEN=1 rewrites it)")
endif()

run(${META} dump --layout ${LAYOUT} ${base}.bin)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dump exited ${rc}: ${err}")
endif()
expect_golden("${out}" ${work}/dump.txt ${base}.txt)

run(${META} diff --layout ${LAYOUT} ${base}.bin ${base}.bin)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "self-diff exited ${rc}:\n${out}${err}")
endif()

if(DIFF)
  run(${META} diff --layout ${LAYOUT} ${work}/sample.bin ${base}.bin)
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "diff against the sample exited ${rc}: ${err}")
  endif()
  expect_golden("${out}" ${work}/diff.txt ${base}.diff)
endif()
