//===- VGPUFastISelInternal.h - Shared helpers of the fast selector -*- C++
//-*-===//
//
// Shader-flag bits and small IR queries that the selector's files share.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_FASTISELINTERNAL_H
#define VGPU_FASTISELINTERNAL_H

#include "llvm/ADT/StringRef.h"
#include "llvm/CodeGenTypes/MachineValueType.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUContextState.h"

namespace llvm {

enum VGPUShaderFlag : uint16_t {
  FlagKind0Or2Or3 = 1 << 0,
  FlagMidSet = 1 << 1,
  FlagKind1Or15 = 1 << 4,
  FlagLang7Kind7 = 1 << 5,
  FlagLang7Kind14 = 1 << 6,
  FlagKind15 = 1 << 7,
};

// The scalar value types the selector handles.
inline bool isSelectorScalarVT(MVT VT) {
  switch (VT.SimpleTy) {
  case MVT::i1:
  case MVT::i8:
  case MVT::i16:
  case MVT::i32:
  case MVT::i64:
  case MVT::f16:
  case MVT::f32:
    return true;
  default:
    return false;
  }
}

// The !promote.to.buffer node of I, read by the kind number its context
// keeps rather than by the name.
inline MDNode *promotedToBuffer(const Instruction *I) {
  if (!I->hasMetadata())
    return nullptr;
  return I->getMetadata(vgpu::getInstructionKindID(
      I->getContext(), vgpu::contract::PromoteToBufferKindIndex));
}

// The name of V's callee when V is a direct call, "" otherwise; the name,
// asked once, serves several namesIntrinsic tests.
inline StringRef calleeName(const Value *V) {
  auto *CB = dyn_cast_or_null<CallBase>(V);
  const Function *F = CB ? CB->getCalledFunction() : nullptr;
  return F ? F->getName() : StringRef();
}

// Whether the callee name N is the intrinsic Name, with or without type
// suffixes.
inline bool namesIntrinsic(StringRef N, StringRef Name) {
  return N == Name || (N.starts_with(Name) && N[Name.size()] == '.');
}

// Whether V is a call of the intrinsic Name, with or without type suffixes.
inline bool isCallTo(const Value *V, StringRef Name) {
  return namesIntrinsic(calleeName(V), Name);
}

// The number of 32- or 16-bit registers a value of type T takes: one per
// element, two for each 64-bit integer, the members of a structure in turn.
inline unsigned countRegsForType(Type *T, const DataLayout &DL) {
  if (auto *ST = dyn_cast<StructType>(T)) {
    unsigned N = 0;
    for (Type *E : ST->elements())
      N += countRegsForType(E, DL);
    return N;
  }
  if (auto *AT = dyn_cast<ArrayType>(T))
    return unsigned(AT->getNumElements()) *
           countRegsForType(AT->getElementType(), DL);
  if (auto *VT = dyn_cast<FixedVectorType>(T))
    return VT->getNumElements() * countRegsForType(VT->getElementType(), DL);
  if (T->isIntegerTy() && T->getIntegerBitWidth() > 32)
    return (T->getIntegerBitWidth() + 31) / 32;
  if (T->isPointerTy())
    return DL.getPointerSizeInBits(T->getPointerAddressSpace()) > 32 ? 2 : 1;
  if (T->isDoubleTy())
    return 2;
  return T->isVoidTy() ? 0 : 1;
}

} // namespace llvm

#endif // VGPU_FASTISELINTERNAL_H
