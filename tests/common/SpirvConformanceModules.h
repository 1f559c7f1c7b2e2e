//===- SpirvConformanceModules.h - glslang modules of the cases -*- C++ -*-===//
//
// The SPIR-V modules that glslang (-G, OpenGL semantics, automatic
// locations and bindings at ESSL 3.10) makes of the gles3 conformance
// stages that pass or build: the corpus of the SPIR-V front end's
// conformance test, its mutant test and its fuzz seeds.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_SPIRVCONFORMANCEMODULES_H
#define VGLC_TESTS_SPIRVCONFORMANCEMODULES_H

#include <cstdint>
#include <string>
#include <vector>

namespace vglc_test {

struct SpirvConformanceModule {
  std::string caseId;  // the conformance case
  std::string name;    // "<case id>.<program>_<index>.<stage>[.<variant>]"
  std::string stage;   // "vert", "frag"
  uint32_t interfaceStage = 0;
  std::string variant; // "" (glslang's own), "opt" (-O), "strip" (debug)
  std::vector<uint32_t> words;
};

// True when glslangValidator runs.
bool haveGlslang();

// The modules of the vertex and fragment stages of every CaseStep-th case
// (by line, as the cases stand in gles3.jsonl) whose verdict is "pass" or
// "build_successful"; for every VariantStep-th of them (0: none) also the
// module after "spirv-opt -O" and after "spirv-opt --strip-debug". Stages
// glslang refuses are left out. Files go to WorkDir, which is made and
// emptied. Empty without glslang or the conformance data.
std::vector<SpirvConformanceModule>
spirvConformanceModules(const std::string &WorkDir, unsigned CaseStep,
                        unsigned VariantStep);

} // namespace vglc_test

#endif
