//===- LLVMIRGenMath.cpp - Grouping, one-argument and geometric maths -----===//
//
// The one-argument math built-ins (one intrinsic call per component, in the
// 16- or 32-bit variant), the range reduction before sin, cos and tan, the
// geometric built-ins length, distance, dot and normalize with the
// overflow-safe pre-scaling of 16-bit vectors, and the grouping of loose
// components into a create.map vector or a combine marker.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/ShaderRequest.h"

#include "intrinsics/IntrinsicCache.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"

#include <algorithm>

using namespace llvm;

namespace {
// Indices into the intrinsic cache. Floor, trunc, rsq, sqrt and sign repeat Index values from
// UnaryRows and must stay equal to them. The four Base values start adjoining blocks with a 16-bit
// and a 32-bit entry per component count from two up: 111 to 116, 117 to 122, 123 to 128 and 129
// to 138.
enum : unsigned {
  AbsNegF16 = 0,
  FloorIndex = 12,
  TruncIndex = 16,
  MaxF16 = 28,
  RsqIndex = 48,
  SqrtIndex = 10,
  IntegerCombineBase = 111,
  FloatCombineBase = 117,
  IntegerCreateMapBase = 123,
  FloatCreateMapBase = 129,
  SignIndex = 141,
  ScaleV3F16 = 153,
};

struct UnaryRow {
  unsigned Code;
  unsigned Index;
};
// Codes 87 and 88 share index 106, so both produce the same intrinsic call.
constexpr UnaryRow UnaryRows[] = {
    {62, 2},   {63, 4},   {77, 6},   {78, 8},   {79, 10},
    {80, 48},  {83, 149}, {84, 141}, {85, 12},  {86, 16},
    {87, 106}, {88, 106}, {89, 143}, {90, 14},  {95, 145},
};
} // namespace

static unsigned countOf(const IRValueInfo &V) {
  // A negative count becomes zero; cast directly to unsigned it would make the component loops run
  // far out of range.
  return unsigned(std::max(V.componentCount, 0));
}

int LLVMIRGen::getUnaryMathIntrinsicIndex(unsigned Code) {
  for (const UnaryRow &R : UnaryRows)
    if (R.Code == Code)
      return int(R.Index);
  return -1;
}

// True just for a direct call whose callee name starts with or contains Part; an indirect call has
// no called function and gives false. U must not be null, since dyn_cast does not accept it.
static bool calleeNameHas(const Value *U, StringRef Part, bool Prefix) {
  auto *Call = dyn_cast<CallInst>(U);
  Function *F = Call ? Call->getCalledFunction() : nullptr;
  if (!F)
    return false;
  return Prefix ? F->getName().starts_with(Part)
                : F->getName().contains(Part);
}

// Builds one call that takes the components as arguments. With Vector set it returns a vector,
// kept in cachedVector; otherwise it returns void and just ties the values, kept in combineMarker.
// Marker mode gives up quietly on unsuitable components, while vector mode either delivers a
// vector for two or more components or stops.
void LLVMIRGen::combineComponents(IRValueInfo &V, Instruction *InsertBefore,
                                  bool Vector) {
  unsigned N = countOf(V);
  if (N <= 1)
    return;
  if (N > MaxValueComponents)
    VGPU_UNREACHABLE("");
  // A call that takes the whole group is among the users of its last component, so scanning that
  // one user list is enough.
  Value *Last = V.getComponent(N - 1);
  if (Vector) {
    // A create.map call of the same components is reused.
    if (Last)
      for (User *U : Last->users()) {
        if (!calleeNameHas(U, "create.map", false))
          continue;
        auto *Call = cast<CallInst>(U);
        if (Call->arg_size() != N)
          continue;
        bool Same = true;
        for (unsigned I = 0; I < N; ++I)
          Same &= Call->getArgOperand(I) == V.getComponent(I);
        if (Same) {
          V.cachedVector = Call;
          return;
        }
      }
  } else {
    // Counts components that come straight from llvm.vgpu.global calls. A mixed group, say two of
    // three, gets no marker.
    unsigned Global = 0;
    for (unsigned I = 0; I < N; ++I) {
      Value *C = V.getComponent(I);
      if (!C || isa<UndefValue>(C) || isa<ConstantInt>(C) ||
          isa<ConstantFP>(C))
        return;
      for (User *U : C->users())
        if (calleeNameHas(U, "llvm.vgpu.fcombine", true))
          return;
      Global += calleeNameHas(C, "llvm.vgpu.global", true);
    }
    if (Global != 0 && Global != N)
      return;
  }
  if (!Last)
    VGPU_UNREACHABLE("");
  Type *T = Last->getType();
  bool Int = T->isIntegerTy();
  bool Wide = T->getPrimitiveSizeInBits() == 32;
  unsigned Base = Vector ? (Int ? IntegerCreateMapBase : FloatCreateMapBase)
                         : (Int ? IntegerCombineBase : FloatCombineBase);
  unsigned Limit = (Vector && !Int) ? 6 : 4;
  if (N > Limit || !(Wide || T->getPrimitiveSizeInBits() == 16))
    VGPU_UNREACHABLE("");
  // Three 32-bit floats as a vector give 129 + 2 * 1 + 1 = 132; three halves give 131.
  unsigned Index = Base + 2 * (N - 2) + (Wide ? 1 : 0);
  Type *R = Vector ? static_cast<Type *>(FixedVectorType::get(T, N)) : voidTy;
  auto *F = dyn_cast_or_null<Function>(
      intrinsicCache->getUniform(R, T, Index, int(N)));
  if (!F)
    VGPU_UNREACHABLE("");
  Value *Args[MaxValueComponents];
  for (unsigned I = 0; I < N; ++I) {
    Value *C = V.getComponent(I);
    // A gap can reach this point in vector mode alone, since marker mode has already returned; its
    // lane becomes undefined.
    Args[I] = C ? C : UndefValue::get(T);
  }
  ArrayRef<Value *> ArgList(Args, N);
  CallInst *Call =
      InsertBefore
          ? createCallBefore(F, ArgList, InsertBefore->getParent(),
                             InsertBefore, "", SafeMathNone)
          : createCallInst(F, ArgList, "", SafeMathNone);
  if (Vector)
    V.cachedVector = Call;
  else
    V.combineMarker = Call;
}

// Applies one intrinsic per component and carries the operand's sign flags over to the result.
// Gaps stay at their position, and componentCount still counts them.
IROperand *LLVMIRGen::emitUnaryMathBuiltin(IROperand *Op, unsigned Code) {
  int Index = getUnaryMathIntrinsicIndex(Code);
  if (Index < 0)
    VGPU_UNREACHABLE("unknown one-argument built-in");
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  bool Sixteen = Op->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  bool Signed = Op->flags & OperandSigned;
  bool Integer = Signed || (Op->flags & OperandUnsigned);
  unsigned N = countOf(*V);
  auto Result = makeInfo();
  for (unsigned I = 0; I < N; ++I) {
    Value *X = V->getComponent(I);
    if (!X)
      continue;
    Value *R;
    // The sign of an integer is taken through floating point: integer to float, sign, then back to
    // a 16- or 32-bit integer. Rounding in the first conversion does no harm, because it cannot
    // change the sign.
    if (Code == 84 && Integer && X->getType()->isIntegerTy()) {
      Type *FTy = Sixteen ? halfTy : floatTy;
      Value *F = createCast(Signed ? Instruction::SIToFP : Instruction::UIToFP,
                            X, FTy);
      Value *S = createCall1(getCachedUnary(SignIndex, FTy), F, "", 0);
      R = createCast(Instruction::FPToSI, S,
                     Sixteen ? static_cast<Type *>(i16Ty) : i32Ty);
    } else {
      R = createCall1(getCachedUnary(unsigned(Index), X->getType()), X, "", 0);
    }
    Result->setComponent(I, R);
  }
  Result->componentCount = int32_t(N);
  tagCombineGroup(*Result);
  return makeResult(std::move(Result), Sixteen ? -1 : 0, Signed,
                    Op->flags & OperandUnsigned);
}

// Moves an angle into the period around zero: fract(x / 2pi + 0.5) * 2pi - pi. For x = 7 that is
// 1.1141 + 0.5 = 1.6141, fraction 0.6141, times 2pi = 3.8584, minus pi = 0.7168, which equals 7 -
// 2pi.
IROperand *LLVMIRGen::reduceTrigArgument(IROperand *Op, bool ForceHigh) {
  bool Sixteen = Op->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  // From family 1 on, half arguments go through unreduced, whatever ForceHigh says. Without a
  // context the reduction is emitted.
  if (Sixteen && context && context->getFamily() >= 1)
    return Op;
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  Type *Ty = (Sixteen && !ForceHigh) ? halfTy : floatTy;
  Constant *InvTwoPi = getFPConstant(Ty, 0.159154937);
  Constant *Half = getFPConstant(Ty, 0.5);
  Constant *TwoPi = getFPConstant(Ty, 6.28318548);
  Constant *Pi = getFPConstant(Ty, 3.14159274);
  Function *Floor = getCachedUnary(FloorIndex, Ty);
  unsigned N = countOf(*V);
  auto Result = makeInfo();
  for (unsigned I = 0; I < N; ++I) {
    Value *X = V->getComponent(I);
    if (!X)
      continue;
    bool Widened = X->getType() != Ty;
    if (Widened)
      X = createCast(Instruction::FPExt, X, Ty);
    Value *Y = createBinaryOp(Instruction::FAdd,
                              createBinaryOp(Instruction::FMul, X, InvTwoPi),
                              Half);
    // Subtracting the floor gives a non-negative fraction for negative Y too: -0.14 has floor -1
    // and fraction 0.86. Truncation would leave it negative.
    Value *Fraction =
        createBinaryOp(Instruction::FSub, Y, createCall1(Floor, Y, "", 0));
    Value *R = createBinaryOp(
        Instruction::FSub, createBinaryOp(Instruction::FMul, Fraction, TwoPi),
        Pi);
    if (Widened)
      R = createCast(Instruction::FPTrunc, R, V->getComponent(I)->getType());
    Result->setComponent(I, R);
  }
  Result->componentCount = int32_t(N);
  return makeResult(std::move(Result), Sixteen ? -1 : 0,
                    Op->flags & OperandSigned, Op->flags & OperandUnsigned);
}

// Reduces the work to a sum of products S: code 140 returns S, 138 and 139 its square root, and
// 142 the vector times the reciprocal square root. Reciprocal affects code 138 alone, where it
// gives 1 / length in one step.
IROperand *LLVMIRGen::emitGeometricBuiltin(IROperand *A, IROperand *B,
                                           unsigned Code, bool Reciprocal) {
  if (Code != 138 && Code != 139 && Code != 140 && Code != 142)
    VGPU_UNREACHABLE("");
  IRValueInfoPtr VA, VB;
  int Mode = signedMode(A->flags);
  if (B) {
    int Unused = 0;
    prepareBinaryOperands(A, B, VA, VB, Unused);
  } else {
    getOperandValue(A, VA);
  }
  // Scaling is limited to normalize because the factor cancels there: (s*v) / |s*v| equals v / |v|
  // for s > 0. The other results would have to be scaled back.
  if (Code == 142 && Mode != 0 && compiler->options().enableSafeNormalize()) {
    uint64_t Chip = context ? (uint64_t(context->getChipRevision()) << 32 |
                               context->getChipId())
                            : 0;
    // Keeps the low 8 bits of the revision above the upper 24 bits of the chip id: revision 2 with
    // id 0x12345678 gives 0x02123456.
    uint32_t Identifier = uint32_t(Chip >> 8);
    if (context && context->getFamily() == 2 && countOf(*VA) == 3 &&
        !vgpu::usesExponentPrescaleForVec3(Identifier))
      prescaleHalfVec3(VA);
    else
      prescaleHalfVector(VA);
  }
  unsigned N = countOf(*VA);
  if (N == 0)
    VGPU_UNREACHABLE("");
  if (Code == 139) {
    if (!VB || countOf(*VB) != N)
      VGPU_UNREACHABLE("");
    auto D = makeInfo();
    for (unsigned I = 0; I < N; ++I)
      D->setComponent(I, createBinaryOp(Instruction::FSub, VA->getComponent(I),
                                        VB->getComponent(I)));
    D->componentCount = int32_t(N);
    tagCombineGroup(*D);
    // The difference becomes both factors: with VB cleared, R below refers to VA and S is a sum of
    // squares.
    VA = std::move(D);
    VB.reset();
  }
  const IRValueInfo &L = *VA;
  const IRValueInfo &R = VB ? *VB : *VA;
  if (countOf(R) < N)
    VGPU_UNREACHABLE("");
  Value *S = createBinaryOp(Instruction::FMul, L.getComponent(0),
                            R.getComponent(0));
  for (unsigned I = 1; I < N; ++I)
    S = createBinaryOp(Instruction::FAdd, S,
                       createBinaryOp(Instruction::FMul, L.getComponent(I),
                                      R.getComponent(I)));
  auto Result = makeInfo();
  if (Code == 140) {
    Result->setComponent(0, S);
    Result->componentCount = 1;
  } else {
    bool UseRsq = Code == 142 || (Code == 138 && Reciprocal);
    Value *Q = createCall1(
        getCachedUnary(UseRsq ? RsqIndex : SqrtIndex, S->getType()), S, "", 0);
    if (Code == 142) {
      for (unsigned I = 0; I < N; ++I)
        Result->setComponent(
            I, createBinaryOp(Instruction::FMul, L.getComponent(I), Q));
      Result->componentCount = int32_t(N);
      tagCombineGroup(*Result);
    } else {
      Result->setComponent(0, Q);
      Result->componentCount = 1;
    }
  }
  return makeResult(std::move(Result), Mode, A->flags & OperandSigned,
                    A->flags & OperandUnsigned);
}

// Multiplies the vector by a power of two that brings its largest magnitude near 1, so that the
// squares fit in a half. For a maximum of 1024 the exponent bits are 0x6400 and the scale is
// 0x7800 - 0x6400 = 0x1400, or 2^-10; unscaled, the square would pass the half limit of 65504. A
// vector with a missing or non-half component is left as it is.
void LLVMIRGen::prescaleHalfVector(IRValueInfoPtr &V) {
  unsigned N = countOf(*V);
  if (N < 2)
    return;
  for (unsigned I = 0; I < N; ++I)
    if (!V->getComponent(I) || !V->getComponent(I)->getType()->isHalfTy())
      return;
  Type *AbsArgs[] = {halfTy, i32Ty};
  auto *AbsNeg = dyn_cast_or_null<Function>(
      intrinsicCache->getWithArgs(halfTy, AbsArgs, 2, AbsNegF16));
  auto *Max = dyn_cast_or_null<Function>(
      intrinsicCache->getUniform(halfTy, halfTy, MaxF16, 2));
  if (!AbsNeg || !Max)
    VGPU_UNREACHABLE("");
  Value *M = nullptr;
  for (unsigned I = 0; I < N; ++I) {
    Value *A = createCall2(AbsNeg, V->getComponent(I), zeroI32, "", 0);
    M = M ? createCall2(Max, A, M, "", 0) : A;
  }
  Value *E = createBinaryOp(Instruction::And,
                            createCast(Instruction::BitCast, M, i16Ty),
                            ConstantInt::get(i16Ty, 0x7C00));
  // Without the cap, exponent bits 0x7800 would give a scale of 0, and 0x7C00 (infinity or NaN)
  // would wrap to 0xFC00, negative infinity. Capped, both give 0x0400, or 2^-14. A zero vector
  // gets 2^15 and stays zero.
  Constant *Top = ConstantInt::get(i16Ty, 0x7400);
  Value *Clamped = createSelect(
      createCompare(Instruction::ICmp, CmpInst::ICMP_UGT, E, Top), Top, E);
  Value *Scale = createCast(
      Instruction::BitCast,
      createBinaryOp(Instruction::Sub, ConstantInt::get(i16Ty, 0x7800),
                     Clamped),
      halfTy);
  auto Result = makeInfo();
  for (unsigned I = 0; I < N; ++I)
    Result->setComponent(I, createBinaryOp(Instruction::FMul,
                                           V->getComponent(I), Scale));
  Result->componentCount = int32_t(N);
  tagCombineGroup(*Result);
  V = std::move(Result);
}

// Leaves the scaling to one intrinsic on a three-lane half vector. combineComponents first
// supplies that vector, reusing a matching create.map call if there is one.
void LLVMIRGen::prescaleHalfVec3(IRValueInfoPtr &V) {
  if (countOf(*V) != 3)
    VGPU_UNREACHABLE("");
  combineComponents(*V, nullptr, true);
  Value *Vec = V->cachedVector;
  Type *VecTy = FixedVectorType::get(halfTy, 3);
  if (!Vec || Vec->getType() != VecTy)
    VGPU_UNREACHABLE("");
  auto *Scale = dyn_cast_or_null<Function>(
      intrinsicCache->getUniform(VecTy, VecTy, ScaleV3F16, 1));
  if (!Scale)
    VGPU_UNREACHABLE("");
  CallInst *Call = createCall1(Scale, Vec, "", 0);
  auto Result = makeInfo();
  for (unsigned I = 0; I < 3; ++I)
    Result->setComponent(I, createExtractElement(Call, I, 0));
  Result->componentCount = 3;
  Result->cachedVector = Call;
  V = std::move(Result);
}
