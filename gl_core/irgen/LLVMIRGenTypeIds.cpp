//===- LLVMIRGenTypeIds.cpp - LLVM types for type ids ----------------------===//
//
// The SPIR-V front end names types by type-manager ids. Each id's LLVM type
// is built once per precision form and cached in the type manager. With
// opaque pointers a pointer id becomes plain `ptr`; what it points to is the
// cached type of its pointee id, which loads and element pointers take
// through getPointeeTypeForId.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/Compiler.h"
#include "gl_core/irgen/TypeManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/DerivedTypes.h"

using namespace llvm;

Type *LLVMIRGen::getOrCreateTypeForId(uint32_t Id, bool Relaxed) {
  VGPU_ASSERT(typeManager, "no type manager");
  if (Type *Cached = typeManager->lookupLLVMType(Id, Relaxed))
    return Cached;
  const TypeRecord &R = getTypeRecordForId(Id);
  Type *Ty;
  if (R.kind == TypePointer && R.operands[1] == PhysicalStorageBufferClass) {
    Ty = getVkPointerType();
  } else if (R.kind == TypePointer) {
    getOrCreateTypeForId(R.operands[0], Relaxed);
    Ty = PointerType::get(*llvmContext, 0);
  } else if (R.kind == TypeFunction) {
    Ty = getFunctionTypeForRecord(R, Relaxed);
  } else {
    Ty = getLLVMTypeForTypeId(R, false, Relaxed);
  }
  if (Ty)
    typeManager->cacheLLVMType(Id, Ty, Relaxed);
  return Ty;
}

Type *LLVMIRGen::getPointeeTypeForId(uint32_t Id, bool Relaxed) {
  const TypeRecord &R = getTypeRecordForId(Id);
  if (R.kind != TypePointer)
    return nullptr;
  return getOrCreateTypeForId(R.operands[0], Relaxed);
}

Type *LLVMIRGen::getLLVMTypeForTypeId(const TypeRecord &R, bool Flag,
                                      bool Relaxed) {
  auto Element = [&](uint32_t Id) {
    Type *T = getLLVMTypeForTypeId(getTypeRecordForId(Id), Flag, Relaxed);
    VGPU_ASSERT(T, "element type cannot be built");
    return T;
  };
  switch (R.kind) {
  case TypeBool:
    return i32Ty;
  case TypeInteger:
    return Relaxed || (R.operands[0] & 1) || R.operands[1] == 16 ? i16Ty
                                                                 : i32Ty;
  case TypeFloat:
    return Relaxed || (R.operands[0] & 1) ? halfTy : floatTy;
  case TypeVector:
    return FixedVectorType::get(Element(R.operands[0]), R.operands[1]);
  case TypeMatrix:
    return ArrayType::get(Element(R.operands[0]), R.operands[1]);
  case TypeImage:
    if (R.image && R.image->sampled != 1 && R.image->dim != DimSubpassData)
      return i32Ty;
    return samplerHandleType;
  case TypeSampler:
  case TypeSampledImage:
    return samplerHandleType;
  case TypeArray:
    return ArrayType::get(Element(R.operands[0]), R.operands[1]);
  case TypeStruct: {
    SmallVector<Type *, 8> Members;
    for (const StructMember &M : R.members)
      Members.push_back(Element(M.typeId));
    return StructType::get(*llvmContext, Members);
  }
  default:
    return nullptr;
  }
}

Type *LLVMIRGen::getPointerToTypeId(const TypeRecord &R) {
  getOrCreateTypeForId(R.operands[0], false);
  return PointerType::get(*llvmContext, 0);
}

bool LLVMIRGen::isBufferPointerRecord(const TypeRecord &R) const {
  return R.kind == TypePointer && (R.operands[1] == 2 || R.operands[1] == 12);
}

bool LLVMIRGen::isBufferPointerId(uint32_t Id) const {
  const TypeRecord *R = typeManager ? typeManager->getRecord(Id) : nullptr;
  return R && isBufferPointerRecord(*R);
}

bool LLVMIRGen::isWorkgroupPointerRecord(const TypeRecord &R) const {
  return compiler->isSpirvInput() && R.kind == TypePointer &&
         R.operands[1] == 4;
}

// A missing id reads as an empty record; lookups never insert.
const TypeRecord &LLVMIRGen::getTypeRecordForId(uint32_t Id) {
  static const TypeRecord Empty;
  VGPU_ASSERT(typeManager, "no type manager");
  const TypeRecord *R = typeManager->getRecord(Id);
  return R ? *R : Empty;
}
