//===- AnalysisManagersTestSupport.h - The four analysis managers -*- C++ -*-===//
//
// Loop, function, CGSCC and module analysis managers with the pass
// builder's analyses and proxies, as a pipeline sets them up. Before() runs
// first, for registrations that must win over the pass builder's own.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_TRANSFORMS_ANALYSISMANAGERSTESTSUPPORT_H
#define VGLC_TESTS_TRANSFORMS_ANALYSISMANAGERSTESTSUPPORT_H

#include "llvm/Passes/PassBuilder.h"

namespace vgpu_test {

struct AnalysisManagers {
  llvm::LoopAnalysisManager LAM;
  llvm::FunctionAnalysisManager FAM;
  llvm::CGSCCAnalysisManager CGAM;
  llvm::ModuleAnalysisManager MAM;

  template <typename BeforeFn> explicit AnalysisManagers(BeforeFn Before) {
    Before(*this);
    llvm::PassBuilder PB;
    PB.registerModuleAnalyses(MAM);
    PB.registerCGSCCAnalyses(CGAM);
    PB.registerFunctionAnalyses(FAM);
    PB.registerLoopAnalyses(LAM);
    PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
  }
  AnalysisManagers() : AnalysisManagers([](AnalysisManagers &) {}) {}
};

} // namespace vgpu_test

#endif // VGLC_TESTS_TRANSFORMS_ANALYSISMANAGERSTESTSUPPORT_H
