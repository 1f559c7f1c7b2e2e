//===- OpenGLGSLowering.cpp - EmitVertex as a selection by fiber ----------===//
//
// Every invocation runs the geometry shader up to the EmitVertex whose
// emission index equals its fiber number and leaves through the exit block
// with that vertex.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/OpenGLPasses.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace VI = vgpu::Intrinsic;

namespace vgpu {

// Replaces the emit_vertex calls in "main" by a test of the emission counter against the fiber
// number. A match stores the status word in oMisc and branches to gs_exit_bb; otherwise the
// counter is advanced, the per-vertex variables are cleared and the shader goes on. The code is
// left unchanged, with false returned, if there is no emit, no exit block or a needed global is
// missing.
bool OpenGLGSLowering::runOnFunction(Function &F) {
  if (F.getName() != "main")
    return false;
  BasicBlock *Exit = nullptr;
  // Collected up front because the rewrite splits blocks, which would disturb the walk over F.
  SmallVector<CallInst *, 8> Emits;
  for (BasicBlock &BB : F) {
    if (BB.getName() == "gs_exit_bb")
      Exit = &BB;
    for (Instruction &I : BB)
      if (auto *C = dyn_cast<CallInst>(&I))
        if (Function *Callee = C->getCalledFunction())
          if (getIntrinsicID(*Callee) == VI::vgpu_emit_vertex)
            Emits.push_back(C);
  }
  if (Emits.empty() || !Exit)
    return false;

  Module &M = *F.getParent();
  LLVMContext &Ctx = F.getContext();
  int32Type = Type::getInt32Ty(Ctx);
  zero = ConstantInt::get(int32Type, 0);
  one = ConstantInt::get(int32Type, 1);
  function = &F;
  exitBlock = Exit;
  auto Global = [&](StringRef Name) {
    return M.getGlobalVariable(Name, /*AllowInternal=*/true);
  };
  emitCounter = Global("emit_counter");
  fiberId = Global("gs_fiber_id");
  instanceId = Global("gs_instance_id");
  miscOutput = Global("oMisc");
  cutStatus[0] = Global("cut_status_0");
  layerOutput[0] = {0, Global("rt_array_0")};
  viewportOutput[0] = {0, Global("view_port_0")};
  if (!emitCounter || !fiberId || !instanceId || !miscOutput ||
      !cutStatus[0] || !layerOutput[0].second || !viewportOutput[0].second)
    return false;

  GlobalVariable *Cut = cutStatus[0];
  GlobalVariable *Layer = layerOutput[0].second;
  GlobalVariable *Viewport = viewportOutput[0].second;
  for (CallInst *E : Emits) {
    // Looked up anew for each emit, since an earlier split may have moved this call into another
    // block.
    BasicBlock *B = E->getParent();
    IRBuilder<> IRB(E);
    Value *Count = IRB.CreateLoad(int32Type, emitCounter);
    Value *Fiber = IRB.CreateLoad(int32Type, fiberId);
    Value *Selected = IRB.CreateICmpEQ(Count, Fiber);
    Value *CutValue = IRB.CreateLoad(int32Type, Cut);
    // The layer and viewport terms are 0 while their enable words are.
    auto Term = [&](std::pair<uint32_t, GlobalVariable *> &Out,
                    uint32_t Limit, unsigned Shift) -> Value * {
      if (Out.first == 0)
        return zero;
      Value *V = IRB.CreateLoad(int32Type, Out.second);
      Value *InRange = IRB.CreateICmpULT(V, ConstantInt::get(int32Type, Limit));
      return IRB.CreateShl(IRB.CreateSelect(InRange, V, zero), Shift);
    };
    // Three ors, also with constant terms (the builder would fold them).
    Value *Status = IRB.Insert(BinaryOperator::CreateOr(zero, CutValue));
    // With its enable word set, a layer below 2048 is placed from bit 7 up and a viewport below 16
    // in bits 3 to 6; larger values count as 0. Layer 3 and viewport 2 would add 384 and 16 to the
    // status.
    Status = IRB.Insert(
        BinaryOperator::CreateOr(Status, Term(layerOutput[0], 2048, 7)));
    Status = IRB.Insert(
        BinaryOperator::CreateOr(Status, Term(viewportOutput[0], 16, 3)));
    IRB.CreateStore(Status, miscOutput);
    // A fiber that leaves here keeps 1000000 in the counter; on the other path the store of Count
    // + 1 replaces it.
    IRB.CreateStore(ConstantInt::get(int32Type, 1000000), emitCounter);

    // The split puts the emit first in N and ends B with a plain branch, which is swapped for the
    // conditional one.
    BasicBlock *N = B->splitBasicBlock(E->getIterator());
    B->getTerminator()->eraseFromParent();
    BranchInst::Create(exitBlock, N, Selected, B);

    IRB.SetInsertPoint(E);
    // Count was loaded in B, which dominates N, so it still holds the number from before 1000000
    // was stored. If the counter starts at 0, fiber 2 passes two emits and leaves at the third.
    IRB.CreateStore(IRB.CreateAdd(Count, one), emitCounter);
    IRB.CreateStore(zero, miscOutput);
    IRB.CreateStore(zero, Cut);
    IRB.CreateStore(zero, Layer);
    IRB.CreateStore(zero, Viewport);
    E->eraseFromParent();
  }
  return true;
}

PreservedAnalyses OpenGLGSLoweringPass::run(Function &F,
                                            FunctionAnalysisManager &) {
  return Impl.runOnFunction(F) ? PreservedAnalyses::none()
                               : PreservedAnalyses::all();
}

} // namespace vgpu
