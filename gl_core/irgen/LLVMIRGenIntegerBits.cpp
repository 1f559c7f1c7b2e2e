//===- LLVMIRGenIntegerBits.cpp - Bit search, carries, wide products -------===//
//
// findLSB/findMSB, uaddCarry/usubBorrow, umulExtended/imulExtended and the
// complement, component by component, in their GLSL forms (out operands)
// and their SPIR-V forms (one structure value); and the 128-bit subgroup
// masks as four i32 words (bit n is bit n % 32 of word n / 32).
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/TypeManager.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace VI = vgpu::Intrinsic;

namespace {
// A negative count is read as zero, so the component loops simply do not run instead of wrapping
// to a huge unsigned bound.
unsigned countOf(const IRValueInfo &V) {
  return unsigned(std::max(V.componentCount, 0));
}

// Either sign flag marks an integer. An operand with neither is taken as non-integer.
bool isIntegerOperand(const IROperand &Op) {
  return Op.flags & (OperandSigned | OperandUnsigned);
}

} // namespace

// Stores the first N values as components of a fresh info and sets its count. The array must hold
// N filled entries; it is read only during the call, so the callers' local arrays are enough.
IRValueInfoPtr
LLVMIRGen::makeComponentInfo(Value *const *Values, unsigned N) {
  auto Out = makeInfo();
  for (unsigned I = 0; I < N; ++I)
    Out->setComponent(I, Values[I]);
  Out->componentCount = int32_t(N);
  return Out;
}

// Picks the point for new instructions: before the given one, else before the block's terminator,
// else at the block's end. Code behind a terminator would make the block invalid. Without
// InsertBefore, insertBlock must be set.
void LLVMIRGen::placeBuilder(IRBuilderBase &B, Instruction *InsertBefore) const {
  if (InsertBefore)
    B.SetInsertPoint(InsertBefore);
  else if (Instruction *T = insertBlock->getTerminator())
    B.SetInsertPoint(T);
  else
    B.SetInsertPoint(insertBlock);
}

// Returns a bit index per component, or -1 when there is none: code 113 the lowest set bit, 114
// the highest set bit, 115 the highest bit that differs from the sign. For 40 (binary 101000) code
// 113 gives 3 and code 114 gives 31 - 26 = 5.
IROperand *LLVMIRGen::emitFindBit(IROperand *X, unsigned Code) {
  VGPU_ASSERT(X && X->info, "bit search without an operand");
  VGPU_ASSERT(Code >= 113 && Code <= 115, "not a bit-search code");
  uint32_t Mode = X->getPrecisionMode();
  IRValueInfoPtr V;
  getOperandValue(X, V);
  unsigned N = countOf(*V);
  Value *Out[MaxValueComponents];
  for (unsigned I = 0; I < N; ++I) {
    Value *C = V->getComponent(I);
    // Float components are reinterpreted at their own width, so the search sees their bits and not
    // a converted number.
    if (C->getType()->isFloatingPointTy())
      C = createCast(Instruction::BitCast, C,
                     IntegerType::get(*llvmContext,
                                      C->getType()->getPrimitiveSizeInBits()));
    auto *Ty = cast<IntegerType>(C->getType());
    if (Code == 115) {
      // Signed search runs at 32 bits; a 16-bit component goes back.
      bool Narrow = Ty->getBitWidth() < 32;
      // Sign extension keeps the answer unchanged, because the added upper bits all equal the sign
      // bit and are never the bit searched for.
      Value *W = Narrow ? createCast(Instruction::SExt, C, i32Ty) : C;
      Function *F = VI::getDeclaration(*module, VI::vgpu_clzs, {i32Ty});
      Value *Count = createCallInst(F, {W}, "", SafeMathNone);
      // A count of -1 stands for no such bit. Without this test the subtraction would give 31 -
      // (-1) = 32 instead of -1.
      Value *None = createCompare(Instruction::ICmp, CmpInst::ICMP_EQ, Count,
                                  ConstantInt::getSigned(i32Ty, -1));
      Value *Bit = createBinaryOp(Instruction::Sub, getI32Constant(31), Count);
      Value *R = createSelect(None, ConstantInt::getSigned(i32Ty, -1), Bit);
      // Truncation keeps both outcomes intact: an index of a 16-bit value fits easily, and -1
      // stays -1.
      Out[I] = Narrow ? createCast(Instruction::Trunc, R, Ty) : R;
      continue;
    }
    // The 16-bit search for every 16-bit mode.
    if (Mode != 0 && Ty->getBitWidth() > 16) {
      // Only the low 16 bits take part from here on. Ty has to change too, as it selects the
      // overload, the zero constant and the width used below.
      C = createCast(Instruction::Trunc, C, i16Ty);
      Ty = i16Ty;
    }
    unsigned Id = Code == 113 ? VI::ctz : VI::clz;
    Function *F = VI::getDeclaration(*module, Id, {Ty});
    Value *Count = createCallInst(F, {C}, "", SafeMathNone);
    // The zero test stays on every family: the count of 0 is the width.
    Value *Zero = createCompare(Instruction::ICmp, CmpInst::ICMP_EQ, C,
                                ConstantInt::get(Ty, 0));
    // For code 113 the number of trailing zeros already is the index of the lowest set bit.
    Value *Bit = Count;
    // Leading zeros count from the top, so the index is width - 1 - count. The 16-bit value 1 has
    // 15 leading zeros and gives 15 - 15 = 0.
    if (Code == 114)
      Bit = createBinaryOp(Instruction::Sub,
                           ConstantInt::get(Ty, Ty->getBitWidth() - 1), Count);
    Out[I] = createSelect(Zero, ConstantInt::getSigned(Ty, -1), Bit);
  }
  // The result is signed for every code because of the -1, even when the operand was unsigned.
  return makeResult(makeComponentInfo(Out, N), Mode ? signedMode(X->flags) : 0, true,
                    false);
}

// Adds (116) or subtracts (117) component by component and yields the wrapped result plus a carry
// or borrow of 0 or 1. A TypeId of -1 selects the GLSL form, which assigns the carry to CarryOut
// and returns the result. Any other TypeId returns a structure with both.
IROperand *LLVMIRGen::emitAddCarrySubBorrow(IROperand *A, IROperand *B,
                                            IROperand *CarryOut, unsigned Code,
                                            int32_t TypeId, bool Force32) {
  VGPU_ASSERT(A && B && A->info && B->info, "carry without operands");
  VGPU_ASSERT(Code == 116 || Code == 117, "not a carry code");
  // Zero means 32-bit arithmetic. Force32 selects it regardless of the operand's precision, and
  // otherwise A alone decides for both operands.
  int P = Force32 ? 0 : signedMode(A->flags);
  IntegerType *Ty = P ? i16Ty : i32Ty;
  // The carry can be narrower than the sum: a 16-bit output operand gets an i16 carry from a
  // 32-bit addition. Without an output it takes the sum's type.
  IntegerType *CarryTy =
      CarryOut && CarryOut->getPrecisionMode() != 0 ? i16Ty : Ty;
  // These LLVM intrinsics return the wrapped value and an i1 overflow flag. For the subtraction
  // the flag is set when X is below Y as unsigned numbers, which is exactly the borrow.
  Function *F = Intrinsic::getDeclaration(
      module,
      Code == 116 ? Intrinsic::uadd_with_overflow : Intrinsic::usub_with_overflow,
      {Ty});
  IRValueInfoPtr VA, VB;
  getOperandValue(A, VA);
  getOperandValue(B, VB);
  // 8-bit values move to the top of their carrier, so that the carry out
  // of the carrier is theirs.
  if (A->getPrecisionMode() == uint32_t(PrecisionMode::EightBit)) {
    for (IRValueInfo *V : {VA.get(), VB.get()})
      for (unsigned I = 0; I < countOf(*V); ++I) {
        Value *C = V->getComponent(I);
        unsigned Shift = C->getType()->getIntegerBitWidth() == 16 ? 8 : 16;
        V->setComponent(I, createBinaryOp(Instruction::Shl, C,
                                          ConstantInt::get(C->getType(), Shift)));
      }
  }
  unsigned N = countOf(*VA);
  Value *Sum[MaxValueComponents], *Carry[MaxValueComponents];
  for (unsigned I = 0; I < N; ++I) {
    Value *X = VA->getComponent(I);
    // A B with fewer components repeats its last one, so a scalar B is applied to every component
    // of A.
    Value *Y = VB->getComponent(std::min(I, countOf(*VB) - 1));
    // Widening fills with zeros because the carry is defined on unsigned values. Sign extension
    // would produce carries that the original numbers do not have.
    if (X->getType() != Ty)
      X = createCast(Ty->getBitWidth() > X->getType()->getIntegerBitWidth()
                         ? Instruction::ZExt
                         : Instruction::Trunc,
                     X, Ty);
    if (Y->getType() != Ty)
      Y = createCast(Ty->getBitWidth() > Y->getType()->getIntegerBitWidth()
                         ? Instruction::ZExt
                         : Instruction::Trunc,
                     Y, Ty);
    // At 32 bits 0xFFFFFFFF + 1 gives 0 with carry 1, and 2 - 3 gives 0xFFFFFFFF with borrow 1.
    Value *R = createCallInst(F, {X, Y}, "", SafeMathNone);
    Sum[I] = createExtractValue(R, {0});
    // The i1 flag is zero-extended so that a carry reads as 1. Sign extension would make it -1.
    Carry[I] = createCast(Instruction::ZExt, createExtractValue(R, {1}),
                          CarryTy);
  }
  if (TypeId == -1) {
    VGPU_ASSERT(CarryOut, "GLSL carry form without its output");
    IROperand *C = makeResult(makeComponentInfo(Carry, N),
                              signedMode(CarryOut->flags), true, true);
    emitAssign(CarryOut, C);
    return makeResult(makeComponentInfo(Sum, N), P, true, true);
  }
  // Member 0 is the sum or difference and member 1 the carry. The structure type behind TypeId
  // must list them in this order.
  auto S = makeComponentInfo(Sum, N), K = makeComponentInfo(Carry, N);
  const IRValueInfo *Members[] = {S.get(), K.get()};
  return buildStructResult(uint32_t(TypeId), Members, P);
}

// Multiplies at 32 bits and delivers the upper and lower halves of the 64-bit product. With both
// outputs given it assigns them and returns null; otherwise it returns a structure, which needs a
// valid TypeId.
IROperand *LLVMIRGen::emitMulExtended(IROperand *A, IROperand *B,
                                      IROperand *Msb, IROperand *Lsb,
                                      unsigned Code, int32_t TypeId) {
  VGPU_ASSERT(A && B && A->info && B->info, "product without operands");
  VGPU_ASSERT(Code == 118 || Code == 119, "not an extended-product code");
  bool Lsb16 = Lsb && Lsb->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  bool Msb16 = Msb && Msb->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  // The sign flag of both assigned halves follows the Msb operand. Without one they count as
  // unsigned.
  bool Unsigned = Msb ? (Msb->flags & OperandUnsigned) != 0 : true;
  bool Signed = Code == 119;
  // Only the upper half depends on signedness. For 0x80000000 times 2 it is 1 unsigned and
  // 0xFFFFFFFF signed, while the lower half is 0 either way.
  Function *Hi =
      VI::getDeclaration(*module, Signed ? VI::vgpu_mulshi : VI::vgpu_mulhi);
  IRValueInfoPtr VA, VB;
  getOperandValue(A, VA);
  getOperandValue(B, VB);
  unsigned N = countOf(*VA);
  Value *High[MaxValueComponents], *Low[MaxValueComponents];
  // The extension has to match the multiplication. A 16-bit -1 must become 0xFFFFFFFF for the
  // signed product and 0x0000FFFF for the unsigned one.
  auto Widen = [&](Value *V) {
    if (V->getType() == i32Ty)
      return V;
    return createCast(Signed ? Instruction::SExt : Instruction::ZExt, V, i32Ty);
  };
  for (unsigned I = 0; I < N; ++I) {
    Value *X = Widen(VA->getComponent(I));
    Value *Y = Widen(VB->getComponent(std::min(I, countOf(*VB) - 1)));
    High[I] = createCallInst(Hi, {X, Y}, "", SafeMathNone);
    // Narrowing for a 16-bit output happens after the full 32-bit computation and keeps the low 16
    // bits of the half.
    if (Msb16)
      High[I] = createCast(Instruction::Trunc, High[I], i16Ty);
    Low[I] = createBinaryOp(Instruction::Mul, X, Y);
    if (Lsb16)
      Low[I] = createCast(Instruction::Trunc, Low[I], i16Ty);
  }
  if (Msb)
    emitAssign(Msb, makeResult(makeComponentInfo(High, N), Msb16 ? -1 : 0, true,
                               Unsigned));
  if (Lsb)
    emitAssign(Lsb, makeResult(makeComponentInfo(Low, N), Lsb16 ? -1 : 0, true,
                               Unsigned));
  if (Msb && Lsb)
    return nullptr;
  VGPU_ASSERT(TypeId != -1, "structure form without its type");
  // The structure holds the low half first, the reverse of the Msb, Lsb parameter order.
  auto L = makeComponentInfo(Low, N), H = makeComponentInfo(High, N);
  const IRValueInfo *Members[] = {L.get(), H.get()};
  return buildStructResult(uint32_t(TypeId), Members, 0);
}

// Inverts each component by an exclusive or with all ones of the component's own type, so no bits
// outside its width appear: the i16 value 5 becomes 0xFFFA. Sign flags carry over from the
// operand.
IROperand *LLVMIRGen::emitBitwiseNot(IROperand *X) {
  VGPU_ASSERT(X && X->info && isIntegerOperand(*X),
              "complement of a non-integer operand");
  IRValueInfoPtr V;
  getOperandValue(X, V);
  unsigned N = countOf(*V);
  Value *Out[MaxValueComponents];
  for (unsigned I = 0; I < N; ++I) {
    Value *C = V->getComponent(I);
    Out[I] = createBinaryOp(Instruction::Xor, Constant::getAllOnesValue(C->getType()),
                            C);
  }
  bool Sixteen = X->getPrecisionMode() == uint32_t(PrecisionMode::Half);
  return makeResult(makeComponentInfo(Out, N), Sixteen ? -1 : 0,
                    (X->flags & OperandSigned) != 0,
                    (X->flags & OperandUnsigned) != 0);
}

// Builds one LLVM structure value from component lists, given in member order. The type record
// supplies each member's width and the LLVM type its layout, so both must have as many members as
// the caller passes.
IROperand *LLVMIRGen::buildStructResult(uint32_t TypeId,
                                        ArrayRef<const IRValueInfo *> Members,
                                        int Precision) {
  VGPU_ASSERT(typeManager, "structure result without a type manager");
  const TypeRecord *R = typeManager->getRecord(TypeId);
  VGPU_ASSERT(R && R->kind == TypeStruct, "structure result of a non-struct");
  // Any non-zero precision requests the reduced-precision variant of the type. The members must
  // have been computed at that same precision to fit its fields.
  auto *ST = dyn_cast_or_null<StructType>(
      getOrCreateTypeForId(TypeId, Precision != 0));
  VGPU_ASSERT(ST, "structure result without an LLVM type");
  VGPU_ASSERT(ST->getNumElements() == Members.size() &&
                  R->members.size() == Members.size(),
              "structure result of another member count");
  Value *S = UndefValue::get(ST);
  for (unsigned M = 0; M < Members.size(); ++M) {
    const IRValueInfo &V = *Members[M];
    const TypeRecord *MR = typeManager->getRecord(R->members[M].typeId);
    // Vector records keep their lane count in operand 1. Any other member kind is inserted as a
    // single scalar.
    unsigned Width = MR && MR->kind == TypeVector ? MR->operands[1] : 1;
    Value *Member;
    auto *CachedTy = V.cachedVector ? dyn_cast<FixedVectorType>(
                                          V.cachedVector->getType())
                                    : nullptr;
    // A vector value that already exists with the right lane count is inserted whole, which saves
    // rebuilding it lane by lane.
    if (CachedTy && CachedTy->getNumElements() == Width) {
      Member = V.cachedVector;
    } else if (Width == 1) {
      Member = V.getComponent(0);
    } else {
      Value *First = V.getComponent(0);
      // The lane type comes from component 0, so all components of a member must share one type.
      Member = UndefValue::get(FixedVectorType::get(First->getType(), Width));
      for (unsigned I = 0; I < Width; ++I)
        Member = createInsertElementAt(Member, V.getComponent(I), I);
    }
    S = createInsertValue(S, Member, {M});
  }
  uint32_t Flags = 0;
  // One operand can carry only one set of scalar flags, and the last member provides it for the
  // whole structure.
  typeManager->getScalarKindFlags(R->members.back().typeId, Flags);
  if (Precision == -1)
    Flags |= CreatorSixteenBit;
  else if (Precision == -2)
    Flags |= CreatorEightBit;
  auto Info = makeInfo();
  // The structure travels as a single component with a count of 1. The members are not components
  // of this operand.
  Info->setComponent(0, S);
  Info->componentCount = 1;
  return createOperand(std::move(Info), Flags);
}

// ---- Subgroup masks ----

namespace {
// Accepts 16, 32, 64 and 128. A power of two shares no bit with its predecessor, whereas 48 & 47
// leaves 32 and fails.
void checkMaskSize(unsigned Size) {
  VGPU_ASSERT(Size >= 16 && Size <= 128 && (Size & (Size - 1)) == 0,
              "subgroup size without masks");
}
} // namespace

// Sets one lane of Base to the invocation's bit and leaves the other lanes as they were. Index 37
// puts 1 << 5 = 32 into word 1. Size is only checked, so a Base of zero is needed for a mask with
// a single bit.
Value *LLVMIRGen::emitSubgroupEqMask(Value *Index, unsigned Size, Value *Base,
                                     Instruction *InsertBefore) {
  checkMaskSize(Size);
  IRBuilder<> B(*llvmContext);
  placeBuilder(B, InsertBefore);
  // The mask with 3 keeps the lane inside the four words, since inserting at a lane out of range
  // gives a poison value.
  Value *Word = B.CreateAnd(B.CreateLShr(Index, 5), 3);
  // The shift amount is reduced to 0 to 31, because an LLVM shift by 32 or more is poison.
  Value *Bit = B.CreateShl(getI32Constant(1), B.CreateAnd(Index, 31));
  return B.CreateInsertElement(Base, Bit, Word);
}

// Sets all bits below Index. Words under the index's word become all ones, the index's word
// becomes partial and higher words keep Base. With index 37 and size 64, word 0 is all ones, word
// 1 is 31 and words 2 and 3 come from Base.
Value *LLVMIRGen::emitSubgroupLtMask(Value *Index, unsigned Size, Value *Base,
                                     Instruction *InsertBefore) {
  checkMaskSize(Size);
  IRBuilder<> B(*llvmContext);
  placeBuilder(B, InsertBefore);
  // The word number is not wrapped to four lanes here. It is only compared, and an index of 64
  // with size 64 correctly fills words 0 and 1.
  Value *Word = B.CreateLShr(Index, 5);
  // (1 << n) - 1 sets the n bits below bit n. For an index at the start of a word this is 0, so
  // that word contributes nothing.
  Value *Partial =
      B.CreateSub(B.CreateShl(getI32Constant(1), B.CreateAnd(Index, 31)),
                  getI32Constant(1));
  Value *Ones = ConstantInt::getSigned(i32Ty, -1);
  Value *Mask = Base;
  // Rounds up so that size 16 still handles one word. Sizes 32, 64 and 128 give 1, 2 and 4.
  for (unsigned K = 0; K < (Size + 31) / 32; ++K) {
    Value *Old = B.CreateExtractElement(Base, uint64_t(K));
    Value *Below = B.CreateICmpUGT(Word, getI32Constant(K));
    Value *At = B.CreateICmpEQ(Word, getI32Constant(K));
    Value *W = B.CreateSelect(Below, Ones, B.CreateSelect(At, Partial, Old));
    Mask = B.CreateInsertElement(Mask, W, uint64_t(K));
  }
  return Mask;
}

// Inverts the less-than mask within the subgroup size. Index 37 with size 64 gives word 0 = 0 and
// word 1 = 0xFFFFFFE0. Words above the index's word come from Base before the inversion, so Base
// must be zero there to make them all ones.
Value *LLVMIRGen::emitSubgroupGeMask(Value *Index, unsigned Size, Value *Base,
                                     Instruction *InsertBefore) {
  Value *Lt = emitSubgroupLtMask(Index, Size, Base, InsertBefore);
  IRBuilder<> B(*llvmContext);
  // Placed only after the less-than mask exists, so these instructions follow the ones they read
  // from.
  placeBuilder(B, InsertBefore);
  // Words and bits at or beyond the size stay zero.
  Value *Mask = Constant::getNullValue(v4i32Ty);
  for (unsigned K = 0; K < (Size + 31) / 32; ++K) {
    // Size 16 gives 0xFFFF, so index 3 yields 7 ^ 0xFFFF = 0xFFF8. Larger sizes fill whole words
    // and take the other branch, as shifting a 32-bit value by 32 or more is undefined in C++.
    uint32_t Valid = Size >= 32 ? ~0u : (1u << Size) - 1;
    Value *W = B.CreateXor(B.CreateExtractElement(Lt, uint64_t(K)),
                           getI32Constant(Valid));
    Mask = B.CreateInsertElement(Mask, W, uint64_t(K));
  }
  return Mask;
}
