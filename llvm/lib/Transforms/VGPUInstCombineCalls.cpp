//===- VGPUInstCombineCalls.cpp - GPU call folds and memory loops ---------===//
//
// The call visitor's GPU rules: identity operands of the multiply, add and
// min/max intrinsics, reciprocal constants, nested absolute value and
// negation, target constants; and the expansion of llvm.memset and
// llvm.memcpy into loops of 16-byte and 1-byte stores. LLVM's own call rules
// run in the LLVM iteration of the same round.
//
// Integer folds compute what the GPU computes: the 16-bit multiplies take
// the low 16 bits of their factors, the 24-bit ones the low 24 bits, and
// sums wrap at the result's width.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/VGPUInstCombine.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/Analysis/SimplifyQuery.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"
#include "llvm/IR/PatternMatch.h"
#include "llvm/VGPU/GpuFloat.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

using namespace llvm;
using namespace llvm::PatternMatch;
namespace VI = vgpu::Intrinsic;

namespace vgpu {

namespace {

// An integer constant or splat of at most 64 bits.
const APInt *intConst(Value *V) {
  const APInt *C;
  // The width limit comes first because the callers read the value with getZExtValue, which holds
  // at most 64 bits. A splat with poison lanes matches too. The pointer returned refers into the
  // constant, so it stays usable after this function returns.
  if (!match(V, m_APIntAllowPoison(C)) || C->getBitWidth() > 64)
    return nullptr;
  return C;
}

// A vector whose lanes are all zero counts as null as well; a value that is not a constant gives
// false.
bool isNull(Value *V) {
  auto *C = dyn_cast<Constant>(V);
  return C && C->isNullValue();
}

// The three helpers cut a constant to the part that the multiply reads: for 0x10001 low16 gives 1,
// low24 gives 0x10001 and high16 gives 1.
uint64_t low16(const APInt &V) { return V.getZExtValue() & 0xFFFF; }
uint64_t low24(const APInt &V) { return V.getZExtValue() & 0xFFFFFF; }
uint64_t high16(const APInt &V) { return (V.getZExtValue() >> 16) & 0xFFFF; }

unsigned scalarWidth(Type *Ty) { return Ty->getScalarSizeInBits(); }

bool isExactlyOne(Value *V) {
  auto *C = dyn_cast<ConstantFP>(V);
  return C && C->isExactlyValue(1.0);
}

// V and Mask (of V's type), the and left out when Mask is all ones there.
Value *maskLow(IRBuilder<> &B, Value *V, uint64_t Mask) {
  // APInt cuts Mask to V's width before the test. On i16 both 0xFFFF and 0xFFFFFF become all ones
  // and V comes back as it is; on i32 either mask still needs the and.
  if (scalarWidth(V->getType()) <= 64 &&
      APInt(scalarWidth(V->getType()), Mask).isAllOnes())
    return V;
  return B.CreateAnd(V, ConstantInt::get(V->getType(), Mask));
}

// The operand of a trunc instruction or constant expression.
Value *truncSource(Value *V) {
  auto *Op = dyn_cast<Operator>(V);
  if (!Op || Op->getOpcode() != Instruction::Trunc)
    return nullptr;
  return Op->getOperand(0);
}

// and(X, M) with low16(M) = 65535: X.
Value *redundantMaskSource(Value *V) {
  auto *Op = dyn_cast<Operator>(V);
  if (!Op || Op->getOpcode() != Instruction::And)
    return nullptr;
  // Only the right operand is looked at for the mask. Higher mask bits do not matter: with M =
  // 0x1FFFF the low 16 bits of X still pass unchanged, and those are the bits the 16-bit multiply
  // reads.
  const APInt *M = intConst(Op->getOperand(1));
  if (!M || low16(*M) != 0xFFFF)
    return nullptr;
  return Op->getOperand(0);
}

Function *declare(CallInst &CI, unsigned ID, Type *Ty) {
  return VI::getDeclaration(*CI.getModule(), ID, {Ty});
}

// The mode of an absneg call, or -1.
int64_t absNegMode(Value *V) {
  auto *C = dyn_cast<ConstantInt>(V);
  if (!C || C->getBitWidth() > 64)
    return -1;
  // Clearing bit 31 keeps a 32-bit mode from looking like the failure value: an i32 of all ones
  // gives 0x7FFFFFFF and not -1.
  return int64_t(C->getZExtValue() & 0x7FFFFFFF);
}

} // namespace

// Sends one call through the memory, conversion, sinking and GPU rules in that order; the first
// that changes something ends the visit, and true tells runVisitors that the function changed.
// Functions that are not intrinsics have ID 0 and leave at once.
bool InstCombiner::visitCallInst(CallInst &CI) {
  unsigned ID = getCalleeIntrinsicID(&CI);
  if (!ID)
    return false;
  // This stands before the IsGPU test, so the simple erasures of visitMemIntrinsic work for other
  // targets too. These three intrinsics do not go on to the rules below, whatever the result.
  if (auto *MI = dyn_cast<MemIntrinsic>(&CI))
    if (MI->getIntrinsicID() == llvm::Intrinsic::memcpy ||
        MI->getIntrinsicID() == llvm::Intrinsic::memmove ||
        MI->getIntrinsicID() == llvm::Intrinsic::memset)
      return visitMemIntrinsic(*MI);
  // The visitors before the rules replace a call; none changes its callee.
  if (visitConversionCall(CI, ID))
    return true;
  if (!IsGPU)
    return false;
  // A load that was just sunk is done for this visit; the folds can look at it again in the next
  // round.
  if (sinkMultiUseLoad(CI, ID))
    return true;
  return gpuCallRules(CI, ID);
}

// Folds one GPU intrinsic call by its ID. The builder already stands before CI, so new code lands
// where the operands are available. New instructions are not in the walk's list and are first
// visited in the next round, which is why a rule may do just one step of a longer simplification.
bool InstCombiner::gpuCallRules(CallInst &CI, unsigned ID) {
  IRBuilder<> &B = *Builder;
  Type *Ty = CI.getType();
  auto Arg = [&](unsigned N) -> Value * {
    // An operand past the end of the list reads as null, and each rule tests for that before it
    // uses the operand.
    return N < CI.arg_size() ? CI.getArgOperand(N) : nullptr;
  };
  auto Replace = [&](Value *V) {
    // The uses move to V at once, but CI itself is only queued and is deleted after the walk.
    replace(CI, V);
    return true;
  };
  // Made only by a rule that folds to it: most calls fold to nothing.
  auto Zero = [Ty]() -> Constant * {
    return Ty->isVoidTy() ? nullptr : Constant::getNullValue(Ty);
  };
  LLVMContext &Ctx = CI.getContext();

  switch (ID) {
  case VI::vgpu_mad: {
    Value *A = Arg(0), *Bv = Arg(1), *C = Arg(2);
    if (!A || !Bv || !C)
      return false;
    FastMathFlags FMF = CI.getFastMathFlags();
    // 0 * b + c equals c only if b is neither NaN nor infinite, and only if the sign of a zero
    // does not matter: +0.0 + -0.0 is +0.0, not -0.0. So all three flags are required.
    bool ZeroOK = FMF.noNaNs() && FMF.noInfs() && FMF.noSignedZeros();
    auto IsZero = [](Value *V) {
      auto *F = dyn_cast<ConstantFP>(V);
      return F && F->isZero();
    };
    // Multiplying by one is exact, so no flag is needed. The new add takes its fast-math flags
    // from the builder, which has them from the function's attribute, not from CI.
    if (isExactlyOne(A))
      return Replace(B.CreateFAdd(Bv, C));
    if (IsZero(A) && ZeroOK)
      return Replace(C);
    if (isExactlyOne(Bv))
      return Replace(B.CreateFAdd(A, C));
    if (IsZero(Bv) && ZeroOK)
      return Replace(C);
    // Adding -0.0 leaves every product as it is, a -0.0 included, so no flag is needed. Adding
    // +0.0 would turn -0.0 into +0.0 and is not folded here.
    if (auto *F = dyn_cast<ConstantFP>(C); F && F->isNegativeZeroValue())
      return Replace(B.CreateFMul(A, Bv));
    return false;
  }
  case VI::vgpu_max:
  case VI::vgpu_min: {
    Value *A = Arg(0), *Bv = Arg(1);
    if (!A || !Bv)
      return false;
    // The constant may stand on either side; H becomes the constant and X the other operand.
    auto *H = dyn_cast<ConstantFP>(A);
    Value *X = Bv;
    if (!H) {
      H = dyn_cast<ConstantFP>(Bv);
      X = A;
    }
    auto *U = dyn_cast_or_null<UIToFPInst>(X);
    if (!H || !U || !U->getSrcTy()->isIntegerTy())
      return false;
    // A value converted from an unsigned W-bit integer lies between 0 and 2^W - 1, so a limit
    // outside that range decides the result. From i8 the range is 0 to 255: max(x, 300.0) is 300.0
    // and min(x, 300.0) is x, while max(x, -1.0) is x and min(x, -1.0) is -1.0. A limit of 100.0
    // decides nothing.
    unsigned W = U->getSrcTy()->getIntegerBitWidth();
    RoundingMode RM = getTargetRoundingMode(Ctx);
    const fltSemantics &Sem = H->getValueAPF().getSemantics();
    GpuFloat Max(APFloat(Sem), &Ctx), Low(APFloat(Sem), &Ctx);
    // The upper bound is rounded in the target's mode, since a wide integer's greatest value may
    // not be exact in the float type: 2^32 - 1 has no exact single-precision form.
    Max.convertFromAPInt(APInt::getAllOnes(W), false, RM);
    Low.convertFromAPInt(APInt(W, 0), false, RM);
    GpuFloat HV(H->getValueAPF(), &Ctx);
    APFloat::cmpResult ToMax = HV.compare(Max.value());
    APFloat::cmpResult ToLow = HV.compare(Low.value());
    // Any other outcome of the comparisons, unordered included, sets neither flag and the call
    // stays.
    bool AtOrAboveMax =
        ToMax == APFloat::cmpGreaterThan || ToMax == APFloat::cmpEqual;
    bool AtOrBelowZero =
        ToLow == APFloat::cmpLessThan || ToLow == APFloat::cmpEqual;
    bool IsMax = ID == VI::vgpu_max;
    if (AtOrAboveMax)
      return Replace(IsMax ? static_cast<Value *>(H) : X);
    if (AtOrBelowZero)
      return Replace(IsMax ? X : static_cast<Value *>(H));
    return false;
  }
  case VI::vgpu_umax:
  case VI::vgpu_umin: {
    Value *A = Arg(0), *Bv = Arg(1);
    if (!A || !Bv)
      return false;
    bool IsMax = ID == VI::vgpu_umax;
    if (isNull(A) || isNull(Bv)) {
      // Zero is the least unsigned value: it is the result of every umin with it and has no effect
      // in a umax.
      if (!IsMax)
        return Replace(Zero());
      return Replace(isNull(A) ? Bv : A);
    }
    unsigned W = scalarWidth(Ty);
    for (auto [C, Other] : {std::pair(A, Bv), std::pair(Bv, A)}) {
      const APInt *H = intConst(C);
      if (!H)
        continue;
      // All ones is the greatest unsigned value of the width. On i8, umax(x, 255) is 255 and
      // umin(x, 255) is x. The first constant operand found decides: if it is not all ones, the
      // loop ends without trying the other side.
      if ((W == 8 || W == 16 || W == 32) && H->getBitWidth() == W &&
          H->isAllOnes())
        return Replace(IsMax ? C : Other);
      return false;
    }
    return false;
  }
  case VI::vgpu_mul16:
  case VI::vgpu_umul16:
  case VI::vgpu_umul24: {
    Value *A = Arg(0), *Bv = Arg(1);
    if (!A || !Bv)
      return false;
    if (ID == VI::vgpu_umul16) {
      // The wide multiply reads just the low halves of its operands, so the 32-bit sources can be
      // passed directly and the truncs are no longer needed by this call. Both sources must have
      // one type because they become operands of the same call.
      Value *X = truncSource(A), *Y = truncSource(Bv);
      if (X && Y && scalarWidth(X->getType()) == 32 &&
          scalarWidth(Y->getType()) == 32 && X->getType() == Y->getType())
        return Replace(
            B.CreateCall(declare(CI, VI::vgpu_umull16, Ty), {X, Y}));
    }
    if (isNull(A) || isNull(Bv))
      return Replace(Zero());
    bool Is24 = ID == VI::vgpu_umul24;
    for (auto [C, X] : {std::pair(A, Bv), std::pair(Bv, A)}) {
      const APInt *H = intConst(C);
      if (!H)
        continue;
      // Only the bits the multiply reads are compared, so a constant with higher bits set still
      // folds: for umul24, 0x1000001 acts as 1 and 0x1000000 as 0.
      uint64_t K = Is24 ? low24(*H) : low16(*H);
      // 65535 is -1 modulo 2^16, so in 16 bits the product is the negated factor: 3 * 65535 =
      // 0x2FFFD, whose low half 0xFFFD is -3. In a wider result this does not hold.
      if (K == 0xFFFF && scalarWidth(Ty) == 16)
        return Replace(B.CreateSub(Zero(), X));
      if (K == 1) {
        // The signed multiply widens the remaining factor with its sign, the two unsigned ones
        // with zeros.
        Value *V = B.CreateIntCast(X, Ty, ID == VI::vgpu_mul16);
        // The 24-bit multiply reads the low 24 bits of the other factor.
        return Replace(Is24 ? maskLow(B, V, 0xFFFFFF) : V);
      }
      if (K == 0)
        return Replace(Zero());
      return false;
    }
    return false;
  }
  case VI::vgpu_umull16: {
    Value *A = Arg(0), *Bv = Arg(1);
    if (!A || !Bv)
      return false;
    if (isNull(A) || isNull(Bv))
      return Replace(Zero());
    for (auto [C, X] : {std::pair(A, Bv), std::pair(Bv, A)}) {
      const APInt *H = intConst(C);
      if (!H)
        continue;
      uint64_t K = low16(*H);
      // 0 - X is the product by 65535 only where the result has 16 bits.
      if (K == 0xFFFF && scalarWidth(Ty) == 16)
        return Replace(B.CreateSub(Zero(), X));
      // For a factor such as 0x10001, which acts as 1, the product is the low half of X, so the
      // upper bits of X must be cleared.
      if (K == 1)
        return Replace(maskLow(B, X, 0xFFFF));
      if (K == 0)
        return Replace(Zero());
      // Unlike the rule above, a constant that folds nothing leaves only the loop, so that a mask
      // on the other operand can still be removed below.
      break;
    }
    // umull16(x & 0xFFFF, b) becomes umull16(x, b). One mask goes per visit; if both operands have
    // one, the new call loses the second in a later round.
    if (Value *X = redundantMaskSource(A))
      return Replace(B.CreateCall(declare(CI, VI::vgpu_umull16, Ty), {X, Bv}));
    // The operands change places here, which a product permits.
    if (Value *Y = redundantMaskSource(Bv))
      return Replace(B.CreateCall(declare(CI, VI::vgpu_umull16, Ty), {Y, A}));
    return false;
  }
  case VI::vgpu_uadd_shr: {
    Value *A = Arg(0), *Bv = Arg(1);
    if (!A || !Bv)
      return false;
    // With one addend zero the sum is the other one, and only the halving remains: 7 gives 3. The
    // shift is logical because the operands are unsigned.
    if (isNull(A))
      return Replace(B.CreateLShr(Bv, ConstantInt::get(Bv->getType(), 1)));
    if (isNull(Bv))
      return Replace(B.CreateLShr(A, ConstantInt::get(A->getType(), 1)));
    return false;
  }
  case VI::vgpu_umad: {
    Value *A = Arg(0), *Bv = Arg(1), *C = Arg(2);
    if (!A || !Bv || !C)
      return false;
    if (isNull(A) || isNull(Bv))
      return Replace(C);
    // Either pointer stays null when its factor is not a constant; the loop further down relies on
    // that to skip the pair.
    const APInt *HA = intConst(A), *HB = intConst(Bv);
    if (HA && HB) {
      // 16-bit factors, the sum modulo the result's width.
      uint64_t K = (low16(*HA) * low16(*HB)) & 0xFFFFFFFFu;
      return Replace(B.CreateAdd(C, ConstantInt::get(C->getType(), K)));
    }
    if (isNull(C))
      return Replace(B.CreateCall(declare(CI, VI::vgpu_umull16, Ty), {A, Bv}));
    for (auto [H, X] : {std::pair(HA, Bv), std::pair(HB, A)}) {
      if (!H)
        continue;
      uint64_t K = low16(*H);
      // In 16 bits x * 65535 + c is c - x. For other widths the && stops before the subtraction is
      // built, and the call is left alone.
      if (K == 0xFFFF)
        return scalarWidth(Ty) == 16 && Replace(B.CreateSub(C, X));
      if (K == 1)
        return Replace(B.CreateAdd(maskLow(B, X, 0xFFFF), C));
      if (K == 0)
        return Replace(C);
      return false;
    }
    return false;
  }
  case VI::vgpu_umad24: {
    Value *A = Arg(0), *Bv = Arg(1), *C = Arg(2);
    if (!A || !Bv || !C)
      return false;
    auto *CA = dyn_cast<ConstantInt>(A);
    auto *CB = dyn_cast<ConstantInt>(Bv);
    // Here the tests for zero and one look at the whole constant, not at its low 24 bits, so
    // 0x1000001 does not pass as one. The rule for a zero addend in the last branch is reached
    // only when neither factor is a scalar constant of at most 64 bits.
    if (CA && CA->getBitWidth() <= 64) {
      if (CA->isZero())
        return Replace(C);
      if (CA->isOne())
        return Replace(B.CreateAdd(maskLow(B, Bv, 0xFFFFFF), C));
      if (CB && CB->getBitWidth() <= 64) {
        // The 48-bit product fits in 64 bits and is then cut to the low 32: 0xFFFFFF * 0xFFFFFF =
        // 0xFFFFFE000001 gives 0xFE000001.
        uint64_t P =
            (low24(CA->getValue()) * low24(CB->getValue())) & 0xFFFFFFFFu;
        return Replace(B.CreateAdd(ConstantInt::get(A->getType(), P), C));
      }
    } else if (CB && CB->getBitWidth() <= 64) {
      if (CB->isZero())
        return Replace(C);
      if (CB->isOne())
        return Replace(B.CreateAdd(maskLow(B, A, 0xFFFFFF), C));
    } else if (auto *CC = dyn_cast<ConstantInt>(C); CC && CC->isZero()) {
      return Replace(
          B.CreateCall(declare(CI, VI::vgpu_umul24, C->getType()), {A, Bv}));
    }
    return false;
  }
  case VI::vgpu_umadsh: {
    Value *A = Arg(0), *Bv = Arg(1), *C = Arg(2);
    if (!A || !Bv || !C)
      return false;
    // The folds treat the call as low16(a) * high16(b) + c, so a null factor leaves just c at any
    // width.
    if (isNull(A) || isNull(Bv))
      return Replace(C);
    // The rules below shift by 16: only for 32-bit calls, where the high
    // half of b is a 16-bit value.
    if (scalarWidth(Ty) != 32)
      return false;
    Constant *Sixteen = ConstantInt::get(Ty, 16);
    if (const APInt *H = intConst(A)) {
      if (low16(*H) == 1)
        return Replace(B.CreateAdd(B.CreateLShr(Bv, Sixteen), C));
    }
    if (const APInt *H = intConst(Bv)) {
      // With b = 0x00010000 the high half is 1 and the result is low16(a) + c.
      if (high16(*H) == 1)
        return Replace(B.CreateAdd(maskLow(B, A, 0xFFFF), C));
    }
    if (isNull(C))
      return Replace(B.CreateCall(declare(CI, VI::vgpu_umull16, Ty),
                                  {A, B.CreateLShr(Bv, Sixteen)}));
    return false;
  }
  case VI::vgpu_rcp: {
    auto *A = dyn_cast_or_null<ConstantFP>(Arg(0));
    if (!A)
      return false;
    GpuFloat V(A->getValueAPF(), &Ctx);
    APFloat Inv = A->getValueAPF();
    // A power of two has an exact inverse, as 0.25 for 4.0, so that fold needs no flag. For a
    // value like 3.0 the inverse is rounded, and it is used only if the call allows reassociation.
    if (V.getExactInverse(&Inv))
      return Replace(ConstantFP::get(Ty, Inv));
    if (CI.getFastMathFlags().allowReassoc() && V.getInverse(&Inv))
      return Replace(ConstantFP::get(Ty, Inv));
    return false;
  }
  case VI::vgpu_absneg: {
    Value *X = Arg(0);
    if (!X || !Arg(1))
      return false;
    // The folds below treat mode 0 as |x|, mode 1 as -x and mode 2 as -|x|. A mode that is not a
    // constant gives -1 and ends the rule.
    int64_t M = absNegMode(Arg(1));
    if (M < 0)
      return false;
    auto Copy = [&](Value *Y, int64_t Mode) {
      // Cloning keeps the call's flags and attributes; only the operand and the mode change. The
      // clone has no parent block until the builder inserts it before CI.
      auto *New = cast<CallInst>(CI.clone());
      New->setArgOperand(0, Y);
      New->setArgOperand(1, ConstantInt::get(Arg(1)->getType(), Mode));
      B.Insert(New);
      return Replace(New);
    };
    if (auto *Inner = dyn_cast<CallInst>(X)) {
      unsigned InnerID = getCalleeIntrinsicID(Inner);
      int64_t K = -1;
      // An fabs acts like an inner call of mode 0, so both forms share the table below.
      if (InnerID == llvm::Intrinsic::fabs)
        K = 0;
      else if (InnerID == VI::vgpu_absneg && Inner->arg_size() > 1)
        K = absNegMode(Inner->getArgOperand(1));
      else
        return false;
      if (K < 0)
        return false;
      Value *Y = Inner->getArgOperand(0);
      // The outer call takes the absolute value, so whatever the inner one did to the sign is
      // lost: |-y| is |y| and -|-y| is -|y|.
      if (M == 0 || M == 2)
        return Copy(Y, M);
      if (M != 1)
        return false;
      // Negating |y| gives -|y|, which is mode 2; negating -|y| gives |y|, which is mode 0; two
      // plain negations cancel. The last case leaves y * 1.0, a form that the multiply rule below
      // looks through.
      if (K == 0)
        return Copy(Y, 2);
      if (K == 2)
        return Copy(Y, 0);
      if (K == 1)
        return Replace(B.CreateFMul(Y, ConstantFP::get(Y->getType(), 1.0)));
      return false;
    }
    if (auto *Mul = dyn_cast<BinaryOperator>(X);
        Mul && Mul->getOpcode() == Instruction::FMul &&
        isExactlyOne(Mul->getOperand(1)))
      return Copy(Mul->getOperand(0), M);
    if (auto *Add = dyn_cast<BinaryOperator>(X);
        Add && Add->getOpcode() == Instruction::FAdd)
      if (auto *C = dyn_cast<ConstantFP>(Add->getOperand(1)))
        if (C->isNegativeZeroValue() || (M != 1 && C->isZero()))
          return Copy(Add->getOperand(0), M);
    return false;
  }
  case VI::vorx_f322u16: {
    auto *P = dyn_cast_or_null<CallInst>(Arg(0));
    // The base must come from an unsigned integer: it is then not negative, which log2 needs.
    if (!P || P->arg_size() < 2 || !isa<UIToFPInst>(P->getArgOperand(0)))
      return false;
    Function *Callee = P->getCalledFunction();
    if (!Callee || !Callee->getName().starts_with("_Z8__cl_powff"))
      return false;
    Type *T = P->getType();
    Value *X = P->getArgOperand(0), *Y = P->getArgOperand(1);
    Module &M = *CI.getModule();
    // Rewrites pow(x, y) as exp2(y * log2(x)): for x = 8 and y = 2 that is exp2(2 * 3) = 64.
    Value *T1 = B.CreateCall(
        llvm::Intrinsic::getDeclaration(&M, llvm::Intrinsic::log2, {T}), {X});
    Value *T2 = B.CreateFMul(Y, T1);
    Value *T3 = B.CreateCall(
        llvm::Intrinsic::getDeclaration(&M, llvm::Intrinsic::exp2, {T}), {T2});
    // The conversion call stays and only gets a new operand, so this returns true without queueing
    // CI. The rule cannot fire on its own output, because exp2 has one argument and the test above
    // asks for two.
    CI.setArgOperand(0, T3);
    return true;
  }
  case llvm::Intrinsic::get_rounding: {
    // The intrinsic's result uses another numbering, in which 1 is to nearest and 0 is toward
    // zero. Target mode 0 therefore gives 1 and mode 3 gives 0; for other modes the call stays.
    int32_t Mode = getDefaultRoundingMode(Ctx);
    if (Mode != 0 && Mode != 3)
      return false;
    return Replace(ConstantInt::get(Ty, Mode == 0 ? 1 : 0));
  }
  case VI::workaround_mask: {
    bool Gen3 = getTargetTriple(Ctx).getChipGeneration() == 3;
    return Replace(ConstantInt::get(Ty, Gen3 ? 1 : 0));
  }
  case VI::vgpu_isampler:
    widenHalfSamplerCall(CI);
    // Whether the helper replaced the call is read from DeadSet, into which replace and erase put
    // it.
    return DeadSet.count(&CI);
  case VI::vgpu_fsampler:
    narrowFloatSamplerCall(CI);
    return DeadSet.count(&CI);
  case VI::vgpu_opencl_image_load:
    return reissueConvertedImageLoad(CI);
  case VI::opencl_get_local_id: {
    Module *M = CI.getModule();
    auto *L = mdconst::dyn_extract_or_null<ConstantInt>(
        M ? M->getModuleFlag("llvm.workgroup_local_size_limit") : nullptr);
    if (!L || !Ty->isIntegerTy())
      return false;
    unsigned N = Ty->getIntegerBitWidth();
    // K is the number of low bits that ids below the limit can use: a limit of 64 or 48 gives 6
    // and the mask 0x3F. A limit of 1 gives K = 0, an empty mask that passes at once, since the
    // one possible id is 0. If all masked bits are known to be zero, the id itself is zero.
    unsigned K = L->getValue().zextOrTrunc(32).ceilLogBase2();
    APInt Mask = APInt::getLowBitsSet(N, std::min(K, N));
    if (!MaskedValueIsZero(&CI, Mask, SimplifyQuery(M->getDataLayout())))
      return false;
    return Replace(Zero());
  }
  default:
    return false;
  }
}

//===----------------------------------------------------------------------===//
// Memory intrinsics
//===----------------------------------------------------------------------===//

namespace {

// Where one loop of the expansion stores (and, for a copy, loads).
struct MemLoop {
  // Must end in a terminator that leads to Exit: code computed once goes before it, and the
  // emitters then replace or redirect it to enter the loop.
  BasicBlock *Preheader;
  // Begins at the memory intrinsic when the loop is built, so it has no phis that would need an
  // entry for the new edges.
  BasicBlock *Exit;
  Value *Dest;
  Value *Src; // null for a memset
  Value *Len; // i32
  // Bytes per trip, 16 or 1.
  unsigned Step;
  // Null for a copy, whose stored values come from loads.
  Value *Byte; // memset value
  Align DestAlign;
  Align SrcAlign;
};

Type *elementType(LLVMContext &Ctx, unsigned Step) {
  if (Step == 16)
    return FixedVectorType::get(Type::getInt32Ty(Ctx), 4);
  VGPU_ASSERT(Step == 1, "memory loops step 16 or 1 bytes");
  return Type::getInt8Ty(Ctx);
}

// The stored value of a memset loop.
Value *memsetValue(IRBuilder<> &B, Value *Byte, unsigned Step) {
  if (Step == 1)
    return Byte;
  Type *V16 = FixedVectorType::get(B.getInt8Ty(), 16);
  // The byte goes into lane 0 and the all-zero shuffle mask copies that lane to all 16. The
  // bitcast then gives the type the loop stores: for 0xAB each i32 lane is 0xABABABAB.
  Value *Ins = B.CreateInsertElement(UndefValue::get(V16), Byte, B.getInt32(0));
  Value *Splat = B.CreateShuffleVector(
      Ins, UndefValue::get(V16),
      ConstantAggregateZero::get(FixedVectorType::get(B.getInt32Ty(), 16)));
  return B.CreateBitCast(Splat, elementType(B.getContext(), 16));
}

// An element access at a multiple of Step bytes from an access aligned A.
Align elementAlign(Align A, unsigned Step) { return commonAlignment(A, Step); }

// The single-block loop: guarded, one element per trip.
void emitMemLoop(const MemLoop &L) {
  LLVMContext &Ctx = L.Preheader->getContext();
  // The count and the memset value are computed before the branch, once for the whole loop.
  IRBuilder<> B(L.Preheader->getTerminator());
  Type *ElTy = elementType(Ctx, L.Step);
  // Whole 16-byte elements only: a length of 37 gives 2, and the remaining 5 bytes are left to a
  // second loop of step 1.
  Value *Count = L.Step == 1 ? L.Len : B.CreateAShr(L.Len, 4);
  // Every trip but the first is offset by a multiple of Step, so the alignment is capped by it: a
  // 32-byte aligned start gives 16, an 8-byte aligned one stays at 8.
  Align DA = elementAlign(L.DestAlign, L.Step);
  Align SA = elementAlign(L.SrcAlign, L.Step);
  Value *Stored = L.Src ? nullptr : memsetValue(B, L.Byte, L.Step);
  // A single known element needs no loop: the access goes straight into the preheader and the CFG
  // gets no new block.
  if (auto *C = dyn_cast<ConstantInt>(Count); C && C->isOne()) {
    if (L.Src)
      Stored = B.CreateAlignedLoad(ElTy, L.Src, SA);
    B.CreateAlignedStore(Stored, L.Dest, DA);
    return;
  }
  Function *F = L.Preheader->getParent();
  BasicBlock *Body = BasicBlock::Create(Ctx, "loop.body.mem", F, L.Exit);
  // The body tests its count only at the end, so without this guard a count of zero would still
  // store once.
  Value *Enter = B.CreateICmpSLT(B.getInt32(0), Count);
  // The split's own branch: no place of the combiner's walk.
  Instruction *OldBr = L.Preheader->getTerminator();
  B.CreateCondBr(Enter, Body, L.Exit);
  OldBr->eraseFromParent();

  B.SetInsertPoint(Body);
  // All phis are created before any other instruction, since phis must lead their block; their
  // incoming values are added last, when the next pointers and counter exist.
  PHINode *DPhi = B.CreatePHI(L.Dest->getType(), 2);
  PHINode *Counter = B.CreatePHI(B.getInt32Ty(), 2);
  PHINode *SPhi = L.Src ? B.CreatePHI(L.Src->getType(), 2) : nullptr;
  Value *NextD = B.CreateConstInBoundsGEP1_32(ElTy, DPhi, 1);
  Value *NextS = SPhi ? B.CreateConstInBoundsGEP1_32(ElTy, SPhi, 1) : nullptr;
  Value *Inc = B.CreateAdd(Counter, B.getInt32(1));
  if (SPhi)
    Stored = B.CreateAlignedLoad(ElTy, SPhi, SA);
  B.CreateAlignedStore(Stored, DPhi, DA);
  // The incremented counter is compared, so it equals the number of elements stored so far. With
  // Count 2 the first trip sees 1 and repeats, the second sees 2 and leaves.
  Value *Done = B.CreateICmpEQ(Inc, Count);
  B.CreateCondBr(Done, L.Exit, Body);
  DPhi->addIncoming(L.Dest, L.Preheader);
  DPhi->addIncoming(NextD, Body);
  Counter->addIncoming(B.getInt32(0), L.Preheader);
  Counter->addIncoming(Inc, Body);
  if (SPhi) {
    SPhi->addIncoming(L.Src, L.Preheader);
    SPhi->addIncoming(NextS, Body);
  }
}

// The two-block loop of the memset-only form: a test block and a body.
void emitMemSetForLoop(const MemLoop &L) {
  LLVMContext &Ctx = L.Preheader->getContext();
  Function *F = L.Preheader->getParent();
  Type *ElTy = elementType(Ctx, L.Step);
  // Unlike emitMemLoop this keeps the preheader's branch and points it at the test block. The test
  // stands before the body, so no separate guard is needed and a zero count stores nothing.
  auto *Br = dyn_cast<BranchInst>(L.Preheader->getTerminator());
  VGPU_ASSERT(Br, "memset loop preheader ends in a branch");
  BasicBlock *Cond = BasicBlock::Create(Ctx, "for.cond.memset", F, L.Exit);
  BasicBlock *Body = BasicBlock::Create(Ctx, "for.body.memset", F, L.Exit);
  IRBuilder<> B(Br);
  // Here the length may still have the intrinsic's own type, since expandMemSetForLoops passes it
  // unconverted.
  Value *Len = B.CreateZExtOrTrunc(L.Len, B.getInt32Ty());
  Value *Count = L.Step == 1 ? Len : B.CreateAShr(Len, 4);
  Value *Stored = memsetValue(B, L.Byte, L.Step);
  for (unsigned I = 0; I != Br->getNumSuccessors(); ++I)
    Br->setSuccessor(I, Cond);

  B.SetInsertPoint(Cond);
  PHINode *IV = B.CreatePHI(L.Dest->getType(), 2, "iv");
  PHINode *Counter = B.CreatePHI(B.getInt32Ty(), 2, "counter");
  Value *Less = B.CreateICmpSLT(Counter, Count, "isless");
  B.CreateCondBr(Less, Body, L.Exit);

  B.SetInsertPoint(Body);
  Value *Next = B.CreateConstInBoundsGEP1_32(ElTy, IV, 1);
  Value *Inc = B.CreateAdd(Counter, B.getInt32(1));
  B.CreateAlignedStore(Stored, IV, elementAlign(L.DestAlign, L.Step));
  B.CreateBr(Cond);
  IV->addIncoming(L.Dest, L.Preheader);
  IV->addIncoming(Next, Body);
  Counter->addIncoming(B.getInt32(0), L.Preheader);
  Counter->addIncoming(Inc, Body);
}

// A constant length at or beyond 2^31 bytes is outside the loops' signed
// 32-bit counts.
bool lengthFits(Value *Len) {
  auto *C = dyn_cast<ConstantInt>(Len);
  // 0x7FFFFFFF has 31 active bits and passes; 0x80000000 has 32 and is refused, as it would be
  // negative in the signed comparisons.
  return !C || C->getValue().getActiveBits() <= 31;
}

// Whether LLVM's own rule turns the transfer into one access: constant
// sizes 1, 2, 4 and 8, the 8-byte access only where the target data has a
// legal integer of 64 bits.
bool leftToLLVM(MemIntrinsic &MI) {
  auto *C = dyn_cast<ConstantInt>(MI.getLength());
  // Rules out 16 and above before the value is read as 64 bits, so a very wide length constant is
  // no problem.
  if (!C || C->getValue().getActiveBits() > 4)
    return false;
  uint64_t S = C->getZExtValue();
  if (S != 1 && S != 2 && S != 4 && S != 8)
    return false;
  const DataLayout &DL = MI.getModule()->getDataLayout();
  // With a largest legal integer of 32 bits, 4 bytes give 32 <= 32 and are left to LLVM, while 8
  // bytes give 64 <= 32 and are expanded here.
  return 8 * S <= DL.getLargestLegalIntTypeSizeInBits();
}

} // namespace

bool InstCombiner::visitMemIntrinsic(MemIntrinsic &MI) {
  // Tested before the volatile check, so an empty operation goes in either case. This is also how
  // an intrinsic that was expanded disappears, since zeroLength leaves it with length zero.
  if (isNull(MI.getLength())) {
    erase(MI);
    return true;
  }
  if (MI.isVolatile())
    return false;
  if (auto *T = dyn_cast<MemTransferInst>(&MI))
    if (T->getRawSource()->stripPointerCasts() ==
        T->getRawDest()->stripPointerCasts()) {
      erase(MI);
      return true;
    }
  if (isa<MemSetInst>(MI))
    if (auto *GV = dyn_cast<GlobalVariable>(MI.getRawDest()->stripPointerCasts());
        GV && GV->isConstant()) {
      // Memory of a constant global may not be written, so a memset of it can have no valid
      // effect.
      erase(MI);
      return true;
    }
  if (!Switches.ExpandMemIntrinsics || !IsGPU ||
      !lengthFits(MI.getLength()) || leftToLLVM(MI))
    return false;
  if (MI.getIntrinsicID() == llvm::Intrinsic::memcpy)
    return expandMemCpy(MI) != nullptr;
  if (MI.getIntrinsicID() == llvm::Intrinsic::memset)
    return expandMemSet(MI) != nullptr;
  // A memmove stays as it is: its regions may overlap, and a forward loop could overwrite source
  // bytes it has yet to read.
  return false;
}

// The loops of the single-block form for a memset (Src null) or a copy.
static void expandWithMemLoops(MemIntrinsic &MI, Value *Src, Align SrcAlign,
                               const char *ExitName) {
  BasicBlock *P = MI.getParent();
  // After the split P ends in a plain branch to E1, and E1 starts with the intrinsic.
  BasicBlock *E1 = P->splitBasicBlock(MI.getIterator(), ExitName);
  IRBuilder<> B(P->getTerminator());
  Value *Len = B.CreateZExtOrTrunc(MI.getLength(), B.getInt32Ty());
  Value *Dest = MI.getRawDest();
  Value *Byte = isa<MemSetInst>(MI) ? cast<MemSetInst>(MI).getValue() : nullptr;
  Align DestAlign = MI.getDestAlign().valueOrOne();
  auto *CLen = dyn_cast<ConstantInt>(Len);
  // A constant length below 16 has no whole vector. An unknown length gets both loops, whose
  // guards skip them when their count is zero.
  if (!CLen || CLen->getZExtValue() > 15)
    emitMemLoop({P, E1, Dest, Src, Len, 16, Byte, DestAlign, SrcAlign});
  if (CLen && (CLen->getZExtValue() & 15) == 0)
    return;
  // The second split leaves E1 with nothing but its branch: it is the exit of the first loop and
  // the preheader of the tail loop.
  BasicBlock *E2 = E1->splitBasicBlock(MI.getIterator(), ExitName);
  // B has to be placed anew: emitMemLoop may have erased the branch it stood at.
  B.SetInsertPoint(E1->getTerminator());
  // The tail starts after the whole vectors: for 37, 37 & -16 = 32 is its offset and 37 & 15 = 5
  // its count.
  Value *A = B.CreateAnd(Len, B.getInt32(-16));
  Value *D2 = B.CreateInBoundsGEP(B.getInt8Ty(), Dest, A);
  Value *S2 = Src ? B.CreateInBoundsGEP(B.getInt8Ty(), Src, A) : nullptr;
  Value *R = B.CreateAnd(Len, B.getInt32(15));
  emitMemLoop({E1, E2, D2, S2, R, 1, Byte, Align(1), Align(1)});
}

static void zeroLength(MemIntrinsic &MI) {
  // The intrinsic is still in the walk, so it is not removed here. With length zero it does
  // nothing, and it cannot be expanded a second time because visitMemIntrinsic tests for that
  // first.
  MI.setLength(Constant::getNullValue(MI.getLength()->getType()));
}

Value *InstCombiner::expandMemSet(MemIntrinsic &MI) {
  if (Switches.ExpandMemSetOnly)
    return expandMemSetForLoops(MI);
  expandWithMemLoops(MI, nullptr, Align(1), "for.end.memset");
  zeroLength(MI);
  // Makes run() drop the CFG analyses, such as the dominator tree, before LLVM's iteration uses
  // them.
  CFGChanged = true;
  // Counts expanded intrinsics, not loops: a memset with a tail adds one.
  ++Counts.MemSetLoops;
  return &MI;
}

Value *InstCombiner::expandMemCpy(MemIntrinsic &MI) {
  // Null means unchanged: in the memset-only form copies stay calls.
  if (Switches.ExpandMemSetOnly)
    return nullptr;
  auto &T = cast<MemTransferInst>(MI);
  expandWithMemLoops(MI, T.getRawSource(), T.getSourceAlign().valueOrOne(),
                     "for.epilog.memcpy");
  zeroLength(MI);
  CFGChanged = true;
  ++Counts.MemCpyLoops;
  return &MI;
}

Value *InstCombiner::expandMemSetForLoops(MemIntrinsic &MI) {
  auto &MS = cast<MemSetInst>(MI);
  BasicBlock *P = MI.getParent();
  BasicBlock *E1 = P->splitBasicBlock(MI.getIterator(), "for.end.memset");
  Value *Len = MI.getLength();
  Value *Dest = MI.getRawDest();
  Align DestAlign = MI.getDestAlign().valueOrOne();
  // Emitted for short constants too: a length of 5 gives a count of 0 and the test block leaves at
  // once.
  emitMemSetForLoop({P, E1, Dest, nullptr, Len, 16, MS.getValue(), DestAlign,
                     Align(1)});
  auto *CLen = dyn_cast<ConstantInt>(Len);
  if (!CLen || (CLen->getZExtValue() & 15) != 0) {
    BasicBlock *E2 = E1->splitBasicBlock(MI.getIterator(), "for.end.memset");
    IRBuilder<> B(E1->getTerminator());
    // The mask is built signed in the length's own type, so that -16 keeps its upper ones in an
    // i64 as well.
    Value *A = B.CreateAnd(Len, ConstantInt::get(Len->getType(), -16, true));
    Value *D2 = B.CreateInBoundsGEP(B.getInt8Ty(), Dest, A);
    Value *R = B.CreateAnd(Len, ConstantInt::get(Len->getType(), 15));
    emitMemSetForLoop(
        {E1, E2, D2, nullptr, R, 1, MS.getValue(), Align(1), Align(1)});
  }
  zeroLength(MI);
  CFGChanged = true;
  ++Counts.MemSetLoops;
  return &MI;
}

//===----------------------------------------------------------------------===//
// Early scalarization
//===----------------------------------------------------------------------===//

void InstCombiner::scalarizeEarly(InstCombiner &IC, Instruction *I) {
  auto *VT = dyn_cast<FixedVectorType>(I->getType());
  if (!VT || !getTargetTriple(I->getContext()).isGPUTarget())
    return;
  bool Binary = isa<BinaryOperator>(I);
  bool Ext = isa<ZExtInst>(I) || isa<SExtInst>(I);
  bool Cmp = isa<CmpInst>(I);
  // Only operations that work lane by lane on their operands are split. The insertelements built
  // below are not among them, so the result is not split again in a later round.
  if (!Binary && !Ext && !Cmp)
    return;
  IRBuilder<> &B = IC.builder();
  // The zero vector is only a start value: the loop overwrites every lane.
  Value *R = Constant::getNullValue(VT);
  unsigned N = VT->getNumElements();
  for (unsigned Idx = 0; Idx != N; ++Idx) {
    Value *Lane[2] = {nullptr, nullptr};
    for (unsigned Op = 0; Op != (Ext ? 1u : 2u); ++Op)
      Lane[Op] = B.CreateExtractElement(I->getOperand(Op), B.getInt32(Idx));
    Value *V;
    if (auto *BO = dyn_cast<BinaryOperator>(I)) {
      V = B.CreateBinOp(BO->getOpcode(), Lane[0], Lane[1]);
      // The builder may fold constant lanes, so V need not be an instruction. Floating-point flags
      // are copied from the vector operation; wrap flags are not carried over, which only gives up
      // an assumption.
      if (auto *NewI = dyn_cast<Instruction>(V); NewI && isa<FPMathOperator>(NewI))
        NewI->setFastMathFlags(BO->getFastMathFlags());
    } else if (isa<ZExtInst>(I)) {
      V = B.CreateZExt(Lane[0], VT->getElementType());
    } else if (isa<SExtInst>(I)) {
      V = B.CreateSExt(Lane[0], VT->getElementType());
    } else if (auto *IC2 = dyn_cast<ICmpInst>(I)) {
      V = B.CreateICmp(IC2->getPredicate(), Lane[0], Lane[1]);
    } else {
      V = B.CreateFCmp(cast<FCmpInst>(I)->getPredicate(), Lane[0], Lane[1]);
    }
    R = B.CreateInsertElement(R, V, B.getInt32(Idx));
  }
  // Only the uses move. The old instruction stays in place, unqueued, so runVisitors can still
  // visit it as a cast, and its empty use list is what runVisitors takes as the sign of a change.
  IC.replaceUses(*I, R);
}

} // namespace vgpu
