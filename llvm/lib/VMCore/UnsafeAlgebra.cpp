//===- UnsafeAlgebra.cpp - The unsafe-algebra flag ------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/UnsafeAlgebra.h"

#include "llvm/IR/Instruction.h"
#include "llvm/IR/Operator.h"

using namespace llvm;

void setUnsafeAlgebra(Instruction &I) {
  if (isa<FPMathOperator>(&I))
    I.setFast(true);
}

void clearUnsafeAlgebra(Instruction &I) {
  if (!isa<FPMathOperator>(&I))
    return;
  // Most instructions come without any of the flags.
  FastMathFlags F = I.getFastMathFlags();
  if (!F.allowReassoc() && !F.allowContract() && !F.approxFunc())
    return;
  I.setHasAllowReassoc(false);
  I.setHasAllowContract(false);
  I.setHasApproxFunc(false);
}

bool hasUnsafeAlgebra(const Instruction &I) {
  return isa<FPMathOperator>(&I) && I.hasAllowReassoc();
}
