//===- VGPUPromote.h - mem2reg that stays linear on large functions -*- C++ -*-===//
//
// LLVM's PromoteMemToReg places each alloca's PHIs from the iterated
// dominance frontier of its stores, and that walk visits the whole dominator
// subtree below every store. A function made of many loops in a row has a
// store below which almost the whole function lies, once per loop variable:
// promotion grows with the square of the function. On functions past a size
// the simple allocas (plain loads and stores of one type) are promoted first
// through the SSA updater, whose walks go back from each load only to the
// nearest stores; PromotePass then handles what is left. Smaller functions
// go to PromotePass alone, so their results do not change.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_LLVM_VGPU_VGPUPROMOTE_H
#define VGLC_LLVM_VGPU_VGPUPROMOTE_H

#include "llvm/IR/PassManager.h"

namespace vgpu {

class VGPUPromotePass : public llvm::PassInfoMixin<VGPUPromotePass> {
public:
  // Blocks past which the simple allocas go through the SSA updater.
  static constexpr unsigned LargeFunctionBlocks = 512;

  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &AM);
};

// Promotes the simple allocas of F through the SSA updater, whatever its
// size; the number promoted.
unsigned promoteSimpleAllocas(llvm::Function &F);

} // namespace vgpu

#endif
