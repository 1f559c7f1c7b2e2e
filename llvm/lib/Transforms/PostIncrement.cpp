//===- PostIncrement.cpp - Carry affine addresses around the loop ---------===//
//
// In a loop with a canonical induction variable, an address made of an
// invariant base and one index that is an affine function of the variable
// becomes a pointer phi that starts at the first address and advances by a
// constant step at the end of the block that closes its uses.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPULoopPasses.h"

#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/PostDominators.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Support/CommandLine.h"

using namespace llvm;

// Replaces base-plus-index addresses in loops by pointers carried in phis. rewritePostIncrements
// hands the loops, outer before inner, to rewriteLoop, which asks matchIndex whether an index is a
// constant multiple of the canonical variable plus or minus an invariant, and then checks where
// the address is used. The match supplies the start and the step of the new phi. No block or edge
// changes, so the dominator trees and the loop info stay usable from one rewrite to the next.
static cl::opt<bool> DisablePostInc("disable-postinc", cl::Hidden,
                                    cl::init(false),
                                    cl::desc("Disable post increment."));

namespace vgpu {
namespace {

// Describes an index as Step * IV + Offset, where a null Offset counts as zero and NegateOffset
// subtracts it. The canonical variable starts at 0, so the first index is the signed offset alone.
// The index n - IV has Offset n and Step -1, which gives n, n-1, n-2.
struct AffineIndex {
  int64_t Step = 1;
  Value *Offset = nullptr;
  bool NegateOffset = false;
};

// The forms of an index in the induction variable IV.
std::optional<AffineIndex> matchIndex(Value *Index, PHINode *IV, Loop &L) {
  AffineIndex A;
  if (Index == IV)
    return A;
  auto *I = dyn_cast<Instruction>(Index);
  if (!I)
    return std::nullopt;
  if (isa<SExtInst>(I))
    return I->getOperand(0) == IV ? std::optional(A) : std::nullopt;
  // Only one operation is looked through. In (IV * 4) + n neither operand of the add is IV itself,
  // so the index does not match.
  auto *BO = dyn_cast<BinaryOperator>(I);
  if (!BO)
    return std::nullopt;
  Value *X = BO->getOperand(0), *Y = BO->getOperand(1);
  // Accepts constants that fit in 32 signed bits, whatever the width of their type, and
  // sign-extends them, so that negative factors give a pointer that moves backwards.
  auto SmallStep = [](const ConstantInt *C) -> std::optional<int64_t> {
    if (!C || C->getValue().getSignificantBits() > 32)
      return std::nullopt;
    return C->getSExtValue();
  };
  switch (BO->getOpcode()) {
  case Instruction::Add:
    if (Y == IV)
      std::swap(X, Y);
    if (X != IV || !L.isLoopInvariant(Y))
      return std::nullopt;
    A.Offset = Y;
    return A;
  case Instruction::Sub:
    if (X == IV && L.isLoopInvariant(Y)) {
      A.Offset = Y;
      A.NegateOffset = true;
      return A;
    }
    if (Y == IV && L.isLoopInvariant(X)) {
      A.Offset = X;
      A.Step = -1;
      return A;
    }
    return std::nullopt;
  case Instruction::Mul: {
    if (Y == IV)
      std::swap(X, Y);
    std::optional<int64_t> K = SmallStep(dyn_cast<ConstantInt>(Y));
    if (X != IV || !K)
      return std::nullopt;
    A.Step = *K;
    return A;
  }
  // A shift does not commute, so IV has to be the left operand here. IV << 4 gives a step of 16,
  // and the largest accepted amount, 30, gives 1 << 30.
  case Instruction::Shl: {
    auto *K = dyn_cast<ConstantInt>(Y);
    // The step is a 32-bit number of elements.
    if (X != IV || !K || K->getValue().uge(31))
      return std::nullopt;
    A.Step = int64_t(1) << K->getZExtValue();
    return A;
  }
  default:
    return std::nullopt;
  }
}

bool rewriteLoop(Loop &L, DominatorTree &DT, PostDominatorTree &PDT,
                 LoopInfo &LI) {
  BasicBlock *Pre = L.getLoopPreheader(), *Latch = L.getLoopLatch();
  PHINode *IV = L.getCanonicalInductionVariable();
  if (!Pre || !Latch || !IV)
    return false;
  bool Changed = false;
  for (BasicBlock *B : L.blocks()) {
    // A block that dominates the latch runs on each iteration that reaches the latch, so the
    // address is not one computed under a condition.
    if (!DT.dominates(B, Latch))
      continue;
    for (Instruction &I : make_early_inc_range(*B)) {
      auto *G = dyn_cast<GetElementPtrInst>(&I);
      if (!G || G->getNumOperands() != 2 ||
          !L.isLoopInvariant(G->getPointerOperand()) || G->use_empty())
        continue;
      std::optional<AffineIndex> A = matchIndex(G->getOperand(1), IV, L);
      if (!A)
        continue;
      SmallVector<BasicBlock *, 4> UseBlocks;
      bool Inside = true;
      for (User *U : G->users()) {
        auto *UI = dyn_cast<Instruction>(U);
        if (!UI || !L.contains(UI->getParent())) {
          Inside = false;
          break;
        }
        UseBlocks.push_back(UI->getParent());
      }
      if (!Inside)
        continue;
      // Looks for a use block that post-dominates all the use blocks, itself included. The
      // increment goes at its end, after the uses. With uses in both arms of a branch and none
      // after the join, no such block exists and the address is left alone.
      BasicBlock *U = nullptr;
      for (BasicBlock *C : UseBlocks)
        if (llvm::all_of(UseBlocks,
                         [&](BasicBlock *X) { return PDT.dominates(C, X); })) {
          U = C;
          break;
        }
      // U must dominate the latch because the increment made in U is the phi's incoming value on
      // the latch edge. Equal depth keeps the increment out of a loop nested deeper than the
      // address.
      if (!U || LI.getLoopDepth(U) != LI.getLoopDepth(B) ||
          !DT.dominates(U, Latch))
        continue;

      StringRef N = G->getName();
      Type *IdxTy = G->getOperand(1)->getType();
      IRBuilder<> PB(Pre->getTerminator());
      Value *First = Constant::getNullValue(IdxTy);
      // For IV - 4 the preheader computes 0 - 4, and the pointer starts four elements before the
      // base.
      if (A->Offset) {
        First = A->Offset;
        if (A->NegateOffset)
          First = PB.CreateSub(Constant::getNullValue(First->getType()), First,
                               N + ".neg");
      }
      Value *Init = PB.CreateGEP(G->getSourceElementType(),
                                 G->getPointerOperand(), First, N + ".gep");
      PHINode *Phi = PHINode::Create(Init->getType(), 2, N + ".phi", IV->getIterator());
      IRBuilder<> IB(U->getTerminator());
      // The step counts elements of the source type, not bytes. It is added to the phi and not to
      // an earlier increment, so the result depends only on the current iteration.
      Value *Inc = IB.CreateGEP(G->getSourceElementType(), Phi,
                                ConstantInt::getSigned(IV->getType(), A->Step),
                                N + ".inc");
      Phi->addIncoming(Init, Pre);
      Phi->addIncoming(Inc, Latch);
      // The old address stays in its block without users. The use_empty test above then skips it
      // if an inner loop that holds the same block is visited later.
      G->replaceAllUsesWith(Phi);
      Changed = true;
    }
  }
  return Changed;
}

} // namespace

bool rewritePostIncrements(Function &F, LoopInfo &LI, DominatorTree &DT,
                           PostDominatorTree &PDT) {
  if (DisablePostInc || F.isDeclaration())
    return false;
  bool Changed = false;
  for (Loop *L : LI.getLoopsInPreorder())
    Changed |= rewriteLoop(*L, DT, PDT, LI);
  return Changed;
}

PreservedAnalyses PostIncrementPass::run(Function &F,
                                         FunctionAnalysisManager &FAM) {
  if (!rewritePostIncrements(F, FAM.getResult<LoopAnalysis>(F),
                             FAM.getResult<DominatorTreeAnalysis>(F),
                             FAM.getResult<PostDominatorTreeAnalysis>(F)))
    return PreservedAnalyses::all();
  return PreservedAnalyses::allInSet<CFGAnalyses>();
}

} // namespace vgpu
