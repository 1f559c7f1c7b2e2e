//===- PrecomputeLoop.cpp - Tables for costly induction expressions -------===//
//
// A counted loop whose induction variable runs from a constant start by a
// constant step while below a constant bound gives every integer expression
// of that variable and constants a finite set of values. An expression that
// costs 8 or more (multiplies and divisions weigh 3, other operations 1) is
// replaced by a load from a private constant table indexed by the variable's
// distance from its start. Tables are evaluated at the expression's own
// width, with the GPU's results for division by zero (0 for quotient and
// remainder).
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPULoopPasses.h"

#include "llvm/ADT/APInt.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/ScalarEvolution.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/CommandLine.h"

#include <algorithm>
#include <deque>
#include <map>

using namespace llvm;

// Finds counted loops, collects the integer expressions that depend only on their counters and
// constants, and replaces the costly ones by table loads. PrecomputeLoop::run drives this in a
// fixed order: acceptLoop fills Records, a worklist grows Precomputable from the recorded phis,
// and the roots are then replaced from the outermost inwards. Each table is filled by evaluating
// the expression once per counter value. The two entry functions at the end wrap the class, and
// isLoopNestOptimized is a separate check on the number and depth of loops.
static cl::opt<bool> DisablePCLE("disable-pcle", cl::Hidden, cl::init(false),
                                 cl::desc("Disable Precomputing Loop Expressions"));

namespace vgpu {
namespace {

// Limits Bound - Start, which is the number of slots and not the number of iterations. A loop from
// 0 to 8192 by 4 runs 2048 times and is still refused.
constexpr int64_t MaxTableElements = 4096;

// The counter takes Start, Start + Step and so on while below Bound. acceptLoop stores a record
// only with Step > 0 and 0 < Bound - Start <= MaxTableElements, and buildTableInitializer relies
// on both for its size and for ending its loop.
struct LoopRecord {
  int64_t Start, Bound, Step;
  Loop *L;
};

// This list, the weights in expressionCost and the cases in evaluate have to agree. An opcode
// added here alone would cost nothing and evaluate to 0. Casts are absent, so an expression keeps
// one width from the phi to its root.
bool isTableOpcode(unsigned Op) {
  switch (Op) {
  case Instruction::Add:
  case Instruction::Sub:
  case Instruction::Mul:
  case Instruction::UDiv:
  case Instruction::SDiv:
  case Instruction::URem:
  case Instruction::SRem:
  case Instruction::Shl:
  case Instruction::AShr:
  case Instruction::And:
  case Instruction::Or:
  case Instruction::Xor:
    return true;
  default:
    return false;
  }
}

// Returns null for anything but an integer constant of at most 32 signed bits. Sums and
// differences of such values cannot overflow the int64_t arithmetic used on loop records.
const ConstantInt *smallConstant(const Value *V) {
  const auto *C = dyn_cast<ConstantInt>(V);
  return C && C->getValue().getSignificantBits() <= 32 ? C : nullptr;
}

class PrecomputeLoop {
public:
  PrecomputeLoop(LoopInfo &LI, ScalarEvolution &SE) : LI(LI), SE(SE) {}
  bool run(Function &F);

private:
  void acceptLoop(Loop *L);
  bool isPrecomputable(const Value *V) const;
  unsigned expressionCost(const Value *V) const;
  bool expressionContains(const Value *A, const Value *B) const;
  APInt evaluate(const Value *V, const PHINode *I, const APInt &IV,
                 DenseMap<const Value *, APInt> &Memo) const;
  Constant *buildTableInitializer(const Instruction *E, const PHINode *I,
                                  const LoopRecord &R) const;

  LoopInfo &LI;
  ScalarEvolution &SE;
  // Keyed by the counter's phi. run clears this map and the set below before it starts, so nothing
  // carries over from an earlier call.
  std::map<const PHINode *, LoopRecord> Records;
  SetVector<const Value *> Precomputable;
};

void PrecomputeLoop::acceptLoop(Loop *L) {
  BasicBlock *Pre = L->getLoopPreheader(), *Latch = L->getLoopLatch();
  BasicBlock *H = L->getHeader();
  // Two predecessors means that the header is entered from the preheader and the latch alone,
  // which matches the two incoming values required of the phi below.
  if (!Pre || !Latch || pred_size(H) != 2)
    return;
  auto *Br = dyn_cast<BranchInst>(Latch->getTerminator());
  auto *Cmp = Br && Br->isConditional() ? dyn_cast<ICmpInst>(Br->getCondition())
                                        : nullptr;
  if (!Cmp || (Cmp->getPredicate() != ICmpInst::ICMP_SLT &&
               Cmp->getPredicate() != ICmpInst::ICMP_ULT))
    return;
  const ConstantInt *Bound = smallConstant(Cmp->getOperand(1));
  // The compare must test the incremented value, as in i + St < B at the bottom of the loop. A
  // compare of the phi itself does not match.
  auto *Add = dyn_cast<BinaryOperator>(Cmp->getOperand(0));
  if (!Bound || !Add || Add->getOpcode() != Instruction::Add)
    return;
  Value *X = Add->getOperand(0);
  const ConstantInt *Step = smallConstant(Add->getOperand(1));
  // The constant may stand on either side of the add, so the operands are tried the other way
  // round when the right one is no small constant.
  if (!Step) {
    X = Add->getOperand(1);
    Step = smallConstant(Add->getOperand(0));
  }
  auto *Phi = dyn_cast<PHINode>(X);
  if (!Step || !Phi || Phi->getParent() != H || Phi->getNumIncomingValues() != 2)
    return;
  int PreIdx = Phi->getBasicBlockIndex(Pre), LatchIdx = Phi->getBasicBlockIndex(Latch);
  // The value that comes back over the latch must be the very add that is compared. Otherwise the
  // compare would say nothing about the phi's next value.
  if (PreIdx < 0 || LatchIdx < 0 || Phi->getIncomingValue(LatchIdx) != Add)
    return;
  const ConstantInt *Start = smallConstant(Phi->getIncomingValue(PreIdx));
  if (!Start)
    return;
  int64_t S = Start->getSExtValue(), B = Bound->getSExtValue(),
          St = Step->getSExtValue();
  // Unsigned compares need the values to be non-negative to read the same.
  if (St <= 0 || S >= B || B - S > MaxTableElements ||
      (Cmp->getPredicate() == ICmpInst::ICMP_ULT && S < 0))
    return;
  // Scalar evolution is asked last, of loops of this shape only: for a loop
  // whose bound or start is known at run time it works out the ranges of
  // every earlier loop's counter by recursion, as deep as the loops are many.
  if (SE.getSmallConstantTripCount(L, Latch) == 0)
    return;
  Records.try_emplace(Phi, LoopRecord{S, B, St, L});
}

// Recursion ends at constants, members of the set and phis. An SSA cycle has to pass through a
// phi, and a phi outside the set is refused, so the recursion cannot run forever. An operation on
// constants alone also qualifies.
bool PrecomputeLoop::isPrecomputable(const Value *V) const {
  if (Precomputable.count(V) || isa<ConstantInt>(V))
    return true;
  const auto *I = dyn_cast<Instruction>(V);
  if (!I || isa<PHINode>(I) || !I->getType()->isIntegerTy() ||
      I->getType()->getIntegerBitWidth() > 32 || !isTableOpcode(I->getOpcode()))
    return false;
  return llvm::all_of(I->operands(),
                      [&](const Value *Op) { return isPrecomputable(Op); });
}

// Counts each instruction once, however often it is shared, and stops at phis. For ((i * i) + 1) *
// 3 % 7 the sum is 3 + 1 + 3 + 3 = 10, while (i * i) % 7 costs only 6 and stays as it is.
unsigned PrecomputeLoop::expressionCost(const Value *Root) const {
  SmallPtrSet<const Value *, 16> Seen;
  SmallVector<const Value *, 16> Work{Root};
  unsigned Cost = 0;
  while (!Work.empty()) {
    const auto *I = dyn_cast<Instruction>(Work.pop_back_val());
    if (!I || !Seen.insert(I).second || isa<PHINode>(I))
      continue;
    switch (I->getOpcode()) {
    case Instruction::Mul:
    case Instruction::UDiv:
    case Instruction::SDiv:
    case Instruction::URem:
    case Instruction::SRem:
      Cost += 3;
      break;
    case Instruction::Add:
    case Instruction::Sub:
    case Instruction::Shl:
    case Instruction::AShr:
    case Instruction::And:
    case Instruction::Or:
    case Instruction::Xor:
      Cost += 1;
      break;
    default:
      break;
    }
    Work.append(I->op_begin(), I->op_end());
  }
  return Cost;
}

// True when A is B or takes part in computing B, looking back no further than phis.
bool PrecomputeLoop::expressionContains(const Value *A, const Value *B) const {
  SmallPtrSet<const Value *, 16> Seen;
  SmallVector<const Value *, 16> Work{B};
  while (!Work.empty()) {
    const Value *V = Work.pop_back_val();
    if (V == A)
      return true;
    const auto *I = dyn_cast<Instruction>(V);
    if (!I || isa<PHINode>(I) || !Seen.insert(I).second)
      continue;
    Work.append(I->op_begin(), I->op_end());
  }
  return false;
}

// Computes V for one value of the counter with wrapping arithmetic. Memo holds results for that
// one value, so it must not be reused for another; within one call it keeps shared operands from
// being evaluated repeatedly.
APInt PrecomputeLoop::evaluate(const Value *V, const PHINode *Phi,
                               const APInt &IV,
                               DenseMap<const Value *, APInt> &Memo) const {
  unsigned W = V->getType()->getIntegerBitWidth();
  if (V == Phi)
    return IV.sextOrTrunc(W);
  if (const auto *C = dyn_cast<ConstantInt>(V))
    return C->getValue();
  auto It = Memo.find(V);
  if (It != Memo.end())
    return It->second;
  const auto *I = cast<BinaryOperator>(V);
  APInt A = evaluate(I->getOperand(0), Phi, IV, Memo);
  APInt B = evaluate(I->getOperand(1), Phi, IV, Memo);
  APInt R(W, 0);
  switch (I->getOpcode()) {
  case Instruction::Add: R = A + B; break;
  case Instruction::Sub: R = A - B; break;
  case Instruction::Mul: R = A * B; break;
  case Instruction::And: R = A & B; break;
  case Instruction::Or: R = A | B; break;
  case Instruction::Xor: R = A ^ B; break;
  case Instruction::SDiv:
    // Division by -1 is a negation, so the smallest value wraps to itself. The remainder by -1
    // below keeps the initial 0 of R.
    if (B.isAllOnes())
      R = -A;
    else if (!B.isZero())
      R = A.sdiv(B);
    break;
  case Instruction::SRem:
    if (!B.isZero() && !B.isAllOnes())
      R = A.srem(B);
    break;
  case Instruction::UDiv:
    if (!B.isZero())
      R = A.udiv(B);
    break;
  case Instruction::URem:
    if (!B.isZero())
      R = A.urem(B);
    break;
  case Instruction::Shl:
    // An amount of W or more leaves R at 0, as if all bits were shifted out.
    if (B.ult(W))
      R = A.shl(B);
    break;
  case Instruction::AShr:
    // Amounts past the width are clamped to W - 1, which fills the result with the sign bit: -8
    // gives -1 and 8 gives 0.
    R = A.ashr(B.ult(W) ? unsigned(B.getZExtValue()) : W - 1);
    break;
  default:
    break;
  }
  Memo[V] = R;
  return R;
}

Constant *PrecomputeLoop::buildTableInitializer(const Instruction *E,
                                                const PHINode *Phi,
                                                const LoopRecord &R) const {
  auto *T = cast<IntegerType>(E->getType());
  unsigned PW = Phi->getType()->getIntegerBitWidth();
  // One slot per integer in the range, so the load needs only a subtraction and no division by the
  // step. With Start 2, Bound 10 and Step 3 there are 8 slots: the values for 2, 5 and 8 go to
  // slots 0, 3 and 6, and the others keep 0.
  SmallVector<Constant *, 64> Slots(size_t(R.Bound - R.Start),
                                    ConstantInt::get(T, 0));
  for (int64_t V = R.Start; V < R.Bound; V += R.Step) {
    DenseMap<const Value *, APInt> Memo;
    // The signed flag lets a negative counter value be encoded at the phi's width.
    APInt IV(PW, uint64_t(V), true);
    Slots[size_t(V - R.Start)] = ConstantInt::get(T, evaluate(E, Phi, IV, Memo));
  }
  return ConstantArray::get(ArrayType::get(T, Slots.size()), Slots);
}

bool PrecomputeLoop::run(Function &F) {
  Records.clear();
  Precomputable.clear();
  // Visits the loops level by level. Inner loops are examined even when the loop around them was
  // refused.
  std::deque<Loop *> Queue(LI.begin(), LI.end());
  while (!Queue.empty()) {
    Loop *L = Queue.front();
    Queue.pop_front();
    acceptLoop(L);
    Queue.insert(Queue.end(), L->begin(), L->end());
  }
  if (Records.empty())
    return false;

  // Closure over the integer users of the induction variables.
  SmallVector<const Value *, 16> Work;
  for (auto &[Phi, R] : Records) {
    Precomputable.insert(Phi);
    Work.push_back(Phi);
  }
  // Each new member has its own users examined in turn, so an expression is reached again from
  // each operand that joins the set.
  while (!Work.empty()) {
    const Value *V = Work.pop_back_val();
    SmallVector<const Value *, 8> Found;
    for (const User *U : V->users()) {
      const auto *I = dyn_cast<Instruction>(U);
      if (!I || Precomputable.count(I) || isa<PHINode>(I) ||
          !I->getType()->isIntegerTy() ||
          I->getType()->getIntegerBitWidth() > 32 ||
          !isTableOpcode(I->getOpcode()))
        continue;
      if (llvm::all_of(I->operands(), [&](const Value *Op) {
            return Op == V || isPrecomputable(Op);
          }))
        Found.push_back(I);
    }
    // An instruction such as i * i appears twice among the users of i and so twice in Found. The
    // insert test queues it once.
    for (const Value *I : Found)
      if (Precomputable.insert(I))
        Work.push_back(I);
  }

  // Roots: members used outside the set whose expression is costly.
  SmallVector<Instruction *, 8> Roots;
  // Members whose users are all members need no table of their own, since a root further along
  // covers them.
  for (const Value *V : Precomputable) {
    if (isa<PHINode>(V) || V->use_empty() ||
        llvm::all_of(V->users(),
                     [&](const User *U) { return Precomputable.count(U); }))
      continue;
    if (expressionCost(V) > 7)
      Roots.push_back(const_cast<Instruction *>(cast<Instruction>(V)));
  }

  bool Changed = false;
  Module &M = *F.getParent();
  // Outer expressions go first. Replacing an inner root puts a load among the operands of the
  // expression around it, and evaluate accepts only binary operators, phis and constants there.
  // One pass finds an outermost root because Pick moves on whenever a later root contains it.
  while (!Roots.empty()) {
    size_t Pick = 0;
    for (size_t K = 1; K < Roots.size(); ++K)
      if (expressionContains(Roots[Pick], Roots[K]))
        Pick = K;
    Instruction *E = Roots[Pick];
    Roots.erase(Roots.begin() + Pick);

    SmallSetVector<const PHINode *, 2> Vars;
    SmallPtrSet<const Value *, 16> Seen;
    SmallVector<const Value *, 16> Ops{E};
    while (!Ops.empty()) {
      const Value *V = Ops.pop_back_val();
      if (!Seen.insert(V).second)
        continue;
      if (const auto *P = dyn_cast<PHINode>(V)) {
        if (Records.count(P))
          Vars.insert(P);
        continue;
      }
      if (const auto *I = dyn_cast<Instruction>(V))
        Ops.append(I->op_begin(), I->op_end());
    }
    // An expression of two counters, such as i * 16 + j in a nest, would need a table over both
    // ranges, so it gets none.
    if (Vars.size() != 1)
      continue;
    auto *Phi = const_cast<PHINode *>(Vars.front());
    const LoopRecord &R = Records.at(Phi);
    Constant *Init = buildTableInitializer(E, Phi, R);
    auto *Table = new GlobalVariable(M, Init->getType(), true,
                                     GlobalValue::PrivateLinkage, Init, "tx0");
    IRBuilder<> B(E);
    B.SetCurrentDebugLocation(E->getDebugLoc());
    Value *Index = Phi;
    // Slot 0 belongs to Start. With a start of -4 the index is the counter plus 4.
    if (R.Start != 0)
      Index = B.CreateSub(Phi, ConstantInt::getSigned(Phi->getType(), R.Start));
    Value *Addr = B.CreateInBoundsGEP(
        Init->getType(), Table, {ConstantInt::get(Phi->getType(), 0), Index},
        "txgep");
    Value *Load = B.CreateLoad(E->getType(), Addr, "txld");
    // The expression itself is not erased. It keeps its operands but has no users left.
    E->replaceAllUsesWith(Load);
    Changed = true;
  }
  return Changed;
}

} // namespace

// True only when both the number of loops in the function and the depth of each stay within the
// limits; a value equal to its limit still passes.
bool isLoopNestOptimized(Function &F, FunctionAnalysisManager &FAM) {
  unsigned Loops = 0;
  for (const Loop *L : FAM.getResult<LoopAnalysis>(F).getLoopsInPreorder())
    if (++Loops > MaxOptimizedLoops ||
        L->getLoopDepth() > MaxOptimizedLoopDepth)
      return false;
  return true;
}

bool precomputeLoopExpressions(Function &F, LoopInfo &LI, ScalarEvolution &SE) {
  if (DisablePCLE || F.isDeclaration())
    return false;
  return PrecomputeLoop(LI, SE).run(F);
}

PreservedAnalyses PrecomputeLoopPass::run(Function &F,
                                          FunctionAnalysisManager &FAM) {
  if (!precomputeLoopExpressions(F, FAM.getResult<LoopAnalysis>(F),
                                 FAM.getResult<ScalarEvolutionAnalysis>(F)))
    return PreservedAnalyses::all();
  // Only straight-line instructions and globals were added, so the block graph and the loops are
  // unchanged. Scalar evolution is not listed as preserved, since values it may have described
  // were replaced.
  PreservedAnalyses PA = PreservedAnalyses::allInSet<CFGAnalyses>();
  PA.preserve<LoopAnalysis>();
  return PA;
}

} // namespace vgpu
