//===- LLVMIRGenShaping.cpp - Interpolation and shaping built-ins ---------===//
//
// mix, step, smoothstep, reflect, faceforward and refract, component by
// component. mix and smoothstep bring their third operand (the weight, x)
// to the precision of the prepared pair or the pair to the third's: the
// 32-bit side is narrowed when it is relaxed, else the 16-bit side widened.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "intrinsics/IntrinsicCache.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <algorithm>

using namespace llvm;

namespace {
// Each built-in brings two operands to a common precision with prepareBinaryOperands, emits scalar
// operations lane by lane and wraps the lanes with makeResult. The Mode that comes back drives the
// rest: non-zero means half arithmetic and zero means float, and constants and cached functions
// must be of that type. A third operand is matched separately, by reconcileThird for mix and
// smoothstep and by a direct conversion of Eta in refract. faceforward has no loop of its own and
// is composed from the dot product, negate and select emitters.
enum : unsigned {
  SqrtIndex = 10,
  ClampIndex = 145,
};
// emitMix accepts just these two codes: 96 blends by arithmetic with a floating-point weight, 97
// picks lanes by a boolean one.
constexpr unsigned MixFloatCode = 96;
constexpr unsigned MixBoolCode = 97;

// A negative count becomes zero, so loops over it do not run. Cast directly, -1 would turn into
// 4294967295 lanes.
unsigned countOf(const IRValueInfo &V) {
  return unsigned(std::max(V.componentCount, 0));
}

// A one-component operand is repeated for every lane, which lets a scalar edge or weight serve a
// vector: lane 2 of a scalar reads component 0.
Value *componentOf(const IRValueInfo &V, unsigned I) {
  Value *C = V.getComponent(countOf(V) == 1 ? 0 : I);
  if (!C)
    VGPU_UNREACHABLE("missing component");
  return C;
}

// Converts every component of V to the 16- or 32-bit form of its kind.
void convertInfo(LLVMIRGen &G, IRValueInfo &V, bool Sixteen, bool Integer) {
  // The buffer holds MaxValueComponents entries, so V must not have more components than that.
  // convertValueList rewrites the buffer in place, and the results are then stored back into V.
  Value *Values[MaxValueComponents] = {};
  unsigned N = countOf(V);
  for (unsigned I = 0; I < N; ++I)
    Values[I] = V.getComponent(I);
  G.convertValueList(Values, N, Sixteen, Integer, nullptr);
  for (unsigned I = 0; I < N; ++I)
    V.setComponent(I, Values[I]);
}
} // namespace

// The mixed-precision rule between a prepared pair (mode PairMode, both
// members relaxed or not) and a third operand; returns the mode reached.
static int reconcileThird(LLVMIRGen &G, IRValueInfo &P0, IRValueInfo &P1,
                          int PairMode, bool PairRelaxed, bool PairInteger,
                          IRValueInfo &T, const IROperand &Third) {
  int ThirdMode = LLVMIRGen::signedMode(Third.flags);
  bool PairSixteen = PairMode != 0, ThirdSixteen = ThirdMode != 0;
  // Only zero against non-zero matters here, so modes 1 and -1 count as the same width and nothing
  // is converted.
  if (PairSixteen == ThirdSixteen)
    return PairMode;
  bool ThirdInteger = Third.flags & (OperandSigned | OperandUnsigned);
  bool ThirdRelaxed = Third.flags & OperandRelaxed;
  if (ThirdSixteen) {
    // The pair is narrowed only if both its members are relaxed. The pair's own mode was 0 in this
    // branch, so the third operand's mode becomes the result.
    if (PairRelaxed) {
      convertInfo(G, P0, true, PairInteger);
      convertInfo(G, P1, true, PairInteger);
      return ThirdMode;
    }
    convertInfo(G, T, false, ThirdInteger);
    return 0;
  }
  // For example, a 16-bit pair with a relaxed 32-bit weight narrows the weight and keeps PairMode.
  // Without the relaxed flag the pair is widened below and the mode drops to 0. Operands change in
  // place, so callers must go on with the returned mode.
  if (ThirdRelaxed) {
    convertInfo(G, T, true, ThirdInteger);
    return PairMode;
  }
  convertInfo(G, P0, false, PairInteger);
  convertInfo(G, P1, false, PairInteger);
  return 0;
}

IROperand *LLVMIRGen::emitMix(IROperand *X, IROperand *Y, IROperand *A,
                              unsigned Code) {
  if (!X || !Y || !A || (Code != MixFloatCode && Code != MixBoolCode))
    VGPU_UNREACHABLE("");
  IRValueInfoPtr VA, VX, VY;
  getOperandValue(A, VA);
  int Mode = 0;
  prepareBinaryOperands(X, Y, VX, VY, Mode);
  unsigned N = countOf(*VX), NA = countOf(*VA);
  bool Signed = X->flags & OperandSigned, Unsigned = X->flags & OperandUnsigned;
  auto Result = makeInfo();
  Result->componentCount = int32_t(N);

  if (Code == MixBoolCode) {
    if (NA != 1 && NA != N)
      VGPU_UNREACHABLE("boolean weight of another size");
    // A select needs an i1 condition, so weight lanes of another type are converted first. NA may
    // be 1, in which case the single converted lane serves every result lane.
    for (unsigned I = 0; I < NA; ++I) {
      Value *W = VA->getComponent(I);
      if (!W)
        VGPU_UNREACHABLE("");
      if (!W->getType()->isIntegerTy(1))
        VA->setComponent(I, convertToBool(W, false));
    }
    // A true lane takes Y and a false lane takes X, hence VY comes first. With x = (1, 2), y = (5,
    // 6) and weight (true, false) the result is (5, 2).
    for (unsigned I = 0; I < N; ++I)
      Result->setComponent(I, createSelect(componentOf(*VA, I),
                                           VY->getComponent(I),
                                           VX->getComponent(I)));
    return makeResult(std::move(Result), Mode, Signed, Unsigned);
  }

  const uint32_t IntegerBits = OperandSigned | OperandUnsigned;
  bool IntegerX = X->flags & IntegerBits, IntegerA = A->flags & IntegerBits;
  // A scalar weight may differ in kind from X, but a vector weight may not.
  if (NA > 1 && IntegerX != IntegerA)
    VGPU_UNREACHABLE("vector weight of another kind");
  bool PairRelaxed = X->flags & Y->flags & OperandRelaxed;
  Mode = reconcileThird(*this, *VX, *VY, Mode, PairRelaxed, IntegerX, *VA, *A);
  Type *FloatTy = Mode != 0 ? halfTy : floatTy;
  bool ThroughFloat = IntegerX && !IntegerA;
  // This has to follow reconcileThird, because FloatTy depends on the mode reached there.
  // Converted earlier, the pair could differ in width from the weight, and the multiplications
  // need equal types.
  if (ThroughFloat) {
    auto Op = Unsigned ? Instruction::UIToFP : Instruction::SIToFP;
    for (unsigned I = 0; I < N; ++I) {
      VX->setComponent(I, createCast(Op, VX->getComponent(I), FloatTy));
      VY->setComponent(I, createCast(Op, VY->getComponent(I), FloatTy));
    }
  }
  for (unsigned I = 0; I < N; ++I) {
    Value *W = componentOf(*VA, I);
    // An integer weight is never converted to floating point, so it ends here whether the pair is
    // integer or float.
    if (!W->getType()->isFloatingPointTy())
      VGPU_UNREACHABLE("mix of integers with an integer weight");
    // The blend is x * (1 - a) + y * a. For x = 2, y = 10 and a = 0.25 that is 1.5 + 2.5 = 4.
    Value *OneMinus =
        createBinaryOp(Instruction::FSub, getFPConstant(W->getType(), 1.0), W);
    Value *P = createBinaryOp(Instruction::FMul, VX->getComponent(I), OneMinus);
    Value *Q = createBinaryOp(Instruction::FMul, VY->getComponent(I), W);
    Value *R = createBinaryOp(Instruction::FAdd, P, Q);
    // The conversion back truncates toward zero: integers 1 and 4 with weight 0.5 blend to 2.5 and
    // give 2.
    if (ThroughFloat)
      R = createCast(Unsigned ? Instruction::FPToUI : Instruction::FPToSI, R,
                     Mode != 0 ? static_cast<Type *>(i16Ty) : i32Ty);
    Result->setComponent(I, R);
  }
  return makeResult(std::move(Result), Mode != 0 ? -1 : 0, Signed, Unsigned);
}

IROperand *LLVMIRGen::emitStep(IROperand *Edge, IROperand *X) {
  IRValueInfoPtr VE, VX;
  int Mode = 0;
  prepareBinaryOperands(Edge, X, VE, VX, Mode);
  Type *Ty = Mode != 0 ? halfTy : floatTy;
  Constant *Zero = getFPConstant(Ty, 0.0), *One = getFPConstant(Ty, 1.0);
  unsigned N = countOf(*VX);
  auto Result = makeInfo();
  for (unsigned I = 0; I < N; ++I) {
    // The comparison is strict and ordered, so x equal to the edge gives 1, and so does a NaN on
    // either side.
    Value *Below = createCompare(Instruction::FCmp, CmpInst::FCMP_OLT,
                                 VX->getComponent(I), componentOf(*VE, I));
    Result->setComponent(I, createSelect(Below, Zero, One));
  }
  Result->componentCount = int32_t(N);
  return makeResult(std::move(Result), Mode != 0 ? -1 : 0, false, false);
}

IROperand *LLVMIRGen::emitSmoothStep(IROperand *Edge0, IROperand *Edge1,
                                     IROperand *X) {
  if (!Edge0 || !Edge1 || !X)
    VGPU_UNREACHABLE("");
  IRValueInfoPtr VX, V0, V1;
  getOperandValue(X, VX);
  int Mode = 0;
  prepareBinaryOperands(Edge0, Edge1, V0, V1, Mode);
  bool PairRelaxed = Edge0->flags & Edge1->flags & OperandRelaxed;
  // Both edges are treated as floating point here, hence the false for PairInteger. Ty and the
  // clamp function are chosen afterwards, since this call can change the mode.
  Mode = reconcileThird(*this, *V0, *V1, Mode, PairRelaxed, false, *VX, *X);
  Type *Ty = Mode != 0 ? halfTy : floatTy;
  Function *Clamp = getCachedUnary(ClampIndex, Ty);
  Constant *Two = getFPConstant(Ty, 2.0), *Three = getFPConstant(Ty, 3.0);
  unsigned N = countOf(*VX);
  auto Result = makeInfo();
  for (unsigned I = 0; I < N; ++I) {
    Value *E0 = componentOf(*V0, I), *E1 = componentOf(*V1, I);
    Value *Num = createBinaryOp(Instruction::FSub, VX->getComponent(I), E0);
    Value *Den = createBinaryOp(Instruction::FSub, E1, E0);
    Value *T = createBinaryOp(Instruction::FDiv, Num, Den);
    // The clamp must come before the polynomial t * t * (3 - 2t), which eases only between the
    // edges. For edges 0 and 4 and x = 1, t is 0.25, the bracket is 2.5, and two multiplications
    // by t give 0.15625.
    T = createCall1(Clamp, T, "", SafeMathNone);
    Value *R = createBinaryOp(Instruction::FMul, Two, T);
    R = createBinaryOp(Instruction::FSub, Three, R);
    R = createBinaryOp(Instruction::FMul, T, R);
    R = createBinaryOp(Instruction::FMul, T, R);
    Result->setComponent(I, R);
  }
  Result->componentCount = int32_t(N);
  return makeResult(std::move(Result), Mode != 0 ? -1 : 0, false, false);
}

IROperand *LLVMIRGen::emitReflect(IROperand *I, IROperand *N, IROperand *Dot) {
  if (!Dot)
    VGPU_UNREACHABLE("");
  IRValueInfoPtr VI, VN, VD;
  int Mode = 0;
  prepareBinaryOperands(I, N, VI, VN, Mode);
  getOperandValue(Dot, VD);
  Value *D = VD->getComponent(0);
  if (!D)
    VGPU_UNREACHABLE("");
  Constant *Two = getFPConstant(Mode != 0 ? halfTy : floatTy, 2.0);
  unsigned Count = countOf(*VI);
  auto Result = makeInfo();
  for (unsigned C = 0; C < Count; ++C) {
    // Each lane is I - 2 * D * N. With I = (1, -1), N = (0, 1) and D = -1 the result is (1, 1).
    Value *R = createBinaryOp(Instruction::FMul, D, componentOf(*VN, C));
    R = createBinaryOp(Instruction::FMul, Two, R);
    Result->setComponent(
        C, createBinaryOp(Instruction::FSub, VI->getComponent(C), R));
  }
  Result->componentCount = int32_t(Count);
  return makeResult(std::move(Result), Mode != 0 ? -1 : 0, false, false);
}

IROperand *LLVMIRGen::emitFaceForward(IROperand *N, IROperand *I,
                                      IROperand *NRef) {
  IROperand *Dot = emitGeometricBuiltin(NRef, I, 140, false);
  Value *D = Dot->info->getComponent(0);
  Constant *Zero = getFPConstant(D->getType(), 0.0);
  // A dot product of exactly zero is not below zero, so it selects the negated N. The negation is
  // emitted in either case, as this is a select and not a branch.
  Value *Facing = createCompare(Instruction::FCmp, CmpInst::FCMP_OLT, D, Zero);
  return emitSelectValues(Facing, N, emitNegate(N));
}

IROperand *LLVMIRGen::emitRefract(IROperand *I, IROperand *N, IROperand *Eta) {
  if (!I || !N || !Eta)
    VGPU_UNREACHABLE("");
  IROperand *Dot = emitGeometricBuiltin(N, I, 140, false);
  Value *D = Dot->info->getComponent(0);
  Type *Ty = D->getType();
  Constant *One = getFPConstant(Ty, 1.0), *Zero = getFPConstant(Ty, 0.0);
  IRValueInfoPtr VE;
  getOperandValue(Eta, VE);
  Value *E = VE->getComponent(0);
  if (!E)
    VGPU_UNREACHABLE("");
  // Eta is brought to the type of the dot product, because the two are multiplied below and the
  // operands of an FMul must have one type.
  if (E->getType() != Ty)
    convertValueList(&E, 1, Ty->isHalfTy(), false, nullptr);

  Value *U = createBinaryOp(Instruction::FSub, One,
                            createBinaryOp(Instruction::FMul, D, D));
  // K is 1 - eta * eta * (1 - D * D). A negative K means total internal reflection, for which
  // every result lane becomes zero.
  Value *K = createBinaryOp(
      Instruction::FSub, One,
      createBinaryOp(Instruction::FMul, E,
                     createBinaryOp(Instruction::FMul, E, U)));
  Value *Total = createCompare(Instruction::FCmp, CmpInst::FCMP_OLT, K, Zero);
  Value *ED = createBinaryOp(Instruction::FMul, E, D);
  // The root is computed even for a negative K. The select in the loop drops whatever it gives in
  // that case.
  Value *Root = createCall1(getCachedUnary(SqrtIndex, Ty), K, "", SafeMathNone);
  Value *S = createBinaryOp(Instruction::FAdd, ED, Root);

  IRValueInfoPtr VI, VN;
  int Mode = 0;
  // The lanes are multiplied by E and S, so this pair must come out in the same precision as the
  // dot product taken from the same operands.
  prepareBinaryOperands(I, N, VI, VN, Mode);
  unsigned Count = countOf(*VI);
  auto Result = makeInfo();
  for (unsigned C = 0; C < Count; ++C) {
    Value *Ic = VI->getComponent(C);
    Value *EI = createBinaryOp(Instruction::FMul, E, Ic);
    Value *SN = createBinaryOp(Instruction::FMul, S, componentOf(*VN, C));
    // With eta = 0.5, I = (0, -1) and N = (0, 1), D is -1, K is 1 and S is -0.5 + 1 = 0.5. The
    // lanes are then 0 - 0 and -0.5 - 0.5, giving (0, -1).
    Value *R = createBinaryOp(Instruction::FSub, EI, SN);
    Result->setComponent(
        C, createSelect(Total, getFPConstant(Ic->getType(), 0.0), R));
  }
  Result->componentCount = int32_t(Count);
  return makeResult(std::move(Result), Mode != 0 ? -1 : 0, false, false);
}
