//===- InstCount.h - Counts of the IR handed to the backend -----*- C++ -*-===//
//
// Counts the instructions of each opcode, plainly and weighted by vector
// width, and the GPU's multiply-add and register intrinsic calls, into
// process-wide statistics of debug type "instcount". Counts only when
// "tarn-count-bc-instr-for-be" is set.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_INSTCOUNT_H
#define LLVM_VGPU_INSTCOUNT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IR/PassManager.h"
#include "llvm/Support/CommandLine.h"

namespace llvm {
class FunctionPass;
class PassRegistry;
FunctionPass *createInstCountPass();
void initializeInstCountPass(PassRegistry &Registry);
} // namespace llvm

// "tarn-count-bc-instr-for-be" and the value it keeps.
extern bool EnableInstCountForTarn;
extern llvm::cl::opt<bool, true> EnableInstCountForTarnX;

namespace vgpu {

// Adds F's counts to the statistics.
void countInstructions(const llvm::Function &F);

// Prints the non-zero counters of the instruction count and the uniformity
// marks as LLVM's statistics report does. Debian's LLVM is built without
// statistics, so its own report names none of them.
void printGPUStatistics(llvm::raw_ostream &OS);

struct InstCountPass : llvm::PassInfoMixin<InstCountPass> {
  static constexpr const char *PassName = "vgpu-instcount";
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
  static bool isRequired() { return true; }
};

} // namespace vgpu

#endif // LLVM_VGPU_INSTCOUNT_H
