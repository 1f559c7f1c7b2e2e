//===- LLVMIRGenConversions.cpp - Scalar conversions, 8-bit wrapping ------===//
//
// Casts between scalar and vector types with the signedness of both ends,
// and the renormalisation of 8-bit integers held in 16- or 32-bit carriers
// after arithmetic.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Type.h"

using namespace llvm;

// The pairs CastInst::getCastOpcode has an answer for.
static bool isCastableType(Type *Src, Type *Dest) {
  // Void and aggregate types are turned away before the size queries below.
  if (!Src->isFirstClassType() || !Dest->isFirstClassType() ||
      Src->isAggregateType() || Dest->isAggregateType())
    return false;
  if (Src == Dest)
    return true;
  auto *SrcVec = dyn_cast<FixedVectorType>(Src);
  auto *DestVec = dyn_cast<FixedVectorType>(Dest);
  // Equal element counts are judged element by element, so <2 x float> to <2 x i32> passes as
  // float to i32. Unequal counts fall through to the comparison of total size.
  if (SrcVec && DestVec && SrcVec->getNumElements() == DestVec->getNumElements())
    return isCastableType(SrcVec->getElementType(), DestVec->getElementType());
  if (isa<ScalableVectorType>(Src) || isa<ScalableVectorType>(Dest))
    return false;
  // Pointers report a size of 0 here, which is why the bit-for-bit cases below also demand a
  // nonzero size.
  uint64_t SrcBits = Src->getPrimitiveSizeInBits().getFixedValue();
  uint64_t DestBits = Dest->getPrimitiveSizeInBits().getFixedValue();
  if (Dest->isIntegerTy()) {
    if (Src->isIntegerTy() || Src->isFloatingPointTy() || Src->isPointerTy())
      return true;
    return Src->isVectorTy() && SrcBits != 0 && SrcBits == DestBits;
  }
  if (Dest->isFloatingPointTy()) {
    if (Src->isIntegerTy() || Src->isFloatingPointTy())
      return true;
    return Src->isVectorTy() && SrcBits != 0 && SrcBits == DestBits;
  }
  // Only a reinterpretation of the same bits remains, such as i64 to <2 x i32>, both 64 bits.
  if (Dest->isVectorTy())
    return DestBits != 0 && SrcBits == DestBits && !Src->isPointerTy();
  if (Dest->isPointerTy())
    return Src->isPointerTy() || Src->isIntegerTy();
  return false;
}

// Null tells createConversion to go on to folding and the ordinary cast.
Value *LLVMIRGen::createSpecialConversion(Value *, Type *, bool, bool) {
  return nullptr;
}

// Tries the special conversion, then constant folding, and inserts a cast only when both return
// null. A pair of types that isCastableType refuses is a fatal error, because getCastOpcode has no
// answer for it.
Value *LLVMIRGen::createConversion(Value *V, Type *DestTy, bool SourceSigned,
                                   bool DestSigned, BasicBlock *Block) {
  if (!V || !DestTy)
    VGPU_UNREACHABLE("");
  if (Value *Special =
          createSpecialConversion(V, DestTy, SourceSigned, DestSigned))
    return Special;
  if (Constant *Folded = foldConstantConversion(V, DestTy, SourceSigned))
    return Folded;
  Type *SrcTy = V->getType();
  if (!isCastableType(SrcTy, DestTy))
    VGPU_UNREACHABLE("");
  // An i1 counts as unsigned whatever the caller says: true must widen to 1, while sign extension
  // would give -1.
  bool SrcS = SourceSigned && !SrcTy->isIntOrIntVectorTy(1);
  bool DstS = DestSigned && !DestTy->isIntOrIntVectorTy(1);
  Instruction::CastOps Op = CastInst::getCastOpcode(V, SrcS, DestTy, DstS);
  auto *Cast = CastInst::Create(Op, V, DestTy);
  insertInstruction(Cast, Block, SafeMathNone);
  return Cast;
}

// Rewrites the components in place. Sign extension needs the EightBit precision mode plus a signed
// operand or TreatAsSigned; otherwise the low byte is kept by a mask.
void LLVMIRGen::wrapEightBitIntegers(const IROperand &Operand,
                                     IRValueInfo &Values, bool TreatAsSigned) {
  // A negative count becomes 0, and the loop does not run.
  unsigned Count = unsigned(std::max(Values.componentCount, 0));
  if (Count > MaxValueComponents)
    VGPU_UNREACHABLE("");
  bool EightBit = Operand.getPrecisionMode() == uint32_t(PrecisionMode::EightBit);
  bool Signed = EightBit && (TreatAsSigned || Operand.isSigned());
  for (unsigned I = 0; I < Count; ++I) {
    Value *V = Values.getComponent(I);
    if (!V)
      continue;
    bool Is16 = V->getType()->isIntegerTy(16);
    if (!Is16 && !V->getType()->isIntegerTy(32))
      VGPU_UNREACHABLE("");
    Value *Wrapped;
    if (Signed) {
      // The carrier's top bits above the low byte: 8 of an i16, 24 of an
      // i32.
      Value *Shift = Is16 ? static_cast<Constant *>(i16_8) : i32_24;
      // Moves bit 7 into the sign position and back. An i16 holding 128 (0x0080) becomes 0x8000,
      // then 0xFF80, which is -128.
      Wrapped = createBinaryOp(Instruction::AShr,
                               createBinaryOp(Instruction::Shl, V, Shift),
                               Shift);
    } else {
      // Keeps the value modulo 256: 259 (0x103) becomes 3.
      Wrapped = createBinaryOp(Instruction::And, V,
                               Is16 ? static_cast<Constant *>(i16_255) : i32_255);
    }
    Values.setComponent(I, Wrapped);
  }
}
