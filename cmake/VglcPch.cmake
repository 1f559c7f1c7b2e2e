# Precompiled headers: the LLVM and standard headers most sources include,
# parsed once per tree instead of once per source. One header is built for
# the library's static libraries and one for the test programs (their flags
# differ: -fPIE and the tests' optimisation level), each in a small host
# target whose flags match its users'; the users take it with REUSE_FROM.
# A header built with other flags than a user's is not taken (GCC warns with
# -Winvalid-pch and parses the headers as text).
#
# Only <...> names: the generated header then reads the same in every clone,
# and ccache (with the sloppiness set below) hits across clones. A header
# whose meaning a source sets with a macro before including it stays out:
# llvm/ADT/Statistic.h (the passes that define LLVM_FORCE_ENABLE_STATS).
option(VGLC_PCH "Precompiled headers for the library's and the tests' sources" OFF)

set(VGLC_PCH_HEADERS
  <algorithm> <functional> <map> <memory> <mutex> <optional> <set> <string>
  <unordered_map> <vector>
  <llvm/ADT/SmallVector.h>
  <llvm/ADT/STLExtras.h>
  <llvm/Support/raw_ostream.h>
  <llvm/Support/Error.h>
  <llvm/Support/CommandLine.h>
  <llvm/IR/Function.h>
  <llvm/IR/Intrinsics.h>
  <llvm/IR/Constants.h>
  <llvm/IR/Instructions.h>
  <llvm/IR/PassManager.h>
  <llvm/IR/Module.h>
  <llvm/IR/LegacyPassManager.h>
  <llvm/MC/MCInst.h>
  <llvm/CodeGen/MachineFunctionPass.h>
  <llvm/CodeGen/MachineInstrBuilder.h>
  <llvm/CodeGen/TargetInstrInfo.h>
  <llvm/CodeGen/TargetRegisterInfo.h>
  <llvm/CodeGen/TargetSubtargetInfo.h>
  <llvm/CodeGen/TargetLowering.h>
  <llvm/CodeGen/SelectionDAG.h>
  <llvm/Target/TargetMachine.h>)
# The test programs add GoogleTest and the tree's paths (which they would
# otherwise take with -include, ahead of the precompiled header).
set(VGLC_PCH_TEST_HEADERS ${VGLC_PCH_HEADERS}
  <iostream> <sstream> <gtest/gtest.h> <gmock/gmock.h>
  <tests/common/TestPaths.h>)

# ccache takes a precompiled header only with this sloppiness (its manual,
# "Precompiled headers"); the launcher adds it to the caller's.
if(VGLC_PCH AND CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER sh ${PROJECT_SOURCE_DIR}/cmake/ccache-pch.sh ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

# Clang stamps a precompiled header with its inputs' times and refuses it
# when a header is newer: one from the cache of another clone would be
# refused.
set(VGLC_PCH_HOST_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VGLC_PCH_HOST_OPTIONS -Xclang -fno-pch-timestamp)
endif()

if(VGLC_PCH)
  add_library(vglc_pch_library OBJECT ${PROJECT_SOURCE_DIR}/cmake/PchHost.cpp)
  target_link_libraries(vglc_pch_library PRIVATE vglc_options)
  target_compile_options(vglc_pch_library PRIVATE ${VGLC_PCH_HOST_OPTIONS})
  target_precompile_headers(vglc_pch_library PRIVATE ${VGLC_PCH_HEADERS})
endif()

# vglc_use_pch(target library|test)
function(vglc_use_pch name kind)
  if(VGLC_PCH)
    target_precompile_headers(${name} REUSE_FROM vglc_pch_${kind})
  endif()
endfunction()

# The test programs' host, once GoogleTest is found: -fPIE as an executable
# has it, and the tests' optimisation level.
function(vglc_add_test_pch_host)
  if(NOT VGLC_PCH)
    return()
  endif()
  add_library(vglc_pch_test OBJECT ${PROJECT_SOURCE_DIR}/cmake/PchHost.cpp)
  set_target_properties(vglc_pch_test PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(vglc_pch_test PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  if(VGLC_TEST_OPT_LEVEL)
    target_compile_options(vglc_pch_test PRIVATE
      $<$<CONFIG:RelWithDebInfo,Release>:${VGLC_TEST_OPT_LEVEL}>)
  endif()
  target_compile_options(vglc_pch_test PRIVATE ${VGLC_PCH_HOST_OPTIONS})
  target_link_libraries(vglc_pch_test PRIVATE vglc_options GTest::gtest GTest::gmock)
  target_precompile_headers(vglc_pch_test PRIVATE ${VGLC_PCH_TEST_HEADERS})
endfunction()
