//===- SpirvModuleCounts.h - SPIR-V modules of a corpus and their counts -*- C++ -*-===//
//
// The counting core of the SPIR-V front-end benchmark: glslang's modules of
// a directory of stage files, the instructions of a module read from its
// words, one module through the front end and through the whole request,
// and the instructions of the IR module the request exports.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_BENCH_SPIRVMODULECOUNTS_H
#define VGLC_BENCH_SPIRVMODULECOUNTS_H

#include "BenchClient.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vglc_bench {

// The instructions of a module as its words lay them out.
struct SpirvInstructionCounts {
  bool Valid = false; // a header and instructions that fill the words exactly
  size_t Words = 0;
  size_t Instructions = 0;         // every instruction after the header
  size_t FunctionInstructions = 0; // OpFunction to OpFunctionEnd, both in
};

SpirvInstructionCounts countSpirvInstructions(const uint32_t *Words,
                                              size_t Count);

// The instructions of the defined functions of the module inside an
// IR-shader binary; -1 when the binary holds no module that reads back.
int64_t countIRInstructions(const void *Binary, uint32_t Size);

// One stage file and glslang's module of it.
struct SpirvStageModule {
  std::string Name;  // the file's name
  std::string Stage; // its extension: "vert", "frag", ...
  uint32_t InterfaceStage = 0;
  std::vector<uint32_t> Words; // empty when glslang refused the file
};

// True when glslangValidator runs.
bool haveGlslangValidator();

// glslang's modules (-G --aml --amb --glsl-version 310es
// -Daverage=average_) of the stage files of SourceDir, by name; Only, when
// not empty, names the files to take. A module is kept in CacheDir and made
// again when older than its file. A file glslang refuses is kept with no
// words.
std::vector<SpirvStageModule>
compileStagesToSpirv(const std::string &SourceDir, const std::string &CacheDir,
                     const std::vector<std::string> &Only = {});

// The request of the front end alone: the module decoded to IR, the
// request stopped there. True when the front end took the module (a module
// deferred to link time counts as taken).
bool runFrontEnd(BenchClient &Client, const SpirvStageModule &M);

// The whole request that hands back the IR shader; its result code.
unsigned runWholeRequest(BenchClient &Client, const SpirvStageModule &M);

// One module's figures.
struct ModuleMeasure {
  SpirvInstructionCounts Spirv;
  bool FrontEnd = false;     // runFrontEnd took it
  unsigned ExportCode = 0;   // the whole request's result code
  int64_t IRInstructions = -1; // of the exported module
  std::string Refusal;       // the first line of the info log when refused

  bool accepted() const { return FrontEnd && ExportCode == 0 && IRInstructions >= 0; }
  // IR instructions per SPIR-V instruction; 0 when not accepted.
  double ratio() const;
};

ModuleMeasure measureModule(BenchClient &Client, const SpirvStageModule &M);

} // namespace vglc_bench

#endif // VGLC_BENCH_SPIRVMODULECOUNTS_H
