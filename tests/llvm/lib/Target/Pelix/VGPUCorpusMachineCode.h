//===- VGPUCorpusMachineCode.h - Corpus stages to machine code --*- C++ -*-===//
//
// The road of a corpus stage's exported module to the machine code that the
// encoder reads: selected by the simple pipeline, then allocated (proven by
// the allocation checker) with its copies expanded.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TESTS_VGPUCORPUSMACHINECODE_H
#define VGPU_TESTS_VGPUCORPUSMACHINECODE_H

#include "VGPUSelectorTestSupport.h"

#include "AllocationChecker.h"
#include "ConformanceCases.h"
#include "SweepBitcode.h"

#include <map>
#include <string>

namespace vglc_test {

// A corpus list of stage ids, each with the reason it is listed.
inline std::map<std::string, std::string> loadKnownStages(const std::string &Path) {
  std::map<std::string, std::string> M;
  for (const auto &[Id, Reason] : loadReasonList(Path, '\t')) {
    EXPECT_FALSE(Reason.empty()) << Id << " has no reason";
    M[Id] = Reason;
  }
  return M;
}

// The selected MIR of a module, or "" with Problem set.
inline std::string selectModule(const std::string &Bitcode, std::string &Problem) {
  llvm::LLVMContext Ctx;
  SweepModule Loaded;
  if (!loadSweepModule(Bitcode, Ctx, Loaded, Problem))
    return "";
  std::string MIR = runSimplePipelineCut(Loaded, Problem);
  if (MIR.empty())
    Problem = "selection: " + Problem;
  return MIR;
}

// Selected MIR allocated and its copies expanded: the machine code the
// encoder reads.
inline std::string allocateModule(const std::string &MIR, std::string &Problem) {
  AllocationOptions A;
  A.Before = {"finalize-isel", "livevars", "phi-node-elimination",
              "twoaddressinstruction", "register-coalescer"};
  A.After = {"postrapseudos"};
  AllocationRun Run = allocateMIR(MIR, A);
  if (!Run.Error.empty()) {
    Problem = "allocation: " + Run.Error;
    return "";
  }
  if (!Run.Problems.empty()) {
    Problem = "allocation: " + Run.Problems.front();
    return "";
  }
  return Run.MIR;
}

inline std::string tripleOf(const std::string &MIR) {
  size_t At = MIR.find("target triple = \"");
  if (At == std::string::npos)
    return "";
  At += 17;
  return MIR.substr(At, MIR.find('"', At) - At);
}

} // namespace vglc_test

#endif // VGPU_TESTS_VGPUCORPUSMACHINECODE_H
