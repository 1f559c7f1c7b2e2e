//===- LLVMIRGenFloatDecomposition.cpp - frexp, ldexp, modf ----------------===//
//
// No GPU instruction splits or scales a float, so these work on the bit
// patterns, component by component, for float and half. The GLSL forms
// hand the second result to an out operand, the SPIR-V structure forms
// return {first, second}. removeEdgeCaseCheck drops the edge-case selects.
//
// The flushing multiplies by one of ldexp are llvm.canonicalize: LLVM's
// simplifier deletes `x * 1.0` whatever the denormal mode, canonicalize
// flushes by the function's denormal mode and survives optimisation.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace VI = vgpu::Intrinsic;

namespace {
// A negative component count is treated as zero, which makes the component loops do nothing.
unsigned countOf(const IRValueInfo &V) {
  return unsigned(std::max(V.componentCount, 0));
}

// Constants of one IEEE format, letting the same frexp code serve both widths. One is the bit
// pattern of 1.0: 127 << 23 for float, 15 << 10 for half. The bias is reduced by one because frexp
// returns a significand in [0.5, 1), and MaxNormal is the largest exponent field of a finite
// number.
struct FloatFormat {
  uint32_t SignBit, MantissaMask, One, BiasMinusOne, MaxNormal, MantissaBits;
};
constexpr FloatFormat Float32 = {0x80000000u, 8388607, 1065353216, 126, 254, 23};
constexpr FloatFormat Float16 = {0x8000, 1023, 15360, 14, 30, 10};
} // namespace

// Splits each component into a significand and an exponent by integer arithmetic on its bits. For
// 8.0 the exponent field is 130, so the exponent is 130 - 126 = 4, and taking 4 off the field
// leaves 0.5. Zero, infinity and NaN get exponent 0 and keep their value. A TypeId of -1 selects
// the form with an out operand.
IROperand *LLVMIRGen::emitFrexp(IROperand *X, IROperand *ExponentOut,
                                int32_t TypeId) {
  VGPU_ASSERT(X && X->info, "frexp without an operand");
  VGPU_ASSERT(!(X->flags & (OperandSigned | OperandUnsigned)),
              "frexp of an integer operand");
  IRValueInfoPtr V;
  getOperandValue(X, V);
  unsigned N = countOf(*V);
  Value *Sig[MaxValueComponents], *Exp[MaxValueComponents];
  for (unsigned I = 0; I < N; ++I) {
    Value *C = V->getComponent(I);
    Type *F = C->getType();
    bool Half = F->isHalfTy();
    const FloatFormat &Fmt = Half ? Float16 : Float32;
    IntegerType *T = Half ? i16Ty : i32Ty;
    auto K = [&](uint64_t Bits) { return ConstantInt::get(T, Bits); };
    Function *Fabs = Intrinsic::getDeclaration(module, Intrinsic::fabs, {F});

    Value *Bits = createCast(Instruction::BitCast, C, T);
    // Negative zero is noted here because the later subtraction computes -0 - (-0), which is +0
    // and loses the sign.
    Value *NegZero =
        createCompare(Instruction::ICmp, CmpInst::ICMP_EQ, Bits, K(Fmt.SignBit));
    Value *Abs = createCast(Instruction::BitCast,
                            createCallInst(Fabs, {C}, "", SafeMathNone), T);
    // A non-zero denormal is scaled into the normal range first.
    Value *Den = createCompare(Instruction::ICmp, CmpInst::ICMP_ULT,
                               createBinaryOp(Instruction::Sub, Abs, K(1)),
                               K(Fmt.MantissaMask));
    // Sign extension turns true into all ones, so an AND either keeps a constant or yields 0
    // without a branch or select.
    Value *DenMask = createCast(Instruction::SExt, Den, T);
    Value *Offset = createBinaryOp(Instruction::And, DenMask, K(Fmt.One));
    Value *Y = createCast(Instruction::BitCast,
                          createBinaryOp(Instruction::Add, Bits, Offset), F);
    // float(ob) * sign(x), taken from the sign bit: the GPU's sign of a
    // 16-bit denormal is that of a flushed zero, which would lose the
    // scaling of exactly the inputs that need it.
    Value *Scale = createCast(
        Instruction::BitCast,
        createBinaryOp(Instruction::Or, Offset,
                       createBinaryOp(Instruction::And, Bits, K(Fmt.SignBit))),
        F);
    // For a denormal with mantissa m, Y is 1 + m / 2^23 in float, and subtracting 1 leaves m /
    // 2^23, which is the input times 2^126. For other inputs Scale is a signed zero and a non-zero
    // value passes unchanged.
    Value *Z = createBinaryOp(Instruction::FSub, Y, Scale);
    Value *ZAbs = createCast(Instruction::BitCast,
                             createCallInst(Fabs, {Z}, "", SafeMathNone), T);
    Value *E = createBinaryOp(Instruction::LShr, ZAbs, K(Fmt.MantissaBits));
    // Subtracting 1 first lets one unsigned comparison accept fields 1 to 254 for float: field 0
    // wraps to a huge number and 255 gives 254, which is not below the limit.
    Value *Norm = createCompare(Instruction::ICmp, CmpInst::ICMP_ULT,
                                createBinaryOp(Instruction::Sub, E, K(1)),
                                K(Fmt.MaxNormal));
    Value *NormMask = createCast(Instruction::SExt, Norm, T);
    Value *Shift = createBinaryOp(
        Instruction::And, NormMask,
        createBinaryOp(Instruction::Sub, E, K(Fmt.BiasMinusOne)));
    // Takes the scaling of a denormal back out. The smallest float denormal, 2^-149, was scaled to
    // 2^-23 with field 104, so Shift is -22 and the exponent is -148; with significand 0.5 that
    // gives 2^-149 again.
    Exp[I] = createBinaryOp(
        Instruction::Sub, Shift,
        createBinaryOp(Instruction::And, DenMask, K(Fmt.BiasMinusOne)));
    Value *ZBits = createCast(Instruction::BitCast, Z, T);
    Value *S = createCast(
        Instruction::BitCast,
        createBinaryOp(Instruction::Sub, ZBits,
                       createBinaryOp(Instruction::Shl, Shift,
                                      K(Fmt.MantissaBits))),
        F);
    if (!removeEdgeCaseCheck)
      S = createSelect(NegZero, C, S);
    Sig[I] = S;
  }
  bool Sixteen = X->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  if (TypeId == -1) {
    VGPU_ASSERT(ExponentOut, "GLSL frexp without its exponent output");
    emitAssign(ExponentOut,
               makeResult(makeComponentInfo(Exp, N), Sixteen ? -1 : 0, true, false));
    return makeResult(makeComponentInfo(Sig, N), signedMode(X->flags), false, false);
  }
  // The member order is significand, then exponent. Members holds borrowed pointers, so S and E
  // must stay alive until the structure is built.
  auto S = makeComponentInfo(Sig, N), E = makeComponentInfo(Exp, N);
  const IRValueInfo *Members[] = {S.get(), E.get()};
  return buildStructResult(uint32_t(TypeId), Members, signedMode(X->flags));
}

// Adds the integer exponent to the exponent field of a float and puts the bits back together. For
// 1.5 and 3 the field goes from 127 to 130 with the mantissa kept, giving 12.0. Half inputs are
// computed as float and narrowed at the end.
IROperand *LLVMIRGen::emitLdexp(IROperand *X, IROperand *E) {
  VGPU_ASSERT(X && X->info && E && E->info, "ldexp without operands");
  VGPU_ASSERT(!(X->flags & (OperandSigned | OperandUnsigned)),
              "ldexp of an integer operand");
  VGPU_ASSERT(E->flags & (OperandSigned | OperandUnsigned),
              "ldexp with a non-integer exponent");
  bool Sixteen = X->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  IRValueInfoPtr VX, VE;
  getOperandValue(X, VX);
  getOperandValue(E, VE);
  // The infinity and sign operands exist only while edge cases are checked, and they are read
  // below under the same condition.
  IROperand *Inf = removeEdgeCaseCheck ? nullptr : emitIsInf(X);
  IROperand *Sg = removeEdgeCaseCheck ? nullptr : emitUnaryMathBuiltin(X, 84);
  IRValueInfoPtr VInf, VSg;
  if (!removeEdgeCaseCheck) {
    getOperandValue(Inf, VInf);
    getOperandValue(Sg, VSg);
  }
  Function *Canon =
      Intrinsic::getDeclaration(module, Intrinsic::canonicalize, {floatTy});
  Function *AddSat = VI::getDeclaration(*module, VI::vgpu_iadd_sat, {i32Ty});
  Function *Max = VI::getDeclaration(*module, VI::vgpu_imax, {i32Ty});
  Function *Min = VI::getDeclaration(*module, VI::vgpu_imin, {i32Ty});
  auto K = [&](uint32_t Bits) { return getI32Constant(Bits); };
  unsigned N = countOf(*VX);
  Value *Out[MaxValueComponents];
  for (unsigned I = 0; I < N; ++I) {
    Value *C = VX->getComponent(I);
    if (C->getType() != floatTy)
      C = createCast(Instruction::FPExt, C, floatTy);
    // A scalar exponent is shared by all components, because the index stops at the last one
    // present.
    Value *Ex = VE->getComponent(std::min(I, countOf(*VE) - 1));
    if (Ex->getType() != i32Ty)
      Ex = createCast(Instruction::SExt, Ex, i32Ty);
    // Denormals are flushed, if the function's mode asks for it, before the bits are inspected, so
    // a flushed input is then caught by the zero test. That test masks out the sign and so also
    // matches -0.
    Value *X1 = createCallInst(Canon, {C}, "", SafeMathNone);
    Value *B = createCast(Instruction::BitCast, X1, i32Ty);
    Value *IsZero = createCompare(Instruction::ICmp, CmpInst::ICMP_EQ,
                                  createBinaryOp(Instruction::And, B, K(0x7FFFFFFF)),
                                  K(0));
    Value *Biased = createBinaryOp(Instruction::LShr,
                                   createBinaryOp(Instruction::And, B, K(0x7F800000)),
                                   K(23));
    // The addition saturates because a very large exponent would otherwise wrap to the opposite
    // sign and land on the wrong side of the range tests.
    Value *Sum = createCallInst(AddSat, {Biased, Ex}, "", SafeMathNone);
    Value *Over =
        createCompare(Instruction::ICmp, CmpInst::ICMP_SGE, Sum, K(255));
    // The sum is clamped to 0 to 255 so that, once shifted, it stays inside the eight exponent
    // bits and cannot reach the sign.
    Value *Clamped = createCallInst(
        Min, {createCallInst(Max, {Sum, K(0)}, "", SafeMathNone), K(255)}, "",
        SafeMathNone);
    Value *R = createCast(
        Instruction::BitCast,
        createBinaryOp(Instruction::Or,
                       createBinaryOp(Instruction::And, B, K(0x807FFFFF)),
                       createBinaryOp(Instruction::Shl, Clamped, K(23))),
        floatTy);
    if (!removeEdgeCaseCheck) {
      Value *R1 = createCallInst(Canon, {R}, "", SafeMathNone);
      // A zero has no leading bit to scale: with exponent 3 its field would become 3 and read as a
      // tiny non-zero number, so the input is used instead.
      Value *T = createSelect(IsZero, X1, R1);
      // An infinity has field 255, and an exponent of -1 would turn it into a finite 254; the
      // select puts the infinity back.
      T = createSelect(VInf->getComponent(I), X1, T);
      Value *S = VSg->getComponent(I);
      if (S->getType() != floatTy)
        S = createCast(Instruction::FPExt, S, floatTy);
      Value *Infinity = createBinaryOp(
          Instruction::FMul, ConstantFP::getInfinity(floatTy), S);
      R = createSelect(Over, Infinity, T);
    }
    if (Sixteen)
      R = createCast(Instruction::FPTrunc, R, halfTy);
    Out[I] = R;
  }
  return makeResult(makeComponentInfo(Out, N), Sixteen ? -1 : 0, false, false);
}

// Truncates toward zero and subtracts, so both parts carry the input's sign: -2.75 gives -2 and
// -0.75. The whole part follows the precision of WholeOut, or that of X when there is no out
// operand.
IROperand *LLVMIRGen::emitModf(IROperand *X, IROperand *WholeOut,
                               int32_t TypeId) {
  VGPU_ASSERT(X && X->info, "modf without an operand");
  bool Wide16 = X->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  bool Whole16 = WholeOut ? WholeOut->getPrecisionMode() ==
                                uint32_t(PrecisionMode::Half)
                          : Wide16;
  IRValueInfoPtr V;
  getOperandValue(X, V);
  unsigned N = countOf(*V);
  Value *Frac[MaxValueComponents], *Whole[MaxValueComponents];
  for (unsigned I = 0; I < N; ++I) {
    Value *C = V->getComponent(I);
    Function *Trunc = VI::getDeclaration(*module, VI::vgpu_trunc, {C->getType()});
    Whole[I] = createCallInst(Trunc, {C}, "", SafeMathNone);
    Frac[I] = createBinaryOp(Instruction::FSub, C, Whole[I]);
  }
  auto Fractions = makeComponentInfo(Frac, N);
  tagCombineGroup(*Fractions);
  // The whole part is converted after the subtraction, so the fraction is computed in the input's
  // own type and the operands of FSub match.
  if (Whole16 != Wide16)
    for (unsigned I = 0; I < N; ++I)
      Whole[I] = createCast(Whole16 ? Instruction::FPTrunc : Instruction::FPExt,
                            Whole[I], Whole16 ? halfTy : floatTy);
  if (TypeId == -1) {
    VGPU_ASSERT(WholeOut, "GLSL modf without its whole-part output");
    emitAssign(WholeOut,
               makeResult(makeComponentInfo(Whole, N), Whole16 ? -1 : 0, false, false));
    return makeResult(std::move(Fractions), Wide16 ? -1 : 0, false, false);
  }
  // The structure holds the fraction first and the whole part second, the reverse of the order in
  // which they are computed.
  auto W = makeComponentInfo(Whole, N);
  const IRValueInfo *Members[] = {Fractions.get(), W.get()};
  return buildStructResult(uint32_t(TypeId), Members, signedMode(X->flags));
}
