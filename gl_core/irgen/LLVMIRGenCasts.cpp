//===- LLVMIRGenCasts.cpp - Bool, int, uint and float conversions ---------===//
//
// The conversion constructors between bool, int, uint and float, and the
// bit-preserving casts (floatBitsToInt and friends, and the SPIR-V bit cast
// that may also pack two 16-bit components into one 32-bit value or split
// one). Without native integers the shader's integers are floating-point
// values, so most integer conversions vanish.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/Analysis/ConstantFolding.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <algorithm>

using namespace llvm;

// Turns one operand into another scalar type, component by component, and wraps the outcome in a
// fresh value record. Codes 15 to 22 convert the number and run through emitConversion; codes 100
// to 105 reinterpret bits and run through emitBitcastBuiltin, which can also pack or split
// components. In both, mode 0 stands for 32-bit results and a nonzero mode for narrow ones, with
// -2 marking 8-bit values held in an i16. The two end alike: tagCombineGroup sees the filled
// record before makeResult takes ownership of it and attaches mode and signedness.
static unsigned countOf(const IRValueInfo &V) {
  return unsigned(std::max(V.componentCount, 0));
}

IROperand *LLVMIRGen::emitConversionConstructor(IROperand *Op, unsigned Code,
                                                bool LowPrecisionResult) {
  // The result normally keeps the operand's own mode. For codes 15 and 18, which start from a
  // bool, a low-precision result overrides it with -1, so emitConversion picks half or i16.
  int Target = signedMode(Op->flags);
  if ((Code == 15 || Code == 18) && LowPrecisionResult)
    Target = -1;
  return emitConversion(Op, Code, Target);
}

IROperand *LLVMIRGen::emitConversion(IROperand *Op, unsigned Code,
                                     int TargetMode) {
  if (Code < 15 || Code > 22)
    VGPU_UNREACHABLE("");
  if ((Code == 17 || Code == 20) && !nativeIntegers) {
    // Integers stay floating-point values, so no integer bits.
    return emitUnaryMathBuiltin(Op, 86);
  }
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  // This has to come before ForEach, because the conversions below read their components from this
  // same record.
  if (Op->getPrecisionMode() == uint32_t(PrecisionMode::EightBit))
    wrapEightBitIntegers(*Op, *V, false);
  unsigned N = countOf(*V);
  bool Narrow = TargetMode != 0;
  bool Signed = false, Unsigned = false;
  auto Result = makeInfo();
  Result->componentCount = int32_t(N);
  // A component that is absent in the source stays absent in the result at the same index, while
  // componentCount still reports N. Callers that read components must therefore expect null
  // entries.
  auto ForEach = [&](auto Fn) {
    for (unsigned I = 0; I < N; ++I)
      if (Value *X = V->getComponent(I))
        Result->setComponent(I, Fn(X));
  };
  switch (Code) {
  case 16:
  case 19:
    if (!nativeIntegers) {
      ForEach([](Value *X) { return X; });
      break;
    }
    ForEach([&](Value *X) {
      return createCast(Code == 16 ? Instruction::SIToFP : Instruction::UIToFP,
                        X, Narrow ? halfTy : floatTy);
    });
    break;
  case 17:
  case 20:
    ForEach([&](Value *X) -> Value * {
      Value *R = createCast(Code == 17 ? Instruction::FPToSI
                                       : Instruction::FPToUI,
                            X, Narrow ? static_cast<Type *>(i16Ty) : i32Ty);
      // Mode -2 keeps the low eight bits of the i16. An input of 300.0 becomes 0x012C, and the
      // mask leaves 0x2C, which is 44.
      if (TargetMode == -2)
        R = createBinaryOp(Instruction::And, R, i16_255);
      return R;
    });
    // An unsigned result asks for both signedness markers, a signed one for the first alone.
    // Testing the signed marker by itself therefore does not tell the two apart.
    Signed = true;
    Unsigned = Code == 20;
    break;
  case 21:
  case 22:
    // Changing between int and uint leaves the bits alone, so the components are passed on and the
    // signedness handed to makeResult is the whole effect. Without native integers neither marker
    // is set, as the value is still floating point.
    ForEach([](Value *X) { return X; });
    Unsigned = nativeIntegers && Code == 21;
    Signed = nativeIntegers && Code == 22;
    break;
  case 18:
    if (nativeIntegers) {
      IntegerType *Ty = Narrow ? i16Ty : i32Ty;
      ForEach([&](Value *X) -> Value * {
        // A component that is not i1 is taken to be an integer already and goes through unchanged.
        if (!X->getType()->isIntegerTy(1))
          return X;
        return createSelect(X, ConstantInt::get(Ty, 1),
                            ConstantInt::get(Ty, 0));
      });
      // Components passed through above still have the operand's width. When the target differs,
      // as when emitConversionConstructor forces -1 on a mode 0 operand, the whole list goes
      // through convertValueList.
      if (signedMode(Op->flags) != TargetMode) {
        Value *List[MaxValueComponents] = {};
        for (unsigned I = 0; I < N; ++I)
          List[I] = Result->getComponent(I);
        convertValueList(List, N, Narrow, true, nullptr);
        for (unsigned I = 0; I < N; ++I)
          Result->setComponent(I, List[I]);
      }
      Signed = true;
      break;
    }
    // Without native integers an int is a floating-point value, so bool to int is the same 1.0 or
    // 0.0 as bool to float.
    [[fallthrough]];
  case 15: {
    bool IntOperand = Op->flags & (OperandSigned | OperandUnsigned);
    Type *Ty = Narrow ? halfTy : floatTy;
    ForEach([&](Value *X) {
      Value *Test = X;
      // A bool may arrive as a wider number and is then tested against zero. The floating-point
      // test is an ordered not-equal, so a NaN yields 0.0 and not 1.0.
      if (!X->getType()->isIntegerTy(1))
        Test = IntOperand
                   ? createCompare(Instruction::ICmp, CmpInst::ICMP_NE, X,
                                   Constant::getNullValue(X->getType()))
                   : createCompare(Instruction::FCmp, CmpInst::FCMP_ONE, X,
                                   Constant::getNullValue(X->getType()));
      return createSelect(Test, getFPConstant(Ty, 1.0), getFPConstant(Ty, 0.0));
    });
    break;
  }
  default:
    VGPU_UNREACHABLE("");
  }
  tagCombineGroup(*Result);
  return makeResult(std::move(Result), TargetMode, Signed, Unsigned);
}

IROperand *LLVMIRGen::emitFloatIntBitcast(IROperand *Op, unsigned Code) {
  // Mode 0 asks for 32-bit results and a count of -1 keeps the operand's component count, so a
  // narrow operand is widened first.
  return emitBitcastBuiltin(Op, Code, 0, -1);
}

IROperand *LLVMIRGen::emitBitcastBuiltin(IROperand *Op, unsigned Code,
                                         int ResultMode, int ResultCount) {
  if (Code < 100 || Code > 105)
    VGPU_UNREACHABLE("");
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  unsigned N = countOf(*V);
  // The two counts choose the path below: equal counts cast one to one, fewer results pack several
  // components into each, and more results split each component.
  unsigned T = ResultCount < 0 ? N : unsigned(ResultCount);
  if (N == 0 || T == 0 || T > MaxValueComponents)
    VGPU_UNREACHABLE("");
  int M = signedMode(Op->flags);
  uint32_t RawMode = Op->getPrecisionMode();
  // Modes of narrow values are below zero, so a larger result mode means growing, for example from
  // -1 to 0. Packing and splitting never count as widening, since there the bits themselves are
  // regrouped.
  bool Widening = T == N && ResultMode > M;
  bool Wide = ResultMode == 0 || Widening;
  Type *ResultTy;
  switch (Code) {
  case 100: case 104: case 105:
    ResultTy = Wide ? floatTy : halfTy;
    break;
  case 102: case 103:
    ResultTy = Wide ? static_cast<Type *>(i32Ty) : i16Ty;
    break;
  default:
    ResultTy = ResultMode != 0 ? static_cast<Type *>(i16Ty) : i32Ty;
    break;
  }
  bool IntOperand = Op->flags & (OperandSigned | OperandUnsigned);
  auto Result = makeInfo();
  auto AsInteger = [&](Value *X) -> Value * {
    if (IntOperand || X->getType()->isIntegerTy())
      return X;
    unsigned Bits = X->getType()->getPrimitiveSizeInBits();
    return createCast(Instruction::BitCast, X,
                      IntegerType::get(*llvmContext, Bits));
  };
  if (T == N) {
    for (unsigned I = 0; I < N; ++I) {
      Value *X = V->getComponent(I);
      if (!X)
        continue;
      // Widening converts the value before its bits are reinterpreted, because a bitcast needs
      // equal sizes. For code 102, half 1.0 (0x3C00) is first extended to float 1.0, so the
      // integer result is 0x3F800000.
      if (Widening) {
        Instruction::CastOps Ext =
            (Code == 102 || Code == 103) ? Instruction::FPExt
            : Code == 104                ? Instruction::SExt
            : Code == 100                ? Instruction::FPExt
                                         : Instruction::ZExt;
        Type *Ext32 = X->getType()->isFloatingPointTy()
                          ? floatTy
                          : static_cast<Type *>(i32Ty);
        if (X->getType() != Ext32)
          X = createCast(Ext, X, Ext32);
      }
      if (X->getType()->getPrimitiveSizeInBits() !=
          ResultTy->getPrimitiveSizeInBits())
        VGPU_UNREACHABLE("");
      if (X->getType() != ResultTy)
        X = createCast(Instruction::BitCast, X, ResultTy);
      Result->setComponent(I, X);
    }
  } else if (N > T) {
    // Result J is built from components J*K to J*K+K-1. With N = 4 and T = 2, K is 2 and result 1
    // takes components 2 and 3. N must be a multiple of T for all components to be used.
    unsigned K = N / T;
    unsigned W = RawMode == 0 ? 32 : RawMode == 3 ? 16 : 8;
    IntegerType *Carrier = ResultMode != 0 ? i16Ty : i32Ty;
    for (unsigned J = 0; J < T; ++J) {
      Value *Acc = nullptr;
      for (unsigned I = 0; I < K; ++I) {
        Value *E = V->getComponent(J * K + I);
        if (!E)
          VGPU_UNREACHABLE("");
        if (!IntOperand && !E->getType()->isIntegerTy())
          E = createCast(Instruction::BitCast, E, i16Ty);
        // Bits above the low byte, such as copies of a sign bit, would otherwise be ORed into the
        // neighbouring component.
        if (RawMode == 2)
          E = createBinaryOp(Instruction::And, E,
                             ConstantInt::get(E->getType(), 255));
        if (E->getType() != Carrier)
          E = createCast(Instruction::ZExt, E, Carrier);
        // Component 0 lands in the lowest bits. The 16-bit pair 0x1234, 0xABCD becomes 0xABCD1234.
        if (I != 0)
          E = createBinaryOp(Instruction::Shl, E,
                             ConstantInt::get(Carrier, I * W));
        Acc = Acc ? createBinaryOp(Instruction::Or, Acc, E) : E;
      }
      if (Acc->getType() != ResultTy &&
          Acc->getType()->getPrimitiveSizeInBits() !=
              ResultTy->getPrimitiveSizeInBits())
        VGPU_UNREACHABLE("");
      if (Acc->getType() != ResultTy)
        Acc = createCast(Instruction::BitCast, Acc, ResultTy);
      Result->setComponent(J, Acc);
    }
  } else {
    unsigned K = T / N;
    unsigned SrcW = RawMode == 0 ? 32 : 16;
    // The reverse of packing, again lowest bits first. A 32-bit source split in two has PieceW 16,
    // so 0xABCD1234 gives 0x1234 and then 0xABCD.
    unsigned PieceW = SrcW / K;
    for (unsigned S = 0; S < N; ++S) {
      Value *X = V->getComponent(S);
      if (!X)
        VGPU_UNREACHABLE("");
      X = AsInteger(X);
      for (unsigned I = 0; I < K; ++I) {
        Value *P = X;
        if (I != 0)
          P = createBinaryOp(Instruction::LShr, P,
                             ConstantInt::get(P->getType(), I * PieceW));
        // Truncation discards the higher pieces after the shift has moved the wanted one to the
        // bottom.
        if (P->getType()->getIntegerBitWidth() > 16)
          P = createCast(Instruction::Trunc, P, i16Ty);
        if (Code != 101 && P->getType() != ResultTy) {
          if (P->getType()->getPrimitiveSizeInBits() !=
              ResultTy->getPrimitiveSizeInBits())
            VGPU_UNREACHABLE("");
          P = createCast(Instruction::BitCast, P, ResultTy);
        }
        Result->setComponent(S * K + I, P);
      }
    }
  }
  Result->componentCount = int32_t(T);
  tagCombineGroup(*Result);
  bool Signed = false, Unsigned = false;
  // Code 103 sets both markers, the same pair emitConversion uses for its unsigned result. Codes
  // 100, 104 and 105 produce floating-point values and set neither.
  if (Code == 102)
    Signed = true;
  else if (Code == 103)
    Signed = Unsigned = true;
  else if (Code == 101)
    (Op->flags & OperandSigned ? Unsigned : Signed) = true;
  return makeResult(std::move(Result), ResultMode, Signed, Unsigned);
}
