//===- LLVMIRGenValueConversions.cpp - Precision conversions, constants ----===//
//
// Highp (precision 3) values are 32-bit, every other precision 16-bit. These
// operations rebuild types at a precision, convert whole aggregates and
// memory between two shapes of one structure, fold conversions of
// constants (narrowing clamps to the half range and rounds to nearest even;
// a NaN stays a NaN) and create the scalar constants of the front ends.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/Utils.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"

#include <cmath>
#include <cstring>

using namespace llvm;

// Moves values between their 32-bit and 16-bit forms at three levels: types, live values and
// memory. getTypeForPrecision rebuilds a type tree at one width, convertAggregate rewrites a value
// into such a tree, and copyConverted does the same from one address to another. These walk
// structures, arrays and vectors member by member, and the two converters hand the scalars to
// createConversion. Constants take a separate path: foldConstantConversion answers null when it
// cannot fold, and createScalarConstant shares floating-point constants through two
// generator-owned maps keyed by the bits of the value.
Type *LLVMIRGen::getTypeForPrecision(Type *Ty, uint32_t Precision) {
  bool Full = Precision == 3;
  VGPU_ASSERT(!Ty->isPointerTy(), "pointer in a precision conversion");
  if (Ty->isVoidTy())
    return nullptr;
  if (Ty->isIntegerTy())
    return Full ? i32Ty : i16Ty;
  if (Ty->isFloatingPointTy())
    return Full ? floatTy : halfTy;
  // Only the scalar leaves change width; lengths and nesting are kept. An array of four <3 x
  // float> at precision 2 recurses array, vector, scalar and comes back as an array of four <3 x
  // half>.
  if (auto *V = dyn_cast<FixedVectorType>(Ty)) {
    Type *E = getTypeForPrecision(V->getElementType(), Precision);
    VGPU_ASSERT(E, "vector element without a precision form");
    return FixedVectorType::get(E, V->getNumElements());
  }
  if (auto *A = dyn_cast<ArrayType>(Ty)) {
    Type *E = getTypeForPrecision(A->getElementType(), Precision);
    VGPU_ASSERT(E, "array element without a precision form");
    return ArrayType::get(E, A->getNumElements());
  }
  // The result is a literal structure identified by its member types alone, so a name on the
  // incoming structure is not carried over. Two structures with the same converted members
  // therefore yield the same LLVM type.
  if (auto *S = dyn_cast<StructType>(Ty)) {
    SmallVector<Type *, 8> Members;
    for (Type *M : S->elements())
      Members.push_back(getTypeForPrecision(M, Precision));
    return StructType::get(*llvmContext, Members);
  }
  return nullptr;
}

// Rebuilds V as DestTy by taking it apart with extracts and reassembling it with inserts, one
// recursion per member. Both types must have the same nesting and the same counts; only the scalar
// widths may differ. It works on a value already loaded, so neither type may be a pointer;
// copyConverted is the counterpart for memory.
Value *LLVMIRGen::convertAggregate(Type *DestTy, Value *V, bool Precise,
                                   bool Invariant) {
  Type *SrcTy = V->getType();
  VGPU_ASSERT(!SrcTy->isPointerTy() && !DestTy->isPointerTy(),
              "pointer in an aggregate conversion");
  // Equal types end the recursion at once, so a subtree that needs no change costs one extract and
  // one insert in its parent, whatever its size.
  if (SrcTy == DestTy)
    return V;
  // Starts undefined and is filled slot by slot. The equal element counts required below are what
  // guarantee that no slot of the destination is left undefined.
  Value *Result = UndefValue::get(DestTy);
  if (auto *S = dyn_cast<StructType>(DestTy)) {
    auto *SS = dyn_cast<StructType>(SrcTy);
    VGPU_ASSERT(SS && SS->getNumElements() == S->getNumElements(),
                "structures of different shapes");
    for (unsigned I = 0; I != S->getNumElements(); ++I) {
      Value *M = createExtractValue(V, {I});
      Result = createInsertValue(
          Result, convertAggregate(S->getElementType(I), M, Precise, Invariant),
          {I});
    }
    return Result;
  }
  if (auto *A = dyn_cast<ArrayType>(DestTy)) {
    auto *SA = dyn_cast<ArrayType>(SrcTy);
    VGPU_ASSERT(SA && SA->getNumElements() == A->getNumElements(),
                "arrays of different lengths");
    for (unsigned I = 0; I != A->getNumElements(); ++I) {
      Value *E = createExtractValue(V, {I});
      Result = createInsertValue(
          Result, convertAggregate(A->getElementType(), E, Precise, Invariant),
          {I});
    }
    return Result;
  }
  if (auto *Vec = dyn_cast<FixedVectorType>(DestTy)) {
    auto *SV = dyn_cast<FixedVectorType>(SrcTy);
    VGPU_ASSERT(SV && SV->getNumElements() == Vec->getNumElements(),
                "vectors of different lengths");
    for (unsigned I = 0; I != Vec->getNumElements(); ++I) {
      Value *E = createExtractElement(V, I, 0);
      Result = createInsertElementAt(
          Result, convertAggregate(Vec->getElementType(), E, Precise, Invariant),
          I);
    }
    return Result;
  }
  if (DestTy->isFloatingPointTy() || DestTy->isIntegerTy()) {
    // Both signedness arguments are true, so integer leaves are converted as signed values: an i16
    // of -1 widens to -1, not to 65535.
    Value *C = createConversion(V, DestTy, true, true);
    VGPU_ASSERT(C, "scalar conversion failed");
    return C;
  }
  return Result;
}

// Copies from Source to Dest while changing the shape, without ever holding the whole aggregate as
// one value. It descends both types in step by element index and emits a load, a conversion and a
// store for each vector or scalar leaf. SourceTy and DestTy must describe what the pointers
// address, since an opaque pointer cannot tell.
void LLVMIRGen::copyConverted(Value *Source, Type *SourceTy, Value *Dest,
                              Type *DestTy, bool Precise, bool Invariant) {
  VGPU_ASSERT(Source->getType()->isPointerTy() && Dest->getType()->isPointerTy(),
              "converted copy between non-pointers");
  if (DestTy->isVoidTy())
    return;
  if (isa<StructType>(DestTy) || isa<ArrayType>(DestTy)) {
    unsigned N = isa<StructType>(DestTy)
                     ? cast<StructType>(DestTy)->getNumElements()
                     : unsigned(cast<ArrayType>(DestTy)->getNumElements());
    for (unsigned I = 0; I != N; ++I) {
      // Each side is addressed through its own type because the offsets differ. With natural
      // alignment, member 1 of {float, float} lies at byte 4 but member 1 of {half, half} at byte
      // 2.
      Value *S = createElementPointerAt(SourceTy, Source, I);
      Value *D = createElementPointerAt(DestTy, Dest, I);
      setPreciseInvariant(D, Precise, Invariant);
      Type *SE = isa<StructType>(SourceTy)
                     ? cast<StructType>(SourceTy)->getElementType(I)
                     : cast<ArrayType>(SourceTy)->getElementType();
      Type *DE = isa<StructType>(DestTy)
                     ? cast<StructType>(DestTy)->getElementType(I)
                     : cast<ArrayType>(DestTy)->getElementType();
      copyConverted(S, SE, D, DE, Precise, Invariant);
    }
    return;
  }
  auto *Load = new LoadInst(SourceTy, Source, "", false, getABIAlign(SourceTy));
  insertInstruction(Load, nullptr, SafeMathNone);
  Value *V = Load;
  // Vectors are converted lane by lane, and a lane whose type already matches is passed on as it
  // is. The loop counts destination lanes, so the source vector needs at least that many.
  if (auto *Vec = dyn_cast<FixedVectorType>(DestTy)) {
    Value *Out = UndefValue::get(DestTy);
    for (unsigned I = 0; I != Vec->getNumElements(); ++I) {
      Value *E = createExtractElement(Load, I, 0);
      if (E->getType() != Vec->getElementType())
        E = createConversion(E, Vec->getElementType(), true, true);
      VGPU_ASSERT(E, "component conversion failed");
      Out = createInsertElementAt(Out, E, I);
    }
    V = Out;
  } else if (V->getType() != DestTy) {
    V = createConversion(V, DestTy, true, true);
    VGPU_ASSERT(V, "scalar conversion failed");
  }
  StoreInst *S = createStore(V, Dest);
  setPreciseInvariant(S, Precise, Invariant);
}

// Fills an array of vectors with the flattened components in Values and returns its address.
// Passing Ty allocates a new slot; passing Existing with ExistingTy writes into storage the caller
// has. With no components, every element is still stored, as an undefined vector.
Value *LLVMIRGen::createArrayTemporary(Value *Existing, Type *ExistingTy,
                                       ArrayType *Ty,
                                       const IRValueInfo &Values) {
  VGPU_ASSERT((Existing != nullptr) != (Ty != nullptr),
              "array temporary needs exactly one of pointer and type");
  ArrayType *A = Ty ? Ty : dyn_cast_or_null<ArrayType>(ExistingTy);
  VGPU_ASSERT(A, "array temporary of something that is no array");
  auto *Vec = dyn_cast<FixedVectorType>(A->getElementType());
  VGPU_ASSERT(Vec, "array temporary of something other than vectors");
  unsigned Length = unsigned(A->getNumElements());
  unsigned Width = Vec->getNumElements();
  unsigned Count = unsigned(std::max(Values.componentCount, 0));
  VGPU_ASSERT(Count == 0 || (Values.arraySize == Length &&
                             Count == Length * Width),
              "array temporary of another shape than its values");
  Value *Ptr = Existing;
  if (Ty) {
    // The slot goes into the entry block so that it is allocated once per call. An alloca left
    // inside a loop body would take more stack on each iteration.
    AllocaInst *Slot = createAlloca(Ty);
    insertIntoEntryBlock(Slot);
    shaderFlags |= ShaderFlagAggregateStack;
    Ptr = Slot;
  }
  if (Length < 1)
    return Ptr;
  for (unsigned E = 0; E != Length; ++E) {
    Value *Element = createElementPointerAt(A, Ptr, E);
    Value *V = UndefValue::get(Vec);
    if (Count) {
      for (unsigned C = 0; C != Width; ++C) {
        // Components lie element after element. For three vectors of width 2, lane 1 of element 2
        // is component 2 * 2 + 1 = 5.
        Value *X = Values.getComponent(E * Width + C);
        if (X->getType() != Vec->getElementType())
          X = createConversion(X, Vec->getElementType(), true, true);
        V = createInsertElementAt(V, X, C);
      }
    }
    createStore(V, Element);
  }
  return Ptr;
}

// Folds only within one kind, integer to integer or floating point to floating point. A null
// result means that nothing was folded, either because V is no scalar constant or because the
// kinds differ, so callers must be ready for it.
Constant *LLVMIRGen::foldConstantConversion(Value *V, Type *DestTy,
                                            bool Signed) {
  auto *C = dyn_cast_or_null<Constant>(V);
  if (!C)
    return nullptr;
  if (auto *CI = dyn_cast<ConstantInt>(C)) {
    if (!DestTy->isIntegerTy())
      return nullptr;
    unsigned Bits = DestTy->getIntegerBitWidth();
    // An i1 is zero-extended even when Signed is set; sign extension would turn true into -1
    // instead of 1. For wider types the flag decides: an i16 holding 0xFFFF becomes -1 signed and
    // 65535 unsigned.
    bool S = Signed && !CI->getType()->isIntegerTy(1);
    return ConstantInt::get(DestTy, S ? CI->getValue().sextOrTrunc(Bits)
                                      : CI->getValue().zextOrTrunc(Bits));
  }
  if (auto *CF = dyn_cast<ConstantFP>(C)) {
    if (!DestTy->isFloatingPointTy())
      return nullptr;
    // A half source is first widened to single, which is exact, so that both source types share
    // the code below.
    APFloat F = CF->getValueAPF();
    bool Lost = false;
    if (CF->getType()->isHalfTy())
      F.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &Lost);
    else
      VGPU_ASSERT(CF->getType()->isFloatTy(),
                  "constant of another floating-point type");
    if (DestTy->isFloatTy())
      return ConstantFP::get(*llvmContext, F);
    VGPU_ASSERT(DestTy->isHalfTy(), "constant conversion to another type");
    // The clamp has to come before the narrowing. Rounding to nearest would turn a magnitude of
    // 65520 or more into infinity, while the clamp holds 70000.0 at 65504.
    APFloat H(vglc::clampToHalfRange(F.convertToFloat()));
    H.convert(APFloat::IEEEhalf(), APFloat::rmNearestTiesToEven, &Lost);
    return ConstantFP::get(*llvmContext, H);
  }
  return nullptr;
}

// Builds one scalar from a raw front-end element. IntegerKind picks the kind of the result,
// BasicType tells how the element is encoded, and Precision 3 picks the 32-bit form over the
// 16-bit one.
Constant *LLVMIRGen::createScalarConstant(bool IntegerKind, uint32_t BasicType,
                                          const void *Element,
                                          uint32_t Precision) {
  uint32_t Word = 0;
  // A boolean element is read as a single byte, since a four-byte read would take in whatever
  // follows it. The other kinds are copied with memcpy, which puts no alignment demand on Element.
  if (BasicType == vglc::ConstBool)
    Word = *static_cast<const uint8_t *>(Element);
  else
    std::memcpy(&Word, Element, sizeof(Word));
  if (IntegerKind) {
    int32_t V = vglc::constUnionElementToInt(BasicType, Word);
    if (Precision == 3)
      return ConstantInt::get(i32Ty, uint64_t(int64_t(V)), true);
    // Keeps the low 16 bits and reads them as signed, so integers wrap where floats are clamped:
    // 40000 becomes -25536 and 70000 becomes 4464.
    return ConstantInt::get(i16Ty, uint64_t(int64_t(int16_t(uint16_t(V)))),
                            true);
  }
  uint32_t Bits = vglc::constUnionElementToFloatBits(BasicType, Word);
  // Constants live as long as the context: each value is made once.
  Constant *&Known = (Precision == 3 ? floatConstants : halfConstants)[Bits];
  // A first lookup creates a null entry, which the returns below fill through the reference. The
  // key is the bit pattern, not the value, so 0.0 and -0.0 have separate entries. The map must not
  // be touched between the lookup and that assignment, or the reference could dangle.
  if (Known)
    return Known;
  float F = bit_cast<float>(Bits);
  if (Precision == 3) {
    // A NaN keeps the quieting of the double round trip; any other value
    // is the float itself.
    if (std::isnan(F))
      return Known = ConstantFP::get(floatTy, F);
    return Known = ConstantFP::get(
               *llvmContext, APFloat(APFloat::IEEEsingle(), APInt(32, Bits)));
  }
  APFloat H(vglc::clampToHalfRange(F));
  bool Lost = false;
  H.convert(APFloat::IEEEhalf(), APFloat::rmNearestTiesToEven, &Lost);
  return Known = ConstantFP::get(*llvmContext, H);
}

// Fits Source to the slot of Dest it is meant for; Dest is used only for its type. VectorMode
// converts a vector to the element type of an array of vectors and keeps the length of Source.
// Otherwise Member selects a structure member, and a 16-bit scalar is widened to it.
Value *LLVMIRGen::convertVectorComponents(Value *Dest, Value *Source,
                                          unsigned Member, bool Signed,
                                          bool VectorMode) {
  VGPU_ASSERT(Source, "no source value to convert");
  if (VectorMode) {
    VGPU_ASSERT(Dest, "no destination for a vector conversion");
    auto *A = dyn_cast<ArrayType>(Dest->getType());
    auto *Elem = A ? dyn_cast<FixedVectorType>(A->getElementType()) : nullptr;
    auto *SV = dyn_cast<FixedVectorType>(Source->getType());
    VGPU_ASSERT(Elem && SV, "vector conversion outside an array of vectors");
    Type *To = Elem->getElementType();
    if (SV->getElementType() != To) {
      Value *V = UndefValue::get(FixedVectorType::get(To, SV->getNumElements()));
      for (unsigned I = 0; I != SV->getNumElements(); ++I) {
        Value *C = createConversion(createExtractElement(Source, I, 0), To,
                                    Signed, Signed);
        VGPU_ASSERT(C, "component conversion failed");
        V = createInsertElementAt(V, C, I);
      }
      return V;
    }
  }
  // A vector whose elements already match also arrives here. Its destination is an array, not a
  // structure, so Source is returned unchanged.
  auto *S = Dest ? dyn_cast<StructType>(Dest->getType()) : nullptr;
  if (!S)
    return Source;
  VGPU_ASSERT(Member < S->getNumElements(), "member index out of range");
  Type *M = S->getElementType(Member);
  Type *From = Source->getType();
  // Only scalar half to float and i16 to i32 are handled. Any other pairing, narrowing included,
  // returns Source with its own type, so a caller cannot assume that the result has the member's
  // type.
  if (M->isFloatTy() && From->isHalfTy())
    return createCast(Instruction::FPExt, Source, M);
  if (M->isIntegerTy(32) && From->isIntegerTy(16))
    return createCast(Signed ? Instruction::SExt : Instruction::ZExt, Source,
                      M);
  return Source;
}
