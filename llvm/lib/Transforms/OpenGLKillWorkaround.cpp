//===- OpenGLKillWorkaround.cpp - Kills and memory effects on early GPUs --===//
//
// Kills off the always-executed, loop-free spine move down to the nearest
// spine block that post-dominates them, guarded by a flag set where the kill
// was; stores to buffers and other GPU memory effects are skipped once the
// discard flag is set.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/OpenGLPasses.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/PostDominators.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

// Reworks the kills and GPU memory effects of "main" when the module declares the kill intrinsic.
// runOnFunction computes the spine, collects kills and memory operations in one scan, then moves
// the kills and last wraps the memory operations. The two halves meet in the discard flag: a moved
// kill sets it where it used to stand, and a wrapped operation tests it. The wrapping comes last
// because it splits blocks, while the kill step still queries the post-dominator tree.
bool isKill(const Instruction &I) {
  const auto *C = dyn_cast<CallInst>(&I);
  const Function *F = C ? C->getCalledFunction() : nullptr;
  return F && getIntrinsicID(*F) == VI::vgpu_kill;
}

} // namespace

// True for a store through a named address space whose base variable is listed in SymbolsBuffer.
// It reads module, which runOnFunction has to set first.
bool OpenGLKillWorkaround::isBufferStore(const Instruction &I) {
  const auto *S = dyn_cast<StoreInst>(&I);
  if (!S)
    return false;
  unsigned AS = S->getPointerAddressSpace();
  if (!(AS & contract::NamedAddrSpaceBit))
    return false;
  // The list is read on the first call that gets here, even if it is absent, and the set is then
  // reused.
  if (!bufferGlobalsBuilt) {
    bufferGlobalsBuilt = true;
    if (NamedMDNode *Buffers =
            module->getNamedMetadata(contract::SymbolsBuffer))
      for (MDNode *Node : Buffers->operands())
        if (Node && Node->getNumOperands() > 0)
          if (auto *GV = mdconst::dyn_extract_or_null<GlobalVariable>(
                  Node->getOperand(0)))
            bufferGlobals.insert(GV);
  }
  GlobalVariable *Base = getNamedAddrSpaceBase(*module, AS);
  return Base && bufferGlobals.count(Base);
}

bool OpenGLKillWorkaround::runOnFunction(Function &F, LoopInfo &LI,
                                         PostDominatorTree &PDT) {
  if (F.getName() != contract::MainFunction)
    return false;
  module = F.getParent();
  // Without a kill nothing is changed, yet the result is true; false is given just for functions
  // other than "main".
  if (!module->getFunction("llvm.vgpu.kill"))
    return true;
  context = &F.getContext();
  discardFlag = module->getGlobalVariable(contract::Discard, true);
  entryBlock = &F.getEntryBlock();
  loopInfo = &LI;
  postDomTree = &PDT;
  basesList = module->getNamedMetadata(contract::NamedAddrSpaceBases);
  spineBlocks.clear();
  deferredFlags.clear();

  // The ancestors of the entry in the post-dominator tree are the blocks that each path to the
  // function's end runs through. A virtual root has no block and is passed over.
  for (DomTreeNode *N = PDT.getNode(entryBlock); N; N = N->getIDom())
    if (BasicBlock *BB = N->getBlock())
      if (!LI.getLoopFor(BB))
        spineBlocks.insert(BB);

  SmallVector<CallInst *, 8> Kills;
  SmallVector<Instruction *, 8> Memory;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB) {
      if (isKill(I)) {
        Kills.push_back(cast<CallInst>(&I));
        continue;
      }
      // Stores that are not to buffers stop here and do not reach the memory-effect test below.
      if (isa<StoreInst>(I)) {
        if (isBufferStore(I))
          Memory.push_back(&I);
        continue;
      }
      bool IntrinsicCall = isa<CallInst>(I) &&
                           cast<CallInst>(I).getCalledFunction() &&
                           cast<CallInst>(I).getCalledFunction()->isIntrinsic();
      if ((IntrinsicCall || isa<AtomicRMWInst>(I) ||
           isa<AtomicCmpXchgInst>(I)) &&
          hasGPUMemoryEffect(&I))
        Memory.push_back(&I);
    }

  boolType = Type::getInt1Ty(*context);
  trueValue = ConstantInt::getTrue(*context);
  falseValue = ConstantInt::getFalse(*context);
  if (!Memory.empty() && !discardFlag) {
    // An existing flag is shared with the code that already sets it.
    discardFlag = new GlobalVariable(*module, boolType, false,
                                     GlobalValue::PrivateLinkage, falseValue,
                                     contract::Discard);
    discardFlag->setAlignment(Align(4));
  }
  // Cleared at the start of the entry block, ahead of the stores that set it at the kills.
  if (!Memory.empty())
    new StoreInst(falseValue, discardFlag,
                  entryBlock->getFirstNonPHIOrDbgOrAlloca());

  for (CallInst *K : Kills) {
    BasicBlock *B = K->getParent();
    if (spineBlocks.count(B))
      continue;
    DomTreeNode *Node = PDT.getNode(B);
    BasicBlock *P = nullptr;
    for (DomTreeNode *N = Node ? Node->getIDom() : nullptr; N && !P;
         N = N->getIDom())
      if (N->getBlock() && spineBlocks.count(N->getBlock()))
        P = N->getBlock();
    // A kill with no spine block below it (a path that leaves the function
    // elsewhere) keeps its place.
    if (!P)
      continue;
    if (discardFlag)
      new StoreInst(trueValue, discardFlag, K->getIterator());
    // Kills with the same target block share one flag and one kill. The first sets both up; a
    // later one just sets the flag and is erased.
    auto It = deferredFlags.find(P);
    if (It != deferredFlags.end()) {
      new StoreInst(trueValue, It->second, K->getIterator());
      K->eraseFromParent();
      continue;
    }
    auto *Flag = new AllocaInst(boolType, 0, "", entryBlock->begin());
    deferredFlags[P] = Flag;
    // The entry block is on the spine, so no moved kill stands in it, and this store runs before
    // the flag can be set.
    new StoreInst(falseValue, Flag, entryBlock->getTerminator()->getIterator());
    new StoreInst(trueValue, Flag, K->getIterator());
    auto *Load = new LoadInst(boolType, Flag, "", P->getFirstInsertionPt());
    // The kill now takes the flag as its condition, so it has to follow the load.
    K->setArgOperand(0, Load);
    K->moveAfter(Load);
  }

  for (Instruction *I : Memory) {
    BasicBlock *B = I->getParent();
    // B keeps what precedes the operation, W holds it alone and N takes the rest. Operations
    // collected later may move into N, so the parent is looked up inside the loop.
    BasicBlock *W = B->splitBasicBlock(I->getIterator(), "_wrapBB");
    BasicBlock *N = W->splitBasicBlock(std::next(I->getIterator()),
                                       "_wrapNextBB");
    B->getTerminator()->eraseFromParent();
    auto *Discarded = new LoadInst(boolType, discardFlag, "", B);
    BranchInst::Create(N, W, Discarded, B);
    for (Instruction &WI : *W) {
      if (WI.getType()->isVoidTy() || WI.use_empty())
        continue;
      // When the operation is skipped, its result reads as zero. One phi in N serves the uses
      // outside W.
      PHINode *Phi = nullptr;
      // The iterator steps on before U.set unlinks the use from the list being walked.
      for (Use &U : make_early_inc_range(WI.uses())) {
        auto *UI = dyn_cast<Instruction>(U.getUser());
        VGPU_ASSERT(UI, "a skipped result is used by a constant");
        if (UI->getParent() == W)
          continue;
        if (!Phi) {
          Phi = PHINode::Create(WI.getType(), 2, "potentially_skipped_value",
                                N->begin());
          Phi->addIncoming(Constant::getNullValue(WI.getType()), B);
          Phi->addIncoming(&WI, W);
        }
        // The phi's own operand must stay, or the phi would refer to itself.
        if (UI == Phi)
          continue;
        U.set(Phi);
      }
    }
  }
  return true;
}

PreservedAnalyses OpenGLKillWorkaroundPass::run(Function &F,
                                                FunctionAnalysisManager &FAM) {
  auto &LI = FAM.getResult<LoopAnalysis>(F);
  auto &PDT = FAM.getResult<PostDominatorTreeAnalysis>(F);
  return Impl.runOnFunction(F, LI, PDT) ? PreservedAnalyses::none()
                                        : PreservedAnalyses::all();
}

} // namespace vgpu
