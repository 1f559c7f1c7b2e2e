//===- InstructionCount.h - A function's size without debug calls -*- C++ -*-=//
//
// The count Function::getInstructionCount gives, without the indirect call
// its filter makes for every instruction.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_INSTRUCTIONCOUNT_H
#define LLVM_VGPU_INSTRUCTIONCOUNT_H

#include "llvm/IR/Function.h"
#include "llvm/IR/IntrinsicInst.h"

namespace vgpu {

inline unsigned instructionCount(const llvm::Function &F) {
  unsigned N = 0;
  for (const llvm::BasicBlock &BB : F)
    for (const llvm::Instruction &I : BB)
      N += !llvm::isa<llvm::DbgInfoIntrinsic>(I) &&
           !llvm::isa<llvm::PseudoProbeInst>(I);
  return N;
}

} // namespace vgpu

#endif // LLVM_VGPU_INSTRUCTIONCOUNT_H
