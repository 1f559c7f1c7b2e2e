//===- LLVMIRGenBuiltins.cpp - Min/max, bits, packing, exp, inverse trig --===//
//
// The built-ins min, max, abs, the bit-field family, the pack and unpack
// functions, the exponential, power, hyperbolic and other floating forms,
// and asin, acos, atan and atan2 built from the GPU's min, max, reciprocal,
// square root, select and multiply-add intrinsics. Each works component by
// component on the operands' values and returns a new operand; a 16-bit
// operand takes the 16-bit intrinsic variant.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/ShaderOptions.h"
#include "gl_core/irgen/BuiltinConstants.h"
#include "gl_core/irgen/ShaderRequest.h"

#include "intrinsics/IntrinsicCache.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/Analysis/ConstantFolding.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"

#include <algorithm>
#include <cfloat>

using namespace llvm;
namespace BC = builtin_constants;

namespace {
// Intrinsic cache slots; the 16-bit variant at the even index, the 32-bit
// one after it.
enum : unsigned {
  AbsNegSlot = 0,
  SinSlot = 2,
  CosSlot = 4,
  Exp2Slot = 6,
  Log2Slot = 8,
  SqrtSlot = 10,
  FloorSlot = 12,
  TruncSlot = 16,
  // This slot names the 32-bit variant directly and is looked up as it stands, so it must not be
  // passed to slot(), which would add 1 to it.
  MadF32Slot = 19,
  MaxSlot = 28,
  IMaxSlot = 30,
  UMaxSlot = 32,
  MinSlot = 34,
  IMinSlot = 36,
  UMinSlot = 38,
  RcpSlot = 50,
  GetBitSlot = 94,
  IAbsNegSlot = 104,
  RoundNESlot = 106,
  // From here the pairs start at odd numbers. slot() adds 1 to the base for a type that is not 16
  // bits wide, so 145 is the 16-bit clamp and 146 the 32-bit one.
  ClampSlot = 145,
  SelGESlot = 147,
  CtPopSlot = 165,
  // The last two are single slots looked up through at() with i32, not a pair: 169 is a different
  // intrinsic, not the wide variant of 168.
  BfRevSlot = 168,
  BfiSlot = 169,
};

// A negative count reads as zero, so the unsigned loops over it run no iterations instead of
// wrapping to a huge bound.
unsigned countOf(const IRValueInfo &V) {
  return unsigned(std::max(V.componentCount, 0));
}

// Compares only the width, so half and i16 both count and pick the first slot of a pair.
bool isSixteen(Type *T) { return T->getScalarSizeInBits() == 16; }

// Component I, or component 0 of a one-component value.
Value *componentOrScalar(const IRValueInfo &V, unsigned I) {
  // This is how a scalar is spread over a vector: for min(vec3, s), indices 0, 1 and 2 all read
  // component 0 of s.
  return countOf(V) == 1 ? V.getComponent(0) : V.getComponent(I);
}

IRValueInfoPtr valuesOf(LLVMIRGen &G, ArrayRef<Value *> Vs) {
  auto R = G.makeInfo();
  for (unsigned I = 0; I < Vs.size(); ++I)
    R->setComponent(I, Vs[I]);
  R->componentCount = int32_t(Vs.size());
  return R;
}

// Fn over every present component of V, in order.
template <typename FnT>
IRValueInfoPtr mapComponents(LLVMIRGen &G, const IRValueInfo &V, FnT &&Fn) {
  // An absent component stays absent while the count is kept, so the remaining components hold
  // their positions.
  unsigned N = countOf(V);
  auto R = G.makeInfo();
  for (unsigned I = 0; I < N; ++I)
    if (Value *X = V.getComponent(I))
      R->setComponent(I, Fn(X));
  R->componentCount = int32_t(N);
  return R;
}

// Widening float to double is exact, so the value loses nothing before the constant of type T is
// built from it.
Constant *floatConstant(LLVMIRGen &G, Type *T, float V) {
  return G.getFPConstant(T, double(V));
}

// Helpers over one generator: calls of the cached intrinsics and the
// arithmetic the forms below are written in.
class Builder {
public:
  // Holds only a reference to the generator, so a Builder must not outlive it; the forms below
  // make one on the stack for each emission.
  explicit Builder(LLVMIRGen &G) : G(G) {}

  // T(T, ... N times) at cache slot Index.
  Function *at(unsigned Index, Type *T, int N) {
    // N is the number of operands, all of type T like the result. A slot that yields no function
    // is a mismatch of slot, type or operand count and stops generation.
    auto *F = dyn_cast_or_null<Function>(
        G.intrinsicCache->getUniform(T, T, Index, N));
    if (!F)
      VGPU_UNREACHABLE("");
    return F;
  }
  // The variant of a 16/32-bit pair for T.
  Function *slot(unsigned Slot16, Type *T, int N) {
    // For example, slot(MinSlot, half, 2) looks up index 34 and slot(MinSlot, float, 2) index 35.
    return at(Slot16 + (isSixteen(T) ? 0 : 1), T, N);
  }
  Value *call1(unsigned Slot16, Value *X) {
    return G.createCall1(slot(Slot16, X->getType(), 1), X, "", SafeMathNone);
  }
  // The variant is chosen from X alone, so Y must already have X's type; the same holds for Y and
  // Z in call3.
  Value *call2(unsigned Slot16, Value *X, Value *Y) {
    return G.createCall2(slot(Slot16, X->getType(), 2), X, Y, "",
                         SafeMathNone);
  }
  Value *call3(unsigned Slot16, Value *X, Value *Y, Value *Z) {
    return G.createCall3(slot(Slot16, X->getType(), 3), X, Y, Z, "",
                         SafeMathNone);
  }
  // absneg / iabsneg: mode 0 absolute value, 1 negation.
  Value *absNeg(Value *X, unsigned Mode) {
    Type *T = X->getType();
    // Integers and floating values use separate slot pairs: half takes 0, float 1, i16 104 and i32
    // 105. The mode operand is i32 at either width.
    bool Integer = T->isIntegerTy();
    unsigned Index =
        (Integer ? IAbsNegSlot : AbsNegSlot) + (isSixteen(T) ? 0 : 1);
    Type *Args[] = {T, G.i32Ty};
    auto *F = dyn_cast_or_null<Function>(
        G.intrinsicCache->getWithArgs(T, Args, 2, Index));
    if (!F)
      VGPU_UNREACHABLE("");
    return G.createCall2(F, X, ConstantInt::get(G.i32Ty, Mode), "",
                         SafeMathNone);
  }
  Value *abs(Value *X) { return absNeg(X, 0); }
  Value *neg(Value *X) { return absNeg(X, 1); }
  Value *min(Value *X, Value *Y) { return call2(MinSlot, X, Y); }
  Value *max(Value *X, Value *Y) { return call2(MaxSlot, X, Y); }
  Value *rcp(Value *X) { return call1(RcpSlot, X); }
  // Picks A where C is at least zero and B otherwise. The inverse trigonometric forms use it to
  // branch on the sign of an argument. C selects the variant, so all three operands must share one
  // type.
  Value *selge(Value *C, Value *A, Value *B) {
    return call3(SelGESlot, C, A, B);
  }

  Value *bin(Instruction::BinaryOps Op, Value *L, Value *R) {
    return G.createBinaryOp(Op, L, R);
  }
  Value *mul(Value *L, Value *R) {
    // Only mul looks at the operand type. add and sub below emit floating instructions, so integer
    // sums and differences have to go through bin.
    return bin(L->getType()->isIntOrIntVectorTy() ? Instruction::Mul
                                                  : Instruction::FMul,
               L, R);
  }
  Value *add(Value *L, Value *R) { return bin(Instruction::FAdd, L, R); }
  Value *sub(Value *L, Value *R) { return bin(Instruction::FSub, L, R); }
  // a*b + c as two instructions.
  Value *mulAdd(Value *A, Value *B, Value *C) { return add(mul(A, B), C); }
  Value *fcmp(CmpInst::Predicate P, Value *L, Value *R) {
    return G.createCompare(Instruction::FCmp, P, L, R);
  }
  Value *icmp(CmpInst::Predicate P, Value *L, Value *R) {
    return G.createCompare(Instruction::ICmp, P, L, R);
  }
  Value *select(Value *C, Value *T, Value *F) {
    return G.createSelect(C, T, F);
  }
  // A cast, folded for constants.
  Value *cast(Instruction::CastOps Op, Value *V, Type *T) {
    // A value already of type T comes back untouched, which lets callers ask for an extension or
    // truncation without checking the width first. If folding a constant yields nothing, an
    // ordinary cast instruction is made.
    if (V->getType() == T)
      return V;
    if (auto *C = dyn_cast<Constant>(V))
      if (Constant *F = ConstantFoldCastOperand(Op, C, T, G.getDataLayout()))
        return F;
    return G.createCast(Op, V, T);
  }
  Value *toFloat(Value *V) { return cast(Instruction::FPExt, V, G.floatTy); }
  Value *toHalf(Value *V) { return cast(Instruction::FPTrunc, V, G.halfTy); }
  // ln(v) as log2(v) * ln(2).
  Value *ln(Value *V) {
    // For example, ln(8) becomes 3 * 0.6931 = 2.079.
    return mul(call1(Log2Slot, V), floatConstant(G, V->getType(), BC::Ln2));
  }

  LLVMIRGen &G;
};

// The constant under V, when V is one (an integer or floating constant, or
// an element of a constant vector at a constant index), possibly under one
// cast.
bool constantValueOf(Value *V, double &Out) {
  // Only one cast is looked through, and the number reported is the one before that cast: a half
  // 2.0 extended to float reports 2.0. Out is written only when the result is true.
  if (auto *Cast = dyn_cast<CastInst>(V))
    V = Cast->getOperand(0);
  Constant *C = dyn_cast<Constant>(V);
  if (auto *E = dyn_cast<ExtractElementInst>(V)) {
    auto *Vec = dyn_cast<Constant>(E->getVectorOperand());
    auto *Index = dyn_cast<ConstantInt>(E->getIndexOperand());
    // A variable vector or a variable index has no value known at generation time.
    if (!Vec || !Index)
      return false;
    // The element can come back null, which is why the tests below use dyn_cast_or_null.
    C = Vec->getAggregateElement(unsigned(Index->getZExtValue()));
  }
  if (auto *I = dyn_cast_or_null<ConstantInt>(C)) {
    Out = double(I->getSExtValue());
    return true;
  }
  if (auto *F = dyn_cast_or_null<ConstantFP>(C)) {
    APFloat D = F->getValueAPF();
    bool Lost = false;
    // Half and float values fit in a double exactly, so the lost-information flag is not consulted
    // for them.
    D.convert(APFloat::IEEEdouble(), APFloat::rmNearestTiesToEven, &Lost);
    Out = D.convertToDouble();
    return true;
  }
  return false;
}

Constant *oneOf(Type *T) {
  // The cast gives both arms of the conditional the common type Constant.
  return T->isIntegerTy() ? static_cast<Constant *>(ConstantInt::get(T, 1))
                          : ConstantFP::get(T, 1.0);
}

} // namespace

//===-- Min, max, abs and bit fields --------------------------------------===//

IROperand *LLVMIRGen::emitMinMax(IROperand *A, IROperand *B, unsigned Code,
                                 bool NanAware) {
  // 93 selects the min slots and 94 the max slots.
  if (Code != 93 && Code != 94)
    VGPU_UNREACHABLE("min or max expected");
  // The kind is read from A's flags alone: unsigned wins over signed, and neither flag means
  // floating. B's flags are not consulted, so the caller must pass operands of one kind.
  bool Unsigned = A->flags & OperandUnsigned;
  bool Signed = !Unsigned && (A->flags & OperandSigned);
  bool Floating = !Unsigned && !Signed;
  if (NanAware && !Floating)
    VGPU_UNREACHABLE("NaN-aware min or max of integers");
  // makeResult is called below without signedness, so these bits are kept here and put back on the
  // finished operand.
  uint32_t KindBits = A->flags & (OperandSigned | OperandUnsigned);
  IRValueInfoPtr VA, VB;
  int Mode = 0;
  prepareBinaryOperands(A, B, VA, VB, Mode);
  unsigned Slot16 = Code == 94 ? (Floating ? MaxSlot : Signed ? IMaxSlot : UMaxSlot)
                               : (Floating ? MinSlot : Signed ? IMinSlot : UMinSlot);
  Value *First = VA->getComponent(0);
  Builder Bd(*this);
  // The prepared components carry the result's width.
  Function *F = Bd.slot(Slot16, First->getType(), 2);
  // Either side may be the scalar: with counts 1 and 3 the result has 3 components, and with 3 and
  // 1 it also has 3.
  unsigned N = countOf(*VA) == 1 ? countOf(*VB) : countOf(*VA);
  auto R = makeInfo();
  for (unsigned I = 0; I < N; ++I)
    R->setComponent(I, createCall2(F, componentOrScalar(*VA, I),
                                   componentOrScalar(*VB, I), "",
                                   SafeMathNone));
  R->componentCount = int32_t(N);
  // Where A is NaN the result is Y, and where B is NaN it is X, so one NaN yields the other
  // operand: min(NaN, 2) gives 2. With both NaN the outer select returns X, which is NaN. The
  // tests get their own infos because VA and VB are still read in the loop.
  if (NanAware) {
    IROperand *NanA = emitIsNan(makeResult(
        makeInfo(*VA), Mode, false, false));
    IROperand *NanB = emitIsNan(makeResult(
        makeInfo(*VB), Mode, false, false));
    for (unsigned I = 0; I < N; ++I) {
      Value *X = componentOrScalar(*VA, I), *Y = componentOrScalar(*VB, I);
      Value *V = createSelect(componentOrScalar(*NanA->info, I), Y,
                              R->getComponent(I));
      R->setComponent(I, createSelect(componentOrScalar(*NanB->info, I), X, V));
    }
  }
  IROperand *Out = makeResult(std::move(R), Mode, false, false);
  Out->flags |= KindBits;
  return Out;
}

IROperand *LLVMIRGen::emitAbs(IROperand *Op) {
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  Value *First = V->getComponent(0);
  if (!First)
    VGPU_UNREACHABLE("");
  // The wrap must come before the absolute value, which works on the whole carrier integer and not
  // just on eight bits.
  if (Op->getPrecisionMode() == uint32_t(PrecisionMode::EightBit) &&
      First->getType()->isIntegerTy())
    wrapEightBitIntegers(*Op, *V, Op->isSigned());
  Builder Bd(*this);
  auto R = mapComponents(*this, *V, [&](Value *X) { return Bd.abs(X); });
  return makeResult(std::move(R), signedMode(Op->flags),
                    Op->flags & OperandSigned, Op->flags & OperandUnsigned);
}

// Extracts by shifting the field up against the top bit and back down. For W = 32, offset 4 and 8
// bits, S1 is 24 and S2 is 20: 0xABCD shifted left by 20 is 0xBCD00000, and right by 24 gives
// 0xBC. An arithmetic right shift instead extends the field's top bit, giving 0xFFFFFFBC.
IROperand *LLVMIRGen::emitBitfieldExtract(IROperand *ValueOp,
                                          IROperand *OffsetOp,
                                          IROperand *BitsOp,
                                          bool UnsignedExtraction) {
  IRValueInfoPtr V, VO, VBits;
  getOperandValue(ValueOp, V);
  getOperandValue(OffsetOp, VO);
  getOperandValue(BitsOp, VBits);
  Value *Offset = VO->getComponent(0), *Bits = VBits->getComponent(0);
  if (!Offset || !Bits || !V->getComponent(0))
    VGPU_UNREACHABLE("");
  // Under API type 1 the caller's argument decides about sign extension; otherwise the value's own
  // signed flag does.
  bool Arithmetic = compiler->options().apiType() == 1
                        ? !UnsignedExtraction
                        : bool(ValueOp->flags & OperandSigned);
  Instruction::BinaryOps Shift =
      Arithmetic ? Instruction::AShr : Instruction::LShr;
  // Any nonzero precision mode works in i16. Value, offset and width are all brought to that one
  // type, since shifts and compares need matching operand types.
  bool Wide = ValueOp->getPrecisionMode() == 0;
  unsigned W = Wide ? 32 : 16;
  IntegerType *T = Wide ? i32Ty : i16Ty;
  Builder Bd(*this);
  auto Fit = [&](Value *X) {
    if (X->getType() == T)
      return X;
    return Bd.cast(Wide ? Instruction::ZExt : Instruction::Trunc, X, T);
  };
  Offset = Fit(Offset);
  Bits = Fit(Bits);
  Constant *M = ConstantInt::get(T, W - 1), *WC = ConstantInt::get(T, W);
  Constant *Zero = ConstantInt::get(T, 0);
  // The masked copies keep the width and offset in 0 to W - 1. A width of W masks to 0, so the
  // unmasked Bits is kept for the whole-word test below.
  Value *B = Bd.bin(Instruction::And, Bits, M);
  Value *O = Bd.bin(Instruction::And, Offset, M);
  Value *S1 = Bd.bin(Instruction::Sub, WC, B);
  Value *S2 = Bd.bin(Instruction::Sub, S1, O);
  // S2 is the room above the field. When it is zero or negative the field reaches the top bit, and
  // a plain right shift by the offset is enough: offset 24 with 8 bits is X >> 24. A negative S2
  // is no valid shift amount, so T1 may be chosen only when S2 is positive.
  Value *UseT1 = Bd.icmp(CmpInst::ICMP_SGT, S2, Zero);
  Value *NoBits = Bd.icmp(CmpInst::ICMP_EQ, B, Zero);
  Value *Whole = Bd.icmp(CmpInst::ICMP_EQ, Bits, WC);
  auto R = mapComponents(*this, *V, [&](Value *X) {
    X = Fit(X);
    Value *T1 = Bd.bin(Shift, Bd.bin(Instruction::Shl, X, S2), S1);
    Value *T2 = Bd.bin(Shift, X, Offset);
    Value *F = Bd.select(UseT1, T1, T2);
    // The order of these two selects matters. Widths 0 and W both mask to 0 and so both give zero
    // here; the next select then restores the whole value for width W. For either width S1 equals
    // W, an oversized shift, and its result is dropped here.
    F = Bd.select(NoBits, Zero, F);
    return Bd.select(Whole, X, F);
  });
  return makeResult(std::move(R), signedMode(ValueOp->flags),
                    ValueOp->flags & OperandSigned,
                    ValueOp->flags & OperandUnsigned);
}

IROperand *LLVMIRGen::emitBitfieldInsert(IROperand *BaseOp,
                                         IROperand *InsertOp,
                                         IROperand *OffsetOp,
                                         IROperand *BitsOp, bool Keep16Bit) {
  IRValueInfoPtr VBase, VIns, VO, VBits;
  getOperandValue(BaseOp, VBase);
  getOperandValue(InsertOp, VIns);
  getOperandValue(OffsetOp, VO);
  getOperandValue(BitsOp, VBits);
  Value *Offset = VO->getComponent(0), *Bits = VBits->getComponent(0);
  if (!Offset || !Bits || !VBase->getComponent(0) || !VIns->getComponent(0))
    VGPU_UNREACHABLE("");
  bool Base16 = isSixteen(VBase->getComponent(0)->getType());
  bool Insert16 = isSixteen(VIns->getComponent(0)->getType());
  Builder Bd(*this);
  // Everything is inserted in 32 bits because only the i32 form of the intrinsic is used. Zero
  // extension leaves the upper half of a 16-bit value clear.
  auto Widen = [&](Value *X) { return Bd.cast(Instruction::ZExt, X, i32Ty); };
  Offset = Widen(Offset);
  Bits = Widen(Bits);
  Function *Bfi = Bd.at(BfiSlot, i32Ty, 4);
  // A width of 32 replaces the whole base, so the insert value is taken directly instead of the
  // intrinsic's result.
  Value *Full = Bd.icmp(CmpInst::ICMP_EQ, Bits, getI32Constant(32));
  bool Narrow = Base16 && (Insert16 || Keep16Bit);
  // The insert operand sets the component count and the base may be a scalar spread over it. The
  // result's signedness also comes from the insert operand.
  unsigned N = countOf(*VIns);
  auto R = makeInfo();
  for (unsigned I = 0; I < N; ++I) {
    Value *Ins = VIns->getComponent(I);
    Value *Base = componentOrScalar(*VBase, I);
    // If either side lacks the component, the result lacks it too.
    if (!Ins || !Base)
      continue;
    Ins = Widen(Ins);
    Value *V = Bd.select(Full, Ins,
                         createCallInst(Bfi, {Bits, Offset, Ins, Widen(Base)},
                                        "", SafeMathNone));
    R->setComponent(I, Narrow ? Bd.cast(Instruction::Trunc, V, i16Ty) : V);
  }
  R->componentCount = int32_t(N);
  return makeResult(std::move(R), Base16 && Insert16 ? -1 : 0,
                    InsertOp->flags & OperandSigned,
                    InsertOp->flags & OperandUnsigned);
}

// Reverses in 32 bits, and for a narrower result brackets the reversal with two shifts by S. Bit i
// moves to i + S, reverses to 31 - i - S and ends at 31 - i - 2S: S = 8 gives 15 - i, a 16-bit
// reversal, and S = 12 gives 7 - i, an 8-bit one. For example, 1 at S = 8 goes through 0x100 and
// 0x00800000 to 0x8000.
IROperand *LLVMIRGen::emitBitfieldReverse(IROperand *Op, bool Keep32Bit) {
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  uint32_t Mode = Op->getPrecisionMode();
  Builder Bd(*this);
  Function *Rev = Bd.at(BfRevSlot, i32Ty, 1);
  // With Keep32Bit a narrow integer is sign extended and all 32 bits are reversed. Without it the
  // extension bits do no harm, since the left shift or the final right shift pushes them out.
  bool Bracket = Mode != 0 && !Keep32Bit;
  Constant *S = getI32Constant(Mode == uint32_t(PrecisionMode::Half) ? 8 : 12);
  auto R = mapComponents(*this, *V, [&](Value *X) {
    bool Floating = X->getType()->isFloatingPointTy();
    if (Mode != 0)
      X = Floating ? Bd.toFloat(X) : Bd.cast(Instruction::SExt, X, i32Ty);
    // A floating carrier of an integer reverses its bits.
    if (Floating)
      X = Bd.cast(Instruction::BitCast, X, i32Ty);
    Value *Y;
    if (Bracket)
      Y = Bd.bin(Instruction::LShr,
                 createCall1(Rev, Bd.bin(Instruction::Shl, X, S), "",
                             SafeMathNone),
                 S);
    else
      Y = createCall1(Rev, X, "", SafeMathNone);
    // Floating was taken from the component's type before X was recast, so the result returns to
    // the kind of carrier it came in.
    if (Floating)
      Y = Bd.cast(Instruction::BitCast, Y, floatTy);
    if (Bracket)
      Y = Floating ? Bd.toHalf(Y) : Bd.cast(Instruction::Trunc, Y, i16Ty);
    return Y;
  });
  return makeResult(std::move(R), Bracket ? signedMode(Op->flags) : 0,
                    Op->flags & OperandSigned, Op->flags & OperandUnsigned);
}

IROperand *LLVMIRGen::emitBitCount(IROperand *Op) {
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  bool EightBit = Op->getPrecisionMode() == uint32_t(PrecisionMode::EightBit);
  Builder Bd(*this);
  auto R = mapComponents(*this, *V, [&](Value *X) {
    // The carrier is wider than eight bits, so a sign-extended -1 would also count its upper bits;
    // the mask limits the count to 8.
    if (EightBit)
      X = Bd.bin(Instruction::And, X, ConstantInt::get(X->getType(), 255));
    return Bd.call1(CtPopSlot, X);
  });
  // The count is marked signed whatever the operand was, and takes a narrow mode whenever the
  // operand had one.
  return makeResult(std::move(R), Op->getPrecisionMode() != 0 ? -1 : 0, true,
                    false);
}

//===-- Pack and unpack ---------------------------------------------------===//

IROperand *LLVMIRGen::emitPackBuiltin(IROperand *Op, unsigned Code) {
  // Pack codes are even and unpack codes odd, interleaved in one table that starts at code 120.
  if (Code != 120 && Code != 122 && Code != 124 && Code != 126 && Code != 128)
    VGPU_UNREACHABLE("pack code expected");
  const BC::PackFormat &Format = BC::PackFormats[Code - 120];
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  if (countOf(*V) != Format.Components)
    VGPU_UNREACHABLE("pack of the wrong component count");
  // The other two codes always compute in float, even for a 16-bit operand.
  bool Sixteen = Op->getPrecisionMode() == uint32_t(PrecisionMode::Half) &&
                 (Code == 124 || Code == 126 || Code == 128);
  Type *T = Sixteen ? halfTy : floatTy;
  Builder Bd(*this);
  Value *C[4] = {};
  for (unsigned I = 0; I < Format.Components; ++I) {
    Value *X = V->getComponent(I);
    if (!X)
      VGPU_UNREACHABLE("");
    // This code stores the bit pattern of each half, with no clamp or scale. The pair (1.0, -2.0)
    // gives 0x3C00 and 0xC000, hence the word 0xC0003C00.
    if (Code == 124) {
      X = Bd.toHalf(X);
      C[I] = Bd.cast(Instruction::ZExt,
                     Bd.cast(Instruction::BitCast, X, i16Ty), i32Ty);
      continue;
    }
    if (!Sixteen)
      X = Bd.toFloat(X);
    Value *Scaled;
    // Codes 120 and 126 carry signed fields and clamp to -1 to 1; the other scaled codes use the
    // clamp intrinsic.
    if (Code == 120 || Code == 126)
      Scaled = Bd.min(Bd.max(X, getFPConstant(T, -1.0)), getFPConstant(T, 1.0));
    else
      Scaled = Bd.call1(ClampSlot, X);
    // Clamping has to come before scaling, so that an input out of range cannot run past its
    // field. Rounding has to come before the conversion, since FPToSI cuts toward zero: 126.6
    // would otherwise become 126, not 127.
    Scaled = Bd.mul(Scaled, floatConstant(*this, T, Format.Scale));
    C[I] = Bd.cast(Instruction::FPToSI, Bd.call1(RoundNESlot, Scaled), i32Ty);
  }
  // A negative field has ones in all its upper bits, and the mask stops them from overwriting
  // neighbouring fields: -1 as a 16-bit field becomes 0xFFFF.
  auto Low = [&](Value *X, unsigned Mask) {
    return Bd.bin(Instruction::And, X, getI32Constant(Mask));
  };
  auto Shl = [&](Value *X, unsigned By) {
    return Bd.bin(Instruction::Shl, X, getI32Constant(By));
  };
  // Operands are built one statement at a time, so that the order of the
  // instructions does not depend on the compiler.
  auto Or = [&](Value *L, Value *R) { return Bd.bin(Instruction::Or, L, R); };
  Value *Word;
  // Component 0 lands in the lowest byte: fields 1, 2, 3, 4 give Hi = 0x0403, Lo = 0x0201 and the
  // word 0x04030201. C[3] needs no mask because its upper bits leave the word in the two shifts,
  // while those of C[1] are cut by the mask on Lo.
  if (Format.Components == 4) {
    Value *HiTop = Shl(C[3], 8);
    Value *Hi = Or(HiTop, Low(C[2], 255));
    Value *LoTop = Shl(C[1], 8);
    Value *Lo = Or(LoTop, Low(C[0], 255));
    Value *Top = Shl(Hi, 16);
    Word = Or(Top, Low(Lo, 65535));
  } else {
    Value *Bottom = Low(C[0], 65535);
    // The shift itself drops the upper half of C[1], so only C[0] has to be masked.
    Word = Or(Bottom, Shl(C[1], 16));
  }
  return makeResult(valuesOf(*this, {Word}), 0, false, true);
}

IROperand *LLVMIRGen::emitUnpackBuiltin(IROperand *Op, unsigned Code) {
  if (Code != 121 && Code != 123 && Code != 125 && Code != 127 && Code != 129)
    VGPU_UNREACHABLE("unpack code expected");
  const BC::PackFormat &Format = BC::PackFormats[Code - 120];
  IRValueInfoPtr V;
  getOperandValue(Op, V);
  // Only component 0 is unpacked. API type 1 may pass a wider operand, whose other components are
  // ignored.
  if (compiler->options().apiType() != 1 && countOf(*V) != 1)
    VGPU_UNREACHABLE("unpack of more than one component");
  Value *Word = V->getComponent(0);
  if (!Word || !Word->getType()->isIntegerTy())
    VGPU_UNREACHABLE("unpack of a value that is not an integer");
  Builder Bd(*this);
  // Zero extension matters for a narrow word: a sign extension would put ones into the upper
  // fields.
  Word = Bd.cast(Instruction::ZExt, Word, i32Ty);
  auto I32 = [&](unsigned X) { return getI32Constant(X); };
  Value *Lo = Bd.bin(Instruction::And, Word, I32(65535));
  Value *Hi = Bd.bin(Instruction::LShr, Word, I32(16));
  std::vector<Value *> Fields;
  // Fields are listed from the lowest bits up, matching the pack: 0x04030201 gives 1, 2, 3, 4. Lo
  // and Hi have clear upper halves, so their high bytes need no mask.
  if (Format.Components == 4)
    Fields = {Bd.bin(Instruction::And, Lo, I32(255)),
              Bd.bin(Instruction::LShr, Lo, I32(8)),
              Bd.bin(Instruction::And, Hi, I32(255)),
              Bd.bin(Instruction::LShr, Hi, I32(8))};
  else
    Fields = {Lo, Hi};
  // Stays null unless halves are unpacked under the flush mode; the loop tests the pointer, so no
  // unused declaration is added to the module.
  Function *Canonicalize = nullptr;
  if (Code == 125 && (shaderFlags & ShaderFlagFlushDenorm16))
    Canonicalize =
        Intrinsic::getDeclaration(module, Intrinsic::canonicalize, {halfTy});
  for (Value *&F : Fields) {
    if (Code == 125) {
      F = Bd.cast(Instruction::BitCast, Bd.cast(Instruction::Trunc, F, i16Ty),
                  halfTy);
      // Flushes a denormal result under the 16-bit flush mode.
      if (Canonicalize)
        F = createCall1(Canonicalize, F, "", SafeMathNone);
      continue;
    }
    Constant *Scale = floatConstant(*this, floatTy, Format.Scale);
    // These fields are unsigned and already zero extended, so they convert directly and need no
    // clamp.
    if (Code == 123 || Code == 129) {
      F = Bd.mul(Bd.cast(Instruction::UIToFP, F, floatTy), Scale);
      continue;
    }
    // The two shifts sign extend the field from 16 or 8 bits: 0x80 shifted left by 24 is
    // 0x80000000, and shifted back arithmetically it is -128.
    Constant *S = I32(Code == 121 ? 16 : 24);
    Value *T = Bd.bin(Instruction::AShr, Bd.bin(Instruction::Shl, F, S), S);
    T = Bd.mul(Bd.cast(Instruction::SIToFP, T, floatTy), Scale);
    // A signed field reaches one step further down than up, -128 against 127, so the scaled value
    // can fall below -1 and is clamped.
    F = Bd.min(Bd.max(T, negOneF32), oneF32);
  }
  return makeResult(valuesOf(*this, Fields), Code == 125 ? -1 : 0, false, false);
}

//===-- Exponential, power, hyperbolic and other floating forms -----------===//

namespace {
// Per component of a one-operand floating form in T (half for a 16-bit
// operand, else float); the result is 16-bit exactly when the operand is.
template <typename Fn>
IROperand *perComponent(LLVMIRGen &G, IROperand *Op, Fn &&Each) {
  // Each receives the component already converted to T and must return a value of type T, because
  // the result's mode is fixed from Sixteen alone. The cast does nothing when the type already
  // matches.
  IRValueInfoPtr V;
  G.getOperandValue(Op, V);
  bool Sixteen = Op->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  Type *T = Sixteen ? G.halfTy : G.floatTy;
  Builder Bd(G);
  auto R = mapComponents(G, *V, [&](Value *X) {
    X = Bd.cast(Sixteen ? Instruction::FPTrunc : Instruction::FPExt, X, T);
    return Each(Bd, X, T, Sixteen);
  });
  return G.makeResult(std::move(R), Sixteen ? -1 : 0, false, false);
}
} // namespace

IROperand *LLVMIRGen::emitExp(IROperand *Op) {
  return perComponent(*this, Op, [](Builder &B, Value *X, Type *T, bool) {
    // Uses e^x = 2^(x * log2(e)): for x = 1 that is 2^1.4427 = 2.718.
    return B.call1(Exp2Slot, B.mul(X, floatConstant(B.G, T, BC::Log2E)));
  });
}

IROperand *LLVMIRGen::emitLog(IROperand *Op) {
  return perComponent(*this, Op,
                      [](Builder &B, Value *X, Type *, bool) { return B.ln(X); });
}

IROperand *LLVMIRGen::emitRadiansDegrees(IROperand *Op, unsigned Code) {
  if (Code != 60 && Code != 61)
    VGPU_UNREACHABLE("radians or degrees expected");
  // Code 60 turns degrees into radians and code 61 radians into degrees.
  float Factor = Code == 60 ? BC::PiOver180 : BC::D180OverPi;
  return perComponent(*this, Op, [&](Builder &B, Value *X, Type *T, bool) {
    return B.mul(X, floatConstant(*this, T, Factor));
  });
}

IROperand *LLVMIRGen::emitTan(IROperand *Op) {
  return perComponent(*this, Op, [](Builder &B, Value *X, Type *, bool) {
    // The sine is built in its own statement so that it precedes the cosine in the instruction
    // order.
    Value *Sin = B.call1(SinSlot, X);
    return B.mul(Sin, B.rcp(B.call1(CosSlot, X)));
  });
}

IROperand *LLVMIRGen::emitHyperbolic(IROperand *Op, unsigned Code) {
  if (Code < 68 || Code > 70)
    VGPU_UNREACHABLE("sinh, cosh or tanh expected");
  bool EdgeChecks = !removeEdgeCaseCheck;
  return perComponent(*this, Op, [&](Builder &B, Value *X, Type *T, bool) {
    // E1 is e^x and E2 is e^-x. sinh is half their difference, cosh half their sum, and tanh the
    // difference over the sum.
    Value *E1 = B.call1(Exp2Slot, B.mul(X, floatConstant(*this, T, BC::Log2E)));
    Value *E2 =
        B.call1(Exp2Slot, B.mul(X, floatConstant(*this, T, -BC::Log2E)));
    Constant *Half = getFPConstant(T, 0.5);
    if (Code == 68)
      return B.mul(B.sub(E1, E2), Half);
    if (Code == 69)
      return B.mul(B.add(E1, E2), Half);
    Value *R = B.rcp(B.add(E1, E2));
    Value *Th = B.mul(B.sub(E1, E2), R);
    if (!EdgeChecks)
      return Th;
    // Both exponentials overflow for large |x|: the sign of x.
    Value *Zero = getFPConstant(T, 0.0);
    Value *Sign = B.select(B.fcmp(CmpInst::FCMP_OLT, X, Zero),
                           getFPConstant(T, -1.0), getFPConstant(T, 1.0));
    // Once an exponential is infinite, the reciprocal of the sum is 0 and Th would be infinity
    // times 0, a NaN. R == 0 detects this: for x = 100 in float, E1 overflows and the result is 1.
    return B.select(B.fcmp(CmpInst::FCMP_OEQ, R, Zero), Sign, Th);
  });
}

IROperand *LLVMIRGen::emitInverseHyperbolic(IROperand *Op, unsigned Code) {
  if (Code < 71 || Code > 73)
    VGPU_UNREACHABLE("asinh, acosh or atanh expected");
  bool EdgeChecks = !removeEdgeCaseCheck;
  return perComponent(
      *this, Op, [&](Builder &B, Value *X, Type *T, bool Sixteen) {
        Constant *One = getFPConstant(T, 1.0);
        Value *U;
        if (Code == 71) {
          // In half, a negative x would cancel against the root: for -100 the root rounds to 100
          // and the sum to 0. Using |x| gives 200 and ln 5.298, and the sign is put back at the
          // end.
          Value *Lead = Sixteen ? B.abs(X) : X;
          U = B.add(Lead, B.call1(SqrtSlot, B.add(B.mul(X, X), One)));
        } else if (Code == 72) {
          U = B.add(X, B.call1(SqrtSlot, B.sub(B.mul(X, X), One)));
        } else {
          // atanh(x) is half of ln((1 + x) / (1 - x)): for 0.5 the quotient is 3 and the result
          // 0.549.
          Value *Num = B.add(X, One);
          U = B.mul(Num, B.rcp(B.add(B.neg(X), One)));
        }
        // The absolute value keeps a negative U, such as the quotient for an atanh argument above
        // 1, from reaching the logarithm.
        Value *L = B.ln(B.abs(U));
        if (EdgeChecks) {
          // The logarithm of zero is minus infinity; the lowest finite value of the type replaces
          // it. For atanh(-1) the halving below still applies, so the half result is -32752.
          double Lowest = Sixteen ? -65504.0 : -double(FLT_MAX);
          L = B.select(B.fcmp(CmpInst::FCMP_OEQ, U, getFPConstant(T, 0.0)),
                       getFPConstant(T, Lowest), L);
        }
        // The sign is applied after the edge-case select, so a replaced value is signed as well.
        if (Code == 71)
          return Sixteen ? B.mul(L, B.G.createSignOne(X, true)) : L;
        if (Code == 72)
          return L;
        return B.mul(L, getFPConstant(T, 0.5));
      });
}

IROperand *LLVMIRGen::emitPow(IROperand *BaseOp, IROperand *ExponentOp) {
  IRValueInfoPtr VX, VY;
  int Mode = 0;
  // The base sets the component count. The exponent may be a scalar spread over it, but a scalar
  // base with a vector exponent is rejected.
  prepareBinaryOperands(BaseOp, ExponentOp, VX, VY, Mode);
  unsigned N = countOf(*VX);
  if (countOf(*VY) != 1 && countOf(*VY) != N)
    VGPU_UNREACHABLE("pow of mismatched component counts");
  Builder Bd(*this);
  auto R = makeInfo();
  for (unsigned I = 0; I < N; ++I) {
    Value *X = VX->getComponent(I), *Y = componentOrScalar(*VY, I);
    if (!X || !Y)
      VGPU_UNREACHABLE("");
    Type *T = X->getType();
    double CX = 0, CY = 0;
    // Constants are looked for per component at generation time, so one vector can mix the short
    // forms and the general one.
    bool HasX = constantValueOf(X, CX), HasY = constantValueOf(Y, CY);
    Value *P;
    // The order of the tests decides the overlapping cases: a zero exponent is tested before a
    // zero base, so a constant pow(0, 0) gives 1.
    if (HasY && CY == 1.0) {
      P = X;
    } else if (HasY && CY == 0.0) {
      P = oneOf(T);
    } else if (HasX && CX == 1.0) {
      P = oneOf(T);
    } else if (HasX && CX == 0.0) {
      P = Constant::getNullValue(T);
    } else if (HasY && (CY == 2 || CY == 3 || CY == 4 || CY == 5 || CY == 8 ||
                        CY == 9)) {
      // Builds the power by squaring: 5 goes x^2, x^4, then times x; 9 goes x^2, x^4, x^8, then
      // times x; 3 is x^2 times x. Multiplication also keeps negative bases correct, (-2)^3 = -8,
      // where log2(-2) would give NaN. Exponents 6 and 7 take the general form.
      int E = int(CY);
      P = Bd.mul(X, X);
      if (E >= 4)
        P = Bd.mul(P, P);
      if (E >= 8)
        P = Bd.mul(P, P);
      if (E == 3 || E == 5 || E == 9)
        P = Bd.mul(P, X);
    } else if (HasX && CX == 2.0) {
      // 2^y needs no logarithm.
      P = Bd.call1(Exp2Slot, Y);
    } else {
      // Uses x^y = 2^(y * log2(x)), so a negative x gives NaN here.
      P = Bd.call1(Exp2Slot, Bd.mul(Y, Bd.call1(Log2Slot, X)));
    }
    R->setComponent(I, P);
  }
  R->componentCount = int32_t(N);
  return makeResult(std::move(R), Mode, BaseOp->flags & OperandSigned,
                    BaseOp->flags & OperandUnsigned);
}

// Computes x - y * round(x / y), rounding by floor or by truncation. For x = -5.5 and y = 2 the
// quotient is -2.75: floor gives -3 and the result 0.5, with the sign of y; truncation gives -2
// and the result -1.5, with the sign of x.
IROperand *LLVMIRGen::emitFMod(IROperand *XOp, IROperand *YOp, bool Truncate) {
  IRValueInfoPtr VX, VY;
  int Mode = 0;
  prepareBinaryOperands(XOp, YOp, VX, VY, Mode);
  unsigned N = countOf(*VX);
  Builder Bd(*this);
  // All divisions are made in a loop of their own, because the tagging needs the whole group
  // before the remainders are built from it.
  IRValueInfo Quotients;
  for (unsigned I = 0; I < N; ++I)
    Quotients.setComponent(I, Bd.bin(Instruction::FDiv, VX->getComponent(I),
                                     componentOrScalar(*VY, I)));
  Quotients.componentCount = int32_t(N);
  // The divisions of a vector go together.
  tagCombineGroup(Quotients);
  auto R = makeInfo();
  for (unsigned I = 0; I < N; ++I) {
    Value *F = Bd.call1(Truncate ? TruncSlot : FloorSlot,
                        Quotients.getComponent(I));
    Value *M = Bd.mul(F, componentOrScalar(*VY, I));
    R->setComponent(I, Bd.sub(VX->getComponent(I), M));
  }
  R->componentCount = int32_t(N);
  return makeResult(std::move(R), Mode, false, false);
}

IROperand *LLVMIRGen::emitFma(IROperand *A, IROperand *B, IROperand *C) {
  IRValueInfoPtr VA, VB, VC;
  getOperandValue(A, VA);
  getOperandValue(B, VB);
  getOperandValue(C, VC);
  // The width of the result follows A alone. The multiply-add itself runs in float for every
  // operand, and a 16-bit result is narrowed only once at the end.
  bool Sixteen = A->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  Builder Bd(*this);
  Function *Mad = dyn_cast_or_null<Function>(
      intrinsicCache->getUniform(floatTy, floatTy, MadF32Slot, 3));
  if (!Mad)
    VGPU_UNREACHABLE("");
  unsigned N = countOf(*VA);
  auto R = makeInfo();
  for (unsigned I = 0; I < N; ++I) {
    Value *X = VA->getComponent(I), *Y = VB->getComponent(I),
          *Z = VC->getComponent(I);
    // There is no scalar spreading here: B and C must have every component A has.
    if (!X || !Y || !Z)
      VGPU_UNREACHABLE("fma of mismatched component counts");
    X = Bd.toFloat(X);
    Y = Bd.toFloat(Y);
    Z = Bd.toFloat(Z);
    R->setComponent(I, createCall3(Mad, X, Y, Z, "", SafeMathNone));
  }
  R->componentCount = int32_t(N);
  if (Sixteen) {
    IRValueInfoPtr Narrow;
    castValueComponents(*R, Narrow, halfTy, Instruction::FPTrunc,
                        compiler->options().apiType() == 1 ? 1 : 0,
                        SafeMathNone);
    R = std::move(Narrow);
  }
  return makeResult(std::move(R), Sixteen ? -1 : 0, false, false);
}

IROperand *LLVMIRGen::emitCross(IROperand *A, IROperand *B) {
  IRValueInfoPtr VA, VB;
  int Mode = 0;
  prepareBinaryOperands(A, B, VA, VB, Mode);
  if (countOf(*VA) != 3 || countOf(*VB) != 3)
    VGPU_UNREACHABLE("cross of vectors that are not vec3");
  Builder Bd(*this);
  auto Term = [&](unsigned I, unsigned J) {
    // a_i*b_j - b_i*a_j
    Value *L = Bd.mul(VA->getComponent(I), VB->getComponent(J));
    return Bd.sub(L, Bd.mul(VB->getComponent(I), VA->getComponent(J)));
  };
  // The index pairs are cyclic; for (1,0,0) and (0,1,0) only the last term is nonzero, 1*1 - 0*0 =
  // 1.
  Value *R0 = Term(1, 2), *R1 = Term(2, 0), *R2 = Term(0, 1);
  return makeResult(valuesOf(*this, {R0, R1, R2}), Mode, false, false);
}

//===-- Inverse trigonometric forms ---------------------------------------===//

CallInst *LLVMIRGen::createCall3(Function *Callee, Value *Arg0, Value *Arg1,
                                 Value *Arg2, StringRef Name, int Mode) {
  return createCallInst(Callee, {Arg0, Arg1, Arg2}, Name, Mode);
}

// Gives -1 or 1 from the sign bit rather than from a comparison, so -0.0 gives -1 and a zero never
// gives 0. atan2 relies on that. Sixteen must match V's width, because the bits are taken by a
// bitcast.
Value *LLVMIRGen::createSignOne(Value *V, bool Sixteen) {
  IntegerType *IT = Sixteen ? i16Ty : i32Ty;
  Builder Bd(*this);
  Value *Bits = Bd.cast(Instruction::BitCast, V, IT);
  auto *GetBit = dyn_cast_or_null<Function>(intrinsicCache->getBinary(
      i1Ty, IT, IT, GetBitSlot + (Sixteen ? 0 : 1)));
  if (!GetBit)
    VGPU_UNREACHABLE("");
  Value *Sign = createCall2(GetBit, Bits, ConstantInt::get(IT, Sixteen ? 15 : 31),
                            "", SafeMathNone);
  return createSelect(Sign, Sixteen ? negOneF16 : negOneF32,
                      Sixteen ? oneF16 : oneF32);
}

// Both functions rest on acos(a) being close to sqrt(1 - a) * P(a) for a = |x|, with P a cubic.
// Negative x is then handled by symmetry.
IROperand *LLVMIRGen::emitAsinAcos(IROperand *Op, unsigned Code) {
  if (Code != 65 && Code != 66)
    VGPU_UNREACHABLE("asin or acos expected");
  bool Asin = Code == 65;
  return perComponent(*this, Op, [&](Builder &B, Value *X, Type *T,
                                     bool Sixteen) {
    Value *AbsX = B.abs(X);
    // Capping at 1 keeps the square root's argument from going negative when |x| exceeds 1.
    Value *A = B.min(AbsX, getFPConstant(T, 1.0));
    // P is evaluated from the highest coefficient down: ((C3*a + C2)*a + C1)*a + C0. The first two
    // steps run in the operand's width.
    Value *P = B.mulAdd(floatConstant(*this, T, BC::AsinC3), A,
                        floatConstant(*this, T, BC::AsinC2));
    P = B.mulAdd(P, A, floatConstant(*this, T, BC::AsinC1));
    // The last step, the square root and the reflection run in float even for a 16-bit operand,
    // which is narrowed only at the end.
    Value *XF = B.toFloat(X);
    A = B.toFloat(A);
    P = B.toFloat(P);
    P = B.mulAdd(A, P, floatConstant(*this, B.G.floatTy, BC::AsinC0));
    Value *S = B.call1(SqrtSlot, B.add(B.neg(A), B.G.oneF32));
    if (!Asin) {
      // acos(x) is R for x at or above zero and pi - R below. At x = -1, S is 0, so R is 0 and the
      // result pi.
      Value *R = B.mul(P, S);
      Value *Acos =
          B.selge(XF, R, B.sub(floatConstant(*this, B.G.floatTy, BC::Pi), R));
      return Sixteen ? B.toHalf(Acos) : Acos;
    }
    // asin(|x|) is pi/2 - P*S, and the sign of x is applied afterwards. At x = 1, S is 0 and the
    // result pi/2.
    Value *R =
        B.mulAdd(B.neg(P), S, floatConstant(*this, B.G.floatTy, BC::HalfPi));
    Value *Asn = B.selge(XF, R, B.neg(R));
    if (Sixteen)
      Asn = B.toHalf(Asn);
    // Tiny arguments are their own arc sine (and keep the sign of zero).
    Value *Tiny = B.fcmp(
        CmpInst::FCMP_OLE, AbsX,
        floatConstant(*this, T, Sixteen ? BC::AsinLimit16 : BC::AsinLimit32));
    return B.select(Tiny, X, Asn);
  });
}

// A null XOp means the one-argument arc tangent; otherwise this is atan2(y, x). Y sets the
// component count and X may be a scalar spread over it. removeEdgeCaseCheck picks a shorter form
// without the handling of infinities, NaN and zeros.
IROperand *LLVMIRGen::emitAtan(IROperand *YOp, IROperand *XOp) {
  IRValueInfoPtr VY, VX;
  bool Sixteen;
  if (XOp) {
    int Mode = 0;
    prepareBinaryOperands(YOp, XOp, VY, VX, Mode);
    Sixteen = Mode != 0;
  } else {
    getOperandValue(YOp, VY);
    Sixteen = YOp->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  }
  Type *T = Sixteen ? halfTy : floatTy;
  IntegerType *IT = Sixteen ? i16Ty : i32Ty;
  Builder Bd(*this);
  Constant *Zero = getFPConstant(T, 0.0), *One = getFPConstant(T, 1.0);
  Constant *HalfPiT = floatConstant(*this, T, BC::HalfPi);
  Constant *PiT = floatConstant(*this, T, BC::Pi);
  unsigned N = countOf(*VY);
  IROperand *BothInf = nullptr;
  // Needed only by the two-argument form with edge checks, and read below under just those
  // conditions; elsewhere it stays null.
  if (XOp && !removeEdgeCaseCheck) {
    IROperand *InfY = emitIsInf(makeResult(makeInfo(*VY),
                                           Sixteen ? -1 : 0, false, false));
    IROperand *InfX = emitIsInf(makeResult(makeInfo(*VX),
                                           Sixteen ? -1 : 0, false, false));
    auto Both = makeInfo();
    for (unsigned I = 0; I < N; ++I)
      Both->setComponent(I, Bd.bin(Instruction::And, InfY->info->getComponent(I),
                                   componentOrScalar(*InfX->info, I)));
    Both->componentCount = int32_t(N);
    BothInf = makeResult(std::move(Both), 0, false, false);
  }
  auto R = makeInfo();
  for (unsigned I = 0; I < N; ++I) {
    Value *Y = VY->getComponent(I);
    Value *X = XOp ? componentOrScalar(*VX, I) : nullptr;
    if (!Y || (XOp && !X))
      VGPU_UNREACHABLE("");
    Value *W;
    if (removeEdgeCaseCheck) {
      // Octant reduction and the degree-11 odd polynomial.
      Value *AX = X ? Bd.abs(X) : One, *AY = Bd.abs(Y);
      Value *Lesser = Bd.min(AX, AY);
      // The smaller magnitude over the larger keeps the ratio within 0 to 1, where the polynomial
      // is used.
      Value *Q = Bd.mul(Lesser, Bd.rcp(Bd.max(AX, AY)));
      Value *S = Bd.mul(Q, Q);
      Value *P = floatConstant(*this, T, BC::AtanPoly[5]);
      for (int K = 4; K >= 0; --K)
        P = Bd.mulAdd(P, S, floatConstant(*this, T, BC::AtanPoly[K]));
      Q = Bd.mul(Q, P);
      // The angle is unfolded in this order: pi/2 - q when |y| > |x|, then pi - q when x < 0, then
      // the sign of y. For y = -1 and x = -1, q is pi/4, becomes 3pi/4 and ends as -3pi/4.
      Value *Steep = Bd.fcmp(CmpInst::FCMP_OGT, AY, AX);
      Q = Bd.select(Steep, Bd.sub(HalfPiT, Q), Q);
      if (X) {
        Value *Left = Bd.fcmp(CmpInst::FCMP_OLT, X, Zero);
        Q = Bd.select(Left, Bd.sub(PiT, Q), Q);
      }
      Value *Below = Bd.fcmp(CmpInst::FCMP_OLT, Y, Zero);
      W = Bd.select(Below, Bd.neg(Q), Q);
      R->setComponent(I, W);
      continue;
    }
    Value *SY = createSignOne(Y, Sixteen);
    Value *Z, *S, *SXY = nullptr;
    if (!X) {
      Z = Y;
      S = SY;
    } else {
      Value *SX = createSignOne(X, Sixteen);
      // SXY is the sign of the quotient y / x, taken from the sign bits, so it is defined even
      // where x or y is zero.
      SXY = Bd.mul(SY, SX);
      // Huge divisors are scaled down first so that rcp stays normal.
      Value *K = Bd.select(Bd.fcmp(CmpInst::FCMP_OGT, Bd.abs(X),
                                   floatConstant(*this, T, BC::AtanHugeX)),
                           getFPConstant(T, 0.25), One);
      // K is applied to the divisor and again to the quotient, so it cancels: y / (K*x) * K = y /
      // x. The division runs in float even for 16-bit operands.
      Value *KX = Bd.mul(K, X);
      Value *YF = Bd.toFloat(Y);
      Value *Q = Bd.mul(YF, Bd.rcp(Bd.toFloat(KX)));
      if (Sixteen)
        Q = Bd.toHalf(Q);
      Q = Bd.mul(Q, K);
      // Only a NaN is unequal to itself. It arises from 0/0 and infinity over infinity as well as
      // from NaN inputs; the selects further down then settle the zero and infinite cases.
      Q = Bd.select(
          Bd.fcmp(CmpInst::FCMP_UNE, Q, Q),
          floatConstant(*this, T, Sixteen ? BC::AtanNaN16 : BC::AtanNaN32), Q);
      // Two infinities count as a quotient of 1 or -1, which leads to an odd multiple of pi/4.
      Z = Bd.select(BothInf->info->getComponent(I), SXY, Q);
      S = SXY;
    }
    // Range reduction to [0, 1].
    Value *AZ = Bd.abs(Z);
    Value *G = Bd.fcmp(CmpInst::FCMP_OGT, AZ, One);
    // GC has the same truth value as G, passed through a floating 0 or 1.
    Value *GC = Bd.fcmp(CmpInst::FCMP_OGT, Bd.cast(Instruction::UIToFP, G, T),
                        Zero);
    // For |z| > 1 this uses atan(z) = pi/2 - atan(1/z), with the sign in Off and M. For z = 2, TV
    // is 0.5, Off 1.5708 and M -1, giving 1.5708 - 0.4636 = 1.1071; for z = -2 all signs flip.
    Value *TV = Bd.select(GC, Bd.rcp(AZ), AZ);
    Value *Off = Bd.select(GC, Bd.mul(S, HalfPiT), Zero);
    Value *M = Bd.select(GC, Bd.neg(S), S);
    // The rational approximation on [0, 1].
    TV = Bd.max(Bd.min(TV, One), getFPConstant(T, -1.0));
    Value *U = Bd.mul(TV, TV);
    // With u = t*t, the approximation is t * (1 + K1*u) / (1 + K2*u + K3*u*u).
    Value *Num = Bd.mulAdd(floatConstant(*this, T, BC::AtanK1), U, One);
    Value *Den = Bd.mulAdd(Bd.mulAdd(floatConstant(*this, T, BC::AtanK3), U,
                                     floatConstant(*this, T, BC::AtanK2)),
                           U, One);
    Value *Rat = Bd.mul(Bd.abs(TV), Num);
    Rat = Bd.mul(Rat, Bd.rcp(Den));
    Value *Positive = Bd.fcmp(CmpInst::FCMP_OGT, TV, Zero);
    Rat = Bd.select(Positive, Rat, Bd.neg(Rat));
    W = Bd.mulAdd(M, Rat, Off);
    // SY - SXY is 0 when x has a clear sign bit and 2*SY when it is set, so half pi times it is 0
    // or SY*pi. For y = 1 and x = -1, W is -pi/4 and becomes 3pi/4.
    if (X) {
      // x < 0 adds sy*pi.
      W = Bd.add(W, Bd.mul(Bd.sub(SY, SXY), HalfPiT));
      // Dropping the sign bit makes 0.0 and -0.0 compare equal to zero as integers, while a
      // denormal, having bits set, does not count as zero.
      Constant *Magnitude = ConstantInt::get(IT, Sixteen ? 0x7FFF : 0x7FFFFFFF);
      Value *ZeroBits = ConstantInt::get(IT, 0);
      Value *YZero =
          Bd.icmp(CmpInst::ICMP_EQ,
                  Bd.bin(Instruction::And,
                         Bd.cast(Instruction::BitCast, Y, IT), Magnitude),
                  ZeroBits);
      Value *XZero =
          Bd.icmp(CmpInst::ICMP_EQ,
                  Bd.bin(Instruction::And,
                         Bd.cast(Instruction::BitCast, X, IT), Magnitude),
                  ZeroBits);
      // The select gives 1 only for x below zero, so the comparison with 0 turns it into a
      // condition.
      Value *XNeg =
          Bd.fcmp(CmpInst::FCMP_OGT, Bd.selge(X, Zero, One), Zero);
      // A zero y, of either sign, over a negative x gives plus pi.
      W = Bd.select(Bd.bin(Instruction::And, YZero, XNeg), PiT, W);
      // For x of zero the quotient is unusable, so the result is pi/2 with the sign bit of y. This
      // covers y = 0 too: atan2(0, 0) gives pi/2.
      W = Bd.select(XZero, Bd.mul(SY, HalfPiT), W);
    }
    R->setComponent(I, W);
  }
  R->componentCount = int32_t(N);
  return makeResult(std::move(R), Sixteen ? -1 : 0, false, false);
}
