//===- VGPUSimplifyCFGTerminators.cpp - Switch, resume and branch rules ---===//
//
// The terminator rules of the block simplification that are not the GPU's
// own: switches, resumes, chains of integer compares turned into a switch
// and a conditional branch folded into the one before it.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUSimplifyCFG.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/ConstantRange.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PatternMatch.h"
#include "llvm/Support/KnownBits.h"
#include "llvm/Transforms/Utils/BasicBlockUtils.h"
#include "llvm/Transforms/Utils/Local.h"

#include <map>

using namespace llvm;
using namespace llvm::PatternMatch;

namespace vgpu {

namespace {

// Re-simplifies BB without target data; the answer is always true.
bool succeed(BasicBlock *BB) {
  // The rule that fired may have replaced the terminator, so the block starts over with whatever
  // terminator it has now. Callers fetch BB before the rules run and return at once, because their
  // own instruction may be gone.
  SimplifyCFG(BB, nullptr);
  return true;
}

// Leaves Edges entries for BB in each phi of Succ, dropping the rest.
void keepPhiEntries(BasicBlock *Succ, BasicBlock *BB, unsigned Edges) {
  // A phi must hold one entry for each edge from a predecessor, so this is needed when a
  // terminator with several edges to Succ shrinks to fewer. Entries for the same block carry the
  // same value, so it does not matter which ones go.
  for (PHINode &P : Succ->phis()) {
    unsigned Have = 0;
    for (unsigned K = 0; K < P.getNumIncomingValues(); ++K)
      Have += P.getIncomingBlock(K) == BB;
    while (Have > Edges) {
      // The phi must survive even when its last entry goes, because the loop is still walking the
      // phis of Succ.
      P.removeIncomingValue(BB, /*DeletePHIIfEmpty=*/false);
      --Have;
    }
  }
}

// findCaseValue answers with the default case when no case has the value, and that handle has its
// own way to reach the destination.
BasicBlock *destinationOf(SwitchInst *SI, ConstantInt *V) {
  auto It = SI->findCaseValue(V);
  return It == SI->case_default() ? SI->getDefaultDest()
                                  : It->getCaseSuccessor();
}

// Removes the cases whose value Dead accepts, with their phi entries.
template <typename Pred> bool removeCasesIf(SwitchInst *SI, Pred Dead) {
  BasicBlock *BB = SI->getParent();
  bool Changed = false;
  for (auto It = SI->case_begin(); It != SI->case_end();) {
    if (Dead(It->getCaseValue())) {
      // Each case is an edge of its own, so one phi entry goes with each case removed, even when
      // other cases still lead to the same block.
      It->getCaseSuccessor()->removePredecessor(BB);
      // removeCase fills the hole with the last case and returns the same position, so the
      // iterator must not advance here or the moved case would be skipped.
      It = SI->removeCase(It);
      Changed = true;
    } else {
      ++It;
    }
  }
  return Changed;
}

// A switch the equality-comparison rules may handle: successors times
// predecessors at most 128.
bool isValueEqualityComparison(SwitchInst *SI) {
  // The default counts as a successor. A switch with 7 cases has 8 successors and is accepted with
  // 16 predecessors (128), but not with 17 (136).
  return SI->getNumSuccessors() * pred_size(SI->getParent()) <= 128;
}

// The constant of an equality compare: an integer, or with target data a
// null or integer-made pointer, as an integer of the pointer width.
ConstantInt *equalityConstant(Value *V, const DataLayout *TD) {
  if (auto *CI = dyn_cast<ConstantInt>(V))
    return CI;
  if (!TD || !V->getType()->isPointerTy())
    return nullptr;
  // Callers compare these constants by pointer, which works because a ConstantInt is unique for
  // its type and value. Null and integer-made pointers must therefore come out in one integer
  // type: with 64-bit pointers, null becomes i64 0 and an i32 5 cast to a pointer becomes i64 5.
  Type *IntPtr = TD->getIntPtrType(V->getType());
  if (isa<ConstantPointerNull>(V))
    return ConstantInt::get(cast<IntegerType>(IntPtr), 0);
  if (auto *CE = dyn_cast<ConstantExpr>(V))
    if (CE->getOpcode() == Instruction::IntToPtr)
      if (auto *CI = dyn_cast<ConstantInt>(CE->getOperand(0)))
        return cast<ConstantInt>(ConstantInt::get(
            IntPtr, CI->getValue().zextOrTrunc(IntPtr->getIntegerBitWidth())));
  return nullptr;
}

} // namespace

// Replaces OldTerm by a branch on Cond, given that OldTerm could reach only TrueBB or FalseBB. For
// a switch on a select of 1 and 2, with case 1 to A, case 2 to B and default D, the result
// branches on the select's condition to A or B, and D loses its phi entry. OldTerm is erased, so
// callers must not use it afterwards.
bool SimplifyTerminatorOnSelect(Instruction *OldTerm, Value *Cond,
                                BasicBlock *TrueBB, BasicBlock *FalseBB) {
  BasicBlock *BB = OldTerm->getParent();
  // One edge to each destination stays; every other edge goes.
  BasicBlock *KeepTrue = TrueBB;
  // When both destinations are the same block a single edge is enough, so there is no second one
  // to look for and the result is an unconditional branch.
  BasicBlock *KeepFalse = TrueBB == FalseBB ? nullptr : FalseBB;
  bool HaveTrue = false, HaveFalse = false;
  SmallVector<BasicBlock *, 8> Succs(successors(BB));
  for (BasicBlock *Succ : Succs) {
    if (Succ == KeepTrue) {
      KeepTrue = nullptr;
      HaveTrue = true;
    } else if (Succ == KeepFalse) {
      KeepFalse = nullptr;
      HaveFalse = true;
    } else {
      // Keeping phis that are down to one entry means none is erased here. That matters when BB is
      // its own successor and Cond is one of its phis, since Cond is still needed for the new
      // branch.
      Succ->removePredecessor(BB, /*KeepOneInputPHIs=*/true);
    }
  }
  IRBuilder<> B(OldTerm);
  Instruction *New;
  // A destination that was not a successor of OldTerm cannot legally be reached, so control may go
  // straight to the other one. With neither among the successors, this point itself is
  // unreachable.
  if (HaveTrue && HaveFalse)
    New = B.CreateCondBr(Cond, TrueBB, FalseBB);
  else if (HaveTrue)
    New = B.CreateBr(TrueBB);
  else if (HaveFalse)
    New = B.CreateBr(FalseBB);
  else
    New = B.CreateUnreachable();
  New->setDebugLoc(OldTerm->getDebugLoc());
  // The old condition is read before the terminator goes and deleted after it, since it can be
  // dead only once that use is gone. Whatever the new branch still uses stays.
  Value *OldCond = OldTerm->getNumOperands() ? OldTerm->getOperand(0) : nullptr;
  OldTerm->eraseFromParent();
  if (OldCond)
    RecursivelyDeleteTriviallyDeadInstructions(OldCond);
  return true;
}

// Handles a switch whose cases all lead to one block and form an unbroken run of values. Cases 3,
// 4 and 5 become "cond - 3 <u 3": a value of 5 gives 2 and matches, while 2 wraps round to the
// largest unsigned number and goes to the default.
bool TurnSwitchRangeIntoICmp(SwitchInst *SI) {
  if (SI->getNumCases() == 0)
    return false;
  BasicBlock *Dest = SI->case_begin()->getCaseSuccessor();
  SmallVector<APInt, 16> Values;
  for (auto Case : SI->cases()) {
    if (Case.getCaseSuccessor() != Dest)
      return false;
    Values.push_back(Case.getCaseValue()->getValue());
  }
  // Signed order keeps a run across zero, such as -1, 0, 1, together. Case values are distinct, so
  // neighbours that differ by 1 throughout prove there is no gap.
  llvm::sort(Values, [](const APInt &A, const APInt &B) { return A.slt(B); });
  for (unsigned K = 1; K < Values.size(); ++K)
    if (Values[K] - Values[K - 1] != 1)
      return false;
  BasicBlock *BB = SI->getParent();
  BasicBlock *Default = SI->getDefaultDest();
  Value *Cond = SI->getCondition();
  unsigned Width = Cond->getType()->getIntegerBitWidth();
  IRBuilder<> B(SI);
  Instruction *New;
  // The cases cover every value of the type, so the default cannot be taken. The compare would not
  // work here: for a 2-bit condition the bound 4 would wrap to 0, and nothing is below 0. The
  // width test keeps the shift in range.
  if (Width < 64 && Values.size() == (uint64_t(1) << Width)) {
    New = B.CreateBr(Dest);
    if (Default != Dest)
      Default->removePredecessor(BB);
  } else {
    Value *Off = Cond;
    if (!Values.front().isZero())
      Off = B.CreateAdd(Cond, ConstantInt::get(Cond->getType(), -Values.front()),
                        Cond->getName() + ".off");
    Value *Cmp = B.CreateICmpULT(
        Off, ConstantInt::get(Cond->getType(), Values.size()), "switch");
    New = B.CreateCondBr(Cmp, Dest, Default);
  }
  New->setDebugLoc(SI->getDebugLoc());
  // Dest had one phi entry per case, and one more if it was also the default. The new terminator
  // has two edges to Dest only when the default is Dest and a conditional branch was built;
  // otherwise it has one.
  keepPhiEntries(Dest, BB, Default == Dest && New->getNumSuccessors() == 2 ? 2 : 1);
  SI->eraseFromParent();
  return true;
}

bool EliminateDeadSwitchCases(SwitchInst *SI) {
  // A case is dead if it needs a one where the condition is known to have a zero, or the reverse.
  // For "x & 6" every bit but 2 and 4 is known zero, so case 1 goes and case 4 stays; for "x | 1"
  // the lowest bit is known one, so case 2 goes.
  KnownBits Known =
      computeKnownBits(SI->getCondition(), SI->getModule()->getDataLayout());
  return removeCasesIf(SI, [&](ConstantInt *K) {
    const APInt &V = K->getValue();
    return (V & Known.Zero) != 0 || (~V & Known.One) != 0;
  });
}

// On the edge for case 7 the condition is 7, so a phi that receives the constant 7 through that
// case's block can take the condition instead. Once several entries hold the same value, the phi
// has fewer distinct inputs and may fold.
bool ForwardSwitchConditionToPHI(SwitchInst *SI) {
  BasicBlock *BB = SI->getParent();
  std::map<PHINode *, SmallVector<unsigned, 4>> Entries;
  // The map is ordered by address, which varies between runs; this list keeps the phis in the
  // order they were found.
  SmallVector<PHINode *, 4> Order;
  for (auto Case : SI->cases()) {
    BasicBlock *D = Case.getCaseSuccessor();
    auto *Br = dyn_cast<BranchInst>(D->getTerminator());
    // getSinglePredecessor gives null when two edges arrive, even from the same block, so D stands
    // for exactly one case and the condition has one known value there.
    if (!Br || !Br->isUnconditional() || D->getSinglePredecessor() != BB)
      continue;
    bool Plain = true;
    for (Instruction &I : *D)
      if (&I != Br && !isa<PHINode>(I) && !isDebugCall(I))
        Plain = false;
    if (!Plain)
      continue;
    for (PHINode &P : Br->getSuccessor(0)->phis()) {
      int K = P.getBasicBlockIndex(D);
      if (K >= 0 && P.getIncomingValue(K) == Case.getCaseValue()) {
        if (!Entries.count(&P))
          Order.push_back(&P);
        Entries[&P].push_back(unsigned(K));
        break;
      }
    }
  }
  bool Changed = false;
  for (PHINode *P : Order) {
    // The recorded indices stay valid while entries are rewritten, since setting a value neither
    // adds nor removes an entry. A phi with a single match is left alone, as that would merely
    // trade a constant for a variable.
    if (Entries[P].size() < 2)
      continue;
    for (unsigned K : Entries[P])
      P->setIncomingValue(K, SI->getCondition());
    Changed = true;
  }
  return Changed;
}

// Tries the rules in turn and stops at the first that changes something, because it may have
// erased SI. The size limit comes first and holds back all the rules, not just those that look at
// predecessors.
bool SimplifySwitch(SwitchInst *SI, const DataLayout *TD) {
  BasicBlock *BB = SI->getParent();
  if (!isValueEqualityComparison(SI))
    return false;
  if (SimplifyEqualityComparisonWithOnlyPredecessor(SI, TD))
    return succeed(BB);
  if (auto *Sel = dyn_cast<SelectInst>(SI->getCondition())) {
    auto *T = dyn_cast<ConstantInt>(Sel->getTrueValue());
    auto *F = dyn_cast<ConstantInt>(Sel->getFalseValue());
    // Both destinations are looked up before the call, while SI still exists. A constant without a
    // case of its own leads to the default.
    if (T && F &&
        SimplifyTerminatorOnSelect(SI, Sel->getCondition(),
                                   destinationOf(SI, T), destinationOf(SI, F)))
      return succeed(BB);
  }
  // Looks no further than the first instruction that is not a debug call. Folding into the
  // predecessors lets them bypass BB, so it is tried only if that instruction is the switch itself
  // and there is nothing else to skip.
  for (Instruction &I : *BB) {
    if (isDebugCall(I))
      continue;
    if (&I == SI && FoldValueComparisonIntoPredecessors(SI, TD))
      return succeed(BB);
    break;
  }
  if (TurnSwitchRangeIntoICmp(SI))
    return succeed(BB);
  if (EliminateDeadSwitchCases(SI))
    return succeed(BB);
  if (ForwardSwitchConditionToPHI(SI))
    return succeed(BB);
  return false;
}

// A landing pad that just resumes with what it caught does nothing to the unwinding. Each invoke
// that unwinds here can thus be a plain call, through which the exception passes on to the caller
// by itself.
bool SimplifyResume(ResumeInst *RI) {
  BasicBlock *BB = RI->getParent();
  auto *LP = dyn_cast<LandingPadInst>(BB->getFirstNonPHI());
  if (!LP || RI->getValue() != LP)
    return false;
  for (auto It = std::next(LP->getIterator()); &*It != RI; ++It)
    if (!isDebugCall(*It))
      return false;
  // The predecessors are copied first, since turning an invoke into a call removes an edge to BB
  // and would disturb a walk over the live list.
  SmallVector<BasicBlock *, 4> Preds(predecessors(BB));
  for (BasicBlock *P : Preds)
    if (auto *II = dyn_cast<InvokeInst>(P->getTerminator()))
      if (II->getUnwindDest() == BB)
        changeToCall(II);
  if (!pred_empty(BB))
    return false;
  BB->eraseFromParent();
  return true;
}

} // namespace vgpu

namespace vgpu {

// Works on a conditional branch PBI whose block P leads to BI's block BB. If both test the same
// condition, BI's outcome on that edge is known. Otherwise, if they share a destination, P tests
// both conditions at once and bypasses BB, which stays for its other predecessors.
bool SimplifyCondBranchToCondBranch(BranchInst *PBI, BranchInst *BI) {
  BasicBlock *BB = BI->getParent();
  BasicBlock *P = PBI->getParent();
  Value *Cond = BI->getCondition();
  LLVMContext &Ctx = BB->getContext();

  // The same condition decides BI on this edge.
  if (PBI->getCondition() == Cond &&
      PBI->getSuccessor(0) != PBI->getSuccessor(1)) {
    if (BB->getSinglePredecessor()) {
      // BB has one incoming edge, so the condition is true here if PBI's true edge leads to BB and
      // false if its false edge does.
      BI->setCondition(ConstantInt::getBool(Ctx, PBI->getSuccessor(0) == BB));
      return true;
    }
    if (BlockIsSimpleEnoughToThreadThrough(BB)) {
      SmallVector<BasicBlock *, 8> Preds(predecessors(BB));
      // Other predecessors may not know the answer, so the phi holds a constant for each one that
      // branched on the same condition and the condition itself for the rest. A predecessor whose
      // two edges both lead to BB learns nothing from its branch. Constant entries allow those
      // edges to be threaded past BB.
      PHINode *PN = PHINode::Create(Type::getInt1Ty(Ctx), Preds.size(),
                                    Cond->getName() + ".pr");
      PN->insertBefore(BB->begin());
      for (BasicBlock *Q : Preds) {
        auto *QB = dyn_cast<BranchInst>(Q->getTerminator());
        if (QB && QB != BI && QB->isConditional() &&
            QB->getCondition() == Cond &&
            QB->getSuccessor(0) != QB->getSuccessor(1))
          PN->addIncoming(ConstantInt::getBool(Ctx, QB->getSuccessor(0) == BB),
                          Q);
        else
          PN->addIncoming(Cond, Q);
      }
      BI->setCondition(PN);
      return true;
    }
  }

  // Otherwise BB must be nothing but BI.
  for (Instruction &I : *BB)
    if (&I != BI && !isDebugCall(I))
      return false;
  // PBIOp and BIOp are the successor indices at which the two branches meet. PBI's other edge must
  // lead to BB, or BI would not be the next decision after PBI.
  unsigned PBIOp, BIOp;
  if (PBI->getSuccessor(0) == BI->getSuccessor(0))
    PBIOp = 0, BIOp = 0;
  else if (PBI->getSuccessor(0) == BI->getSuccessor(1))
    PBIOp = 0, BIOp = 1;
  else if (PBI->getSuccessor(1) == BI->getSuccessor(0))
    PBIOp = 1, BIOp = 0;
  else if (PBI->getSuccessor(1) == BI->getSuccessor(1))
    PBIOp = 1, BIOp = 1;
  else
    return false;
  BasicBlock *Common = PBI->getSuccessor(PBIOp);
  if (Common == BB || PBI->getSuccessor(PBIOp ^ 1) != BB)
    return false;
  // Each phi of the shared block may cost a select in P, so at most three are accepted.
  unsigned NumPhis = 0;
  for (PHINode &Phi : Common->phis()) {
    (void)Phi;
    if (++NumPhis > 3)
      return false;
  }
  BasicBlock *Other = BI->getSuccessor(BIOp ^ 1);
  if (Other == BB) {
    // The edge that would run BB again: a block that loops on itself.
    BasicBlock *Loop =
        BasicBlock::Create(Ctx, "infloop", BB->getParent());
    BranchInst::Create(Loop, Loop);
    Other = Loop;
  }

  // BB holds nothing but BI and debug calls, so BI's condition is computed before BB and is also
  // available in P. Each condition is negated where needed so that true means "go to Common". With
  // PBI "a ? BB : C" and BI "b ? C : D", P ends up branching on "!a | b" to C or else D.
  IRBuilder<> B(PBI);
  Value *PCond = PBI->getCondition(), *BCond = Cond;
  if (PBIOp)
    PCond = B.CreateNot(PCond, PCond->getName() + ".not");
  if (BIOp)
    BCond = B.CreateNot(BCond, BCond->getName() + ".not");
  Value *Merged = B.CreateOr(PCond, BCond, "brmerge");

  // Phis of the other destination see P as they saw BB; those of the shared
  // one take P's own value when P's condition held, BB's otherwise.
  for (PHINode &Phi : Other->phis())
    Phi.addIncoming(Phi.getIncomingValueForBlock(BB), P);
  for (PHINode &Phi : Common->phis()) {
    Value *PV = Phi.getIncomingValueForBlock(P);
    Value *BV = Phi.getIncomingValueForBlock(BB);
    if (PV == BV)
      continue;
    Value *Mux = B.CreateSelect(PCond, PV, BV, PV->getName() + ".mux");
    // If both edges of BI lead to Common, Other is Common too and the loop above gave P a second
    // entry there. Entries for one block must agree, so every one of them gets the select.
    for (unsigned K = 0; K < Phi.getNumIncomingValues(); ++K)
      if (Phi.getIncomingBlock(K) == P)
        Phi.setIncomingValue(K, Mux);
  }
  BB->removePredecessor(P);
  PBI->setCondition(Merged);
  PBI->setSuccessor(0, Common);
  PBI->setSuccessor(1, Other);
  return true;
}

} // namespace vgpu

namespace vgpu {

namespace {

// Equalities joined by `or` (IsEq) or inequalities joined by `and` against
// constants of one compared value.
struct CompareChain {
  CompareChain(const DataLayout *TD, bool IsEq) : TD(TD), IsEq(IsEq) {}
  const DataLayout *TD;
  bool IsEq;
  // The value that all compares taken so far test; it is null until the first is taken.
  Value *Compared = nullptr;
  // At most one operand of the chain that is not a usable compare. SimplifyBranchOnICmpChain tests
  // it in a branch of its own ahead of the switch.
  Value *Extra = nullptr;
  SmallVector<ConstantInt *, 8> Values;
  // Counts compares, not constants: one range compare can add up to eight values.
  unsigned UsedCompares = 0;

  bool takeCompare(ICmpInst *C) {
    ConstantInt *K = equalityConstant(C->getOperand(1), TD);
    Value *V = C->getOperand(0);
    if (!K || (Compared && Compared != V))
      return false;
    if (V->getType()->isPointerTy() && !TD)
      return false;
    ICmpInst::Predicate P = C->getPredicate();
    if (P == (IsEq ? ICmpInst::ICMP_EQ : ICmpInst::ICMP_NE)) {
      Values.push_back(K);
    } else {
      if (V->getType()->isPointerTy())
        return false;
      // The values for which the chain goes to the edge block.
      ConstantRange R =
          ConstantRange::makeExactICmpRegion(P, K->getValue());
      // In an `and` chain a failing compare leads to the edge block, so the values wanted are
      // those that do not satisfy it. "x <u 3" in an `or` chain and "x >u 2" in an `and` chain
      // both give 0, 1 and 2.
      if (!IsEq)
        R = R.inverse();
      if (R.isEmptySet() || R.isFullSet() || R.isWrappedSet() ||
          (R.getUpper() - R.getLower()).ugt(8))
        return false;
      // The loop tests for inequality because the upper bound may be zero. For an 8-bit "x >u 249"
      // the range runs from 250 up to 0, and adding one to 255 ends it after six values.
      for (APInt X = R.getLower(); X != R.getUpper(); ++X)
        Values.push_back(ConstantInt::get(C->getContext(), X));
    }
    Compared = V;
    ++UsedCompares;
    return true;
  }

  // Gathers V; on failure nothing it added stays.
  bool gather(Value *V) {
    size_t Vals = Values.size();
    unsigned Used = UsedCompares;
    Value *OldCompared = Compared;
    auto undo = [&] {
      Values.resize(Vals);
      UsedCompares = Used;
      Compared = OldCompared;
      return false;
    };
    if (auto *C = dyn_cast<ICmpInst>(V))
      return takeCompare(C) || undo();
    auto *I = dyn_cast<BinaryOperator>(V);
    if (!I || I->getOpcode() != (IsEq ? Instruction::Or : Instruction::And))
      return false;
    Value *L = I->getOperand(0), *R = I->getOperand(1);
    // One side may fail to be a compare of the same value if it can serve as the extra condition.
    // "(x == 1 | x == 2) | c" gathers 1 and 2 and keeps c as the extra; a second, different
    // leftover makes the chain fail.
    if (gather(L)) {
      if (gather(R))
        return true;
      if (!Extra || Extra == R) {
        Extra = R;
        return true;
      }
      return undo();
    }
    if (!Extra || Extra == L) {
      Value *OldExtra = Extra;
      Extra = L;
      if (gather(R))
        return true;
      Extra = OldExtra;
    }
    return undo();
  }
};

} // namespace

// Turns "x == 1 | x == 4 | x == 7" into a switch with three cases to the true block, and the
// matching `and` of inequalities into one whose cases lead to the false block. The `or` form is
// tried first, and the second attempt starts from a new, empty chain.
bool SimplifyBranchOnICmpChain(SimplifyCFGOpt &Opt, BranchInst *BI) {
  auto *Cond = dyn_cast<Instruction>(BI->getCondition());
  if (!Cond)
    return false;
  CompareChain Chain(Opt.TD, true);
  if (!Chain.gather(Cond)) {
    Chain = CompareChain(Opt.TD, false);
    if (!Chain.gather(Cond))
      return false;
  }
  // A single compare gains nothing from a switch. With an extra condition, which costs a block and
  // a branch, at least two constants are needed.
  if (Chain.UsedCompares <= 1 || (Chain.Extra && Chain.Values.size() < 2))
    return false;
  // Duplicates go after sorting.
  llvm::sort(Chain.Values, [](ConstantInt *A, ConstantInt *B) {
    return A->getValue().ult(B->getValue());
  });
  // A switch may not list a value twice. Equal constants are the same object, so comparing
  // pointers finds them once sorting has put them side by side.
  Chain.Values.erase(std::unique(Chain.Values.begin(), Chain.Values.end()),
                     Chain.Values.end());

  BasicBlock *BB = BI->getParent();
  BasicBlock *Edge = BI->getSuccessor(Chain.IsEq ? 0 : 1);
  BasicBlock *Default = BI->getSuccessor(Chain.IsEq ? 1 : 0);
  if (Chain.Extra) {
    // The split moves BI into the new block and makes the phis of its successors name that block.
    // BB then tests the extra condition and goes on to the new block only if that leaves the
    // outcome open.
    BasicBlock *New = BB->splitBasicBlock(BI, "switch.early.test");
    Instruction *OldBr = BB->getTerminator();
    IRBuilder<> B(OldBr);
    Instruction *NewBr = Chain.IsEq
                             ? B.CreateCondBr(Chain.Extra, Edge, New)
                             : B.CreateCondBr(Chain.Extra, New, Edge);
    NewBr->setDebugLoc(BI->getDebugLoc());
    OldBr->eraseFromParent();
    // Edge now has BB as a further predecessor. The values it received from the old branch hold
    // for both paths.
    for (PHINode &P : Edge->phis())
      P.addIncoming(P.getIncomingValueForBlock(New), BB);
    BB = New;
  }
  IRBuilder<> B(BI);
  Value *V = Chain.Compared;
  // The pointer constants were gathered as integers of the pointer width, so the pointer itself
  // must be converted to match the cases.
  if (V->getType()->isPointerTy())
    V = B.CreatePtrToInt(V, Opt.TD->getIntPtrType(V->getType()), "magicptr");
  SwitchInst *SI = B.CreateSwitch(V, Default, Chain.Values.size());
  SI->setDebugLoc(BI->getDebugLoc());
  for (ConstantInt *K : Chain.Values)
    SI->addCase(K, Edge);
  // One phi entry per case.
  for (PHINode &P : Edge->phis()) {
    Value *In = P.getIncomingValueForBlock(BB);
    // Starts at 1 because the entry of the old branch serves the first case: three cases need two
    // more entries.
    for (size_t K = 1; K < Chain.Values.size(); ++K)
      P.addIncoming(In, BB);
  }
  BI->eraseFromParent();
  RecursivelyDeleteTriviallyDeadInstructions(Cond);
  return true;
}

} // namespace vgpu

namespace vgpu {

namespace {

// A common form for a switch and a branch on an equality, so that the rules below can combine
// either kind with the other.
struct ValueCases {
  Value *Compared = nullptr;
  BasicBlock *Default = nullptr;
  // Case value and destination; cases to the default are left out.
  SmallVector<std::pair<ConstantInt *, BasicBlock *>, 8> Cases;
};

// A switch or a branch on an equality compare with a constant: the value
// compared, its cases and its default.
bool valueCasesOf(Instruction *T, ValueCases &VC, const DataLayout *TD) {
  if (auto *SI = dyn_cast<SwitchInst>(T)) {
    if (!isValueEqualityComparison(SI))
      return false;
    VC.Compared = SI->getCondition();
    VC.Default = SI->getDefaultDest();
    for (auto Case : SI->cases())
      if (Case.getCaseSuccessor() != VC.Default)
        VC.Cases.push_back({Case.getCaseValue(), Case.getCaseSuccessor()});
    return true;
  }
  // The compare must have no other use, so that it dies together with a branch that gets replaced.
  auto *BI = dyn_cast<BranchInst>(T);
  if (!BI || !BI->isConditional() || !BI->getCondition()->hasOneUse())
    return false;
  auto *IC = dyn_cast<ICmpInst>(BI->getCondition());
  ConstantInt *K = IC ? equalityConstant(IC->getOperand(1), TD) : nullptr;
  if (!K || !IC->isEquality())
    return false;
  // For "x != 5 ? A : B" the default is A and the one case is 5 to B. If both edges lead to the
  // same block there is no case at all.
  bool Eq = IC->getPredicate() == ICmpInst::ICMP_EQ;
  VC.Compared = IC->getOperand(0);
  VC.Default = BI->getSuccessor(Eq ? 1 : 0);
  BasicBlock *Dest = BI->getSuccessor(Eq ? 0 : 1);
  if (Dest != VC.Default)
    VC.Cases.push_back({K, Dest});
  return true;
}

} // namespace

// Uses what the predecessor's comparison of the same value already proves. Arriving by its default
// rules values out; arriving by a case fixes the value, and TI becomes a plain branch. TI may be
// erased when the answer is true.
bool SimplifyEqualityComparisonWithOnlyPredecessor(Instruction *TI,
                                                   const DataLayout *TD) {
  BasicBlock *BB = TI->getParent();
  // Also null when one block has several edges to BB, so BB is entered by either the default or a
  // single case.
  BasicBlock *Pred = BB->getSinglePredecessor();
  ValueCases This, Prev;
  if (!Pred || !valueCasesOf(TI, This, TD) ||
      !valueCasesOf(Pred->getTerminator(), Prev, TD) ||
      This.Compared != Prev.Compared)
    return false;
  if (Prev.Default == BB) {
    // The value is none of the predecessor's cases.
    SmallPtrSet<ConstantInt *, 8> Dead;
    for (auto &C : Prev.Cases)
      Dead.insert(C.first);
    if (auto *SI = dyn_cast<SwitchInst>(TI)) {
      return removeCasesIf(SI, [&](ConstantInt *K) { return Dead.count(K); });
    }
    // A branch has at most one case. If the predecessor has already sent that value elsewhere, the
    // default is all that remains.
    if (This.Cases.empty() || !Dead.count(This.Cases[0].first))
      return false;
    // The branch's compare is known false here.
    This.Cases[0].second->removePredecessor(BB);
    Value *Cond = cast<BranchInst>(TI)->getCondition();
    BranchInst::Create(This.Default, TI->getIterator())
        ->setDebugLoc(TI->getDebugLoc());
    TI->eraseFromParent();
    RecursivelyDeleteTriviallyDeadInstructions(Cond);
    return true;
  }
  // BB is reached for exactly one value.
  ConstantInt *V = nullptr;
  for (auto &C : Prev.Cases)
    if (C.second == BB) {
      if (V)
        return false;
      V = C.first;
    }
  if (!V)
    return false;
  // Cases leading to the default were left out of the list, so finding none for V correctly means
  // the default.
  BasicBlock *Dest = This.Default;
  for (auto &C : This.Cases)
    if (C.first == V)
      Dest = C.second;
  // One edge to Dest survives as the new branch; each other edge, including further ones to Dest,
  // gives up its phi entry. If V is 5 and the switch has 5 to A, 6 to B and default D, then B and
  // D each lose one.
  bool Kept = false;
  SmallVector<BasicBlock *, 8> Succs(successors(BB));
  for (BasicBlock *S : Succs) {
    if (S == Dest && !Kept) {
      Kept = true;
      continue;
    }
    S->removePredecessor(BB);
  }
  Value *Cond = TI->getOperand(0);
  BranchInst::Create(Dest, TI->getIterator())->setDebugLoc(TI->getDebugLoc());
  TI->eraseFromParent();
  RecursivelyDeleteTriviallyDeadInstructions(Cond);
  return true;
}

namespace {

// Whether the phis of every block both terminators reach take one value
// from both terminators' blocks.
bool safeToMergeTerminators(Instruction *T1, Instruction *T2) {
  if (T1 == T2)
    return false;
  BasicBlock *B1 = T1->getParent(), *B2 = T2->getParent();
  SmallPtrSet<BasicBlock *, 16> Succs1(succ_begin(B1), succ_end(B1));
  // After the merge, Pred reaches S directly for values that used to pass through BB as well. A
  // phi has room for just one value from Pred, so the two must already agree.
  for (BasicBlock *S : successors(B2))
    if (Succs1.count(S))
      for (PHINode &P : S->phis())
        if (P.getIncomingValueForBlock(B1) != P.getIncomingValueForBlock(B2))
          return false;
  return true;
}

// Gives every phi of S exactly Edges entries for Pred. New entries repeat
// the phi's value for Pred, or without one its value for From.
void setPhiEntries(BasicBlock *S, BasicBlock *Pred, unsigned Edges,
                   BasicBlock *From) {
  for (PHINode &P : S->phis()) {
    unsigned Have = 0;
    for (unsigned K = 0; K < P.getNumIncomingValues(); ++K)
      Have += P.getIncomingBlock(K) == Pred;
    // The value is read before any entry is removed, because afterwards Pred may have none left.
    Value *V = Have ? P.getIncomingValueForBlock(Pred)
                    : P.getIncomingValueForBlock(From);
    for (; Have > Edges; --Have)
      P.removeIncomingValue(Pred, /*DeletePHIIfEmpty=*/false);
    for (; Have < Edges; ++Have)
      P.addIncoming(V, Pred);
  }
}

// The cases Pred's comparison gets when it takes BB's over.
void mergeCases(BasicBlock *BB, const ValueCases &This, ValueCases &Prev) {
  // Pred decides first, so its own cases win. Pred with 1 to A and default BB, joined with BB's 1
  // to B, 2 to C and default D, gives 1 to A, 2 to C and default D.
  SmallVector<std::pair<ConstantInt *, BasicBlock *>, 8> Cases;
  if (Prev.Default == BB) {
    // BB sees the values that are none of Pred's cases.
    SmallPtrSet<ConstantInt *, 8> Handled;
    for (auto &C : Prev.Cases) {
      Handled.insert(C.first);
      Cases.push_back(C);
    }
    for (auto &C : This.Cases)
      if (!Handled.count(C.first))
        Cases.push_back(C);
    Prev.Default = This.Default;
  } else {
    // BB sees exactly the values of Pred's cases that lead to it.
    SmallVector<ConstantInt *, 8> ToBB;
    for (auto &C : Prev.Cases) {
      if (C.second == BB)
        ToBB.push_back(C.first);
      else
        Cases.push_back(C);
    }
    // Values that BB does not list follow BB's default but must become explicit cases, since
    // Pred's default leads elsewhere. Pred with 1 and 2 to BB and default E, joined with BB's 1 to
    // A and default D, gives 1 to A, 2 to D and default E.
    for (ConstantInt *V : ToBB) {
      BasicBlock *Dest = This.Default;
      for (auto &C : This.Cases)
        if (C.first == V)
          Dest = C.second;
      Cases.push_back({V, Dest});
    }
  }
  Prev.Cases = std::move(Cases);
}

} // namespace

// Lets each predecessor that compares the same value decide BB's comparison too, with one switch
// that bypasses BB. Just the comparison is taken over, so BB must hold no other work;
// SimplifySwitch checks this before calling. TI and BB stay in place, even if no predecessor is
// left.
bool FoldValueComparisonIntoPredecessors(Instruction *TI,
                                         const DataLayout *TD) {
  BasicBlock *BB = TI->getParent();
  ValueCases This;
  if (!valueCasesOf(TI, This, TD))
    return false;
  bool Changed = false;
  SmallVector<BasicBlock *, 8> Preds;
  for (BasicBlock *P : predecessors(BB))
    if (!is_contained(Preds, P))
      Preds.push_back(P);
  // The last predecessor first.
  while (!Preds.empty()) {
    BasicBlock *Pred = Preds.pop_back_val();
    Instruction *PTI = Pred->getTerminator();
    ValueCases Prev;
    if (!valueCasesOf(PTI, Prev, TD) || Prev.Compared != This.Compared ||
        !safeToMergeTerminators(TI, PTI))
      continue;
    // Saved before the old terminator goes, because blocks that Pred no longer reaches must lose
    // their phi entries too.
    SmallVector<BasicBlock *, 8> OldSuccs(successors(PTI));
    mergeCases(BB, This, Prev);

    IRBuilder<> B(PTI);
    Value *V = This.Compared;
    if (V->getType()->isPointerTy())
      V = B.CreatePtrToInt(V, TD->getIntPtrType(V->getType()), "magicptr");
    SwitchInst *NewSI = B.CreateSwitch(V, Prev.Default, Prev.Cases.size());
    NewSI->setDebugLoc(PTI->getDebugLoc());
    for (auto &C : Prev.Cases)
      NewSI->addCase(C.first, C.second);
    // An edge back into BB would run BB's comparison again and find the
    // same answer: a block that loops on itself does the same.
    BasicBlock *InfLoop = nullptr;
    for (unsigned K = 0; K < NewSI->getNumSuccessors(); ++K)
      if (NewSI->getSuccessor(K) == BB) {
        if (!InfLoop) {
          InfLoop = BasicBlock::Create(BB->getContext(), "infloop",
                                       BB->getParent());
          BranchInst::Create(InfLoop, InfLoop);
        }
        NewSI->setSuccessor(K, InfLoop);
      }
    Value *OldCond = PTI->getOperand(0);
    PTI->eraseFromParent();
    // For a switch the old condition is the compared value itself, which the new switch still
    // needs. For a branch it is the compare, now without a use.
    if (OldCond != This.Compared)
      RecursivelyDeleteTriviallyDeadInstructions(OldCond);

    // Each block Pred reached or reaches now gets one phi entry per edge.
    SmallVector<BasicBlock *, 8> Touched(OldSuccs);
    Touched.append(succ_begin(NewSI), succ_end(NewSI));
    SmallPtrSet<BasicBlock *, 8> Done;
    // A block may appear in both lists or several times, so it is handled once with its full edge
    // count. A count of zero, as for BB itself, removes all of Pred's entries; a block that is new
    // to Pred copies the value it had from BB.
    for (BasicBlock *S : Touched) {
      if (!Done.insert(S).second)
        continue;
      unsigned Edges = 0;
      for (BasicBlock *N : successors(NewSI))
        Edges += N == S;
      setPhiEntries(S, Pred, Edges, BB);
    }
    Changed = true;
  }
  return Changed;
}

// Drops destinations that are repeated or whose address is never taken, since no address could
// lead to the latter. With [A, B, A] and B's address not taken, B goes, then the second A, and a
// direct branch to A remains.
bool SimplifyIndirectBr(IndirectBrInst *IBI) {
  BasicBlock *BB = IBI->getParent();
  bool Changed = false;
  SmallPtrSet<BasicBlock *, 8> Seen;
  for (unsigned K = 0; K < IBI->getNumDestinations();) {
    BasicBlock *Dest = IBI->getDestination(K);
    if (Dest->hasAddressTaken() && Seen.insert(Dest).second) {
      ++K;
      continue;
    }
    Dest->removePredecessor(BB);
    // The last destination moves into slot K, so K stays put and the moved one is looked at next.
    IBI->removeDestination(K);
    Changed = true;
  }
  // The address must be that of a listed destination, so a single one needs no test, and with none
  // left the jump cannot be executed.
  if (IBI->getNumDestinations() <= 1) {
    Instruction *New =
        IBI->getNumDestinations()
            ? static_cast<Instruction *>(BranchInst::Create(
                  IBI->getDestination(0), IBI->getIterator()))
            : new UnreachableInst(BB->getContext(), IBI->getIterator());
    New->setDebugLoc(IBI->getDebugLoc());
    Value *Addr = IBI->getAddress();
    IBI->eraseFromParent();
    RecursivelyDeleteTriviallyDeadInstructions(Addr);
    return true;
  }
  if (auto *Sel = dyn_cast<SelectInst>(IBI->getAddress())) {
    auto *T = dyn_cast<BlockAddress>(Sel->getTrueValue());
    auto *F = dyn_cast<BlockAddress>(Sel->getFalseValue());
    // The selected blocks need not be in the destination list: SimplifyTerminatorOnSelect drops a
    // target that is not a successor.
    if (T && F &&
        SimplifyTerminatorOnSelect(IBI, Sel->getCondition(),
                                   T->getBasicBlock(), F->getBasicBlock()))
      return succeed(BB);
  }
  return Changed;
}

} // namespace vgpu
