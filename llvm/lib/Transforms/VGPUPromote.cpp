//===- VGPUPromote.cpp - mem2reg that stays linear on large functions -----===//
#include "llvm/VGPU/VGPUPromote.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Transforms/Utils/Mem2Reg.h"
#include "llvm/Transforms/Utils/SSAUpdater.h"

using namespace llvm;

namespace vgpu {
namespace {

// The run's own membership test: LoadAndStorePromoter's default scans the
// list for every instruction of a block that uses the alloca.
class SetPromoter : public LoadAndStorePromoter {
public:
  SetPromoter(ArrayRef<const Instruction *> Insts, SSAUpdater &S,
              StringRef Name, const SmallPtrSetImpl<Instruction *> &Set)
      : LoadAndStorePromoter(Insts, S, Name), Set(Set) {}
  bool isInstInList(Instruction *I,
                    const SmallVectorImpl<Instruction *> &) const override {
    return Set.count(I);
  }

private:
  const SmallPtrSetImpl<Instruction *> &Set;
};

// Plain loads and stores of the allocated type, none volatile, the alloca
// never stored as a value.
bool collectSimpleUses(AllocaInst &AI, SmallVectorImpl<Instruction *> &Uses) {
  if (AI.isArrayAllocation() || !AI.getAllocatedType()->isFirstClassType() ||
      AI.getAllocatedType()->isAggregateType())
    return false;
  Type *Ty = AI.getAllocatedType();
  for (User *U : AI.users()) {
    if (auto *L = dyn_cast<LoadInst>(U)) {
      if (L->isVolatile() || L->getType() != Ty)
        return false;
    } else if (auto *S = dyn_cast<StoreInst>(U)) {
      if (S->isVolatile() || S->getValueOperand() == &AI ||
          S->getValueOperand()->getType() != Ty)
        return false;
    } else {
      return false;
    }
    Uses.push_back(cast<Instruction>(U));
  }
  return true;
}

// The uses in the order of the function's blocks and, within a block, of its
// instructions. The promoter asks for the live-in values in the order of its
// list: from the first use on, each walk stops at the blocks the walks before
// it settled, where from the last use the first walk crosses the whole
// function and the updater compares every PHI it meets against that walk.
void sortInBlockOrder(SmallVectorImpl<Instruction *> &Uses,
                      const DenseMap<const BasicBlock *, unsigned> &Order) {
  llvm::stable_sort(Uses, [&](Instruction *A, Instruction *B) {
    if (A->getParent() != B->getParent())
      return Order.lookup(A->getParent()) < Order.lookup(B->getParent());
    return A->comesBefore(B);
  });
}

} // namespace

unsigned promoteSimpleAllocas(Function &F) {
  if (F.empty())
    return 0;
  SmallVector<AllocaInst *, 32> Allocas;
  for (Instruction &I : F.getEntryBlock())
    if (auto *AI = dyn_cast<AllocaInst>(&I))
      Allocas.push_back(AI);
  if (Allocas.empty())
    return 0;
  unsigned Promoted = 0;
  SmallVector<Instruction *, 64> Uses;
  SmallVector<PHINode *, 16> NewPHIs;
  SmallPtrSet<Instruction *, 32> Set;
  // The block order is numbered where the first uses are sorted.
  DenseMap<const BasicBlock *, unsigned> Order;
  for (AllocaInst *AI : Allocas) {
    Uses.clear();
    if (!collectSimpleUses(*AI, Uses))
      continue;
    if (!Uses.empty()) {
      if (Order.empty())
        for (const BasicBlock &BB : F)
          Order.try_emplace(&BB, Order.size());
      sortInBlockOrder(Uses, Order);
      Set.clear();
      Set.insert(Uses.begin(), Uses.end());
      NewPHIs.clear();
      SSAUpdater SSA(&NewPHIs);
      SmallVector<const Instruction *, 64> Const(Uses.begin(), Uses.end());
      SetPromoter(Const, SSA, AI->getName(), Set).run(Uses);
    }
    AI->eraseFromParent();
    ++Promoted;
  }
  return Promoted;
}

PreservedAnalyses VGPUPromotePass::run(Function &F,
                                       FunctionAnalysisManager &AM) {
  bool Changed = false;
  if (F.size() > LargeFunctionBlocks)
    Changed = promoteSimpleAllocas(F) != 0;
  if (Changed)
    AM.invalidate(F, PreservedAnalyses::allInSet<CFGAnalyses>());
  PreservedAnalyses PA = PromotePass().run(F, AM);
  if (Changed)
    PA.intersect(PreservedAnalyses::allInSet<CFGAnalyses>());
  return PA;
}

} // namespace vgpu
