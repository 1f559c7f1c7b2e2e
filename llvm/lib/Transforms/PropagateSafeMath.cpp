//===- PropagateSafeMath.cpp - Spread invariant and precise tags ----------===//
//
// Both passes walk backwards from tagged instructions through data flow and
// clear the unsafe-algebra flag of every float instruction they reach; the
// invariance pass also follows the conditions that decide whether an
// invariant computation runs.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/OpenGLPasses.h"

#include "llvm/Analysis/PostDominators.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/UnsafeAlgebra.h"

using namespace llvm;

namespace vgpu {

namespace {

// Clears fast-math freedom on the computations behind tagged values. seed and mark put values on a
// shared worklist and record them in visited, so each marked value is queued once and cycles end;
// step takes one value off and marks what it was computed from, through memory as well as
// operands. PropagateInvariant adds the branch conditions above each block it reaches and works on
// one function, while PropagatePrecise goes through a module and drains the list before the next
// function.
bool isFloatValue(const Value *V) {
  return V->getType()->isFPOrFPVectorTy();
}

// Float results, and float comparisons (whose result is i1 but whose
// flags decide how the floats are compared).
void clearIfFloat(Value *V) {
  if (auto *I = dyn_cast<Instruction>(V))
    if (isFloatValue(I) || isa<FCmpInst>(I))
      clearUnsafeAlgebra(*I);
}

// Calls of user functions end the walk; intrinsic calls are followed.
bool endsWalk(Value *V) {
  if (!isa<Instruction>(V))
    return true;
  if (auto *C = dyn_cast<CallInst>(V)) {
    Function *F = C->getCalledFunction();
    return !F || !F->isIntrinsic();
  }
  return false;
}

} // namespace

// The flag is cleared at the moment of marking, so even a value at which step stops, such as the
// result of a user call, has lost it.
void SafeMathPropagation::mark(Value *V) {
  if (!V || visited.count(V))
    return;
  visited[V] = true;
  worklist.push_back(V);
  clearIfFloat(V);
}

// Marks what reaches memory at P: the values stored directly to P and the indices of addresses
// formed from P. A load marks its pointer as an operand, and stepping on that pointer leads here,
// which is how the walk gets from a load to the stored values.
void SafeMathPropagation::markUsesOf(Value *P) {
  for (User *U : P->users()) {
    auto *I = dyn_cast<Instruction>(U);
    if (!I || I == P)
      continue;
    if (auto *GEP = dyn_cast<GetElementPtrInst>(I)) {
      if (GEP->getNumOperands() >= 2 && GEP->getPointerOperand() == P)
        for (Use &Idx : GEP->indices())
          mark(Idx.get());
    } else if (auto *S = dyn_cast<StoreInst>(I)) {
      if (S->getPointerOperand() == P)
        mark(S->getValueOperand());
    }
  }
}

// Returns the instruction whose operands were marked, or null where the walk ends. With
// ThroughStores set, a store also leads to the other values stored at the same address.
Instruction *SafeMathPropagation::step(Value *V, bool ThroughStores) {
  if (isa<AllocaInst>(V) || isa<GetElementPtrInst>(V))
    markUsesOf(V);
  else if (auto *S = dyn_cast<StoreInst>(V); S && ThroughStores)
    markUsesOf(S->getPointerOperand());
  if (endsWalk(V))
    return nullptr;
  auto *I = cast<Instruction>(V);
  for (Value *Op : I->operands())
    if (Op != V)
      mark(Op);
  return I;
}

void SafeMathPropagation::seed(Instruction &I) {
  worklist.push_back(&I);
  visited[&I] = true;
  clearIfFloat(&I);
}

// B0 depends on B when it post-dominates a successor of B but not B itself. For if (c) { x = a *
// b; } the arm post-dominates itself but not the branching block, so c is marked, and a float
// compare that yields c loses its flag too. The recursion then does the same for the block that
// holds the branch.
void PropagateInvariant::markControlDependences(BasicBlock *B0) {
  for (BasicBlock &B : *B0->getParent()) {
    if (&B == B0 || controlVisited.count(&B))
      continue;
    Instruction *T = B.getTerminator();
    if (!T)
      continue;
    for (BasicBlock *S : successors(&B)) {
      if (!postDomTree->dominates(B0, S) || postDomTree->dominates(B0, &B))
        continue;
      if (auto *Br = dyn_cast<BranchInst>(T)) {
        if (Br->isConditional())
          mark(Br->getCondition());
      } else if (auto *Sw = dyn_cast<SwitchInst>(T)) {
        mark(Sw->getCondition());
      }
      // Set before the recursion, so that blocks which control each other around a loop do not
      // recurse without end.
      controlVisited[B0] = true;
      markControlDependences(&B);
      break;
    }
  }
}

bool PropagateInvariant::runOnFunction(Function &F, PostDominatorTree &PDT) {
  if (F.isIntrinsic() || F.isDeclaration())
    return false;
  postDomTree = &PDT;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB)
      if (I.getMetadata(contract::Invariant) && !visited.count(&I))
        seed(I);
  while (!worklist.empty()) {
    Instruction *I = step(worklist.pop_back_val(), false);
    if (!I)
      continue;
    // Several instructions of one block share its conditions, so the search over the function runs
    // once per block.
    BasicBlock *B0 = I->getParent();
    if (!processedBlocks.count(B0)) {
      markControlDependences(B0);
      processedBlocks[B0] = true;
    }
  }
  return false;
}

bool PropagatePrecise::runOnModule(Module &M) {
  for (Function &F : M) {
    if (F.isIntrinsic())
      continue;
    for (BasicBlock &BB : F)
      for (Instruction &I : BB)
        if (I.getMetadata(contract::Precise) &&
            !I.getMetadata(contract::Invariant))
          seed(I);
    while (!worklist.empty()) {
      step(worklist.pop_back_val(), true);
    }
    // The worklist is empty at this point, so the next function starts with no state from this
    // one.
    visited.shrink_and_clear();
  }
  return false;
}

PreservedAnalyses PropagateInvariantPass::run(Function &F,
                                              FunctionAnalysisManager &FAM) {
  Impl.runOnFunction(F, FAM.getResult<PostDominatorTreeAnalysis>(F));
  // Only fast-math flags changed.
  return PreservedAnalyses::all();
}

PreservedAnalyses PropagatePrecisePass::run(Module &M,
                                            ModuleAnalysisManager &) {
  Impl.runOnModule(M);
  return PreservedAnalyses::all();
}

} // namespace vgpu
