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
// module after "spirv-opt -O" and after "spirv-opt --strip-debug", and with
// OptimiseAll the "spirv-opt -O" module of every one of them. Stages
// glslang refuses are left out. Files go to WorkDir, which is made and
// emptied. Empty without glslang or the conformance data. With Slices > 1
// only the Slice-th of every Slices of those cases is taken (a shard of the
// sweep; the variants keep their place in the whole). Jobs glslang and
// spirv-opt processes run at a time; the order stays that of the cases.
std::vector<SpirvConformanceModule>
spirvConformanceModules(const std::string &WorkDir, unsigned CaseStep,
                        unsigned VariantStep, unsigned Slice = 0,
                        unsigned Slices = 1, bool OptimiseAll = false,
                        unsigned Jobs = 6);

// The modules glslangValidator makes with Flags of the stage files (.vert,
// .tesc, .tese, .geom, .frag, .comp) in Dir, in name order, Jobs processes at a time; caseId and
// name are the file's name. A file glslang refuses is left out and named
// in Refused. Files go to WorkDir, which is made and emptied. Flags are
// ours: no file text reaches the shell.
std::vector<SpirvConformanceModule>
glslangStageModules(const std::string &Dir, const std::string &WorkDir,
                    const std::string &Flags,
                    std::vector<std::string> *Refused = nullptr,
                    unsigned Jobs = 6);
// The "spirv-opt -O" form of each of Modules (variant "opt", ".opt" after
// the name), Jobs processes at a time; a module spirv-opt refuses is left
// out and named in Refused. Files go to WorkDir, which is made and emptied.
std::vector<SpirvConformanceModule>
optimisedModules(const std::vector<SpirvConformanceModule> &Modules,
                 const std::string &WorkDir,
                 std::vector<std::string> *Refused = nullptr,
                 unsigned Jobs = 6);

// The modules glslangValidator makes with Flags of each of Stages (a stage
// name, "vert" to "comp", and its text), Jobs processes at a time, in order;
// empty words for a text glslang refuses. Results are kept in CacheDir,
// keyed by the flags, stage and text (the text is kept beside its module and
// compared on a hit), so that a later run makes only what is new; tests that
// run side by side may share the directory. Flags are ours: no text reaches
// the shell.
std::vector<std::vector<uint32_t>>
cachedGlslangModules(const std::vector<std::pair<std::string, std::string>> &Stages,
                     const std::string &CacheDir, const std::string &Flags,
                     unsigned Jobs = 6);

} // namespace vglc_test

#endif
