//===- VGPUSimplifyCFG.cpp - Block simplification with the GPU rules ------===//
//
// SimplifyCFGOpt::run applies a fixed rule list to one block; conditional
// branches go through SimplifyCondBranch, which adds the wave-vote refusal,
// diamond if-conversion and block speculation with kill motion.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUSimplifyCFG.h"

#include "llvm/ADT/SetVector.h"
#include "llvm/Analysis/CFG.h"
#include "llvm/Analysis/InstructionSimplify.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/NoFolder.h"
#include "llvm/Transforms/Utils/BasicBlockUtils.h"
#include "llvm/Transforms/Utils/Local.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <map>

using namespace llvm;

namespace vgpu {

namespace {

// foldTwoEntryPHINode and SimplifyCondBranch ask this about a branch condition and leave the
// branch alone when it holds, so a branch on one of these calls keeps its shape under both.
bool isWaveVote(const Value *V) {
  StringRef N = calleeName(V);
  return N == "llvm.vgpu.ball" || N == "llvm.vgpu.bany" ||
         N == "llvm.vgpu.getone";
}

// In a finished block the terminator is found at the latest, so null means the block has no
// terminator yet. With SkipPhis false a leading phi is returned itself, which
// hoistThenElseCodeToIf relies on to stop at phis.
Instruction *firstNonDebug(BasicBlock *BB, bool SkipPhis) {
  for (Instruction &I : *BB) {
    if (SkipPhis && isa<PHINode>(I))
      continue;
    if (!isDebugCall(I))
      return &I;
  }
  return nullptr;
}

Instruction *firstNonDebugAfter(Instruction *I) {
  for (I = I->getNextNode(); I && isDebugCall(*I); I = I->getNextNode())
    ;
  return I;
}

// Phis and debug calls may be present, but Term has to be the first real instruction. The folds
// for empty branch blocks and bare return blocks depend on this, since they drop or bypass the
// block without moving any code.
bool holdsOnlyPhisDebugAnd(BasicBlock *BB, Instruction *Term) {
  return firstNonDebug(BB, true) == Term;
}

// True when giving V to the phi I means undefined behaviour later on.
bool passingValueIsAlwaysUndefined(Value *V, Instruction *I) {
  // The test covers null constants, which includes a null pointer but also a plain zero. The walk
  // below decides whether a null reaches a memory access as its address.
  auto *C = dyn_cast<Constant>(V);
  if (!C || !C->isNullValue())
    return false;
  for (;;) {
    if (!I->hasOneUse())
      return false;
    auto *U = cast<Instruction>(*I->user_begin());
    if (U->getParent() != I->getParent())
      return false;
    for (auto It = std::next(I->getIterator());; ++It) {
      if (It == I->getParent()->end())
        return false;
      if (&*It == U)
        break;
      if (It->mayWriteToMemory() || It->mayThrow())
        return false;
    }
    if ((isa<GetElementPtrInst>(U) && U->getOperand(0) == I) ||
        isa<BitCastInst>(U)) {
      I = U;
      continue;
    }
    // Address space 0 is the one where an access through null counts as undefined. In other spaces
    // null can be an ordinary address, so those accesses prove nothing.
    auto space = [](Value *P) {
      return P->getType()->getScalarType()->getPointerAddressSpace();
    };
    if (auto *LI = dyn_cast<LoadInst>(U))
      return space(LI->getPointerOperand()) == 0;
    if (auto *SI = dyn_cast<StoreInst>(U))
      return SI->getPointerOperand() == I && space(I) == 0;
    return false;
  }
}

bool removeUndefIntroducingPredecessor(BasicBlock *BB) {
  // One edge is removed per call and the function returns at once, because removePredecessor
  // changes the phis being walked and may even replace them. Further bad entries are found when
  // the block is simplified again.
  for (PHINode &P : BB->phis())
    for (unsigned K = 0, E = P.getNumIncomingValues(); K != E; ++K) {
      if (!passingValueIsAlwaysUndefined(P.getIncomingValue(K), &P))
        continue;
      BasicBlock *Pred = P.getIncomingBlock(K);
      auto *BI = dyn_cast<BranchInst>(Pred->getTerminator());
      if (!BI)
        continue;
      // The phi entry goes before the terminator is replaced, so that BB's phis and its incoming
      // edges agree again once the new terminator stands.
      BB->removePredecessor(Pred);
      Instruction *New;
      // With an unconditional branch the whole predecessor leads into undefined behaviour and ends
      // in unreachable. With a conditional one the other successor is taken without a test.
      if (BI->isUnconditional())
        New = new UnreachableInst(BB->getContext(), BI->getIterator());
      else
        New = BranchInst::Create(
            BI->getSuccessor(0) == BB ? BI->getSuccessor(1) : BI->getSuccessor(0),
            BI->getIterator());
      New->setDebugLoc(BI->getDebugLoc());
      BI->eraseFromParent();
      return true;
    }
  return false;
}

// The condition and the blocks through which BB is reached on it.
Value *getIfCondition(BasicBlock *BB, BasicBlock *&IfTrue,
                      BasicBlock *&IfFalse) {
  // The caller must have checked that BB starts with a phi of two entries. The cast and both
  // getIncomingBlock calls depend on it.
  auto *P = cast<PHINode>(BB->begin());
  BasicBlock *B1 = P->getIncomingBlock(0), *B2 = P->getIncomingBlock(1);
  auto *T1 = dyn_cast<BranchInst>(B1->getTerminator());
  auto *T2 = dyn_cast<BranchInst>(B2->getTerminator());
  if (!T1 || !T2)
    return nullptr;
  if (T1->isConditional() && T2->isConditional())
    return nullptr;
  // The triangle: D branches straight to BB on one side and through E on the other. E may have no
  // other predecessor, or the condition would not decide the path through it.
  if (T1->isConditional() || T2->isConditional()) {
    BasicBlock *D = T1->isConditional() ? B1 : B2;
    BasicBlock *E = D == B1 ? B2 : B1;
    auto *DB = cast<BranchInst>(D->getTerminator());
    if (!E->getSinglePredecessor())
      return nullptr;
    bool Ok = (DB->getSuccessor(0) == BB && DB->getSuccessor(1) == E) ||
              (DB->getSuccessor(0) == E && DB->getSuccessor(1) == BB);
    if (!Ok)
      return nullptr;
    // The results name BB's predecessors, not D's successors. For "br c, BB, E" in D, IfTrue is D
    // itself and IfFalse is E, which are the blocks the phi entries are looked up by.
    IfTrue = DB->getSuccessor(0) == BB ? D : E;
    IfFalse = IfTrue == D ? E : D;
    return DB->getCondition();
  }
  // The diamond: both sides jump on unconditionally, so they need the same single predecessor, and
  // that one must end in a conditional branch.
  BasicBlock *D = B1->getSinglePredecessor();
  if (!D || D != B2->getSinglePredecessor())
    return nullptr;
  auto *DB = dyn_cast<BranchInst>(D->getTerminator());
  if (!DB || DB->isUnconditional())
    return nullptr;
  IfTrue = DB->getSuccessor(0) == B1 ? B1 : B2;
  IfFalse = IfTrue == B1 ? B2 : B1;
  return DB->getCondition();
}

bool foldTwoEntryPHINode(SimplifyCFGOpt &Opt, BasicBlock *BB) {
  BasicBlock *IfTrue = nullptr, *IfFalse = nullptr;
  Value *Cond = getIfCondition(BB, IfTrue, IfFalse);
  // A constant condition is left to ConstantFoldTerminator, which removes the dead edge instead of
  // building selects.
  if (!Cond || isa<ConstantInt>(Cond) || isWaveVote(Cond))
    return false;
  unsigned T = Opt.PhiFoldThreshold;
  // Each phi that remains costs a select. With a threshold of 2, four phis are accepted and a
  // fifth refuses the fold.
  unsigned NumPhis = 0;
  for (PHINode &P : BB->phis()) {
    (void)P;
    ++NumPhis;
  }
  if (NumPhis > T + 2)
    return false;
  // DominatesMergePoint is handed this set for both sides. Later, each real instruction of a side
  // block must be found in it before the block's contents may move up. The two budgets belong to
  // the first and the second incoming side and are carried over from phi to phi.
  SmallPtrSet<Instruction *, 8> Aggressive;
  unsigned Budget0 = T, Budget1 = T;
  const DataLayout &DL = Opt.TD ? *Opt.TD : BB->getModule()->getDataLayout();
  for (auto It = BB->begin(); auto *P = dyn_cast<PHINode>(It);) {
    // The iterator steps on before the phi is examined, because a phi that simplifies to one value
    // is erased in the loop body.
    ++It;
    if (Value *V = simplifyInstruction(P, SimplifyQuery(DL))) {
      P->replaceAllUsesWith(V);
      P->eraseFromParent();
      continue;
    }
    if (!DominatesMergePoint(Opt, P->getIncomingValue(0), BB, &Aggressive,
                             Budget0) ||
        !DominatesMergePoint(Opt, P->getIncomingValue(1), BB, &Aggressive,
                             Budget1))
      return false;
  }
  // If the phis have all simplified away there is nothing left to select, and BB may now begin
  // with an ordinary instruction, hence the dyn_cast.
  auto *P = dyn_cast<PHINode>(BB->begin());
  if (!P)
    return true;
  // An i1 phi fed by a binary operator, or chosen by one, stays a branch and is not turned into a
  // select.
  if (P->getType()->isIntegerTy(1) &&
      (isa<BinaryOperator>(P->getIncomingValue(0)) ||
       isa<BinaryOperator>(P->getIncomingValue(1)) ||
       isa<BinaryOperator>(Cond)))
    return false;
  BasicBlock *D = nullptr;
  BasicBlock *Side[2] = {P->getIncomingBlock(0), P->getIncomingBlock(1)};
  unsigned Count[2] = {0, 0};
  bool Takes[2] = {false, false};
  for (unsigned K = 0; K != 2; ++K) {
    auto *Br = cast<BranchInst>(Side[K]->getTerminator());
    // A side that ends in a conditional branch is the deciding block D itself, as in the triangle.
    // Its code already runs on both paths, so nothing is moved out of it.
    if (Br->isConditional()) {
      D = Side[K];
      continue;
    }
    D = *pred_begin(Side[K]);
    Takes[K] = true;
    for (Instruction &I : *Side[K]) {
      if (&I == Br)
        break;
      // The entire side block is going to move, not just the phi operands. One instruction outside
      // Aggressive would then run on a path that did not ask for it, so it refuses the fold.
      if (!Aggressive.count(&I) && !isDebugCall(I))
        return false;
      ++Count[K];
    }
  }
  // For such a condition the larger side decides. Sides of 3 and 8 instructions are refused under
  // the limit of 7 and pass under 32, which applies when the merge block satisfies
  // hasIsolatedSamplerCall.
  if (isUniformGetBitCondition(Opt, Cond)) {
    unsigned L = hasIsolatedSamplerCall(BB) ? 32 : 7;
    if (std::max(Count[0], Count[1]) > L)
      return false;
  }
  Instruction *DT = D->getTerminator();
  for (unsigned K = 0; K != 2; ++K) {
    if (!Takes[K])
      continue;
    // The instructions are listed first because moveBefore unlinks them from the block being
    // walked. They move in block order, so definitions stay ahead of their uses.
    SmallVector<Instruction *, 8> Move;
    for (Instruction &I : *Side[K])
      if (!I.isTerminator())
        Move.push_back(&I);
    for (Instruction *I : Move)
      I->moveBefore(DT);
  }
  // The selects go in front of D's terminator, behind the code just moved there, so their operands
  // are already defined. Both entries are looked up by block, since the order of a phi's entries
  // says nothing about which one is the true side.
  while (auto *PN = dyn_cast<PHINode>(BB->begin())) {
    Value *TV = PN->getIncomingValueForBlock(IfTrue);
    Value *FV = PN->getIncomingValueForBlock(IfFalse);
    auto *Sel = SelectInst::Create(Cond, TV, FV, "", DT->getIterator());
    Sel->setDebugLoc(DT->getDebugLoc());
    PN->replaceAllUsesWith(Sel);
    Sel->takeName(PN);
    PN->eraseFromParent();
  }
  // The side blocks lose their one predecessor here. They still branch to BB, which needs no phi
  // entries any more, and simplify deletes them when it is run on them.
  BranchInst::Create(BB, DT->getIterator());
  DT->eraseFromParent();
  return true;
}

// BB holds an equality compare of a switched value and its branch: the
// switch decides the compare.
bool simplifyUncondBranchWithICmp(ICmpInst *IC, BranchInst *BI) {
  BasicBlock *BB = BI->getParent();
  BasicBlock *Pred = BB->getSinglePredecessor();
  auto *K = dyn_cast<ConstantInt>(IC->getOperand(1));
  // BB must have a single incoming edge and no phi, so that the path into it tells exactly what
  // the switch saw. The single use lets the compare be replaced without looking at other users.
  if (!K || isa<PHINode>(BB->begin()) || !Pred || !IC->hasOneUse())
    return false;
  auto *SI = dyn_cast<SwitchInst>(Pred->getTerminator());
  if (!SI || SI->getCondition() != IC->getOperand(0))
    return false;
  bool Eq = IC->getPredicate() == ICmpInst::ICMP_EQ;
  LLVMContext &Ctx = BB->getContext();
  // BB is the target of exactly one case, so the switched value is V here. Integer constants are
  // unique within a context, so comparing the pointers compares the values. For case 5 and "icmp
  // ne x, 5", V == K holds, Eq is false and the compare becomes false.
  if (SI->getDefaultDest() != BB) {
    ConstantInt *V = SI->findCaseDest(BB);
    if (!V)
      return false;
    IC->replaceAllUsesWith(ConstantInt::getBool(Ctx, (V == K) == Eq));
    IC->eraseFromParent();
    // BB now holds little more than its branch and may be deleted by this call, so neither BB nor
    // BI may be touched afterwards.
    SimplifyCFG(BB, nullptr);
    return true;
  }
  // BB is the default: the value is none of the cases.
  if (SI->findCaseValue(K) != SI->case_default()) {
    // K has a case of its own, so the default path cannot see it: an eq compare is false here and
    // a ne compare is true.
    IC->replaceAllUsesWith(ConstantInt::getBool(Ctx, !Eq));
    IC->eraseFromParent();
    SimplifyCFG(BB, nullptr);
    return true;
  }
  // The compare feeds only the phi that starts the successor: BB gives the
  // default path's answer, and a new case for K gives the other.
  BasicBlock *Succ = BI->getSuccessor(0);
  auto *PN = dyn_cast<PHINode>(Succ->begin());
  // The phi must be the only one in Succ, because the new edge adds a predecessor and another phi
  // would need a value for it too.
  if (!PN || IC->user_back() != PN ||
      isa<PHINode>(std::next(PN->getIterator())))
    return false;
  Constant *Default = ConstantInt::getBool(Ctx, !Eq);
  Constant *Other = ConstantInt::getBool(Ctx, Eq);
  IC->replaceAllUsesWith(Default);
  IC->eraseFromParent();
  // For a switch without case 7 whose default block tests x == 7, the default path now passes
  // false, and a new case 7 goes through switch.edge and passes true. The extra block gives the
  // phi a predecessor distinct from BB.
  BasicBlock *Edge =
      BasicBlock::Create(Ctx, "switch.edge", BB->getParent(), BB);
  BranchInst::Create(Succ, Edge)->setDebugLoc(SI->getDebugLoc());
  SI->addCase(K, Edge);
  PN->addIncoming(Other, Edge);
  return true;
}

bool simplifyUncondBranch(BranchInst *BI) {
  BasicBlock *BB = BI->getParent();
  // The entry block is excluded because a function must keep it, even when it does nothing but
  // jump.
  if (holdsOnlyPhisDebugAnd(BB, BI) && BB != &BB->getParent()->getEntryBlock())
    return TryToSimplifyUncondBranchFromEmptyBlock(BB);
  Instruction *First = firstNonDebug(BB, true);
  auto *IC = dyn_cast<ICmpInst>(First);
  if (IC && IC->isEquality() && isa<ConstantInt>(IC->getOperand(1))) {
    Instruction *Next = IC->getNextNode();
    while (Next && isDebugCall(*Next))
      Next = Next->getNextNode();
    // The compare has to be the last real instruction before the branch, with nothing but phis and
    // debug calls ahead of it. Otherwise BB would not be empty once the compare is gone.
    if (Next == BI && simplifyUncondBranchWithICmp(IC, BI))
      return true;
  }
  return false;
}

// A conditional branch whose two successors only return.
bool simplifyCondBranchToTwoReturns(BranchInst *BI) {
  BasicBlock *BB = BI->getParent();
  BasicBlock *TS = BI->getSuccessor(0), *FS = BI->getSuccessor(1);
  auto *TR = dyn_cast<ReturnInst>(TS->getTerminator());
  auto *FR = dyn_cast<ReturnInst>(FS->getTerminator());
  if (!TR || !FR || TS == FS || !holdsOnlyPhisDebugAnd(TS, TR) ||
      !holdsOnlyPhisDebugAnd(FS, FR))
    return false;
  // A returned phi of the return block has no meaning in BB, so it is replaced by the value it
  // would take on the edge from BB. Null stands for a return without a value.
  auto valueOf = [&](ReturnInst *R, BasicBlock *S) -> Value * {
    Value *V = R->getReturnValue();
    if (auto *PN = dyn_cast_or_null<PHINode>(V); PN && PN->getParent() == S)
      V = PN->getIncomingValueForBlock(BB);
    return V;
  };
  // Both values have to be read before the edges are removed below, since removePredecessor drops
  // the phi entries they come from.
  Value *TV = valueOf(TR, TS), *FV = valueOf(FR, FS);
  // No constant expression can trap in this IR (division expressions are
  // gone), so every returned constant is accepted.
  TS->removePredecessor(BB);
  FS->removePredecessor(BB);
  IRBuilder<> B(BI);
  Value *Cond = BI->getCondition();
  // Both blocks return from the same function, so a missing TV means FV is missing too. If one
  // value is undef the other can stand for both, which saves the select.
  if (!TV)
    B.CreateRetVoid();
  else if (TV == FV)
    B.CreateRet(TV);
  else if (isa<UndefValue>(TV))
    B.CreateRet(FV);
  else if (isa<UndefValue>(FV))
    B.CreateRet(TV);
  else
    B.CreateRet(B.CreateSelect(Cond, TV, FV, "retval"));
  BI->eraseFromParent();
  // The condition can be dead only after the branch that used it is erased. If a select was built
  // on it, it still has a use and stays.
  RecursivelyDeleteTriviallyDeadInstructions(Cond);
  return true;
}

bool simplifyReturn(ReturnInst *RI) {
  BasicBlock *BB = RI->getParent();
  if (!holdsOnlyPhisDebugAnd(BB, RI))
    return false;
  if (dupRetOption()) {
    // The predecessors are copied out first, because folding the return into one of them removes
    // its edge to BB.
    SmallVector<BasicBlock *, 8> Uncond;
    for (BasicBlock *P : predecessors(BB))
      if (auto *PB = dyn_cast<BranchInst>(P->getTerminator());
          PB && PB->isUnconditional())
        Uncond.push_back(P);
    if (!Uncond.empty()) {
      for (size_t I = Uncond.size(); I-- > 0;)
        FoldReturnIntoUncondBranch(RI, BB, Uncond[I]);
      // Once the last predecessor has its own return, BB is erased here, so the caller must not
      // use it after a true result.
      if (pred_empty(BB))
        BB->eraseFromParent();
      return true;
    }
  }
  // A branch with both edges to BB turns up twice among the predecessors and is kept once. The
  // search ends after the first fold, since that may erase the branch and change the predecessors.
  SmallVector<BranchInst *, 8> Cond;
  for (BasicBlock *P : predecessors(BB))
    if (auto *PB = dyn_cast<BranchInst>(P->getTerminator());
        PB && PB->isConditional() && !is_contained(Cond, PB))
      Cond.push_back(PB);
  for (size_t I = Cond.size(); I-- > 0;)
    if (simplifyCondBranchToTwoReturns(Cond[I]))
      return true;
  return false;
}

bool removableBeforeUnreachable(Instruction &I) {
  // A call may fail to return, in which case the unreachable behind it is not reached. So a call
  // stops the removal even if it has no side effects.
  if (isa<CallInst>(I) && !isDebugCall(I))
    return false;
  if (isDebugCall(I) || !I.mayHaveSideEffects())
    return true;
  // Execution that gets to one of these is bound to run into the unreachable, so atomic and plain
  // accesses can go. Volatile ones stay because the access itself is observable.
  if (auto *L = dyn_cast<LoadInst>(&I))
    return !L->isVolatile();
  if (auto *S = dyn_cast<StoreInst>(&I))
    return !S->isVolatile();
  if (auto *A = dyn_cast<AtomicRMWInst>(&I))
    return !A->isVolatile();
  if (auto *X = dyn_cast<AtomicCmpXchgInst>(&I))
    return !X->isVolatile();
  return isa<FenceInst>(I) || isa<VAArgInst>(I) || isa<LandingPadInst>(I);
}

bool simplifyUnreachable(UnreachableInst *UI) {
  BasicBlock *BB = UI->getParent();
  bool Changed = false;
  // The neighbour is looked up afresh in each round, since the previous one has just been erased.
  // A phi also ends the loop, and BB then fails the front test below and keeps its predecessors.
  while (UI->getIterator() != BB->begin()) {
    Instruction &I = *std::prev(UI->getIterator());
    if (isa<PHINode>(I) || !removableBeforeUnreachable(I))
      break;
    // Erasing an instruction that still has uses is not allowed, and a value computed on a path
    // that ends here can be anything, so undef takes its place.
    if (!I.use_empty())
      I.replaceAllUsesWith(UndefValue::get(I.getType()));
    I.eraseFromParent();
    Changed = true;
  }
  if (&BB->front() != UI)
    return Changed;
  // A copy, because the loop rewrites terminators and so changes the predecessor list. A block
  // appears once for each of its edges, and a later visit sees the terminator already rewritten.
  SmallVector<BasicBlock *, 8> Preds(predecessors(BB));
  for (BasicBlock *P : Preds) {
    Instruction *T = P->getTerminator();
    if (auto *PB = dyn_cast<BranchInst>(T)) {
      if (PB->isUnconditional()) {
        BB->removePredecessor(P);
        new UnreachableInst(P->getContext(), PB->getIterator());
        PB->eraseFromParent();
        Changed = true;
      } else if (PB->getSuccessor(0) != PB->getSuccessor(1)) {
        // With one edge to BB the condition can be assumed to choose the other side. A branch with
        // both edges to BB has no other side and is left as it is.
        BasicBlock *Other =
            PB->getSuccessor(0) == BB ? PB->getSuccessor(1) : PB->getSuccessor(0);
        Value *C = PB->getCondition();
        BB->removePredecessor(P);
        BranchInst::Create(Other, PB->getIterator());
        PB->eraseFromParent();
        RecursivelyDeleteTriviallyDeadInstructions(C);
        Changed = true;
      }
    } else if (auto *SW = dyn_cast<SwitchInst>(T)) {
      for (auto It = SW->case_begin(); It != SW->case_end();) {
        if (It->getCaseSuccessor() == BB) {
          BB->removePredecessor(P);
          // removeCase returns the iterator to go on with, as another case may have taken the
          // freed place. Stepping on as well would skip that case.
          It = SW->removeCase(It);
          Changed = true;
        } else {
          ++It;
        }
      }
      if (SW->getDefaultDest() == BB && SW->getNumCases()) {
        // The destination of most cases (the first on a tie) becomes the
        // default; its cases go.
        SmallVector<std::pair<BasicBlock *, unsigned>, 8> Counts;
        for (auto Case : SW->cases()) {
          auto *It = llvm::find_if(Counts, [&](const auto &C) {
            return C.first == Case.getCaseSuccessor();
          });
          if (It == Counts.end())
            Counts.push_back({Case.getCaseSuccessor(), 1});
          else
            ++It->second;
        }
        auto Best = Counts.begin();
        for (auto It = Counts.begin(); It != Counts.end(); ++It)
          if (It->second > Best->second)
            Best = It;
        // The cases left no longer lead to BB, so the new default differs from it. With cases to
        // A, B and A, the counts are A 2 and B 1: A becomes the default, both of its cases go and
        // B's stays. The phis in A then drop one of their two entries for P, as one edge remains.
        BasicBlock *NewDefault = Best->first;
        BB->removePredecessor(P);
        SW->setDefaultDest(NewDefault);
        for (auto It = SW->case_begin(); It != SW->case_end();)
          It = It->getCaseSuccessor() == NewDefault ? SW->removeCase(It)
                                                    : std::next(It);
        // The default edge keeps one of the cases' phi entries.
        for (PHINode &Phi : NewDefault->phis())
          for (unsigned N = Best->second; N > 1; --N)
            Phi.removeIncomingValue(P, /*DeletePHIIfEmpty=*/false);
        Changed = true;
      }
    } else if (auto *II = dyn_cast<InvokeInst>(T)) {
      // Unwinding into BB is undefined, so the invoke can be a plain call. An invoke that reaches
      // BB as its normal destination is not changed.
      if (II->getUnwindDest() == BB) {
        changeToCall(II);
        Changed = true;
      }
    }
  }
  if (pred_empty(BB) && BB != &BB->getParent()->getEntryBlock()) {
    BB->eraseFromParent();
    return true;
  }
  return Changed;
}

} // namespace

// complete has to fill in the options before the rules read them. The SimplifyCFG overload that
// takes ready options calls simplify directly and skips this step.
bool SimplifyCFGOpt::run(BasicBlock *BB) {
  complete(*BB);
  return simplify(BB);
}

bool SimplifyCFGOpt::simplify(BasicBlock *BB) {
  Function *F = BB->getParent();
  // A block without predecessors, or with itself as its only one, cannot be reached and is
  // deleted. The entry block has no predecessors either and is exempt.
  if ((pred_empty(BB) && BB != &F->getEntryBlock()) ||
      BB->getSinglePredecessor() == BB) {
    DeleteDeadBlock(BB);
    return true;
  }
  // Folding a constant branch comes first, so edges that are not taken have left the phis of the
  // successors before other rules look at them.
  bool Changed = ConstantFoldTerminator(BB, true);
  Changed |= EliminateDuplicatePHINodes(BB);
  Changed |= removeUndefIntroducingPredecessor(BB);
  // After a merge BB no longer exists, so the function has to leave here.
  if (MergeBlockIntoPredecessor(BB))
    return true;
  if (auto *PN = dyn_cast<PHINode>(BB->begin());
      PN && PN->getNumIncomingValues() == 2)
    Changed |= foldTwoEntryPHINode(*this, BB);

  // The terminator is fetched at this point because ConstantFoldTerminator may have replaced the
  // one BB started with.
  Instruction *Term = BB->getTerminator();
  IRBuilder<> Builder(Term);
  Builder.SetCurrentDebugLocation(Term->getDebugLoc());
  if (auto *BI = dyn_cast<BranchInst>(Term)) {
    if (BI->isUnconditional()) {
      if (simplifyUncondBranch(BI))
        return true;
    } else if (SimplifyCondBranch(*this, BI, Builder)) {
      return true;
    }
  } else if (auto *RI = dyn_cast<ReturnInst>(Term)) {
    if (simplifyReturn(RI))
      return true;
  } else if (auto *UI = dyn_cast<UnreachableInst>(Term)) {
    if (simplifyUnreachable(UI))
      return true;
  } else if (auto *SI = dyn_cast<SwitchInst>(Term)) {
    if (SimplifySwitch(SI, TD))
      return true;
  } else if (auto *RI = dyn_cast<ResumeInst>(Term)) {
    if (SimplifyResume(RI))
      return true;
  } else if (auto *IBI = dyn_cast<IndirectBrInst>(Term)) {
    if (SimplifyIndirectBr(IBI))
      return true;
  }
  // No terminator rule applied, but the earlier steps may still have altered the function, and the
  // caller has to hear of it.
  return Changed;
}

bool SimplifyCFG(BasicBlock *BB, const DataLayout *TD) {
  SimplifyCFGOpt Opt(TD);
  return Opt.run(BB);
}

bool SimplifyCFG(BasicBlock *BB, const SimplifyCFGOpt &Completed) {
  // The rules take the options by non-const reference, so they work on a copy and the caller's
  // object stays as it was.
  SimplifyCFGOpt Opt = Completed;
  return Opt.simplify(BB);
}

// Re-simplifies BB without target data; the answer is always true.
static bool succeed(BasicBlock *BB) {
  // The nested run may delete BB, so a rule that ends in succeed returns straight away and does
  // not look at BB again.
  SimplifyCFG(BB, nullptr);
  return true;
}

bool BlockIsSimpleEnoughToThreadThrough(BasicBlock *BB) {
  // Threading copies BB onto one incoming edge. The result of these calls or their waiting depends
  // on which threads arrive together, and a copy would divide those threads between two calls.
  static const char *const Sync[] = {
      "llvm.vgpu.atomic.work.item.fence", "llvm.vgpu.ball",
      "llvm.vgpu.bany",                   "llvm.vorx.barrier",
      "llvm.vgpu.getone",                 "llvm.vgpu.sub.group.barrier",
      "llvm.vgpu.work.group.barrier"};
  unsigned Size = 0;
  for (Instruction &I : *BB) {
    if (I.isTerminator())
      break;
    if (isDebugCall(I))
      continue;
    if (onGPU(&I)) {
      StringRef N = calleeName(&I);
      for (const char *S : Sync)
        if (N == S)
          return false;
    }
    // Phis count here, while debug calls and the terminator do not. Eleven instructions pass and
    // the twelfth refuses.
    if (++Size > 11)
      return false;
    // Once an edge bypasses BB, BB no longer dominates the code behind it. A value used outside BB
    // would then need new phis, so such a block is refused.
    for (User *U : I.users()) {
      auto *UI = dyn_cast<Instruction>(U);
      if (!UI || UI->getParent() != BB || isa<PHINode>(UI))
        return false;
    }
  }
  // BB must not be the target of a back edge, as threading past a loop header would give the loop
  // a second way in. The search covers the whole function, so it follows the cheaper tests of the
  // block itself.
  SmallVector<std::pair<const BasicBlock *, const BasicBlock *>, 16> Edges;
  FindFunctionBackedges(*BB->getParent(), Edges);
  for (auto &E : Edges)
    if (E.second == BB)
      return false;
  return true;
}

// Identical leading instructions of both arms move into the branch block.
// When the arms' terminators are reached and are identical too, the branch
// block takes the terminator over; the phis of its successors then choose
// between the arms' values by selects on the branch condition.
static bool hoistThenElseCodeToIf(BranchInst *BI) {
  BasicBlock *BB = BI->getParent();
  BasicBlock *A = BI->getSuccessor(0), *B = BI->getSuccessor(1);
  bool Changed = false;
  Instruction *I1, *I2;
  for (;;) {
    I1 = firstNonDebug(A, false);
    I2 = firstNonDebug(B, false);
    // The comparison ignores flags such as nsw that only matter for poison, which is why the
    // hoisted instruction must take the common flags of both below.
    if (!I1 || !I2 || isa<PHINode>(I1) || isa<PHINode>(I2) ||
        !I1->isIdenticalToWhenDefined(I2) || isa<InvokeInst>(I1))
      return Changed;
    if (I1->isTerminator())
      break;
    I1->moveBefore(BI);
    I1->andIRFlags(I2);
    // Redirecting the uses lets the next pair match. If both arms hold "a = add x, 1; b = mul a,
    // 2", the two mul instructions have different operands until the second add is replaced by the
    // first.
    I2->replaceAllUsesWith(I1);
    I2->eraseFromParent();
    Changed = true;
  }
  if (!isa<BranchInst>(I1) && !isa<ReturnInst>(I1) && !isa<SwitchInst>(I1))
    return Changed;
  // A successor that is one of the arms or the branch block itself would have its own edges
  // changed while its phis are being rewritten, so the terminators stay.
  for (BasicBlock *Succ : successors(A))
    if (Succ == A || Succ == B || Succ == BB)
      return Changed;
  Instruction *NT = I1->clone();
  NT->insertBefore(BI);
  if (!NT->getType()->isVoidTy()) {
    I1->replaceAllUsesWith(NT);
    I2->replaceAllUsesWith(NT);
    NT->takeName(I1);
  }
  // The selects are inserted before the cloned terminator, in the branch block. NoFolder makes the
  // builder emit them as instructions without folding constants.
  IRBuilder<NoFolder> Builder(NT);
  Builder.SetCurrentDebugLocation(BI->getDebugLoc());
  // Phis that choose between the same two values share one select.
  std::map<std::pair<Value *, Value *>, Value *> Selects;
  SmallPtrSet<BasicBlock *, 4> Done;
  for (BasicBlock *Succ : successors(A)) {
    // A switch may name a successor several times. One pass already handles each entry of its
    // phis, and a second would add entries twice.
    if (!Done.insert(Succ).second)
      continue;
    for (PHINode &P : Succ->phis()) {
      Value *V1 = P.getIncomingValueForBlock(A);
      Value *V2 = P.getIncomingValueForBlock(B);
      Value *Sel = V1;
      if (V1 != V2) {
        Value *&S = Selects[{V1, V2}];
        if (!S)
          S = Builder.CreateSelect(BI->getCondition(), V1, V2,
                                   V1->getName() + "." + V2->getName());
        Sel = S;
      }
      // Both arms keep their terminators, and with them their phi entries, until they are deleted
      // as unreachable. Entries for the branch block are added after this.
      for (unsigned K = 0; K < P.getNumIncomingValues(); ++K)
        if (P.getIncomingBlock(K) == A || P.getIncomingBlock(K) == B)
          P.setIncomingValue(K, Sel);
      // The branch block reaches Succ as often as A did.
      for (unsigned K = 0, E = P.getNumIncomingValues(); K < E; ++K)
        if (P.getIncomingBlock(K) == A)
          P.addIncoming(Sel, BB);
    }
  }
  Value *Cond = BI->getCondition();
  BI->eraseFromParent();
  RecursivelyDeleteTriviallyDeadInstructions(Cond);
  return true;
}

// A branch on a phi with a constant entry: the edge from that predecessor
// goes straight to the known destination through a copy of BB's body.
static bool foldCondBranchOnPHI(SimplifyCFGOpt &Opt, BranchInst *BI) {
  BasicBlock *BB = BI->getParent();
  auto *PN = dyn_cast<PHINode>(BI->getCondition());
  if (!PN || PN->getParent() != BB || !BlockIsSimpleEnoughToThreadThrough(BB))
    return false;
  const DataLayout &DL = Opt.TD ? *Opt.TD : BB->getModule()->getDataLayout();
  for (unsigned K = 0, E = PN->getNumIncomingValues(); K != E; ++K) {
    // A nonzero constant takes successor 0 and zero takes successor 1.
    auto *CB = dyn_cast<ConstantInt>(PN->getIncomingValue(K));
    if (!CB)
      continue;
    BasicBlock *Pred = PN->getIncomingBlock(K);
    BasicBlock *RealDest = BI->getSuccessor(CB->isZero() ? 1 : 0);
    Instruction *PT = Pred->getTerminator();
    // The edge is redirected by setSuccessor, which is limited here to branches and switches. A
    // destination that is BB itself is skipped.
    if (RealDest == BB || !(isa<BranchInst>(PT) || isa<SwitchInst>(PT)))
      continue;
    BasicBlock *Edge = BasicBlock::Create(
        BB->getContext(), RealDest->getName() + ".critedge", BB->getParent(),
        RealDest);
    BranchInst *EdgeBr = BranchInst::Create(RealDest, Edge);
    // Maps a value of BB to what it is on the edge from Pred. It starts with the phi entries,
    // which must be read before Pred is removed from BB.
    DenseMap<Value *, Value *> Map;
    for (PHINode &P : BB->phis())
      Map[&P] = P.getIncomingValueForBlock(Pred);
    for (Instruction &I : *BB) {
      if (isa<PHINode>(I))
        continue;
      if (&I == BI)
        break;
      Instruction *N = I.clone();
      if (I.hasName())
        N->setName(I.getName() + ".c");
      for (Use &U : N->operands())
        if (auto It = Map.find(U.get()); It != Map.end())
          U.set(It->second);
      N->insertBefore(EdgeBr);
      Map[&I] = N;
      // On this edge much can become constant. If the phi is true here, a clone of "xor phi, true"
      // simplifies to false. Later clones then use that value, and the clone is dropped unless it
      // has side effects.
      if (Value *V = simplifyInstruction(N, SimplifyQuery(DL))) {
        Map[&I] = V;
        if (!N->mayHaveSideEffects()) {
          N->eraseFromParent();
          continue;
        }
      }
    }
    // Edge is a new predecessor of RealDest, so each phi there gets the value BB would have
    // passed, translated to this edge.
    for (PHINode &P : RealDest->phis()) {
      Value *V = P.getIncomingValueForBlock(BB);
      if (auto It = Map.find(V); It != Map.end())
        V = It->second;
      P.addIncoming(V, Edge);
    }
    // The second argument keeps phis with a single entry, so the branch condition is still a phi
    // after the edge is gone.
    BB->removePredecessor(Pred, true);
    for (unsigned S = 0, NS = PT->getNumSuccessors(); S != NS; ++S)
      if (PT->getSuccessor(S) == BB)
        PT->setSuccessor(S, Edge);
    return true;
  }
  return false;
}

bool SimplifyCondBranch(SimplifyCFGOpt &Opt, BranchInst *BI, IRBuilderBase &) {
  BasicBlock *BB = BI->getParent();
  // This stands ahead of all other rules, so none of the folds below is tried on such a branch.
  if (isWaveVote(BI->getCondition()))
    return false;
  if (SimplifyEqualityComparisonWithOnlyPredecessor(BI, Opt.TD))
    return succeed(BB);
  // BB holds nothing but the comparison (debug calls aside).
  if (Instruction *First = firstNonDebug(BB, false);
      First == BI || (First == BI->getCondition() &&
                      firstNonDebugAfter(First) == BI))
    if (FoldValueComparisonIntoPredecessors(BI, Opt.TD))
      return succeed(BB);
  if (SimplifyBranchOnICmpChain(Opt, BI))
    return true;
  if (FoldBranchToCommonDest(BI))
    return succeed(BB);
  BasicBlock *S0 = BI->getSuccessor(0), *S1 = BI->getSuccessor(1);
  if (S0 != S1) {
    bool One0 = S0->getSinglePredecessor() != nullptr;
    bool One1 = S1->getSinglePredecessor() != nullptr;
    // Both successors belong to this branch alone. Hoisting common code comes first, as it may
    // leave less for the selects to speculate.
    if (One0 && One1) {
      if (hoistThenElseCodeToIf(BI))
        return succeed(BB);
      if (FoldDiamondIntoSelects(Opt, BI))
        return succeed(BB);
    } else if (One0) {
      // The triangle: S0 is entered from BB alone and must lead straight to S1. The next case is
      // its mirror image, and SpeculativelyExecuteBB works out from the branch which side the
      // block is on.
      Instruction *T = S0->getTerminator();
      if (T->getNumSuccessors() == 1 && T->getSuccessor(0) == S1 &&
          SpeculativelyExecuteBB(Opt, BI, S0, Opt.SpecThreshold))
        return succeed(BB);
    } else if (One1) {
      Instruction *T = S1->getTerminator();
      if (T->getNumSuccessors() == 1 && T->getSuccessor(0) == S0 &&
          SpeculativelyExecuteBB(Opt, BI, S1, Opt.SpecThreshold))
        return succeed(BB);
    }
  }
  if (foldCondBranchOnPHI(Opt, BI))
    return succeed(BB);
  SmallVector<BasicBlock *, 8> Preds(predecessors(BB));
  for (BasicBlock *P : Preds) {
    auto *PBI = dyn_cast<BranchInst>(P->getTerminator());
    // A block that loops to itself is its own predecessor, and its branch must not be folded into
    // itself.
    if (PBI && PBI != BI && PBI->isConditional() &&
        SimplifyCondBranchToCondBranch(PBI, BI))
      return succeed(BB);
  }
  return false;
}

bool GetSpeculatableBlockKill(const SimplifyCFGOpt &Opt, BasicBlock *BB,
                              CallInst *&Kill) {
  SmallVector<CallInst *, 4> Kills;
  for (Instruction &I : *BB) {
    if (isa<BranchInst>(I) || vgpu::isSafeToSpeculativelyExecute(&I, Opt.TD))
      continue;
    if (!isKillCall(&I))
      return false;
    Kills.push_back(cast<CallInst>(&I));
  }
  // Merging changes the block even if the caller later gives up, so FoldDiamondIntoSelects counts
  // the kills beforehand. It happens after the whole block has passed, so a false result leaves
  // the block unchanged. Kill is not written when there is none, and the caller must initialize
  // it.
  if (Kills.size() >= 2)
    Kill = mergeKillCalls(Kills);
  else if (Kills.size() == 1)
    Kill = Kills.front();
  return true;
}

bool IsBlockTooCostlyToSpeculate(const SimplifyCFGOpt &Opt, BasicBlock *BB,
                                 unsigned Threshold, unsigned &Count) {
  SmallVector<Instruction *, 16> Insts;
  for (Instruction &I : *BB)
    if (!isa<BranchInst>(I) && !isDebugCall(I))
      Insts.push_back(&I);
  // Count is set before any early return and includes kill calls, which the sum below leaves out
  // because they cannot be speculated. Callers compare it with their own limit for uniform bit
  // tests.
  Count = Insts.size();
  unsigned Sum = 0;
  for (Instruction *I : Insts) {
    if (!vgpu::isSafeToSpeculativelyExecute(I, Opt.TD))
      continue;
    unsigned C = ComputeSpeculationCost(Opt, I);
    if (C == NoSpeculation)
      return true;
    Sum += C;
  }
  // A sum equal to the threshold is still accepted.
  return Sum > Threshold;
}

void MoveKillsToSuccessor(Value *Cond0, Value *Cond1, BasicBlock *From0,
                          BasicBlock *From1, BasicBlock *Succ,
                          Function *KillFn) {
  // The kill now runs for all paths through Succ, so its condition must be false on those that had
  // no kill. With a kill on k in From0 alone, the phi gets k from From0, the caller's false from
  // From1 and false from any further predecessor.
  PHINode *P = PHINode::Create(Cond0->getType(), 2, "", Succ->begin());
  P->addIncoming(Cond0, From0);
  P->addIncoming(Cond1, From1);
  Constant *False = ConstantInt::getFalse(Cond0->getContext());
  for (User *U : Succ->users())
    if (auto *T = dyn_cast<Instruction>(U); T && T->isTerminator() &&
                                            T->getParent() != From0 &&
                                            T->getParent() != From1)
      P->addIncoming(False, T->getParent());
  CallInst *K = CallInst::Create(KillFn, {P}, "", Succ->getFirstNonPHIIt());
  K->addFnAttr(Attribute::NoUnwind);
}

void HoistNeededInstructions(Instruction *InsertBefore, BasicBlock *BB,
                             const SmallPtrSetImpl<Instruction *> &Needed) {
  SmallPtrSet<Instruction *, 16> Closure;
  SmallVector<Instruction *, 16> Work;
  // Members from other blocks are passed over, so the caller can hand the same set to both arms.
  // Operands are then followed as long as they are defined in BB, since they must move along with
  // their users.
  for (Instruction *I : Needed)
    if (I->getParent() == BB && Closure.insert(I).second)
      Work.push_back(I);
  while (!Work.empty()) {
    Instruction *I = Work.pop_back_val();
    for (Value *Op : I->operands())
      if (auto *OI = dyn_cast<Instruction>(Op);
          OI && OI != I && OI->getParent() == BB && Closure.insert(OI).second)
        Work.push_back(OI);
  }
  // The set has no useful order, so the block is walked again to move definitions before their
  // uses.
  SmallVector<Instruction *, 16> Move;
  for (Instruction &I : *BB)
    if (Closure.count(&I))
      Move.push_back(&I);
  for (Instruction *I : Move)
    I->moveBefore(InsertBefore);
}

static std::string selectName(Value *A, Value *B) {
  if (A->hasName() && B->hasName())
    return (A->getName() + "." + B->getName()).str();
  return "sel";
}

static bool isFCmp(Value *V) { return isa<FCmpInst>(V); }

bool FoldDiamondIntoSelects(SimplifyCFGOpt &Opt, BranchInst *BI) {
  if (!newGenSelOption())
    return false;
  BasicBlock *BB = BI->getParent();
  Value *Cond = BI->getCondition();
  BasicBlock *A0 = BI->getSuccessor(0), *A1 = BI->getSuccessor(1);
  Instruction *T0 = A0->getTerminator(), *T1 = A1->getTerminator();
  if (T0->getNumSuccessors() != 1 || T1->getNumSuccessors() != 1 ||
      T0->getSuccessor(0) != T1->getSuccessor(0))
    return false;
  BasicBlock *J = T0->getSuccessor(0);
  bool Changed = false;
  CallInst *K0 = nullptr, *K1 = nullptr;
  auto killCount = [](BasicBlock *B) {
    unsigned N = 0;
    for (Instruction &I : *B)
      N += isKillCall(&I);
    return N;
  };
  // Counted before the call because two or more kills are merged inside it. From then on the
  // function has changed, and each later refusal must return Changed instead of false.
  unsigned Kills0 = killCount(A0);
  if (!GetSpeculatableBlockKill(Opt, A0, K0))
    return false;
  Changed |= Kills0 > 1;
  unsigned Kills1 = killCount(A1);
  if (!GetSpeculatableBlockKill(Opt, A1, K1))
    return Changed;
  Changed |= Kills1 > 1;
  unsigned N0, N1;
  if (IsBlockTooCostlyToSpeculate(Opt, A0, Opt.SpecThreshold, N0) ||
      IsBlockTooCostlyToSpeculate(Opt, A1, Opt.SpecThreshold, N1))
    return Changed;
  if (isUniformGetBitCondition(Opt, Cond)) {
    unsigned L = hasIsolatedSamplerCall(J) ? 32 : 7;
    if (std::max(N0, N1) > L)
      return Changed;
  }
  if (!onGPU(BI) && isFCmp(Cond))
    return Changed;
  if (K0 || K1) {
    Function *KillFn = (K0 ? K0 : K1)->getCalledFunction();
    Constant *False = ConstantInt::getFalse(BI->getContext());
    Value *D0 = K0 ? K0->getArgOperand(0) : False;
    Value *D1 = K1 ? K1->getArgOperand(0) : False;
    // This precedes the walk over J's phis, so the new phi of kill conditions is handled there
    // like any other and can become a select as well.
    MoveKillsToSuccessor(D0, D1, A0, A1, J, KillFn);
    if (K0)
      K0->eraseFromParent();
    if (K1)
      K1->eraseFromParent();
    Changed = true;
  }
  SmallPtrSet<Instruction *, 16> Needed;
  SmallVector<std::pair<Value *, Value *>, 8> Pairs;
  for (PHINode &P : J->phis()) {
    Value *V0 = P.getIncomingValueForBlock(A0);
    Value *V1 = P.getIncomingValueForBlock(A1);
    auto *I0 = dyn_cast<Instruction>(V0);
    auto *I1 = dyn_cast<Instruction>(V1);
    // Two values that are no instructions, such as constants, leave the phi as it is, and so do
    // two instructions that both come from outside their arms.
    if (!I0 && !I1)
      continue;
    if (I0 && I1 && I0->getParent() != A0 && I1->getParent() != A1)
      continue;
    if (I0)
      Needed.insert(I0);
    if (I1)
      Needed.insert(I1);
    Pairs.push_back({V0, V1});
  }
  if (Needed.empty())
    return Changed;
  // Each real instruction of an arm must itself be a phi value. An arm with "a = add x, 1; b = mul
  // a, 2" whose phi takes only b is refused because of a.
  for (BasicBlock *A : {A0, A1})
    for (Instruction &I : *A)
      if (!isa<BranchInst>(I) && !isDebugCall(I) && !Needed.count(&I))
        return Changed;
  HoistNeededInstructions(BI, A0, Needed);
  HoistNeededInstructions(BI, A1, Needed);
  IRBuilder<NoFolder> B(BI);
  B.SetCurrentDebugLocation(BI->getDebugLoc());
  for (auto [V0, V1] : Pairs) {
    // An earlier select may have taken this pair already.
    bool Used = false;
    for (PHINode &Q : J->phis())
      Used |= Q.getIncomingValueForBlock(A0) == V0 ||
              Q.getIncomingValueForBlock(A1) == V1;
    if (!Used)
      continue;
    Value *Sel = B.CreateSelect(Cond, V0, V1, selectName(V0, V1));
    // One entry may be replaced without the other. On the edge from A0 the condition is true and
    // Sel equals V0, and on the edge from A1 it equals V1. The branch itself stays, to be
    // simplified when the caller runs on BB again.
    for (PHINode &Q : J->phis()) {
      int I0 = Q.getBasicBlockIndex(A0), I1 = Q.getBasicBlockIndex(A1);
      if (Q.getIncomingValue(I0) == V0)
        Q.setIncomingValue(I0, Sel);
      if (Q.getIncomingValue(I1) == V1)
        Q.setIncomingValue(I1, Sel);
    }
  }
  (void)BB;
  return true;
}

// Replaces, in EndBB's phis, the pair (ThenV from ThenBB, OrigV from BB).
static void replacePair(BasicBlock *EndBB, BasicBlock *ThenBB, BasicBlock *BB,
                        Value *ThenV, Value *OrigV, Value *Sel) {
  for (PHINode &P : EndBB->phis()) {
    int IT = P.getBasicBlockIndex(ThenBB), IB = P.getBasicBlockIndex(BB);
    // Both entries must match, because the two incoming edges get the same select.
    if (P.getIncomingValue(IT) == ThenV && P.getIncomingValue(IB) == OrigV) {
      P.setIncomingValue(IT, Sel);
      P.setIncomingValue(IB, Sel);
    }
  }
}

bool SpeculativelyExecuteBB(SimplifyCFGOpt &Opt, BranchInst *BI,
                            BasicBlock *ThenBB, unsigned Threshold) {
  BasicBlock *BB = BI->getParent();
  Value *Cond = BI->getCondition();
  // The caller has checked that ThenBB is entered from BB alone and leads only to EndBB, the other
  // successor of BI.
  BasicBlock *EndBB = ThenBB->getTerminator()->getSuccessor(0);
  bool Invert = BI->getSuccessor(0) != ThenBB;
  bool G = onGPU(BI);
  SmallSetVector<std::pair<Value *, Value *>, 4> Pairs;

  if (!newGenSelOption()) {
    Instruction *HInst = nullptr;
    for (Instruction &I : *ThenBB) {
      if (I.isTerminator() || isDebugCall(I))
        continue;
      // Without the option, at most one real instruction may be speculated, and the checks up to
      // the move leave the function untouched when they refuse.
      if (HInst)
        return false;
      HInst = &I;
    }
    if (HInst) {
      if (!vgpu::isSafeToSpeculativelyExecute(HInst, Opt.TD) ||
          ComputeSpeculationCost(Opt, HInst) > Threshold)
        return false;
      // An operand that BB computes but does not use could still be sunk into ThenBB. Hoisting its
      // user would tie it to BB for both paths.
      for (Value *Op : HInst->operands())
        if (auto *OI = dyn_cast<Instruction>(Op);
            OI && OI->getParent() == BB && !OI->mayWriteToMemory() &&
            !OI->mayThrow() && !OI->isUsedInBasicBlock(BB))
          return false;
    }
    if (!G && isFCmp(Cond))
      return false;
    for (PHINode &P : EndBB->phis()) {
      Value *ThenV = P.getIncomingValueForBlock(ThenBB);
      Value *OrigV = P.getIncomingValueForBlock(BB);
      if (ThenV == OrigV)
        continue;
      if (auto *CE = dyn_cast<ConstantExpr>(ThenV))
        if (HInst || !vgpu::isSafeToSpeculativelyExecute(CE, Opt.TD) ||
            ComputeSpeculationCost(Opt, CE) > Threshold)
          return false;
      // A set, so that phis with the same two values share one select.
      Pairs.insert({ThenV, OrigV});
    }
    if (Pairs.empty())
      return false;
    if (HInst)
      HInst->moveBefore(BI);
    IRBuilder<NoFolder> B(BI);
    B.SetCurrentDebugLocation(BI->getDebugLoc());
    for (auto [ThenV, OrigV] : Pairs) {
      // For "br c, EndBB, ThenBB" Invert is true and the select becomes "c ? OrigV : ThenV", so
      // the value of ThenBB is still chosen when c is false.
      Value *A = Invert ? OrigV : ThenV, *C = Invert ? ThenV : OrigV;
      std::string Name = (A->getName() + "." + C->getName()).str();
      replacePair(EndBB, ThenBB, BB, ThenV, OrigV,
                  B.CreateSelect(Cond, A, C, Name));
    }
    return true;
  }

  SmallVector<CallInst *, 4> Kills;
  SmallPtrSet<Instruction *, 16> L;
  bool OnlyBranch = true;
  for (Instruction &I : *ThenBB) {
    if (isa<BranchInst>(I))
      continue;
    OnlyBranch = false;
    if (isDebugCall(I))
      continue;
    if (isKillCall(&I))
      Kills.push_back(cast<CallInst>(&I));
    else
      L.insert(&I);
  }
  // Everything but kills and debug calls is going to run unconditionally and must allow it. With
  // nothing to hoist and no kill, a block holding just its branch goes on only on the GPU, where
  // its phis can still become selects.
  if (!L.empty()) {
    for (Instruction *I : L)
      if (!vgpu::isSafeToSpeculativelyExecute(I, Opt.TD))
        return false;
  } else if (Kills.empty() && !(OnlyBranch && G)) {
    return false;
  }
  unsigned Count;
  if (IsBlockTooCostlyToSpeculate(Opt, ThenBB, Threshold, Count))
    return false;
  if (isUniformGetBitCondition(Opt, Cond) && Count > 7)
    return false;
  if (!G && isFCmp(Cond))
    return false;
  bool Changed = false;
  // The refusals end here and the changes begin. The edge from BB skipped ThenBB and had no kill,
  // so it passes false to the phi that guards the moved one.
  if (!Kills.empty()) {
    CallInst *K = Kills.size() == 1 ? Kills.front() : mergeKillCalls(Kills);
    MoveKillsToSuccessor(K->getArgOperand(0),
                         ConstantInt::getFalse(BI->getContext()), ThenBB, BB,
                         EndBB, K->getCalledFunction());
    K->eraseFromParent();
    Changed = true;
  }
  // The phi of the kill condition, if one was just added, takes part here too.
  for (PHINode &P : EndBB->phis()) {
    Value *ThenV = P.getIncomingValueForBlock(ThenBB);
    Value *OrigV = P.getIncomingValueForBlock(BB);
    if (ThenV != OrigV)
      Pairs.insert({ThenV, OrigV});
  }
  // No phi tells the two paths apart, so the code of ThenBB is not hoisted, but a kill that has
  // moved must still be reported.
  if (Pairs.empty())
    return Changed;
  HoistNeededInstructions(BI, ThenBB, L);
  IRBuilder<NoFolder> B(BI);
  B.SetCurrentDebugLocation(BI->getDebugLoc());
  for (auto [ThenV, OrigV] : Pairs) {
    std::string Name = selectName(ThenV, OrigV);
    Value *Sel = Invert ? B.CreateSelect(Cond, OrigV, ThenV, Name)
                        : B.CreateSelect(Cond, ThenV, OrigV, Name);
    // Both entries now hold the same select, so the phi no longer depends on the branch, which
    // stays in place for the caller's next run on BB.
    replacePair(EndBB, ThenBB, BB, ThenV, OrigV, Sel);
  }
  return true;
}

} // namespace vgpu
