# Shared settings for every vglc target.

include(GoogleTest)

# LLVM's headers change class layouts under !NDEBUG; Debian's LLVM is a release
# build, so every file is compiled with NDEBUG whatever the build type.
set(VGLC_COMMON_DEFINITIONS NDEBUG)
set(VGLC_WARNINGS -Wall -Wextra -Wno-unused-parameter)

set(VGLC_SAN_FLAGS "")
if(VGLC_SANITIZE STREQUAL "address")
  set(VGLC_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
elseif(VGLC_SANITIZE STREQUAL "thread")
  set(VGLC_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VGLC_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VGLC_SANITIZE must be '', 'address' or 'thread'")
endif()

# VGLC_FUZZ: every file gets libFuzzer's coverage hooks, and the fuzz targets
# link libFuzzer's driver. Without it they are replay programs that run the
# inputs named on their command line.
if(VGLC_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VGLC_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-19)")
  endif()
  list(APPEND VGLC_SAN_FLAGS -fsanitize=fuzzer-no-link)
endif()

# Shared objects are linked with every symbol resolved, except where clang's
# sanitizer runtimes come with the executable that loads them.
set(VGLC_NO_UNDEFINED -Wl,--no-undefined)
if(VGLC_SAN_FLAGS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VGLC_NO_UNDEFINED "")
endif()

add_library(vglc_llvm INTERFACE)
target_include_directories(vglc_llvm SYSTEM INTERFACE ${LLVM_INCLUDE_DIRS})
target_compile_definitions(vglc_llvm INTERFACE ${LLVM_DEFINITIONS_LIST})
# A target with VGLC_STATIC_LLVM set (libvglc.so, see the top-level
# CMakeLists.txt) links LLVM's static archives itself instead.
target_link_libraries(vglc_llvm INTERFACE
  $<$<NOT:$<BOOL:$<TARGET_PROPERTY:VGLC_STATIC_LLVM>>>:/usr/lib/llvm-19/lib/libLLVM-19.so>)
# libLLVM is not instrumented: in an ASan tree its headers must not poison the
# memory of its arenas (cmake/UninstrumentedLLVM.h says why).
if(VGLC_SANITIZE STREQUAL "address")
  target_compile_options(vglc_llvm INTERFACE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/cmake/UninstrumentedLLVM.h>")
endif()

add_library(vglc_options INTERFACE)
target_compile_definitions(vglc_options INTERFACE ${VGLC_COMMON_DEFINITIONS})
target_compile_options(vglc_options INTERFACE ${VGLC_WARNINGS} ${VGLC_SAN_FLAGS}
  -fvisibility=hidden -fvisibility-inlines-hidden)
target_link_options(vglc_options INTERFACE ${VGLC_SAN_FLAGS})
target_include_directories(vglc_options INTERFACE
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}/llvm/include)
target_link_libraries(vglc_options INTERFACE vglc_llvm)

include(VglcPch)

# vglc_add_library(name SOURCES ... [DEPS ...])
function(vglc_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC vglc_options ${ARG_DEPS})
  vglc_use_pch(${name} library)
  set_property(GLOBAL APPEND PROPERTY VGLC_LIBRARY_PARTS ${name})
endfunction()

# VGLC_SOURCE_DIR, VGLC_BINARY_DIR and VGLC_SHARED_DIR for a test, fuzz or
# benchmark program (and the tools' paths, vglc_test_paths::Vglcc... for the
# programs that run them): names of strings that one generated source of the
# tree defines, so that no other compile command holds the tree's path (ccache with
# a base directory then hits across clones).
configure_file(${PROJECT_SOURCE_DIR}/cmake/TestPaths.cpp.in
  ${PROJECT_BINARY_DIR}/vglc_test_paths.cpp.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/vglc_test_paths.cpp
  INPUT ${PROJECT_BINARY_DIR}/vglc_test_paths.cpp.in)
add_library(vglc_test_paths STATIC ${PROJECT_BINARY_DIR}/vglc_test_paths.cpp)
function(vglc_use_test_paths name)
  # The tests' precompiled header holds TestPaths.h (an -include ahead of it
  # would keep GCC from taking it).
  get_target_property(pch ${name} PRECOMPILE_HEADERS_REUSE_FROM)
  if(NOT pch STREQUAL "vglc_pch_test")
    target_compile_options(${name} PRIVATE
      -include ${PROJECT_SOURCE_DIR}/tests/common/TestPaths.h)
  endif()
  target_compile_definitions(${name} PRIVATE
    VGLC_SOURCE_DIR=vglc_test_paths::SourceDir
    VGLC_BINARY_DIR=vglc_test_paths::BinaryDir
    VGLC_SHARED_DIR=vglc_test_paths::SharedDir)
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "STATIC_LIBRARY")
    target_link_libraries(${name} PUBLIC vglc_test_paths)
  else()
    target_link_libraries(${name} PRIVATE vglc_test_paths)
  endif()
endfunction()

option(VGLC_STRIP_TEST_DEBUG_INFO "Link test programs without debug information" ON)

# Test and fuzz programs link the static libraries whole; their debug
# information would make every program ~140 MB (~280 MB for the fuzz ones).
# The objects and the library keep it.
function(vglc_strip_test_debug_info name)
  if(VGLC_STRIP_TEST_DEBUG_INFO)
    target_link_options(${name} PRIVATE -Wl,--strip-debug)
  endif()
endfunction()

# vglc_add_test(name SOURCES ... [DEPS ...] [LABELS ...] [SLICES n]
#               [PROCESSORS n])
# A GoogleTest executable whose cases are registered with CTest one by one.
#
# PROCESSORS n: a corpus program that spreads its items over worker threads
# in the process (workerThreads() of tests/common/ParallelContexts.h) takes
# n of them, and each of its CTest tests reserves n processors, so that
# ctest -j counts them; the test keeps its name and runs its whole corpus.
#
# VGLC_TEST_SUBSET (a regex) keeps the test programs whose labels and name all
# miss it out of 'all': a tree that runs a few labels (the sanitizer tree)
# builds only their programs.
set(VGLC_TEST_SUBSET "" CACHE STRING
  "Build only the test programs with a label or name matching this regex")
# A test program's own sources drive the library and compare its answers:
# they compile at a lower level in optimised trees, which takes a quarter
# less compile time; the library and the test support libraries keep theirs.
set(VGLC_TEST_OPT_LEVEL "-O1" CACHE STRING
  "Optimisation of the test programs' own sources in optimised trees ('' keeps the tree's)")
function(vglc_add_test name)
  cmake_parse_arguments(ARG "" "SLICES;PROCESSORS" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(VGLC_TEST_OPT_LEVEL)
    target_compile_options(${name} PRIVATE
      $<$<CONFIG:RelWithDebInfo,Release>:${VGLC_TEST_OPT_LEVEL}>)
  endif()
  set(extra_properties "")
  if(ARG_PROCESSORS)
    target_compile_definitions(${name} PRIVATE
      VGLC_TEST_PROCESSORS=${ARG_PROCESSORS})
    # Such a program is a long one: a high cost starts it first.
    set(extra_properties PROCESSORS ${ARG_PROCESSORS} COST 1000)
  endif()
  if(VGLC_TEST_SUBSET)
    set(wanted FALSE)
    foreach(key ${name} ${ARG_LABELS})
      if(key MATCHES "${VGLC_TEST_SUBSET}")
        set(wanted TRUE)
      endif()
    endforeach()
    if(NOT wanted)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endif()
  # libvglc.so with an LLVM of its own shares no option registry with the
  # test's libLLVM-19.so: a test that drives the interface and sets the
  # library's options links the library's parts whole instead.
  list(FIND ARG_DEPS vglc at)
  if(VGLC_STATIC_LLVM AND NOT at EQUAL -1)
    list(REMOVE_AT ARG_DEPS ${at})
    get_property(parts GLOBAL PROPERTY VGLC_LIBRARY_PARTS)
    set(whole "")
    foreach(part ${parts})
      list(APPEND whole "$<TARGET_FILE:${part}>")
    endforeach()
    # First, so that a part the test also names adds nothing twice.
    list(PREPEND ARG_DEPS -Wl,--whole-archive ${whole} -Wl,--no-whole-archive ${parts})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  endif()
  target_link_libraries(${name} PRIVATE vglc_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  vglc_strip_test_debug_info(${name})
  vglc_use_pch(${name} test)
  vglc_use_test_paths(${name})
  # gtest_discover_tests cannot hand a list of labels to each case, so a
  # program with several labels (a long sweep) runs as one CTest test.
  list(LENGTH ARG_LABELS nlabels)
  if(ARG_SLICES)
    # A sweep in slices: its gtest parameter k is CTest test <name>/<k>, so
    # ctest -j runs the slices side by side; a high cost starts them first.
    target_compile_definitions(${name} PRIVATE VGLC_SWEEP_SLICES=${ARG_SLICES})
    math(EXPR last "${ARG_SLICES} - 1")
    foreach(k RANGE ${last})
      add_test(NAME ${name}/${k} COMMAND ${name} --gtest_filter=*/${k})
      set_tests_properties(${name}/${k} PROPERTIES LABELS "${ARG_LABELS}"
        COST 1000 ${extra_properties})
    endforeach()
  elseif(nlabels GREATER 1)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}"
      ${extra_properties})
  else()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${ARG_LABELS}" ${extra_properties})
  endif()
endfunction()
