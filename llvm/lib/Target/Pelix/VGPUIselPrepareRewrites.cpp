//===- VGPUIselPrepareRewrites.cpp - Rewrites of selection preparation ----===//
//
// The rewrite dispatch and its families: floating-point folds, vector
// scalarization into create.map, integer, select, cast and query rewrites,
// temporary registers and load-component rebasing, barriers, yields and
// sub-group operations. LLVM 19 forms the selector has no case for (fneg,
// freeze, llvm.fmuladd) are rewritten here into the forms the folds know.
//
//===----------------------------------------------------------------------===//

#include "VGPUIselPrepare.h"
#include "VGPUIselPrepareInternal.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/Analysis/ScalarEvolution.h"
#include "llvm/Analysis/ScalarEvolutionExpressions.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/CodeGen/TargetLowering.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/Transforms/Utils/BasicBlockUtils.h"

#include <string>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

// Callers depend on this not returning. tempGlobal, for example, goes on to hand back the very
// pointer whose null check has just failed, and tempElement goes on with a type it has just
// rejected.
[[noreturn]] static void prepareFatal(const char *Msg) {
  LLVMAssert(Msg, __FILE__, __LINE__);
}

static bool isHalfOrFloat(Type *T) { return T->isHalfTy() || T->isFloatTy(); }

// Matches -0.0 and rejects +0.0, because the two behave differently as addends: x + -0.0 is x for
// every x, while -0.0 + +0.0 is +0.0. The folds of additions, negations and mad rest on this
// distinction.
static bool isNegZero(Value *V) {
  auto *C = dyn_cast<ConstantFP>(V);
  return C && C->isNegativeZeroValue() && C->isNegative();
}

// A and B are written only when the result is true, so a caller may read them only after a match.
static bool isFMul(Value *V, Value *&A, Value *&B) {
  auto *I = dyn_cast<BinaryOperator>(V);
  if (!I || I->getOpcode() != Instruction::FMul)
    return false;
  A = I->getOperand(0);
  B = I->getOperand(1);
  return true;
}

// The value of an integer constant of at most 64 bits; wider is fatal.
static uint64_t modeValue(ConstantInt *C, const char *What) {
  // getZExtValue cannot deliver a value that needs more than 64 bits, so the width is checked
  // first and What becomes the fatal message.
  if (C->getBitWidth() > 64)
    prepareFatal(What);
  return C->getZExtValue();
}

// The "W becomes X" condition of the fold with 1.0 or -0.0.
static bool modifierCanTakeOver(Value *X, Instruction *W) {
  // W may be dropped in favour of X when X's own instruction accepts a source modifier. Failing
  // that, every user of W has to accept one, which holds trivially when W has no users. If neither
  // is true, W cannot simply become X.
  if (VGPU::acceptsSourceModifier(dyn_cast<Instruction>(X)))
    return true;
  return all_of(W->users(), [](User *U) {
    return VGPU::acceptsSourceModifier(dyn_cast<Instruction>(U));
  });
}

// Lane 2 of a value named v becomes "v_2". An unnamed vector gives unnamed lanes.
static std::string laneName(const Value *V, unsigned Lane) {
  if (!V->hasName())
    return "";
  return (V->getName() + "_" + Twine(Lane)).str();
}

// ---------------------------------------------------------------------------
// The dispatch.

bool VGPUISelPrepare::dispatch(Instruction *W) {
  // The upkeep of combine calls comes before any rewrite. When it reports that it handled W, no
  // visitor may look at W again in this step.
  if (EnableCombineAwareDCE && combineUpkeep(W))
    return true;
  switch (W->getOpcode()) {
  case Instruction::FAdd:
    return visitFAdd(W);
  case Instruction::FSub:
    return visitFSub(W);
  case Instruction::FMul:
    return visitFMul(W);
  case Instruction::FDiv:
    return visitFDiv(W);
  case Instruction::FNeg:
    return visitFNeg(W);
  case Instruction::Freeze:
    replaceAndErase(W, W->getOperand(0));
    return true;
  case Instruction::PHI:
    return visitPHI(W);
  case Instruction::ExtractElement:
    return visitExtractElement(W);
  case Instruction::InsertElement:
    return visitInsertElement(W);
  case Instruction::ShuffleVector:
    return visitShuffleVector(W);
  case Instruction::LShr:
    return visitLShr(W);
  case Instruction::Load:
    return lowerTempRegRead(W);
  case Instruction::Store:
    return lowerTempRegWrite(W);
  case Instruction::GetElementPtr:
    return visitGEP(W);
  case Instruction::Select:
    return visitSelect(W);
  case Instruction::Call:
    break;
  default:
    if (W->isCast())
      return sinkNoopCast(W);
    return false;
  }
  auto *CI = cast<CallInst>(W);
  unsigned Id = CalleeIDs.get(CI);
  // create.map is recognised by a predicate over ids instead of a case label, so this test has to
  // come before the switch, whose default would give up on the call.
  if (VGPU::isCreateMapIntrinsicID(Id))
    return visitCreateMap(CI);
  switch (Id) {
  // The component loads share their lowering with plain loads. lowerTempRegRead tells the two
  // apart by instruction class and leaves pointers outside address space 5 untouched.
  case VI::vgpu_fload_component:
  case VI::vgpu_iload_component:
    return lowerTempRegRead(CI);
  case VI::vgpu_isampler:
  case VI::vgpu_isamplerrck:
    return visitIntegerSampler(CI);
  case VI::vgpu_iselx:
    return visitISelX(CI);
  case VI::vgpu_mad:
    return visitMad(CI);
  // fabs is treated as an absneg of mode 0. The modes used throughout these folds are 0 for |x|, 1
  // for -x and 2 for -|x|.
  case Intrinsic::fabs:
    return visitNestedModifier(CI, 0);
  case VI::vgpu_absneg: {
    auto *Mode = dyn_cast<ConstantInt>(CI->getArgOperand(1));
    if (!Mode)
      return false;
    return visitNestedModifier(
        CI, modeValue(Mode, "VGPUISelPrepare: absneg mode wider than 64 bits"));
  }
  case VI::vgpu_rcp:
    return visitRcp(CI);
  case Intrinsic::fmuladd:
    return visitFMulAdd(CI);
  case Intrinsic::get_rounding:
    return visitRounding(CI);
  case VI::workaround_mask:
    return visitWorkaroundMask(CI);
  case VI::vgpu_sub_group_ballot_lsb:
    return visitBallot(CI, true);
  case VI::vgpu_sub_group_ballot_msb:
    return visitBallot(CI, false);
  case VI::vgpu_subgroup_fshuffle:
    return visitShuffle(CI, true);
  case VI::vgpu_subgroup_ishuffle:
    return visitShuffle(CI, false);
  default:
    return false;
  }
}

// ---------------------------------------------------------------------------
// Floating-point folds.

bool VGPUISelPrepare::visitFAdd(Instruction *W) {
  if (!isHalfOrFloat(W->getType()))
    return false;
  Value *A = W->getOperand(0), *B = W->getOperand(1), *X, *Y;
  // Adding -0.0 changes no value, so W can become A. The constant is looked for in the second
  // operand only. When the modifier condition fails and A is a product, control falls through and
  // W becomes a mad, which visitMad can turn back into a multiplication.
  if (isNegZero(B) && modifierCanTakeOver(A, W)) {
    replace(W, A);
    return true;
  }
  // A sum of a value with itself stays an addition, even when that value is a product.
  if (A == B)
    return false;
  Value *Other;
  // The first operand is tried first, so a*b + c*d becomes mad(a, b, c*d) and the second product
  // stays a separate multiplication that is used as the addend.
  if (isFMul(A, X, Y))
    Other = B;
  else if (isFMul(B, X, Y))
    Other = A;
  else
    return false;
  CallInst *Mad = VGPU::createMad(W, X, Y, Other);
  // The new mad goes on the worklist because it may fold further, for instance when one of its
  // factors is 1.0.
  push(Mad);
  replace(W, Mad);
  return true;
}

bool VGPUISelPrepare::visitFSub(Instruction *W) {
  if (!isHalfOrFloat(W->getType()))
    return false;
  Value *A = W->getOperand(0), *B = W->getOperand(1), *X, *Y;
  if (A == B)
    return false;
  Value *New;
  // -0.0 - x is the subtraction form of a negation, also produced by visitFNeg. It must be tested
  // before the product cases: -0.0 - a*b becomes absneg(a*b, 1) here, not a mad with -0.0 as its
  // addend.
  if (isNegZero(A)) {
    auto *Abs = dyn_cast<CallInst>(B);
    // The negation of an absolute value needs one modifier instead of two: -0.0 - fabs(x) becomes
    // absneg(x, 2), taking x from inside the fabs call.
    if (Abs && vgpu::getCalleeIntrinsicID(Abs) == Intrinsic::fabs)
      New = VGPU::createAbsNeg(W, Abs->getArgOperand(0), 2);
    else
      New = VGPU::createAbsNeg(W, B, 1);
  } else if (isFMul(A, X, Y)) {
    // a*b - c is written as mad(a, b, -c). The negation is a separate absneg, queued so that it
    // can merge with a modifier already on c.
    CallInst *Neg = VGPU::createAbsNeg(W, B, 1);
    push(Neg);
    New = VGPU::createMad(W, X, Y, Neg);
  } else if (isFMul(B, X, Y)) {
    // c - a*b is written as mad(-a, b, c). Negating one factor negates the product and leaves the
    // addend alone.
    CallInst *Neg = VGPU::createAbsNeg(W, X, 1);
    push(Neg);
    New = VGPU::createMad(W, Neg, Y, A);
  } else {
    return false;
  }
  push(New);
  replace(W, New);
  return true;
}

bool VGPUISelPrepare::visitFMul(Instruction *W) {
  if (!isHalfOrFloat(W->getType()))
    return false;
  // The constant is expected as the second operand; a multiplication with its constant on the left
  // is not folded here.
  auto *C = dyn_cast<ConstantFP>(W->getOperand(1));
  Value *A = W->getOperand(0);
  if (!C)
    return false;
  // x * 1.0 disappears only under the same condition as x + -0.0. visitNestedModifier creates such
  // multiplications itself for a double negation, and this is where they are dropped again if the
  // operand or the users permit it.
  if (VGPU::isExactlyUnit(C, false)) {
    if (!modifierCanTakeOver(A, W))
      return false;
    replace(W, A);
    return true;
  }
  if (!VGPU::isExactlyUnit(C, true))
    return false;
  // x * -1.0 is a pure sign change and becomes absneg(x, 1), without the modifier condition that x
  // * 1.0 has to meet.
  CallInst *Neg = VGPU::createAbsNeg(W, A, 1);
  push(Neg);
  replace(W, Neg);
  return true;
}

bool VGPUISelPrepare::visitFDiv(Instruction *W) {
  auto *C = dyn_cast<ConstantFP>(W->getOperand(0));
  if (!C)
    return false;
  Value *B = W->getOperand(1);
  CallInst *New;
  if (VGPU::isExactlyUnit(C, false)) {
    New = VGPU::createRcp(W, B);
  } else if (VGPU::isExactlyUnit(C, true)) {
    // -1.0 / b is the reciprocal of -b, so the sign moves into the operand of rcp. Numerators
    // other than 1.0 and -1.0 keep their division.
    CallInst *Neg = VGPU::createAbsNeg(W, B, 1);
    push(Neg);
    New = VGPU::createRcp(W, Neg);
  } else {
    return false;
  }
  push(New);
  replace(W, New);
  return true;
}

// LLVM 19 negates with fneg; the folds know the subtraction from -0.0.
bool VGPUISelPrepare::visitFNeg(Instruction *W) {
  // BinaryOperator::Create is used instead of a builder so that the result is an instruction even
  // for a constant operand; the flags, location and name of the fneg can then be moved onto it.
  // Once queued, visitFSub turns a half or float subtraction into absneg mode 1.
  auto *Sub = BinaryOperator::Create(
      Instruction::FSub, ConstantFP::getNegativeZero(W->getType()),
      W->getOperand(0), "", W->getIterator());
  Sub->copyIRFlags(W);
  Sub->setDebugLoc(W->getDebugLoc());
  Sub->takeName(W);
  push(Sub);
  replaceAndErase(W, Sub);
  return true;
}

// llvm.fmuladd has no selector: scalars become the GPU's mad, vectors the
// multiplication and addition it stands for.
bool VGPUISelPrepare::visitFMulAdd(CallInst *W) {
  Value *A = W->getArgOperand(0), *B = W->getArgOperand(1),
        *C = W->getArgOperand(2);
  Value *New;
  if (!W->getType()->isVectorTy()) {
    New = VGPU::createMad(W, A, B, C);
  } else {
    // The builder takes over the fast-math flags of the call, so the separate multiplication and
    // addition carry the permissions that the fused form had.
    IRBuilder<> Bld(W);
    Bld.setFastMathFlags(W->getFastMathFlags());
    New = Bld.CreateFAdd(Bld.CreateFMul(A, B), C);
    // The multiplication is reached through operand 0 of the addition and queued by itself. When
    // the builder folds everything to a constant there is no addition to look into, which is why
    // the cast may fail.
    if (auto *Add = dyn_cast<Instruction>(New))
      push(Add->getOperand(0));
  }
  push(New);
  replace(W, New);
  return true;
}

bool VGPUISelPrepare::visitMad(CallInst *W) {
  Value *A = W->getArgOperand(0), *B = W->getArgOperand(1),
        *C = W->getArgOperand(2);
  IRBuilder<> Bld(W);
  Value *New;
  // A factor of exactly 1.0 makes the multiplication pointless: mad(1.0, b, c) is b + c, and
  // mad(a, 1.0, c) is a + c.
  if (VGPU::isExactlyUnit(dyn_cast<ConstantFP>(A), false))
    New = Bld.CreateFAdd(B, C);
  else if (VGPU::isExactlyUnit(dyn_cast<ConstantFP>(B), false))
    New = Bld.CreateFAdd(A, C);
  else if (isNegZero(C))
    New = Bld.CreateFMul(A, B);
  else
    return false;
  // The result returns to the worklist because it can fold again: if b in mad(1.0, b, c) is itself
  // a product x*y, the new b + c becomes mad(x, y, c).
  push(New);
  replace(W, New);
  return true;
}

// Merges two stacked modifiers into one that reads the innermost value. The outer mode comes from
// the caller and the inner one from the operand's call, with fabs counting as mode 0. An inner
// absneg whose mode is not constant stops the fold.
bool VGPUISelPrepare::visitNestedModifier(CallInst *W, unsigned Outer) {
  auto *Inner = dyn_cast<CallInst>(W->getArgOperand(0));
  if (!Inner)
    return false;
  unsigned InnerId = vgpu::getCalleeIntrinsicID(Inner);
  uint64_t InnerMode;
  if (InnerId == Intrinsic::fabs) {
    InnerMode = 0;
  } else if (InnerId == VI::vgpu_absneg) {
    auto *C = dyn_cast<ConstantInt>(Inner->getArgOperand(1));
    if (!C)
      return false;
    InnerMode = modeValue(C, "VGPUISelPrepare: absneg mode wider than 64 bits");
  } else {
    return false;
  }
  Value *Y = Inner->getArgOperand(0);
  Value *New;
  // An outer absolute value hides whatever sign change lies beneath it, so the inner mode does not
  // matter: |-y| is |y|, and -|-y| is -|y|.
  if (Outer == 0 || Outer == 2) {
    New = VGPU::createAbsNeg(W, Y, Outer);
  } else if (Outer == 1 && InnerMode == 0) {
    // The negation of |y| is -|y|, mode 2.
    New = VGPU::createAbsNeg(W, Y, 2);
  } else if (Outer == 1 && InnerMode == 2) {
    // The negation of -|y| is |y|, mode 0.
    New = VGPU::createAbsNeg(W, Y, 0);
  } else if (Outer == 1 && InnerMode == 1) {
    // Two negations cancel, yet the result is written as y * 1.0 and not as y. visitFMul then
    // decides whether the multiplication may go, by its modifier condition.
    IRBuilder<> Bld(W);
    New = Bld.CreateFMul(Y, ConstantFP::get(Inner->getType(), 1.0));
  } else {
    return false;
  }
  push(New);
  replace(W, New);
  return true;
}

bool VGPUISelPrepare::visitRcp(CallInst *W) {
  auto *C = dyn_cast<ConstantFP>(W->getArgOperand(0));
  // The initial 0.0 is only a placeholder; getExactInverse overwrites it when it succeeds.
  APFloat Inv(0.0);
  // Folds only when the inverse is exact: rcp(4.0) becomes 0.25, while rcp(3.0) stays a call
  // because 1/3 has no finite binary form. W is left in its block after its uses are replaced, so
  // the test for no uses keeps a second visit from reporting a change again.
  if (!C || !C->getValueAPF().getExactInverse(&Inv) || W->use_empty())
    return false;
  W->replaceAllUsesWith(ConstantFP::get(W->getType(), Inv));
  Changed = true;
  return true;
}

// ---------------------------------------------------------------------------
// Vectors.

static bool getConstantVectorElements(SmallVectorImpl<Value *> &Lanes,
                                      Constant *C) {
  auto *VT = dyn_cast<FixedVectorType>(C->getType());
  if (!VT)
    return false;
  Type *ET = VT->getElementType();
  unsigned N = VT->getNumElements();
  // Undefined lanes are given the value zero, which is a permitted choice for undef, so the
  // callers have a concrete scalar constant in every lane. UndefValue also covers poison in LLVM's
  // class hierarchy.
  if (isa<UndefValue>(C) || isa<ConstantAggregateZero>(C)) {
    Lanes.append(N, Constant::getNullValue(ET));
    return true;
  }
  if (auto *CDV = dyn_cast<ConstantDataVector>(C)) {
    for (unsigned I = 0; I != N; ++I)
      Lanes.push_back(CDV->getElementAsConstant(I));
    return true;
  }
  if (auto *CV = dyn_cast<ConstantVector>(C)) {
    for (Value *E : CV->operands())
      Lanes.push_back(isa<UndefValue>(E) ? Constant::getNullValue(ET) : E);
    return true;
  }
  // Other constants, such as constant expressions of vector type, give false with nothing appended
  // to Lanes, and scalarizeVectorValue ends in its fatal message for them.
  return false;
}

void VGPUISelPrepare::scalarizeVectorValue(SmallVectorImpl<Value *> &Lanes,
                                           Value *V, Instruction *P) {
  // Appends one scalar a lane to Lanes, in lane order. Constants are taken apart without any code,
  // a create.map hands over its arguments, and other instructions and arguments are read by new
  // extracts. Those extracts go before P, so an instruction V has to dominate P.
  if (auto *C = dyn_cast<Constant>(V))
    if (getConstantVectorElements(Lanes, C))
      return;
  auto *VT = dyn_cast<FixedVectorType>(V->getType());
  if (!VT || (!isa<Instruction>(V) && !isa<Argument>(V)))
    prepareFatal("VGPUISelPrepare: vector value that is neither a constant "
                 "nor an instruction");
  unsigned N = VT->getNumElements();
  // The arguments of a create.map are its lanes, so reading them directly avoids extracts that
  // visitExtractElement would have to fold away again.
  if (VGPU::isCreateMapCall(V)) {
    auto *CI = cast<CallInst>(V);
    for (unsigned I = 0; I != N; ++I)
      Lanes.push_back(CI->getArgOperand(I));
    return;
  }
  // An argument's lanes are read once, at the entry.
  if (auto *A = dyn_cast<Argument>(V))
    P = &*A->getParent()->getEntryBlock().getFirstInsertionPt();
  IRBuilder<> Bld(P);
  for (unsigned I = 0; I != N; ++I) {
    Value *E = Bld.CreateExtractElement(V, Bld.getInt32(I), laneName(V, I));
    // A queued extract gets another look later. If V has been turned into a create.map by then,
    // visitExtractElement replaces the extract with the matching argument.
    push(E);
    Lanes.push_back(E);
  }
}

bool VGPUISelPrepare::splitVectorSelect(Instruction *W) {
  auto *S = cast<SelectInst>(W);
  unsigned N = cast<FixedVectorType>(W->getType())->getNumElements();
  SmallVector<Value *, 16> Cond, T, F;
  // A select on one scalar condition uses that condition for every lane; a vector condition is
  // taken apart like the two values.
  if (S->getCondition()->getType()->isVectorTy())
    scalarizeVectorValue(Cond, S->getCondition(), W);
  else
    Cond.append(N, S->getCondition());
  scalarizeVectorValue(T, S->getTrueValue(), W);
  scalarizeVectorValue(F, S->getFalseValue(), W);
  IRBuilder<> Bld(W);
  SmallVector<Value *, 16> Lanes;
  for (unsigned I = 0; I != N; ++I)
    Lanes.push_back(Bld.CreateSelect(Cond[I], T[I], F[I], laneName(W, I)));
  Value *V = VGPU::buildVector(W->getType(), Lanes, N, W);
  replaceAndErase(W, V);
  return true;
}

// The selectors write one component a machine instruction: a vector
// operation becomes one operation a lane, each then prepared as a scalar.
bool VGPUISelPrepare::splitVectorBinary(Instruction *W) {
  auto *B = cast<BinaryOperator>(W);
  unsigned N = cast<FixedVectorType>(W->getType())->getNumElements();
  SmallVector<Value *, 16> L, R;
  scalarizeVectorValue(L, B->getOperand(0), W);
  scalarizeVectorValue(R, B->getOperand(1), W);
  SmallVector<Value *, 16> Lanes;
  for (unsigned I = 0; I != N; ++I) {
    // The builder could fold a lane with constant operands into a constant. Creating the operator
    // directly guarantees an instruction that can take the flags and location of the vector
    // operation.
    auto *Lane = BinaryOperator::Create(B->getOpcode(), L[I], R[I],
                                        laneName(W, I), W->getIterator());
    Lane->copyIRFlags(B);
    Lane->setDebugLoc(B->getDebugLoc());
    push(Lane);
    Lanes.push_back(Lane);
  }
  Value *V = VGPU::buildVector(W->getType(), Lanes, N, W);
  replaceAndErase(W, V);
  return true;
}

// An integer cast of a vector: one cast a lane, as splitVectorBinary does.
bool VGPUISelPrepare::splitVectorCast(Instruction *W) {
  auto *C = cast<CastInst>(W);
  auto *VT = cast<FixedVectorType>(W->getType());
  unsigned N = VT->getNumElements();
  SmallVector<Value *, 16> Src;
  scalarizeVectorValue(Src, C->getOperand(0), W);
  SmallVector<Value *, 16> Lanes;
  for (unsigned I = 0; I != N; ++I) {
    auto *Lane = CastInst::Create(C->getOpcode(), Src[I], VT->getElementType(),
                                  laneName(W, I), W->getIterator());
    Lane->copyIRFlags(C);
    Lane->setDebugLoc(C->getDebugLoc());
    push(Lane);
    Lanes.push_back(Lane);
  }
  Value *V = VGPU::buildVector(W->getType(), Lanes, N, W);
  replaceAndErase(W, V);
  return true;
}

bool VGPUISelPrepare::visitPHI(Instruction *W) {
  auto *PN = cast<PHINode>(W);
  auto *VT = dyn_cast<FixedVectorType>(W->getType());
  if (!VT) {
    // A scalar PHI whose entries are all one value is that value. A PHI without entries, or one
    // that names itself in every entry, has no such value and stays.
    Value *Same = PN->getNumIncomingValues() ? PN->getIncomingValue(0) : nullptr;
    if (!Same || any_of(PN->incoming_values(),
                        [Same](Value *V) { return V != Same; }) ||
        Same == PN)
      return false;
    replaceAndErase(W, Same);
    return true;
  }
  unsigned N = VT->getNumElements(), K = PN->getNumIncomingValues();
  SmallVector<PHINode *, 16> Lanes;
  for (unsigned I = 0; I != N; ++I) {
    // The lane PHIs are inserted at W, so they stay among the PHIs at the head of the block, as
    // LLVM requires. The create.map that gathers them is no PHI and has to go behind the last one.
    PHINode *L = PHINode::Create(VT->getElementType(), K, laneName(W, I),
                                 W->getIterator());
    L->setDebugLoc(W->getDebugLoc());
    Lanes.push_back(L);
  }
  // Every entry of one block takes the lanes made for its first entry.
  SmallDenseMap<BasicBlock *, SmallVector<Value *, 16>, 8> ByBlock;
  for (unsigned E = 0; E != K; ++E) {
    BasicBlock *B = PN->getIncomingBlock(E);
    // A predecessor can appear more than once, as when two cases of a switch branch to the same
    // block, and LLVM requires equal values in all its entries. Making new extracts for the second
    // entry would give the lane PHIs two different values for one block.
    auto [It, First] = ByBlock.try_emplace(B);
    if (First) {
      Value *V = PN->getIncomingValue(E);
      // The lanes are read at the end of the predecessor, where the incoming value is available.
      // In a loop the incoming value may be this very PHI. Its extracts then read the create.map
      // that replaces W further down, and visitExtractElement folds them to the lane PHIs.
      scalarizeVectorValue(It->second, V, B->getTerminator());
      push(V);
    }
    for (unsigned I = 0; I != N; ++I)
      Lanes[I]->addIncoming(It->second[I], B);
  }
  SmallVector<Value *, 16> Vals(Lanes.begin(), Lanes.end());
  Value *V = VGPU::buildVector(W->getType(), Vals, N,
                               &*W->getParent()->getFirstNonPHIIt());
  replaceAndErase(W, V);
  return true;
}

bool VGPUISelPrepare::visitExtractElement(Instruction *W) {
  auto *EE = cast<ExtractElementInst>(W);
  auto *J = dyn_cast<ConstantInt>(EE->getIndexOperand());
  Value *V = EE->getVectorOperand();
  unsigned N = cast<FixedVectorType>(V->getType())->getNumElements();
  // A variable index, an index beyond the last lane or a vector that is no create.map leaves the
  // extract as it is. The range test works on the full-width integer, so a very wide index cannot
  // be cut down to a valid one.
  if (!J || J->getValue().uge(N) || !VGPU::isCreateMapCall(V))
    return false;
  // The create.map loses a user here and may now be unused. Queuing it lets visitCreateMap delete
  // it in that case.
  push(V);
  replace(W, cast<CallInst>(V)->getArgOperand(J->getZExtValue()));
  return true;
}

bool VGPUISelPrepare::visitInsertElement(Instruction *W) {
  auto *VT = cast<FixedVectorType>(W->getType());
  unsigned N = VT->getNumElements();
  // A link whose users are all inserts is skipped, since the end of the chain will gather it.
  // Without this, a chain of four inserts could be collected up to four times with partial
  // results.
  if (N < 2 || W->use_empty() ||
      all_of(W->users(), [](User *U) { return isa<InsertElementInst>(U); }) ||
      !VGPU::isSupportedCreateMapSize(N))
    return false;
  // A null slot means that no insert has been found yet for that lane.
  SmallVector<Value *, 16> Slots(N, nullptr);
  SmallVector<InsertElementInst *, 16> Chain;
  Value *X = W;
  while (auto *IE = dyn_cast<InsertElementInst>(X)) {
    auto *Idx = dyn_cast<ConstantInt>(IE->getOperand(2));
    if (!Idx || IE->getOperand(1)->getType()->isPointerTy() ||
        Idx->getValue().uge(N))
      return false;
    unsigned I = Idx->getZExtValue();
    // The walk runs from the last insert back to the first, so the first value found for a lane is
    // the one that counts. On meeting a lane a second time it stops with that older insert as the
    // base. With z into 0, y into 1 and, earliest, x into 0, slots 0 and 1 get z and y, and the
    // insert of x is the base for lanes 2 and 3.
    if (Slots[I])
      break;
    Slots[I] = IE->getOperand(1);
    Chain.push_back(IE);
    X = IE->getOperand(0);
  }
  // Chain holds at least W at this point, because the first step of the walk either adds W or
  // leaves the function.
  Value *Base = Chain.back()->getOperand(0);
  auto *BaseC = dyn_cast<Constant>(Base);
  IRBuilder<> Bld(W);
  for (unsigned I = 0; I != N; ++I) {
    if (Slots[I])
      continue;
    // Lanes that no insert wrote come from the base. A constant base yields them directly; any
    // other base needs one extract a missing lane.
    if (BaseC && (isa<ConstantAggregateZero>(BaseC) || isa<UndefValue>(BaseC) ||
                  isa<ConstantDataVector>(BaseC) || isa<ConstantVector>(BaseC))) {
      Slots[I] = BaseC->getAggregateElement(I);
      continue;
    }
    Value *E = Bld.CreateExtractElement(Base, Bld.getInt32(I),
                                        laneName(Chain.back(), I));
    push(E);
    Slots[I] = E;
  }
  Value *V = VGPU::buildVector(VT, Slots, N, W);
  W->replaceAllUsesWith(V);
  Changed = true;
  for (InsertElementInst *IE : Chain) {
    // The chain is ordered from W backwards, and each link uses the next one. The first link that
    // still has a user therefore keeps the rest alive, and erasing stops there.
    if (!IE->use_empty())
      break;
    erase(IE);
  }
  push(V);
  return true;
}

bool VGPUISelPrepare::visitShuffleVector(Instruction *W) {
  auto *SV = cast<ShuffleVectorInst>(W);
  Value *A = SV->getOperand(0), *B = SV->getOperand(1);
  auto *AT = dyn_cast<FixedVectorType>(A->getType());
  if (!AT)
    prepareFatal("VGPUISelPrepare: shufflevector of a value that is no vector");
  unsigned N = AT->getNumElements();
  SmallVector<Value *, 16> LA, LB;
  scalarizeVectorValue(LA, A, W);
  if (B == A)
    LB = LA;
  else
    scalarizeVectorValue(LB, B, W);
  SmallVector<Value *, 16> Picks;
  for (int M : SV->getShuffleMask()) {
    // A negative mask entry asks for no particular lane, and lane 0 of the first operand serves
    // for it. Other entries count through both operands: with four lanes, 2 is lane 2 of A and 5
    // is lane 1 of B.
    unsigned L = M < 0 ? 0 : unsigned(M);
    Picks.push_back(L < N ? LA[L] : LB[L - N]);
  }
  Value *V = VGPU::buildVector(W->getType(), Picks, Picks.size(), W);
  push(V);
  replaceAndErase(W, V);
  if (A != B)
    if (auto *AI = dyn_cast<Instruction>(A); AI && AI->use_empty())
      deleteDeadCombineAware(AI);
  if (auto *BI = dyn_cast<Instruction>(B); BI && BI->use_empty())
    deleteDeadCombineAware(BI);
  return true;
}

bool VGPUISelPrepare::visitCreateMap(CallInst *W) {
  // A create.map without users is removed at once; the visitors that take lanes straight from its
  // arguments leave such calls behind.
  if (W->use_empty())
    return deleteDeadCombineAware(W);
  unsigned N = cast<FixedVectorType>(W->getType())->getNumElements();
  bool AllConst = all_of(W->args(), [](Value *V) { return isa<Constant>(V); });
  if (AllConst) {
    SmallVector<Constant *, 16> Elts;
    for (unsigned I = 0; I != N; ++I)
      Elts.push_back(cast<Constant>(W->getArgOperand(I)));
    replace(W, ConstantVector::get(Elts));
    return true;
  }
  // A create.map that remains is judged as a value worth recomputing behind a later barrier. This
  // only records it and changes no code, hence the false below.
  testBarrierCandidate(W);
  return false;
}

// ---------------------------------------------------------------------------
// Integer, select, cast and query rewrites.

bool VGPUISelPrepare::sinkNoopCast(Instruction *W) {
  if (!TLI)
    return false;
  Value *S = W->getOperand(0);
  LLVMContext &Ctx = W->getContext();
  // Works out whether the cast is free in machine terms, and if so gives every other block that
  // uses it a copy of its own. A using block then contains the cast itself and not merely a value
  // coming in from elsewhere.
  EVT Src = TLI->getValueType(*TD, S->getType(), true);
  EVT Dst = TLI->getValueType(*TD, W->getType(), true);
  if (Src == MVT::Other || Dst == MVT::Other)
    return false;
  if (Src.isInteger() != Dst.isInteger())
    return false;
  // A cast to a wider type is real work and stays where it is.
  if (Src.getSizeInBits().getKnownMinValue() <
      Dst.getSizeInBits().getKnownMinValue())
    return false;
  auto promote = [&](EVT &VT) {
    if (VT.isSimple() &&
        TLI->getTypeAction(Ctx, VT) == TargetLowering::TypePromoteInteger)
      VT = TLI->getTypeToTransformTo(Ctx, VT);
  };
  // Types that the target promotes are compared by the type they end up in. If i16 is promoted to
  // i32, a truncation from i32 to i16 has equal types on both sides and counts as free.
  promote(Src);
  promote(Dst);
  if (Src != Dst)
    return false;
  DenseMap<BasicBlock *, Instruction *> Copies;
  bool Made = false;
  // The loop rewrites the uses it walks over, so the iterator has to move on before the body
  // changes the current use.
  for (Use &U : make_early_inc_range(W->uses())) {
    auto *User = cast<Instruction>(U.getUser());
    BasicBlock *B = User->getParent();
    if (auto *PN = dyn_cast<PHINode>(User))
      B = PN->getIncomingBlock(U);
    if (B == W->getParent())
      continue;
    // One copy serves all uses in a block. The reference into the map lets the new copy be
    // recorded by assigning it. The copy goes to the first insertion point, so it precedes the
    // uses in that block that are no PHIs.
    Instruction *&Copy = Copies[B];
    if (!Copy) {
      Copy = W->clone();
      Copy->setName(W->getName());
      Copy->insertBefore(B->getFirstInsertionPt());
      Made = true;
    }
    U.set(Copy);
  }
  if (W->use_empty()) {
    erase(W);
    return true;
  }
  Changed |= Made;
  return Made;
}

bool VGPUISelPrepare::visitLShr(Instruction *W) {
  auto *K2 = dyn_cast<ConstantInt>(W->getOperand(1));
  if (!K2)
    return false;
  uint64_t Shift = modeValue(K2, "VGPUISelPrepare: shift amount wider than "
                                 "64 bits");
  if (Shift >= 32)
    return false;
  Value *X = W->getOperand(0);
  auto lowBitsFit = [Shift](ConstantInt *K1, int32_t &Out) {
    if (K1->getBitWidth() > 64)
      prepareFatal("VGPUISelPrepare: shifted constant wider than 64 bits");
    // Checks that shifting right and back left restores the constant, meaning that none of its set
    // bits is lost. With a shift of 4, 0x30 gives 3 and returns to 0x30, so Out is 3; 0x38 also
    // gives 3 but returns as 0x30 and is refused.
    int32_t V = int32_t(uint32_t(K1->getSExtValue()));
    int32_t Sh = V >> Shift;
    if (int32_t(uint32_t(Sh) << Shift) != V)
      return false;
    Out = Sh;
    return true;
  };
  int32_t Sh;
  if (auto *Add = dyn_cast<BinaryOperator>(X);
      Add && Add->getOpcode() == Instruction::Add) {
    auto *K1 = dyn_cast<ConstantInt>(Add->getOperand(1));
    if (!K1 || !lowBitsFit(K1, Sh))
      return false;
    IRBuilder<> Bld(W);
    Value *T = Bld.CreateLShr(Add->getOperand(0), K2);
    Value *Sum = Bld.CreateAdd(T, ConstantInt::getSigned(W->getType(), Sh));
    MDNode *U = W->getMetadata(vgpu::contract::Uniform);
    // The new shift and addition are marked uniform only if both the old shift and the old
    // addition were. An integer operand of the mark is rewritten as an i32 constant.
    if (U && Add->getMetadata(vgpu::contract::Uniform)) {
      MDNode *Re = U;
      if (U->getNumOperands())
        if (auto *C = mdconst::dyn_extract<ConstantInt>(U->getOperand(0)))
          Re = MDNode::get(W->getContext(),
                           ConstantAsMetadata::get(ConstantInt::get(
                               Type::getInt32Ty(W->getContext()),
                               C->getZExtValue())));
      for (Value *V : {T, Sum})
        if (auto *I = dyn_cast<Instruction>(V))
          I->setMetadata(vgpu::contract::Uniform, Re);
    }
    push(T);
    push(Sum);
    // Replacing W can take the last use of the addition away and delete it along with W. The weak
    // handle becomes null in that case, so the check below never touches a deleted instruction.
    WeakVH Old(Add);
    replace(W, Sum);
    if (Old)
      deleteDeadCombineAware(Old);
    return true;
  }
  auto *Mul = dyn_cast<CallInst>(X);
  if (!Mul || vgpu::getCalleeIntrinsicID(Mul) != VI::vgpu_mul16)
    return false;
  auto *K1 = dyn_cast<ConstantInt>(Mul->getArgOperand(1));
  if (!K1 || !lowBitsFit(K1, Sh))
    return false;
  IRBuilder<> Bld(W);
  Value *New = Bld.CreateCall(Mul->getCalledFunction(),
                              {Mul->getArgOperand(0),
                               ConstantInt::getSigned(Bld.getInt16Ty(), Sh)});
  if (New->getType() != W->getType())
    return false;
  push(New);
  // As with the addition above, the handle shows whether the old multiplication still exists after
  // the replacement.
  WeakVH Old(Mul);
  replace(W, New);
  if (Old)
    deleteDeadCombineAware(Old);
  return true;
}

bool VGPUISelPrepare::visitSelect(Instruction *W) {
  auto *S = cast<SelectInst>(W);
  auto *Q = dyn_cast<ICmpInst>(S->getCondition());
  // Only comparisons with zero qualify, with the zero as second operand, because iselx tests its
  // selector against zero implicitly.
  if (!Q || !isa<Constant>(Q->getOperand(1)) ||
      !cast<Constant>(Q->getOperand(1))->isNullValue())
    return false;
  Value *X = Q->getOperand(0);
  Type *XT = X->getType(), *WT = W->getType();
  if (!XT->isIntegerTy())
    return false;
  unsigned Width = XT->getIntegerBitWidth();
  bool FP = WT->isFloatingPointTy();
  // The selector and the values have to fit one integer type. A floating-point result needs a
  // selector of its own width, 16 or 32 bits, and is passed through as raw bits; other results
  // must have the selector's type.
  if (FP ? (Width != 16 && Width != 32) ||
               WT->getPrimitiveSizeInBits() != Width
         : WT != XT)
    return false;
  Value *T = S->getTrueValue(), *F = S->getFalseValue();
  Value *A, *B;
  unsigned Mode;
  // iselx(x, A, B, mode) gives A when x is non-zero in mode 0, and when x is not negative in mode
  // 1. EQ and SLT are the opposite tests and so swap the values: x == 0 ? 5 : 9 becomes iselx(x,
  // 9, 5, 0).
  switch (Q->getPredicate()) {
  case ICmpInst::ICMP_EQ: A = F, B = T, Mode = 0; break;
  case ICmpInst::ICMP_NE: A = T, B = F, Mode = 0; break;
  case ICmpInst::ICMP_SGE: A = T, B = F, Mode = 1; break;
  case ICmpInst::ICMP_SLT: A = F, B = T, Mode = 1; break;
  default:
    return false;
  }
  IRBuilder<> Bld(W);
  if (FP) {
    A = Bld.CreateBitCast(A, XT);
    B = Bld.CreateBitCast(B, XT);
  }
  Function *Fn = VI::getDeclaration(*M, VI::vgpu_iselx, {XT});
  Value *New = Bld.CreateCall(Fn, {X, A, B, Bld.getInt32(Mode)});
  // The integer call is queued before New is reassigned to the cast back to floating point, so
  // both get a visit.
  push(New);
  if (FP)
    New = Bld.CreateBitCast(New, WT);
  push(New);
  replace(W, New);
  return true;
}

// Accepts the constant N itself or a vector constant with N in every lane. An undefined lane is no
// ConstantInt and makes the test fail.
static bool isAllLanes(Value *V, uint64_t N) {
  if (auto *C = dyn_cast<ConstantInt>(V))
    return C->getBitWidth() <= 64 && C->getZExtValue() == N;
  auto *CV = dyn_cast<Constant>(V);
  if (!CV || !CV->getType()->isVectorTy())
    return false;
  unsigned Lanes = cast<FixedVectorType>(CV->getType())->getNumElements();
  for (unsigned I = 0; I != Lanes; ++I) {
    auto *E = dyn_cast_or_null<ConstantInt>(CV->getAggregateElement(I));
    if (!E || E->getBitWidth() > 64 || E->getZExtValue() != N)
      return false;
  }
  return true;
}

bool VGPUISelPrepare::visitISelX(CallInst *W) {
  Value *X = W->getArgOperand(0);
  // A selector of 1 is both non-zero and not negative, so the first value wins in either mode and
  // the mode need not be constant.
  if (isAllLanes(X, 1)) {
    replaceAndErase(W, W->getArgOperand(1));
    return true;
  }
  auto *C = dyn_cast<Constant>(X);
  auto *Mode = dyn_cast<ConstantInt>(W->getArgOperand(3));
  if (!C || !C->isNullValue() || !Mode)
    return false;
  // A zero selector is not set (mode 0) and not negative (mode 1).
  uint64_t Md = modeValue(Mode, "VGPUISelPrepare: iselx mode wider than 64 bits");
  if (Md > 1)
    return false;
  replaceAndErase(W, W->getArgOperand(Md == 0 ? 2 : 1));
  return true;
}

bool VGPUISelPrepare::visitGEP(Instruction *W) {
  auto *G = cast<GetElementPtrInst>(W);
  // An address without offset is its base pointer. The type comparison keeps GEPs that turn a
  // scalar pointer into a vector of pointers.
  if (G->hasAllZeroIndices() && G->getType() == G->getPointerOperandType()) {
    replaceAndErase(W, G->getPointerOperand());
    return true;
  }
  auto *A = dyn_cast<Argument>(G->getPointerOperand());
  if (G->getNumIndices() != 1 || !A)
    return false;
  // Records single-index addresses off an argument that a vgpu_ldck call also uses. The GEP itself
  // is unchanged, hence the false below; the pending flag marks that rebaseLoadComponents has
  // entries to work on.
  if (any_of(A->users(), [](User *U) {
        return vgpu::getCalleeIntrinsicID(U) == VI::vgpu_ldck;
      })) {
    KernelArgGEPs.push_back(W);
    KernelArgGEPsPending = true;
  }
  return false;
}

bool VGPUISelPrepare::visitRounding(CallInst *W) {
  int32_t Mode = vgpu::getDefaultRoundingMode(W->getContext());
  if (Mode != 0 && Mode != 3)
    return false;
  // llvm.get.rounding answers 1 for rounding to nearest and 0 for rounding toward zero. A default
  // mode of 0 therefore maps to 1 and a default mode of 3 to 0; for the other modes the query
  // stays.
  replaceAndErase(W, ConstantInt::get(W->getType(), Mode == 0 ? 1 : 0));
  return true;
}

bool VGPUISelPrepare::visitWorkaroundMask(CallInst *W) {
  // The query folds to a constant for the whole module: 1 for chip generation 3 and 0 for the
  // rest.
  bool Mk1 = vgpu::getTargetTriple(W->getContext()).getChipGeneration() == 3;
  replaceAndErase(W, ConstantInt::get(W->getType(), Mk1 ? 1 : 0));
  return true;
}

// An integer fetch with the conversion bit set: a float fetch whose lanes are
// scaled to 0..255 and converted.
bool VGPUISelPrepare::visitIntegerSampler(CallInst *W) {
  constexpr uint64_t Bit17 = 0x20000;
  Value *Flags = W->getArgOperand(4);
  Constant *NewFlags = nullptr;
  if (auto *C = dyn_cast<ConstantInt>(Flags)) {
    if (C->getBitWidth() > 64 || !(C->getZExtValue() & Bit17))
      return false;
    NewFlags = ConstantInt::get(C->getType(), C->getZExtValue() & ~Bit17);
  } else if (auto *CV = dyn_cast<Constant>(Flags);
             CV && CV->getType()->isVectorTy()) {
    // For vector flags, lane 0 alone carries the conversion bit. The remaining lanes are copied
    // unchanged into the new constant.
    auto *L0 = dyn_cast_or_null<ConstantInt>(CV->getAggregateElement(0u));
    if (!L0 || L0->getBitWidth() > 64 || !(L0->getZExtValue() & Bit17))
      return false;
    unsigned N = cast<FixedVectorType>(CV->getType())->getNumElements();
    SmallVector<Constant *, 4> Elts;
    for (unsigned I = 0; I != N; ++I)
      Elts.push_back(CV->getAggregateElement(I));
    Elts[0] = ConstantInt::get(L0->getType(), L0->getZExtValue() & ~Bit17);
    NewFlags = ConstantVector::get(Elts);
  } else {
    return false;
  }
  Type *RT = W->getType();
  Type *E = RT->getScalarType();
  unsigned N = RT->isVectorTy() ? cast<FixedVectorType>(RT)->getNumElements() : 1;
  unsigned Id = vgpu::getCalleeIntrinsicID(W);
  // The checked fetch returns an integer only: it has no float form.
  if (!E->isFloatTy() && Id != VI::vgpu_isampler)
    return false;
  // The bit has to be cleared on W before the float fetch is made, since both the clone and the
  // argument list below are taken from W. Leaving it set would have the new fetch match this
  // rewrite again.
  W->setArgOperand(4, NewFlags);
  Instruction *After = W->getNextNode();
  IRBuilder<> Bld(After);
  Bld.SetCurrentDebugLocation(W->getDebugLoc());
  Value *Fetch;
  if (E->isFloatTy()) {
    Instruction *Copy = W->clone();
    Copy->insertAfter(W);
    Fetch = Copy;
  } else {
    Type *FT = Bld.getFloatTy();
    if (N > 1)
      FT = FixedVectorType::get(FT, N);
    // The float form is declared with the new result type followed by the types of arguments 1 to
    // 3, in that order.
    SmallVector<VI::OverloadType, 4> Tys{FT};
    for (unsigned A = 1; A <= 3; ++A)
      Tys.push_back(W->getArgOperand(A)->getType());
    Function *F = VI::getDeclaration(*M, Id, Tys);
    SmallVector<Value *, 7> Args(W->args());
    Fetch = Bld.CreateCall(F, Args, W->getName());
    push(Fetch);
  }
  SmallVector<Value *, 4> Lanes;
  for (unsigned I = 0; I != N; ++I) {
    Value *L = N == 1 ? Fetch : Bld.CreateExtractElement(Fetch, Bld.getInt32(I));
    push(L);
    // Adding 0.5 before the truncating conversion rounds to nearest: 1.0 gives 255.5 and then 255,
    // while 0.5 gives 127.5, then 128.0 and then 128.
    Value *Mu = Bld.CreateFMul(L, ConstantFP::get(Bld.getFloatTy(), 255.0));
    Value *T = Bld.CreateFAdd(Mu, ConstantFP::get(Bld.getFloatTy(), 0.5));
    Value *C = Bld.CreateFPToUI(T, Bld.getInt32Ty());
    for (Value *V : {Mu, T, C})
      push(V);
    // The i32 result is fitted to the element: an 8-bit or 16-bit element is truncated first, and
    // a floating-point element then receives the integer's bits through a bitcast, not a numeric
    // conversion.
    if (E->getPrimitiveSizeInBits() < 32) {
      C = Bld.CreateTrunc(C, Bld.getIntNTy(E->getPrimitiveSizeInBits()));
      push(C);
    }
    if (C->getType() != E) {
      C = Bld.CreateBitCast(C, E);
      push(C);
    }
    Lanes.push_back(C);
  }
  // A scalar result is the single lane itself; a vector is built up from undef by inserts, which
  // visitInsertElement can later gather into a create.map.
  Value *Result = N > 1 ? UndefValue::get(RT) : nullptr;
  for (unsigned I = 0; I != N; ++I) {
    if (N == 1) {
      Result = Lanes[I];
      break;
    }
    Result = Bld.CreateInsertElement(Result, Lanes[I], Bld.getInt32(I));
    push(Result);
  }
  replaceAndErase(W, Result);
  return true;
}

// ---------------------------------------------------------------------------
// Temporary registers.

// The element and count of a temp-register access type; narrow elements are
// widened to 32 bits.
static Type *tempElement(Type *T, unsigned &Count, bool AllowI64) {
  Count = 1;
  if (auto *VT = dyn_cast<FixedVectorType>(T)) {
    Count = VT->getNumElements();
    T = VT->getElementType();
  }
  if (T->isArrayTy() || T->isStructTy() || T->isPointerTy())
    prepareFatal("VGPUISelPrepare: temp-register access of an array, "
                 "structure or pointer");
  unsigned Bits = T->getPrimitiveSizeInBits();
  LLVMContext &Ctx = T->getContext();
  if (Bits > 32) {
    if (!AllowI64 || !T->isIntegerTy(64))
      prepareFatal("VGPUISelPrepare: temp-register element wider than 32 bits");
    // A 64-bit integer takes two 32-bit registers, so a global of type <2 x i64> counts as four
    // i32. Reads and writes pass false for AllowI64 and end in the fatal message for such an
    // element.
    Count *= 2;
    return Type::getInt32Ty(Ctx);
  }
  // Narrow elements keep their class: half becomes float, and i8 or i16 becomes i32. The count
  // stays the same, one register an element.
  if (Bits < 32)
    return T->isFloatingPointTy() ? Type::getFloatTy(Ctx) : Type::getInt32Ty(Ctx);
  return T;
}

static GlobalVariable *tempGlobal(Value *P) {
  // stripPointerCasts also looks through GEPs whose indices are all zero. An address with a real
  // offset does not lead to the global and is fatal.
  P = P->stripPointerCasts();
  auto *G = dyn_cast<GlobalVariable>(P);
  if (!G)
    prepareFatal("VGPUISelPrepare: temp-register access through a pointer "
                 "that is no global");
  return G;
}

CallInst *VGPUISelPrepare::getTempRegsBase(GlobalVariable *G, Instruction *At) {
  // One allocation serves all accesses to a global. The map holds weak handles, so if the recorded
  // call has been deleted, the entry reads as null and a new allocation is made.
  auto It = TempRegBases.find(G);
  if (It != TempRegBases.end() && It->second)
    return cast<CallInst>(It->second);
  unsigned Count;
  Type *E = tempElement(G->getValueType(), Count, true);
  Function *F = At->getFunction();
  BasicBlock *B = &F->getEntryBlock();
  Instruction *T = B->getTerminator();
  // When the last instruction before the entry block's terminator is preamble_end and the block
  // has a successor, the allocation is placed in the first successor, keeping it out of the
  // preamble.
  if (T && T->getPrevNode() &&
      vgpu::getCalleeIntrinsicID(T->getPrevNode()) == VI::vgpu_preamble_end &&
      T->getNumSuccessors())
    B = T->getSuccessor(0);
  // An access inside the chosen block gets the allocation directly before it. For accesses in
  // other blocks it goes to the end of the chosen block.
  Instruction *Before = At->getParent() == B ? At : B->getTerminator();
  Function *Alloc = VI::getDeclaration(
      *M, VI::vgpu_alloc_temp_regs, {VI::OverloadType::pointerTo(E, 5)});
  LLVMContext &Ctx = G->getContext();
  Value *Args[] = {ConstantInt::get(Type::getInt32Ty(Ctx), 2),
                   ConstantInt::get(Type::getInt32Ty(Ctx), Count),
                   ConstantInt::get(Type::getInt64Ty(Ctx), 0)};
  CallInst *Base = Before ? CallInst::Create(Alloc, Args, "", Before->getIterator())
                          : CallInst::Create(Alloc, Args, "", B);
  TempRegBases[G] = Base;
  Changed = true;
  return Base;
}

bool VGPUISelPrepare::lowerTempRegRead(Instruction *W) {
  // Operand 0 is the pointer for load.component as well as for a load. Accesses outside address
  // space 5 return here, before the checks that can be fatal.
  Value *P = W->getOperand(0);
  if (isa<LoadInst>(W))
    P = cast<LoadInst>(W)->getPointerOperand();
  if (!P->getType()->isPointerTy() || P->getType()->getPointerAddressSpace() != 5)
    return false;
  GlobalVariable *G = tempGlobal(P);
  unsigned Count, Component = 0;
  Type *E = tempElement(W->getType(), Count, false);
  Type *R = E;
  if (auto *CI = dyn_cast<CallInst>(W)) {
    auto *C = dyn_cast<ConstantInt>(CI->getArgOperand(1));
    if (!C || C->getBitWidth() > 64)
      prepareFatal("VGPUISelPrepare: load.component of a component that is "
                   "no constant");
    // A component load reads one register at its constant component, while a plain load starts at
    // component 0 and reads Count registers.
    Component = C->getZExtValue();
    Count = 1;
  } else if (Count >= 2) {
    R = FixedVectorType::get(E, Count);
  }
  CallInst *Base = getTempRegsBase(G, W);
  unsigned Id = R->isFPOrFPVectorTy() ? VI::vgpu_fread_temp_regs
                                      : VI::vgpu_iread_temp_regs;
  Function *F = VI::getDeclaration(*M, Id, {R, VI::OverloadType::pointerTo(E, 5)});
  IRBuilder<> Bld(W);
  Value *V = Bld.CreateCall(F, {Base, Bld.getInt32(Component), Bld.getInt32(Count)});
  // The read delivers widened elements, and the result is narrowed again to the type that was
  // asked for. A load of <3 x i16> reads three i32 as <3 x i32> and truncates them.
  if (W->getType() != R) {
    V = R->isFPOrFPVectorTy() ? Bld.CreateFPTrunc(V, W->getType())
                              : Bld.CreateTrunc(V, W->getType());
  }
  push(V);
  replace(W, V);
  return true;
}

bool VGPUISelPrepare::lowerTempRegWrite(Instruction *W) {
  auto *S = cast<StoreInst>(W);
  Type *PT = S->getPointerOperandType();
  if (PT->getScalarType()->getPointerAddressSpace() != 5)
    return false;
  GlobalVariable *G = tempGlobal(S->getPointerOperand());
  Value *V = S->getValueOperand();
  unsigned Count;
  Type *E = tempElement(V->getType(), Count, false);
  Type *VT = Count >= 2 ? FixedVectorType::get(E, Count) : E;
  IRBuilder<> Bld(W);
  // Widening on the way in mirrors the narrowing in lowerTempRegRead. Zero extension is enough for
  // integers because the read truncates back to the same low bits.
  if (V->getType() != VT)
    V = VT->isFPOrFPVectorTy() ? Bld.CreateFPExt(V, VT) : Bld.CreateZExt(V, VT);
  CallInst *Base = getTempRegsBase(G, W);
  unsigned Id = VT->isFPOrFPVectorTy() ? VI::vgpu_fwrite_temp_regs
                                       : VI::vgpu_iwrite_temp_regs;
  Function *F = VI::getDeclaration(*M, Id, {VI::OverloadType::pointerTo(E, 5), VT});
  Bld.CreateCall(F, {Base, V, Bld.getInt32(0), Bld.getInt32(Count)});
  // The stored value, or its extension, is queued because it now feeds an intrinsic instead of a
  // store. A store has no result, so W is erased without a replacement.
  push(V);
  erase(W);
  return true;
}

static Value *getLoadComponentUser(Value *V) {
  auto isLoadComponent = [](const User *U) {
    unsigned Id = vgpu::getCalleeIntrinsicID(U);
    return Id == VI::vgpu_fload_component || Id == VI::vgpu_iload_component;
  };
  if (V->use_empty())
    return nullptr;
  // Returns the pointer that load.component reads: V itself or the single bitcast over it. Only
  // the first user is examined, and null means that neither form was found.
  if (isLoadComponent(*V->user_begin()))
    return V;
  if (V->hasOneUse())
    if (auto *BC = dyn_cast<BitCastInst>(*V->user_begin()))
      if (!BC->use_empty() && isLoadComponent(*BC->user_begin()))
        return BC;
  return nullptr;
}

bool VGPUISelPrepare::rebaseLoadComponents() {
  // The first recorded GEP is the common base, so the list must not be empty on entry. If that GEP
  // has been deleted since, there is nothing to measure the others against.
  auto *G0 = dyn_cast_or_null<GetElementPtrInst>(KernelArgGEPs.front());
  if (!G0)
    return false;
  Value *I0 = G0->getOperand(1);
  struct Accepted {
    GetElementPtrInst *G;
    int64_t Delta;
  };
  SmallVector<Accepted, 4> List;
  for (unsigned K = 1; K < KernelArgGEPs.size(); ++K) {
    auto *Gi = dyn_cast_or_null<GetElementPtrInst>(KernelArgGEPs[K]);
    if (!Gi)
      continue;
    Value *Ii = Gi->getOperand(1);
    auto *Add = dyn_cast<BinaryOperator>(Ii);
    // An index of the form I0 + constant gives its distance directly, with no need for scalar
    // evolution.
    if (Add && Add->getOpcode() == Instruction::Add &&
        Add->getOperand(0) == I0 && isa<ConstantInt>(Add->getOperand(1))) {
      List.push_back({Gi, cast<ConstantInt>(Add->getOperand(1))->getSExtValue()});
      continue;
    }
    if (!SE || getUnderlyingObject(G0, 6) != getUnderlyingObject(Gi, 6) ||
        !SE->isSCEVable(Ii->getType()) || Ii->getType() != I0->getType())
      continue;
    const SCEV *D = SE->getMinusSCEV(SE->getSCEV(Ii), SE->getSCEV(I0));
    if (auto *C = dyn_cast<SCEVConstant>(D))
      List.push_back({Gi, isa<Instruction>(Ii) ? C->getAPInt().getSExtValue() : 0});
  }
  Value *B = getLoadComponentUser(G0);
  if (!B)
    return false;
  for (const Accepted &A : List) {
    Value *Ui = getLoadComponentUser(A.G);
    if (!Ui)
      prepareFatal("VGPUISelPrepare: rebased GEP without a load.component user");
    auto *VT = dyn_cast<FixedVectorType>(A.G->getSourceElementType());
    if (!VT || !isPowerOf2_32(VT->getNumElements()))
      prepareFatal("VGPUISelPrepare: rebased GEP of an element that is no "
                   "vector of a power-of-two lane count");
    // The distance counts vector elements while load.component counts lanes, so it is scaled by
    // the lane count. With <4 x float> and an index two above the base, component 1 becomes 1 + 2
    // * 4 = 9.
    int32_t D = int32_t(uint32_t(A.Delta) * VT->getNumElements());
    for (User *U : Ui->users()) {
      auto *CI = dyn_cast<CallInst>(U);
      if (!CI || !CI->getCalledFunction() ||
          !CI->getCalledFunction()->isIntrinsic())
        prepareFatal("VGPUISelPrepare: load.component pointer used by "
                     "something other than an intrinsic call");
      auto *C = dyn_cast<ConstantInt>(CI->getArgOperand(1));
      // A component that is not constant cannot be adjusted, so that call keeps its own pointer.
      if (!C)
        continue;
      RebasedUsers.push_back(CI);
      CI->setArgOperand(1, ConstantInt::get(C->getType(),
                                            C->getValue() + uint64_t(int64_t(D))));
    }
  }
  // The pointers are exchanged after the loops above. Doing it there would remove calls from the
  // use list of Ui while that list is being walked.
  for (CallInst *U : RebasedUsers)
    U->setArgOperand(0, B);
  Changed |= !RebasedUsers.empty();
  RebasedUsers.clear();
  KernelArgGEPs.clear();
  return true;
}

// ---------------------------------------------------------------------------
// Barriers, yields and sub-group operations.

bool VGPUISelPrepare::isBarrierCall(const Instruction *I) const {
  switch (CalleeIDs.get(I)) {
  case VI::vgpu_sub_group_barrier:
  case VI::vgpu_sub_group_sync:
  case VI::vgpu_work_group_barrier:
    return true;
  // This barrier is of interest only for certain kinds and only when some create.map has been
  // recorded that reissueAfterBarrier could recompute.
  case VI::vorx_barrier:
    // Cleared entries still count: the list is empty only before the first
    // candidate of the function.
    return VGPU::isKindCodeInMidSet(Kind) && !BarrierCandidates.empty();
  default:
    return false;
  }
}

bool VGPUISelPrepare::splitAtBarrier(Instruction *I) {
  if (!isBarrierCall(I))
    return false;
  Instruction *S = I;
  // A barrier in the middle of a block is cut off in front, which makes it the first instruction
  // of the new block. If it is already first, the cut comes behind it. Two calls on the same
  // barrier therefore separate it from the code on both sides.
  if (I == &I->getParent()->front()) {
    S = I->getNextNode();
    if (!S)
      return false;
  }
  BasicBlock *B = I->getParent();
  // With a dominator tree at hand, SplitBlock keeps it up to date; the plain split is enough when
  // there is none.
  if (DT)
    SplitBlock(B, S, DT, nullptr, nullptr, B->getName() + ".split");
  else
    B->splitBasicBlock(S, B->getName() + "split");
  Changed = true;
  if (CalleeIDs.get(I) == VI::vorx_barrier)
    reissueAfterBarrier(S);
  return true;
}

static bool isConstRegRead(Value *V) {
  auto *CI = dyn_cast<CallInst>(V);
  unsigned Id = CI ? vgpu::getCalleeIntrinsicID(CI) : 0;
  if (Id != VI::vgpu_global_iget_reg && Id != VI::vgpu_global_fget_reg)
    return false;
  Value *P = CI->getArgOperand(0);
  return P->getType()->isPointerTy() &&
         P->getType()->getPointerAddressSpace() == 2 &&
         isa<Constant>(CI->getArgOperand(1)) &&
         isa<Constant>(CI->getArgOperand(2));
}

void VGPUISelPrepare::testBarrierCandidate(CallInst *W) {
  // Selects create.map calls whose inputs are cheap to compute again. Arguments with three or more
  // uses are passed over. Every other argument must be a binary operation on constants,
  // constant-register reads or values used at least three times. One argument that fails rejects
  // the call, and at least one has to pass.
  if (W->getNumUses() < 2)
    return;
  bool Marked = false;
  for (Value *A : W->args()) {
    if (A->getNumUses() >= 3)
      continue;
    auto *BO = dyn_cast<BinaryOperator>(A);
    // The opcodes from Add to Xor span LLVM's binary operators, including floating-point
    // arithmetic, shifts and logic.
    bool Ok = BO && BO->getOpcode() >= Instruction::Add &&
              BO->getOpcode() <= Instruction::Xor;
    if (Ok)
      for (Value *Op : BO->operands())
        Ok &= Op->getNumUses() >= 3 || isa<Constant>(Op) || isConstRegRead(Op);
    if (!Ok)
      return;
    Marked = true;
  }
  if (Marked)
    BarrierCandidates.push_back(W);
}

void VGPUISelPrepare::reissueAfterBarrier(Instruction *S) {
  Instruction *A0 = S->getNextNode();
  if (!A0)
    return;
  // Blocks missing from Visited count as lying after the barrier. The uses are collected into a
  // list because the callers redirect them, which changes the use list being read.
  auto laterUses = [this](Value *V) {
    SmallVector<Use *, 4> L;
    for (Use &U : V->uses())
      if (auto *I = dyn_cast<Instruction>(U.getUser()))
        if (!Visited.count(I->getParent()))
          L.push_back(&U);
    return L;
  };
  for (WeakVH &H : BarrierCandidates) {
    auto *X = dyn_cast_or_null<CallInst>(H);
    if (!X)
      continue;
    SmallVector<Use *, 4> L = laterUses(X);
    Instruction *Pos;
    // The number of later uses decides. With none, the candidate is forgotten. With one, it is
    // recomputed right at that use and then forgotten. With several but not all, it is recomputed
    // at A0 and stays a candidate for the next barrier. If every use is later, nothing is done.
    if (L.empty()) {
      H = nullptr;
      continue;
    }
    if (L.size() == 1) {
      H = nullptr;
      Pos = cast<Instruction>(L.front()->getUser());
      // A PHI takes its operand at the end of the incoming block, so the copy goes before that
      // block's terminator.
      if (auto *PN = dyn_cast<PHINode>(Pos))
        Pos = PN->getIncomingBlock(*L.front())->getTerminator();
    } else if (L.size() < X->getNumUses()) {
      Pos = A0;
    } else {
      continue;
    }
    auto *Y = cast<CallInst>(X->clone());
    bool Dropped = false;
    SmallVector<std::pair<Instruction *, Instruction *>, 8> Args;
    for (unsigned K = 0, E = Y->arg_size(); K != E; ++K) {
      Value *Arg = Y->getArgOperand(K);
      // Constants, constant-register reads and arguments with four or more uses are shared with
      // the original instead of being copied.
      if (isa<Constant>(Arg) || isConstRegRead(Arg) || Arg->getNumUses() >= 4)
        continue;
      auto *AI = dyn_cast<Instruction>(Arg);
      if (!AI) {
        Dropped = true;
        break;
      }
      Instruction *Copy = AI->clone();
      Y->setArgOperand(K, Copy);
      Instruction *P = Pos;
      for (Use *U : laterUses(AI)) {
        auto *UI = cast<Instruction>(U->getUser());
        if (P == A0)
          break;
        bool Before = false, After = false;
        Instruction *F = UI, *Bk = UI;
        // Finds out whether UI lies before or after P by walking at most eight instructions in
        // both directions. If P comes first it can stay. If UI comes first, P moves up to UI. If
        // neither is found within eight steps, P falls back to A0, which also ends the search.
        for (unsigned Step = 0; Step < 8 && !Before && !After; ++Step) {
          Bk = Bk ? Bk->getPrevNode() : nullptr;
          F = F ? F->getNextNode() : nullptr;
          Before = Bk == P;
          After = F == P;
        }
        if (Before)
          continue;
        P = After ? UI : A0;
      }
      for (Use *U : laterUses(AI))
        U->set(Copy);
      Args.push_back({Copy, P});
    }
    if (Dropped) {
      for (auto &C : Args)
        C.first->deleteValue();
      Y->deleteValue();
      continue;
    }
    // The argument copies go in before Y. Where both share a position, the copies thus end up
    // ahead of the create.map that reads them.
    for (auto &C : Args)
      C.first->insertBefore(C.second);
    Y->insertBefore(Pos);
    for (Use *U : L)
      U->set(Y);
    Changed = true;
  }
}

bool VGPUISelPrepare::numberYield(CallInst *W) {
  unsigned N = getYieldCount();
  // Once the limit is reached, further yields are deleted instead of numbered.
  if (N >= VGPUPrepare::getMaxYieldCount()) {
    erase(W);
    return true;
  }
  SmallVector<Value *, 2> Args(W->args());
  if (Args.size() < 2 || !Args[1]->getType()->isIntegerTy())
    return false;
  // The yield takes the current count as its number, and the counter is raised afterwards. The
  // count lives in the target machine when there is one, and otherwise in this object.
  Args[1] = ConstantInt::get(Args[1]->getType(), N);
  CallInst *New = CallInst::Create(W->getFunctionType(), W->getCalledOperand(),
                                   Args, "", W->getIterator());
  New->setDebugLoc(W->getDebugLoc());
  if (TM)
    TM->incrementYieldCounter();
  else
    ++OwnYieldCount;
  replaceAndErase(W, New);
  return true;
}

bool VGPUISelPrepare::visitShuffle(CallInst *W, bool Float) {
  Value *V = W->getArgOperand(0), *K = W->getArgOperand(1);
  auto *ModeC = dyn_cast<ConstantInt>(W->getArgOperand(4));
  if (!ModeC)
    return false;
  uint64_t Mode =
      modeValue(ModeC, "VGPUISelPrepare: sub-group shuffle mode wider than 64 bits");
  Value *Lane = W->getArgOperand(5);
  Type *R = W->getType();
  IRBuilder<> Bld(W);
  auto *KI = dyn_cast<Instruction>(K);
  // If the source lane is known to be the same for all lanes, one direct operation is enough. Mode
  // 5 then becomes a broadcast from lane K, and the other modes become a shuffle that keeps the
  // mode argument.
  if (isa<Constant>(K) || (KI && KI->getMetadata(vgpu::contract::Uniform))) {
    Value *New;
    if (Mode != 5) {
      unsigned Id = R->isFPOrFPVectorTy() ? VI::vgpu_fshuffle : VI::vgpu_ishuffle;
      Function *F = VI::getDeclaration(*M, Id, {R, R, R});
      New = Bld.CreateCall(F, {V, K, W->getArgOperand(2), W->getArgOperand(3),
                               W->getArgOperand(4)});
    } else {
      unsigned Id = Float ? VI::vgpu_sub_group_broadcast_float
                          : VI::vgpu_sub_group_broadcast_int;
      Function *F = VI::getDeclaration(*M, Id, {V->getType()});
      Value *L = Bld.CreateZExtOrTrunc(Lane, Bld.getInt32Ty());
      Value *KK = Bld.CreateZExtOrTrunc(K, Bld.getInt32Ty());
      New = Bld.CreateCall(F, {V, KK, L});
    }
    replaceAndErase(W, New);
    push(New);
    return true;
  }
  // Exchange through local memory: every lane stores its value at its own
  // slot and loads the source lane's.
  Function *Fn = W->getFunction();
  // 256 slots are assumed unless the function states its work-group size with constants; a stated
  // size of 8 by 8 by 1 gives 64. The search ends at the first such call, even if its operands are
  // not constant.
  uint64_t Lanes = 256;
  for (BasicBlock &BB : *Fn) {
    bool Found = false;
    for (Instruction &I : BB)
      if (vgpu::getCalleeIntrinsicID(&I) == VI::opencl_reqd_work_group_size) {
        auto *CI = cast<CallInst>(&I);
        uint64_t P = 1;
        bool AllConst = true;
        for (unsigned A = 0; A != 3 && A < CI->arg_size(); ++A) {
          auto *C = dyn_cast<ConstantInt>(CI->getArgOperand(A));
          AllConst &= C && C->getBitWidth() <= 64;
          if (AllConst)
            P *= C->getZExtValue();
        }
        if (AllConst)
          Lanes = P;
        Found = true;
        break;
      }
    if (Found)
      break;
  }
  // The slot of a lane is R's store size rounded up to a word.
  uint64_t Stride = alignTo(TD->getTypeStoreSize(R).getFixedValue(), 4);
  uint64_t Z = Stride * Lanes;
  LLVMContext &Ctx = W->getContext();
  NamedMDNode *NMD = M->getOrInsertNamedMetadata("vgpu.local.scratch.mem.used");
  uint64_t Base = 0;
  // The named metadata holds the number of scratch bytes already handed out in the module. The old
  // total becomes the base of this exchange, and the new total replaces it, so a second shuffle
  // gets a region of its own.
  if (NMD->getNumOperands() && NMD->getOperand(0)->getNumOperands())
    if (auto *C = mdconst::dyn_extract<ConstantInt>(
            NMD->getOperand(0)->getOperand(0)))
      Base = C->getZExtValue();
  NMD->clearOperands();
  NMD->addOperand(MDNode::get(
      Ctx, ConstantAsMetadata::get(
               ConstantInt::get(Type::getInt32Ty(Ctx), uint32_t(Base + Z)))));
  // The alignment has to hold for every slot, so it is the largest power of two that divides both
  // the stride and the base. A stride of 12 gives 4, and a stride of 8 on a base of 4 also gives
  // 4.
  Align Al = commonAlignment(Align(uint64_t(1) << countr_zero(Stride)), Base);
  Value *L = Bld.CreateZExtOrTrunc(Lane, Bld.getInt32Ty());
  Value *StrideV = Bld.getInt32(uint32_t(Stride));
  PointerType *PT = PointerType::get(Ctx, 3);
  Value *Addr = Bld.CreateAdd(Bld.getInt32(uint32_t(Base)), Bld.CreateMul(L, StrideV));
  Bld.CreateAlignedStore(V, Bld.CreateIntToPtr(Addr, PT), Al);
  Function *Barrier = VI::getDeclaration(*M, VI::vgpu_sub_group_barrier);
  // The barrier has to stand between the store and the load; without it, a lane could read a slot
  // before its owner has written it.
  Bld.CreateCall(Barrier, {Bld.getInt32(1), Bld.getInt32(5)});
  Value *KK = Bld.CreateZExtOrTrunc(K, Bld.getInt32Ty());
  Value *S;
  switch (Mode) {
  // Modes 0 and 1 take K as a distance below or above the own lane, mode 4 as a mask for exclusive
  // or, and the remaining modes as the source lane itself.
  case 0: S = Bld.CreateSub(L, KK); break;
  case 1: S = Bld.CreateAdd(L, KK); break;
  case 4: S = Bld.CreateXor(L, KK); break;
  default: S = KK; break;
  }
  unsigned G = TM ? TM->getSubtargetImpl()->getWaveGranule(1) : 64;
  Function *Max = VI::getDeclaration(*M, VI::vgpu_imax, {Bld.getInt32Ty()});
  Function *Min = VI::getDeclaration(*M, VI::vgpu_imin, {Bld.getInt32Ty()});
  // The source lane is clamped to 0..G-1 so that a distance past the end still hits a slot. With G
  // at 64, lane 60 in mode 1 with K at 10 asks for 70 and reads slot 63.
  Value *S1 = Bld.CreateCall(Min, {Bld.CreateCall(Max, {S, Bld.getInt32(0)}),
                                   Bld.getInt32(G - 1)});
  Value *From = Bld.CreateAdd(Bld.getInt32(uint32_t(Base)), Bld.CreateMul(S1, StrideV));
  Value *Ld = Bld.CreateAlignedLoad(R, Bld.CreateIntToPtr(From, PT), Al);
  replaceAndErase(W, Ld);
  push(Ld);
  return true;
}

bool VGPUISelPrepare::visitBallot(CallInst *W, bool Lsb) {
  auto *WC = dyn_cast<ConstantInt>(W->getArgOperand(1));
  uint64_t Width = WC && WC->getBitWidth() <= 64 ? WC->getZExtValue() : 0;
  // A width that is not constant is treated as 0 and so ends in the fatal message as well.
  if (Width != 32 && Width != 64)
    prepareFatal("VGPUISelPrepare: sub-group ballot width other than 32 or 64");
  Value *Ballot = W->getArgOperand(0);
  IRBuilder<> Bld(W);
  Type *I32 = Bld.getInt32Ty();
  Function *Count =
      VI::getDeclaration(*M, Lsb ? VI::ctz : VI::clz, {I32});
  Value *Undef = UndefValue::get(I32);
  // The counts give the width for a zero word: the word itself tells.
  auto word = [&](unsigned K, Value *&C, Value *&Z) {
    Value *Wd = Bld.CreateExtractElement(Ballot, Bld.getInt32(K));
    C = Bld.CreateCall(Count, {Wd});
    Z = Bld.CreateICmpEQ(Wd, ConstantInt::get(I32, 0));
  };
  Value *C0, *Z0, *C1, *Z1, *R;
  word(0, C0, Z0);
  if (Width == 32) {
    // The count from the top is turned into a bit number. For the word 0x28, clz gives 26 and 31 -
    // 26 is bit 5, while ctz gives bit 3 directly. An empty ballot has no such bit and gives
    // undef.
    R = Bld.CreateSelect(Z0, Undef, Lsb ? C0 : Bld.CreateSub(Bld.getInt32(31), C0));
  } else {
    word(1, C1, Z1);
    if (Lsb)
      R = Bld.CreateSelect(
          Z0, Bld.CreateSelect(Z1, Undef, Bld.CreateAdd(C1, Bld.getInt32(32))), C0);
    else
      R = Bld.CreateSelect(
          Z1, Bld.CreateSelect(Z0, Undef, Bld.CreateSub(Bld.getInt32(31), C0)),
          Bld.CreateSub(Bld.getInt32(63), C1));
  }
  replaceAndErase(W, R);
  push(R);
  return true;
}
