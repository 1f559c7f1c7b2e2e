//===- VGPUOptimize.h - Floating rewrites and address-offset folding -*- C++ -*-===//
//
// OptimizeVGPU rewrites single instructions into forms that map onto GPU
// instructions: multiply-adds into mad, negations into absneg, divisions
// into rcp and a multiply, and the constant and scaled parts of global and
// local getelementptrs into byte offsets added by the address intrinsics.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_OPTIMIZE_H
#define VGPU_OPTIMIZE_H

#include "llvm/IR/IRBuilder.h"
#include "llvm/Pass.h"

#include <cstdint>
#include <deque>

#include "llvm/IR/ValueHandle.h"

namespace llvm {

class DataLayout;
class GetElementPtrInst;
class PassRegistry;

namespace VGPU {

// V = X * Scale + Offset.
struct LinearExpression {
  Value *X;
  int64_t Scale;
  int64_t Offset;
};

// Decomposes V through adds and disjoint ors of constants, multiplies and
// left shifts by constants, and the umad calls (umad, umad24, umad32) with a
// constant multiplier and addend and umul24 with a constant factor. A
// decomposition that leaves 64 bits, has a negative scale or offset, or
// would need an extension gives X = V, Scale 1, Offset 0. With NoWrap
// (the index is narrower than the pointer, so a wrap would show) every add,
// multiply and shift must be nsw.
LinearExpression decomposeLinearExpression(Value *V, const DataLayout &DL,
                                           bool NoWrap = false);

} // namespace VGPU

class OptimizeVGPU : public ModulePass {
public:
  static char ID;
  OptimizeVGPU();

  StringRef getPassName() const override;
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnModule(Module &M) override;

  bool optimizeInstruction(Instruction *I);

private:
  Value *rewriteFAdd(Instruction *W, IRBuilder<> &B);
  Value *rewriteFSub(Instruction *W, IRBuilder<> &B);
  Value *rewriteFMul(Instruction *W, IRBuilder<> &B);
  Value *rewriteFDiv(Instruction *W, IRBuilder<> &B);
  Value *rewriteGEP(GetElementPtrInst *W, IRBuilder<> &B);

  // Builders that reuse an identical instruction among the Window
  // instructions before the insertion point.
  Value *createCallCSE10(IRBuilder<> &B, Function *F, Value *A, Value *C);
  Value *createCallCSE16(IRBuilder<> &B, Function *F, Value *A, Value *C);
  Value *createGEPCSE16(IRBuilder<> &B, Type *SourceTy, Value *Ptr,
                        ArrayRef<Value *> Indices);
  Value *createMulCSE10(IRBuilder<> &B, Value *A, Value *C);
  Value *createIntToPtrCSE16(IRBuilder<> &B, Value *V, Type *T);
  Value *insertOrReuse(IRBuilder<> &B, Instruction *N, unsigned Window);

  const DataLayout *TargetData = nullptr;
  bool NoGEPRewrite = false;
  std::deque<WeakVH> Worklist;
};

ModulePass *createOptimizeVGPUPass();
void initializeOptimizeVGPUPass(PassRegistry &R);

} // namespace llvm

#endif // VGPU_OPTIMIZE_H
