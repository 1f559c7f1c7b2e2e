//===- VGPUSimplifyCFGPass.cpp - The CFG simplification pass --------------===//
//
// Removes unreachable blocks, merges empty returns and simplifies every
// block until nothing changes; optionally merges runs of kills after each
// sweep. On the GPU a store to a null or undefined address gains a VM trap
// instead of cutting the block off.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUSimplifyCFG.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/Statistic.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/ValueHandle.h"
#include "llvm/Transforms/Utils/Local.h"
#include "llvm/VGPU/VGPUBlockScan.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#define DEBUG_TYPE "simplifycfg"

using namespace llvm;

STATISTIC(NumSimpl, "Number of blocks simplified");

namespace vgpu {

static bool isVMTrap(const Instruction *I) {
  return I && calleeName(I) == "llvm.vgpu.vm.trap";
}

static bool storesToNowhere(const StoreInst &SI) {
  if (SI.isVolatile())
    return false;
  const Value *P = SI.getPointerOperand();
  return isa<UndefValue>(P) ||
         (isa<ConstantPointerNull>(P) && SI.getPointerAddressSpace() == 0);
}

// The instructions the walk below acts on: a call that does not return and
// a store to nowhere.
static bool needsRewrite(const Instruction &I) {
  if (auto *CI = dyn_cast<CallInst>(&I))
    return CI->doesNotReturn();
  auto *SI = dyn_cast<StoreInst>(&I);
  return SI && storesToNowhere(*SI);
}

// The number of blocks of F, read from both ends of the list.
static size_t countBlocks(const Function &F) {
  size_t N = 0;
  auto Count = [&N](const BasicBlock &) {
    ++N;
    return false;
  };
  fromBothEnds(F.begin(), F.end(), Count, Count);
  return N;
}

// Returns counts the live blocks that end in a return.
static bool markAliveBlocks(Function &F, SmallPtrSetImpl<BasicBlock *> &Live,
                            unsigned &Returns) {
  bool GPU = getTargetTriple(F.getContext()).isGPUTarget();
  bool Changed = false;
  SmallVector<BasicBlock *, 128> Work{&F.getEntryBlock()};
  while (!Work.empty()) {
    BasicBlock *BB = Work.pop_back_val();
    if (!Live.insert(BB).second)
      continue;
    // Most blocks hold nothing to rewrite: those go to their terminator.
    bool Rewrite = anyFromBothEnds(*BB, needsRewrite);
    for (auto It = Rewrite ? BB->begin() : BB->end(); It != BB->end(); ++It) {
      Instruction *I = &*It;
      if (auto *CI = dyn_cast<CallInst>(I); CI && CI->doesNotReturn()) {
        Instruction *Next = CI->getNextNode();
        if (Next && !isa<UnreachableInst>(Next)) {
          changeToUnreachable(Next);
          Changed = true;
        }
        break;
      }
      auto *SI = dyn_cast<StoreInst>(I);
      if (!SI || !storesToNowhere(*SI))
        continue;
      Module &M = *F.getParent();
      if (!GPU) {
        FunctionCallee Trap = Intrinsic::getDeclaration(&M, Intrinsic::trap);
        CallInst *T = CallInst::Create(Trap, "", SI->getIterator());
        T->setDebugLoc(SI->getDebugLoc());
        changeToUnreachable(SI);
        Changed = true;
        break;
      }
      if (!isVMTrap(SI->getNextNode())) {
        FunctionCallee Trap = M.getOrInsertFunction(
            "llvm.vgpu.vm.trap", FunctionType::get(Type::getVoidTy(M.getContext()), false));
        CallInst::Create(Trap, "", std::next(SI->getIterator()));
        // The trap call is new IR: stale analyses must not survive it.
        Changed = true;
      }
      ++It; // past the trap call
    }
    Instruction *T = BB->getTerminator();
    if (auto *II = dyn_cast<InvokeInst>(T); II && II->doesNotThrow()) {
      changeToCall(II);
      Changed = true;
    }
    Changed |= ConstantFoldTerminator(BB, true);
    T = BB->getTerminator();
    Returns += isa<ReturnInst>(T);
    for (unsigned S = T->getNumSuccessors(); S-- > 0;)
      Work.push_back(T->getSuccessor(S));
  }
  return Changed;
}

// The blocks that are left are the live ones: Returns is the number of them
// that end in a return.
static bool removeUnreachableBlocks(Function &F, unsigned &Returns) {
  SmallPtrSet<BasicBlock *, 32> Live;
  Returns = 0;
  bool Changed = markAliveBlocks(F, Live, Returns);
  if (Live.size() == countBlocks(F))
    return Changed;
  SmallVector<BasicBlock *, 16> Dead;
  for (BasicBlock &BB : F)
    if (!Live.count(&BB))
      Dead.push_back(&BB);
  NumSimpl += Dead.size();
  for (BasicBlock *BB : Dead) {
    for (BasicBlock *S : successors(BB))
      if (Live.count(S))
        S->removePredecessor(BB);
    for (Instruction &I : *BB)
      if (!I.use_empty())
        I.replaceAllUsesWith(UndefValue::get(I.getType()));
    BB->dropAllReferences();
  }
  for (BasicBlock *BB : Dead)
    BB->eraseFromParent();
  return true;
}

bool RemoveUnreachableBlocksFromFn(Function &F) {
  unsigned Returns;
  return removeUnreachableBlocks(F, Returns);
}

static bool qualifiesAsEmptyReturn(BasicBlock &BB) {
  auto *RI = dyn_cast<ReturnInst>(BB.getTerminator());
  if (!RI)
    return false;
  if (&BB.front() == RI)
    return true;
  Instruction *I = RI->getPrevNode();
  while (I && isDebugCall(*I) && I != &BB.front())
    I = I->getPrevNode();
  if (I == &BB.front() && isDebugCall(*I))
    return true;
  return I == &BB.front() && isa<PHINode>(I) && RI->getReturnValue() == I;
}

bool MergeEmptyReturnBlocks(Function &F) {
  bool Changed = false;
  BasicBlock *Canon = nullptr;
  for (auto It = F.begin(); It != F.end();) {
    BasicBlock &BB = *It++;
    if (!qualifiesAsEmptyReturn(BB))
      continue;
    if (!Canon) {
      Canon = &BB;
      continue;
    }
    Changed = true;
    auto *CR = cast<ReturnInst>(Canon->getTerminator());
    auto *RI = cast<ReturnInst>(BB.getTerminator());
    if (!RI->getReturnValue() || RI->getReturnValue() == CR->getReturnValue()) {
      BB.replaceAllUsesWith(Canon);
      BB.eraseFromParent();
      continue;
    }
    auto *PN = dyn_cast<PHINode>(&Canon->front());
    if (!PN) {
      Value *V = CR->getReturnValue();
      PN = PHINode::Create(V->getType(), 2, "merge", Canon->begin());
      for (User *U : Canon->users())
        if (auto *T = dyn_cast<Instruction>(U); T && T->isTerminator())
          PN->addIncoming(V, T->getParent());
      CR->setOperand(0, PN);
    }
    PN->addIncoming(RI->getReturnValue(), &BB);
    RI->eraseFromParent();
    BranchInst::Create(Canon, &BB);
  }
  return Changed;
}

bool CFGSimplifyPass::iterativeSimplifyCFG(Function &F) {
  const DataLayout *TD = &F.getParent()->getDataLayout();
  // The settings come from the module's flags, the context and the
  // options, which no simplification changes: read once for the function.
  SimplifyCFGOpt Settings(TD);
  Settings.complete(*F.getParent());
  bool Changed = false, Sweep = true;
  while (Sweep) {
    Sweep = false;
    if (Counts)
      ++Counts->Sweeps;
    SmallVector<WeakVH, 64> Blocks;
    for (BasicBlock &BB : F)
      Blocks.push_back(&BB);
    for (WeakVH &H : Blocks) {
      auto *BB = cast_or_null<BasicBlock>(H);
      if (!BB || BB->getParent() != &F)
        continue;
      if (SimplifyCFG(BB, Settings)) {
        ++NumSimpl;
        if (Counts)
          ++Counts->BlocksSimplified;
        Sweep = true;
      }
    }
    Changed |= Sweep;
  }
  return Changed;
}

bool CFGSimplifyPass::mergeKillsInFunction(Function &F) {
  bool Changed = false;
  for (auto It = F.begin(); It != F.end();) {
    BasicBlock &BB = *It++;
    if (mergeKillRuns(&BB)) {
      ++NumSimpl;
      Changed = true;
    }
  }
  return Changed;
}

bool CFGSimplifyPass::runOnFunction(Function &F) {
  if (F.isDeclaration())
    return false;
  unsigned Returns;
  bool Changed = removeUnreachableBlocks(F, Returns);
  // Merging takes two blocks that end in a return.
  if (Returns > 1)
    Changed |= MergeEmptyReturnBlocks(F);
  Changed |= iterativeSimplifyCFG(F);
  if (MergeKills)
    Changed |= mergeKillsInFunction(F);
  if (!Changed)
    return false;
  if (!RemoveUnreachableBlocksFromFn(F))
    return true;
  for (;;) {
    bool Again = iterativeSimplifyCFG(F);
    if (MergeKills)
      Again |= mergeKillsInFunction(F);
    Again |= RemoveUnreachableBlocksFromFn(F);
    if (!Again)
      return true;
  }
}

PreservedAnalyses CFGSimplifyPass::run(Function &F, FunctionAnalysisManager &) {
  return runOnFunction(F) ? PreservedAnalyses::none()
                          : PreservedAnalyses::all();
}

} // namespace vgpu
