//===- VGPUConstantFolder.cpp - Fold calls and casts by the GPU's rules ---===//
//
// A worklist over the function: an instruction that folds is replaced by its
// constant and its users are looked at again, so chains of GPU calls fold in
// one run.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUConstantFolder.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Analysis/ConstantFolding.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUConstantFolding.h"

#include <cstdint>

using namespace llvm;

namespace VI = vgpu::Intrinsic;

namespace vgpu {

Constant *VGPUConstantFolder::foldInstruction(Instruction &I) const {
  // Lane moves are exact under any number rules; folding them lets the lanes
  // of a split vector conversion come together again. LLVM's folder folds
  // only an instruction of constant operands: most lane moves have a value
  // among theirs and are answered here.
  if (isa<InsertElementInst>(I) || isa<ExtractElementInst>(I) ||
      isa<ShuffleVectorInst>(I)) {
    for (const Use &Op : I.operands())
      if (!isa<Constant>(Op))
        return nullptr;
    return ConstantFoldInstruction(&I, I.getDataLayout(), TLI);
  }
  if (auto *Cast = dyn_cast<CastInst>(&I)) {
    auto *Op = dyn_cast<Constant>(Cast->getOperand(0));
    if (!Op)
      return nullptr;
    switch (Cast->getOpcode()) {
    case Instruction::FPTrunc:
    case Instruction::FPExt:
    case Instruction::FPToSI:
    case Instruction::FPToUI:
    case Instruction::SIToFP:
    case Instruction::UIToFP:
      return ConstantFoldCastWithGPURules(Cast->getOpcode(), Op,
                                          Cast->getDestTy());
    default:
      return nullptr;
    }
  }
  auto *Call = dyn_cast<CallInst>(&I);
  if (!Call)
    return nullptr;
  Function *F = Call->getCalledFunction();
  if (!F || F->getFunctionType() != Call->getFunctionType())
    return nullptr;
  SmallVector<Constant *, 4> Ops;
  for (Value *Arg : Call->args()) {
    auto *C = dyn_cast<Constant>(Arg);
    if (!C)
      return nullptr;
    Ops.push_back(C);
  }
  unsigned ID = getIntrinsicID(*F);
  // A float-to-half conversion that stands for an fptrunc folds as one.
  if (ID == VI::vorx_f322f16 && Call->getMetadata(getFPTruncMarkName()) &&
      Ops.size() == 3 && Ops[1]->isNullValue())
    return ConstantFoldCastWithGPURules(Instruction::FPTrunc, Ops[0],
                                        Call->getType());
  // A library call marked nobuiltin is the program's own function.
  if (ID == 0 && Call->isNoBuiltin())
    return nullptr;
  if (!canConstantFoldCallTo(F))
    return nullptr;
  return ConstantFoldCall(F, Ops, TLI);
}

namespace {
// The kinds foldInstruction may answer for.
bool mayFold(const Instruction &I) {
  return isa<InsertElementInst, ExtractElementInst, ShuffleVectorInst,
             CastInst, CallInst>(I);
}
} // namespace

// How many instructions ahead of the folded one the loop asks for memory.
constexpr size_t PrefetchDistance = 16;

bool VGPUConstantFolder::runOnFunction(Function &F) {
  syncContextTriple(*F.getParent());
  // A stack of the instructions of the kinds that fold, in one walk of the
  // function's list; the users of those kinds of a folded instruction go on
  // top to be looked at again. A user may so stand in it twice: folded
  // instructions stay in place, without uses, until the end, and a second
  // look at one passes it by.
  // Folding reads only the operands, which only become constants, so the
  // order of the looks changes nothing that folds.
  SmallVector<Instruction *, 32> Worklist;
  for (Instruction &I : instructions(F))
    if (mayFold(I))
      Worklist.push_back(&I);
  SmallVector<Instruction *, 16> Folded;
  SmallPtrSet<Instruction *, 16> FoldedSet;
  while (!Worklist.empty()) {
    // A large function's instructions lie scattered in memory: the one some
    // steps ahead is asked for while this one is folded (a hint that reads
    // nothing).
    if (Worklist.size() > PrefetchDistance) {
      uintptr_t Ahead = reinterpret_cast<uintptr_t>(
          Worklist[Worklist.size() - 1 - PrefetchDistance]);
      __builtin_prefetch(reinterpret_cast<const void *>(Ahead));
      __builtin_prefetch(reinterpret_cast<const void *>(Ahead - 64));
    }
    Instruction *I = Worklist.pop_back_val();
    // The set is asked only once something folded.
    if (!Folded.empty() && FoldedSet.count(I))
      continue;
    Constant *C = foldInstruction(*I);
    // A callee declared with types its intrinsic does not have may fold to a
    // constant of another type; such a call stays.
    if (!C || C->getType() != I->getType())
      continue;
    FoldedSet.insert(I);
    for (User *U : I->users())
      if (auto *UI = dyn_cast<Instruction>(U); UI && mayFold(*UI))
        Worklist.push_back(UI);
    I->replaceAllUsesWith(C);
    Folded.push_back(I);
  }
  for (Instruction *I : Folded)
    I->eraseFromParent();
  return !Folded.empty();
}

PreservedAnalyses VGPUConstantFoldPass::run(Function &F,
                                            FunctionAnalysisManager &FAM) {
  const TargetLibraryInfo &TLI = FAM.getResult<TargetLibraryAnalysis>(F);
  if (!VGPUConstantFolder(&TLI).runOnFunction(F))
    return PreservedAnalyses::all();
  PreservedAnalyses PA;
  PA.preserveSet<CFGAnalyses>();
  return PA;
}

} // namespace vgpu
