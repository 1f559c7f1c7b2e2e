//===- VGPUBreakComplexExprUtils.cpp - Shared IR rewriting helpers --------===//

#include "VGPUBreakComplexExprUtils.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/GpuFloat.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <string>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

// ---------------------------------------------------------------------------
// The worklist.

VGPU::InstructionWorklist::Node *
VGPU::InstructionWorklist::find(const Instruction *I) const {
  for (Node *N = Head; N; N = N->Next)
    if (N->I == I)
      return N;
  return nullptr;
}

// Both neighbours' links are repaired before Next is overwritten, because the same field then
// chains the node into the free list. Dropping the instruction from Members lets it be queued
// again later.
void VGPU::InstructionWorklist::unlink(Node *N) {
  (N->Prev ? N->Prev->Next : Head) = N->Next;
  (N->Next ? N->Next->Prev : Tail) = N->Prev;
  Members.erase(N->I);
  N->Next = Free;
  Free = N;
  --Count;
}

// The set insertion is both the duplicate test and the registration, so Members and the list
// always agree. A null instruction is ignored.
void VGPU::InstructionWorklist::push(Instruction *I) {
  if (!I || !Members.insert(I).second)
    return;
  Node *N = Free;
  if (N)
    Free = N->Next;
  else
    N = Arena.Allocate<Node>();
  // Each field is set here because a recycled node still holds its old values and an arena node
  // holds none. After pushing a and b and popping a, pushing c reuses a's node behind b.
  N->I = I;
  N->Next = nullptr;
  N->Prev = Tail;
  (Tail ? Tail->Next : Head) = N;
  Tail = N;
  ++Count;
}

Instruction *VGPU::InstructionWorklist::pop() {
  if (!Head)
    return nullptr;
  Instruction *I = Head->I;
  unlink(Head);
  return I;
}

// The set lookup spares the linear search in find for instructions that are not queued. An
// instruction about to be erased must come off the list first, or pop would hand out a dangling
// pointer.
void VGPU::InstructionWorklist::remove(Instruction *I) {
  if (!Members.count(I))
    return;
  if (Node *N = find(I))
    unlink(N);
}

// ---------------------------------------------------------------------------
// Intrinsic families.

namespace {

// Identifiers by count, looked up by name once.
struct CountedFamily {
  // Indexed by the count itself, so slots 0 and 1 stay zero.
  unsigned Ids[33] = {};
  unsigned Low = ~0u, High = 0;
  explicit CountedFamily(const char *Stem) {
    for (unsigned N = 2; N <= 32; ++N) {
      // Overloaded names are found by their stem and a dot.
      std::string Name = std::string(Stem) + std::to_string(N) + ".";
      Ids[N] = vgpu::lookupIntrinsicID(Name.data(), Name.size());
      Low = std::min(Low, Ids[N]);
      High = std::max(High, Ids[N]);
    }
  }
  bool contains(unsigned Id) const { return Id && Id >= Low && Id <= High; }
};

// The four families, looked up together at the first query.
struct Families {
  CountedFamily FC{"llvm.vgpu.fcombine"}, IC{"llvm.vgpu.icombine"},
      FM{"llvm.vgpu.fcreate.map"}, IM{"llvm.vgpu.icreate.map"};
};

const Families &families() {
  // Built at the first call, since constructing it costs 124 name lookups: four families with 31
  // counts each.
  static const Families F;
  return F;
}

const CountedFamily &family(bool Combine, bool Integer) {
  const Families &F = families();
  return Combine ? (Integer ? F.IC : F.FC) : (Integer ? F.IM : F.FM);
}

bool isFloatingScalar16or32(Type *T) { return T->isHalfTy() || T->isFloatTy(); }

// The multiplication operands of an FMul instruction.
bool matchFMul(Value *V, Value *&A, Value *&B) {
  // A multiplication that is a constant rather than an instruction does not match. A and B are
  // written only on success, so callers must not read them after a false result.
  auto *I = dyn_cast<Instruction>(V);
  if (!I || I->getOpcode() != Instruction::FMul)
    return false;
  A = I->getOperand(0);
  B = I->getOperand(1);
  return true;
}

} // namespace

bool VGPU::isSupportedCreateMapSize(unsigned Count) {
  switch (Count) {
  case 2: case 3: case 4: case 5: case 8: case 10: case 14: case 16:
    return true;
  default:
    return false;
  }
}

unsigned VGPU::getCreateMapIntrinsic(bool IsInteger, unsigned Count) {
  if (!isSupportedCreateMapSize(Count))
    LLVMAssert("create.map: no intrinsic for this lane count", __FILE__,
               __LINE__);
  return family(false, IsInteger).Ids[Count];
}

unsigned VGPU::getCombineIntrinsic(bool IsInteger, unsigned Count) {
  if (Count < 2 || Count > 32)
    LLVMAssert("combine: no intrinsic for this group size", __FILE__,
               __LINE__);
  return family(true, IsInteger).Ids[Count];
}

bool VGPU::isCombineIntrinsicID(unsigned Id) {
  // Zero means no intrinsic, so ordinary instructions leave before the families are ever looked
  // up.
  if (!Id)
    return false;
  // Asked per instruction: the families are fetched once here.
  static const Families &F = families();
  return F.FC.contains(Id) || F.IC.contains(Id);
}

bool VGPU::isCreateMapIntrinsicID(unsigned Id) {
  if (!Id)
    return false;
  // Asked per instruction: the families are fetched once here.
  static const Families &F = families();
  return F.FM.contains(Id) || F.IM.contains(Id);
}

bool VGPU::isCombineCall(const Value *V) {
  return isCombineIntrinsicID(vgpu::getCalleeIntrinsicID(V));
}

bool VGPU::isCreateMapCall(const Value *V) {
  return isCreateMapIntrinsicID(vgpu::getCalleeIntrinsicID(V));
}

// ---------------------------------------------------------------------------
// Constant expressions.

Instruction *VGPU::convertConstantExpr(Constant *K, Instruction *P) {
  if (auto *GV = dyn_cast<GlobalValue>(K)) {
    // A global is already a constant address; the bitcast to its own type merely gives it an
    // instruction form. Globals in other address spaces stay as they are.
    if (GV->getType()->getPointerAddressSpace() != 2)
      return nullptr;
    return new BitCastInst(GV, GV->getType(), GV->getName(), P->getIterator());
  }
  auto *CE = dyn_cast<ConstantExpr>(K);
  if (!CE)
    return nullptr;
  for (Value *Op : CE->operands())
    if (!isa<Constant>(Op))
      LLVMAssert("constant expression with an operand that is no constant",
                 __FILE__, __LINE__);
  unsigned Opc = CE->getOpcode();
  if (Opc == Instruction::GetElementPtr) {
    BasicBlock *BB = P->getParent();
    // An equal address computation already in P's block is reused instead of adding another. It
    // must agree in source element type and in every operand.
    for (Instruction &I : *BB) {
      auto *G = dyn_cast<GetElementPtrInst>(&I);
      if (!G || G->getNumOperands() != CE->getNumOperands() ||
          G->getSourceElementType() !=
              cast<GEPOperator>(CE)->getSourceElementType() ||
          !std::equal(G->op_begin(), G->op_end(), CE->op_begin()))
        continue;
      // The match may stand after P, so it moves to the top of the block, behind the PHIs, where
      // it dominates P. That is valid because its operands are all constants. If it is already
      // first there is nothing to move.
      Instruction *First = &*BB->getFirstNonPHIIt();
      if (G != First)
        G->moveBefore(First);
      return G;
    }
    auto *GEPOp = cast<GEPOperator>(CE);
    SmallVector<Value *, 4> Idx(CE->op_begin() + 1, CE->op_end());
    return GetElementPtrInst::Create(GEPOp->getSourceElementType(),
                                     CE->getOperand(0), Idx, "",
                                     P->getIterator());
  }
  // The range tests rely on LLVM numbering the binary operators and the casts contiguously. Any
  // other kind of expression stays a constant operand.
  bool Binary = Opc >= Instruction::Add && Opc <= Instruction::Xor;
  bool Cast = Opc >= Instruction::Trunc && Opc <= Instruction::AddrSpaceCast;
  if (!Binary && !Cast)
    return nullptr;
  // getAsInstruction returns an instruction outside any block, so it has to be inserted by hand.
  // Its own operands may still be constant expressions; callers queue it so that those are broken
  // in turn.
  Instruction *I = CE->getAsInstruction();
  I->insertBefore(P);
  return I;
}

bool VGPU::breakConstantExpressions(Instruction *I, InstructionWorklist &W) {
  return breakConstantExpressions(I, W, vgpu::getCalleeIntrinsicID(I));
}

bool VGPU::breakConstantExpressions(Instruction *I, InstructionWorklist &W,
                                    unsigned CalleeID) {
  // The operands of this intrinsic must stay constants, so the call is left untouched.
  if (CalleeID == VI::vgpu_global_fget_reg)
    return false;
  bool Changed = false;
  if (auto *PN = dyn_cast<PHINode>(I)) {
    for (unsigned K = 0, E = PN->getNumIncomingValues(); K != E; ++K) {
      auto *C = dyn_cast<ConstantExpr>(PN->getIncomingValue(K));
      if (!C)
        continue;
      // Nothing may precede a PHI in its own block, and the value must be ready on the incoming
      // edge, so the new instruction goes to the end of the predecessor.
      BasicBlock *From = PN->getIncomingBlock(K);
      Instruction *New = convertConstantExpr(C, From->getTerminator());
      if (!New)
        continue;
      // A predecessor can be listed more than once, for example when two switch cases lead here,
      // and the IR requires equal values for all its entries. Replacing them together keeps that
      // rule and avoids a second conversion, since the later entries no longer hold a constant
      // expression.
      for (unsigned L = K; L != E; ++L)
        if (PN->getIncomingBlock(L) == From && PN->getIncomingValue(L) == C)
          PN->setIncomingValue(L, New);
      W.push(New);
      Changed = true;
    }
  } else {
    auto *Call = dyn_cast<CallBase>(I);
    for (unsigned K = 0, E = I->getNumOperands(); K != E; ++K) {
      // The callee operand is skipped; only arguments and other operands are broken up.
      if (Call && &I->getOperandUse(K) == &Call->getCalledOperandUse())
        continue;
      Value *Op = I->getOperand(K);
      if (auto *C = dyn_cast<ConstantExpr>(Op)) {
        if (Instruction *New = convertConstantExpr(C, I)) {
          I->setOperand(K, New);
          W.push(New);
          Changed = true;
        }
        continue;
      }
      // Constant expressions can also hide in the lanes of a constant vector. For <2 x i64> with
      // lanes ptrtoint(@a) and 7, lane 0 becomes an instruction, lane 1 stays 7, and buildVector
      // gathers both before I.
      auto *CV = dyn_cast<ConstantVector>(Op);
      if (!CV || !any_of(CV->operands(),
                         [](const Use &U) { return isa<ConstantExpr>(U); }))
        continue;
      if (!CV->getType()->isVectorTy())
        LLVMAssert("constant vector operand without a vector type", __FILE__,
                   __LINE__);
      SmallVector<Value *, 16> Elts;
      for (Value *E : CV->operands()) {
        Instruction *New = nullptr;
        if (auto *EC = dyn_cast<ConstantExpr>(E))
          New = convertConstantExpr(EC, I);
        if (New)
          W.push(New);
        Elts.push_back(New ? New : E);
      }
      Value *V = buildVector(CV->getType(), Elts, Elts.size(), I);
      // The builder can fold insertions of plain constants, so the result need not be an
      // instruction.
      if (auto *VI = dyn_cast<Instruction>(V))
        W.push(VI);
      I->setOperand(K, V);
      Changed = true;
    }
  }
  if (Changed)
    W.push(I);
  return Changed;
}

// ---------------------------------------------------------------------------
// Vectors.

Value *VGPU::buildVector(Type *VT, ArrayRef<Value *> Scalars, unsigned Count,
                         Instruction *P) {
  // Count is clamped so that a caller cannot read past the scalars it passed.
  Count = std::min<unsigned>(Count, Scalars.size());
  if (isSupportedCreateMapSize(Count)) {
    auto *FVT = dyn_cast<FixedVectorType>(VT);
    if (!FVT || FVT->getNumElements() < 2 || FVT->getNumElements() > 16)
      LLVMAssert("create.map of a type that is no vector of 2 to 16 lanes",
                 __FILE__, __LINE__);
    Type *ET = FVT->getElementType();
    unsigned N = FVT->getNumElements();
    // Count decides whether create.map is used, but the vector's lane count N picks the intrinsic,
    // so N must be a supported size too. Element types that are not floating point, pointers
    // included, take the integer family.
    unsigned Id = getCreateMapIntrinsic(!ET->isFloatingPointTy(), N);
    SmallVector<Value *, 16> Args(Scalars.take_front(std::min(Count, N)));
    // Lanes without a scalar are undefined: three scalars for a four-lane vector call the
    // four-lane intrinsic with an undef last argument.
    while (Args.size() < N)
      Args.push_back(UndefValue::get(ET));
    IRBuilder<> B(P);
    Function *F = VI::getDeclaration(*P->getModule(), Id, {VT, ET});
    return B.CreateCall(F, Args);
  }
  // Lanes beyond Count keep the undef they start with, and a Count of 0 returns undef itself.
  Value *V = UndefValue::get(VT);
  IRBuilder<> B(P);
  for (unsigned I = 0; I != Count; ++I)
    V = B.CreateInsertElement(V, Scalars[I], B.getInt32(I));
  return V;
}

// ---------------------------------------------------------------------------
// Multiply-add fusion.

CallInst *VGPU::createMad(Instruction *Before, Value *A, Value *B, Value *C) {
  // The overload is chosen from A's type alone, so B and C must have the same type.
  Function *F =
      VI::getDeclaration(*Before->getModule(), VI::vgpu_mad, {A->getType()});
  IRBuilder<> Bld(Before);
  return Bld.CreateCall(F, {A, B, C});
}

CallInst *VGPU::createAbsNeg(Instruction *Before, Value *X, unsigned Mode) {
  Function *F =
      VI::getDeclaration(*Before->getModule(), VI::vgpu_absneg, {X->getType()});
  IRBuilder<> Bld(Before);
  return Bld.CreateCall(F, {X, Bld.getInt32(Mode)});
}

CallInst *VGPU::createRcp(Instruction *Before, Value *X) {
  Function *F =
      VI::getDeclaration(*Before->getModule(), VI::vgpu_rcp, {X->getType()});
  IRBuilder<> Bld(Before);
  return Bld.CreateCall(F, {X});
}

bool VGPU::isExactlyUnit(const ConstantFP *C, bool Negative) {
  if (!C)
    return false;
  // The unit starts as a double and is converted because bitwiseIsEqual is false for differing
  // formats; a float 1.0 would otherwise never match. Lost is only a required output of convert
  // and is not examined.
  APFloat One(Negative ? -1.0 : 1.0);
  bool Lost = false;
  One.convert(C->getValueAPF().getSemantics(),
              vgpu::getTargetRoundingMode(C->getContext()), &Lost);
  return C->getValueAPF().bitwiseIsEqual(One);
}

bool VGPU::acceptsSourceModifier(const Instruction *I) {
  if (!I)
    return false;
  switch (I->getOpcode()) {
  case Instruction::FAdd:
  case Instruction::FSub:
  case Instruction::FMul:
  case Instruction::FDiv:
    return true;
  default:
    break;
  }
  // Among calls, only direct calls of the listed intrinsics qualify. An indirect call has no
  // called function and is rejected.
  const auto *Call = dyn_cast<CallInst>(I);
  const Function *F = Call ? Call->getCalledFunction() : nullptr;
  if (!F)
    return false;
  switch (vgpu::getIntrinsicID(*F)) {
  case Intrinsic::fabs:
  case VI::vgpu_absneg:
  case VI::vgpu_clamp:
  case VI::vgpu_fceil:
  case VI::vgpu_fcombine2:
  case VI::vgpu_fcombine3:
  case VI::vgpu_fcombine4:
  case VI::vgpu_fcombine8:
  case VI::vgpu_fcombine16:
  case VI::vgpu_floor:
  case VI::vgpu_fract:
  case VI::vgpu_mad:
  case VI::vgpu_rcp:
  case VI::vgpu_rsq:
    return true;
  default:
    return false;
  }
}

bool VGPU::fuseMulAdd(Instruction *I) {
  if (!isFloatingScalar16or32(I->getType()))
    return false;
  // The left operand is tried first, so a*b + c*d becomes mad(a, b, c*d) and the second
  // multiplication remains. The fused multiplication is not erased either, as it may have other
  // users.
  Value *X = I->getOperand(0), *Y = I->getOperand(1), *A, *B;
  Value *Other;
  if (matchFMul(X, A, B))
    Other = Y;
  else if (matchFMul(Y, A, B))
    Other = X;
  else
    return false;
  I->replaceAllUsesWith(createMad(I, A, B, Other));
  return true;
}

bool VGPU::fuseMulSub(Instruction *I) {
  if (!isFloatingScalar16or32(I->getType()))
    return false;
  Value *X = I->getOperand(0), *Y = I->getOperand(1), *A, *B;
  // The subtraction is turned into an addition by a negation: a*b - y becomes mad(a, b, -y).
  if (matchFMul(X, A, B)) {
    I->replaceAllUsesWith(createMad(I, A, B, createAbsNeg(I, Y, 1)));
    return true;
  }
  // Here one factor is negated instead: x - a*b becomes mad(-a, b, x), so 10 - 2*3 is computed as
  // -2*3 + 10 = 4.
  if (matchFMul(Y, A, B)) {
    I->replaceAllUsesWith(createMad(I, createAbsNeg(I, A, 1), B, X));
    return true;
  }
  return false;
}

bool VGPU::simplifyMulByUnit(Instruction *I) {
  // Only the second operand is checked for the constant, so a unit on the left is not recognised.
  auto *C = dyn_cast<ConstantFP>(I->getOperand(1));
  if (!C)
    return false;
  Value *X = I->getOperand(0);
  // Multiplying by 1.0 is dropped only if the instruction producing X, or every user of the
  // product, accepts source modifiers. A constant or argument X fails the first test and depends
  // on the users; with no users the second test holds.
  if (isExactlyUnit(C, false)) {
    bool Ok = acceptsSourceModifier(dyn_cast<Instruction>(X)) ||
              all_of(I->users(), [](User *U) {
                return acceptsSourceModifier(dyn_cast<Instruction>(U));
              });
    if (!Ok)
      return false;
    I->replaceAllUsesWith(X);
    return true;
  }
  // Multiplying by -1.0 has no such condition, because an explicit negation takes the
  // multiplication's place.
  if (isExactlyUnit(C, true)) {
    I->replaceAllUsesWith(createAbsNeg(I, X, 1));
    return true;
  }
  return false;
}
