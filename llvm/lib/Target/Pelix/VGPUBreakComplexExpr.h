//===- VGPUBreakComplexExpr.h - Constant expressions and 64-bit addresses -*- C++ -*-===//
//
// The selector takes one instruction at a time: VGPUBreakComplexExpr turns
// the constant expressions nested in operands into instructions and, where
// global pointers are 64 bits wide, forms addresses with the address
// intrinsics, global accesses with the indexed-access intrinsics, and carries
// pointers through compares, PHIs and selects as integers.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_BREAKCOMPLEXEXPR_H
#define VGPU_BREAKCOMPLEXEXPR_H

#include "llvm/IR/DataLayout.h"
#include "llvm/Pass.h"

#include <optional>

namespace llvm {

class Instruction;
class PassRegistry;
class TargetLowering;

class VGPUBreakComplexExpr : public FunctionPass {
public:
  static char ID;
  VGPUBreakComplexExpr();
  VGPUBreakComplexExpr(const TargetLowering *TL, unsigned Word);

  StringRef getPassName() const override;
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnFunction(Function &F) override;

  // The 64-bit rewrites of one instruction; true when it changed.
  bool convertToIndexedGlobalAccess(Instruction *I);
  bool legalizeAddressComputation(Instruction *I);
  bool expandGEPToInteger(Instruction *I);

private:
  bool replaceAdd64(Instruction *I);
  // One sweep of Rewrite over every instruction of the function.
  bool sweep(Function &F, bool (VGPUBreakComplexExpr::*Rewrite)(Instruction *));
  // The pointer width in bits of an address space (address space 0's when
  // the layout has no entry for it).
  unsigned pointerBits(unsigned AS) const;
  bool legalizeGEP(Instruction *I);

  const TargetLowering *TL = nullptr;
  // Kept as the factory gives it; nothing reads it.
  [[maybe_unused]] unsigned Word = 0;
  std::optional<DataLayout> TargetLayout;
  Module *Mod = nullptr;
  Function *Func = nullptr;
  const DataLayout *DL = nullptr;
  unsigned Language = 0, Kind = 0;
  Instruction *Next = nullptr;
};

FunctionPass *createVGPUBreakComplexExprPass(const TargetLowering *TL,
                                             unsigned Word);
void initializeVGPUBreakComplexExprPass(PassRegistry &R);

} // namespace llvm

#endif // VGPU_BREAKCOMPLEXEXPR_H
