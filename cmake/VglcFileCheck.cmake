# .ll fixtures run through opt with vglc's pass plugin and checked with
# FileCheck, the way LLVM tests its passes. Every "; RUN:" line of a fixture
# is one shell pipeline in which `opt` is opt with the plugin loaded,
# `FileCheck` is LLVM's FileCheck, %s is the fixture and %t a scratch path of
# the run (removed when it ends); a line ending in "\"
# continues on the next RUN line.
#
# In sanitizer builds the plugin needs the sanitizer runtime, which opt does
# not carry: opt runs with the runtime preloaded.
set(VGLC_OPT_PRELOAD "")
set(VGLC_FILECHECK_ENV "")
if(VGLC_SANITIZE STREQUAL "address")
  set(VglcRuntimes libasan.so libubsan.so)
  set(VGLC_FILECHECK_ENV "ASAN_OPTIONS=detect_leaks=0")
elseif(VGLC_SANITIZE STREQUAL "thread")
  set(VglcRuntimes libtsan.so)
else()
  set(VglcRuntimes "")
endif()
foreach(Runtime ${VglcRuntimes})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${Runtime}
    OUTPUT_VARIABLE RuntimePath OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(APPEND VGLC_OPT_PRELOAD " ${RuntimePath}")
endforeach()
string(STRIP "${VGLC_OPT_PRELOAD}" VGLC_OPT_PRELOAD)

# vglc_add_filecheck_tests(LABELS label... FILES fixture.ll...)
function(vglc_add_filecheck_tests)
  cmake_parse_arguments(ARG "" "" "LABELS;FILES" ${ARGN})
  file(RELATIVE_PATH Prefix ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "." Prefix "${Prefix}")
  foreach(Fixture ${ARG_FILES})
    get_filename_component(Name ${Fixture} NAME_WE)
    add_test(NAME filecheck.${Prefix}.${Name}
      COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/run-filecheck.sh
        ${CMAKE_CURRENT_SOURCE_DIR}/${Fixture} ${VGLC_OPT} ${VGLC_FILECHECK}
        $<TARGET_FILE:VGPUPassPlugin>)
    set_tests_properties(filecheck.${Prefix}.${Name} PROPERTIES
      LABELS "${ARG_LABELS};filecheck"
      ENVIRONMENT "VGLC_OPT_PRELOAD=${VGLC_OPT_PRELOAD};${VGLC_FILECHECK_ENV}")
  endforeach()
endfunction()
