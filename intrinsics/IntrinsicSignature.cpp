//===- IntrinsicSignature.cpp - Instance names and function types --------===//
//
// Names and types of intrinsic instances. Our mangler keeps the typed-pointer
// spelling of the names (".p1v2i32": address space and element type), which
// LLVM 19's own mangler no longer produces. LLVM's intrinsics go to LLVM.
//
//===----------------------------------------------------------------------===//
#include "intrinsics/IntrinsicTable.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Type.h"

#include <algorithm>

using namespace llvm;

namespace vgpu {
namespace Intrinsic {
namespace {

// The suffix text of a type that is not itself the entry's pointer.
std::string elementText(Type *Ty) {
  if (Ty->isIntegerTy())
    return "i" + std::to_string(Ty->getIntegerBitWidth());
  switch (Ty->getTypeID()) {
  case Type::HalfTyID:
    return "f16";
  case Type::BFloatTyID:
    return "bf16";
  case Type::FloatTyID:
    return "f32";
  case Type::DoubleTyID:
    return "f64";
  case Type::X86_FP80TyID:
    return "f80";
  case Type::FP128TyID:
    return "f128";
  case Type::PPC_FP128TyID:
    return "ppcf128";
  case Type::PointerTyID:
    return "ptr";
  case Type::FixedVectorTyID:
  case Type::ScalableVectorTyID: {
    auto *VT = cast<VectorType>(Ty);
    std::string S = VT->getElementCount().isScalable() ? "nxv" : "v";
    return S + std::to_string(VT->getElementCount().getKnownMinValue()) +
           elementText(VT->getElementType());
  }
  case Type::ArrayTyID: {
    Type *Elt = Ty->getArrayElementType();
    if (Elt->isIntegerTy() || Elt->isFloatingPointTy())
      return elementText(Elt);
    return "ch";
  }
  default:
    return "ch";
  }
}

Type *buildSpec(LLVMContext &Ctx, const detail::TypeSpec &T,
                ArrayRef<OverloadType> Tys, const detail::IntrinsicDef &D);

// The type of overload entry K: the list's entry, or the pointer fallback.
Type *entryType(LLVMContext &Ctx, unsigned K, ArrayRef<OverloadType> Tys,
                const detail::IntrinsicDef &D) {
  if (K < Tys.size() && Tys[K].Ty)
    return Tys[K].Ty;
  const detail::OverloadSlot &S = D.Overloads[K];
  if (!S.HasDefault)
    ::LLVMAssert("", "llvm/include/llvm/ADT/ArrayRef", 134);
  return PointerType::get(Ctx, 0);
}

Type *buildSpec(LLVMContext &Ctx, const detail::TypeSpec &T,
                ArrayRef<OverloadType> Tys, const detail::IntrinsicDef &D) {
  using detail::TypeSpec;
  switch (T.K) {
  case TypeSpec::Void:
    return Type::getVoidTy(Ctx);
  case TypeSpec::Int:
    return IntegerType::get(Ctx, T.Num);
  case TypeSpec::Half:
    return Type::getHalfTy(Ctx);
  case TypeSpec::Float:
    return Type::getFloatTy(Ctx);
  case TypeSpec::Double:
    return Type::getDoubleTy(Ctx);
  case TypeSpec::Metadata:
    return Type::getMetadataTy(Ctx);
  case TypeSpec::Vector:
    return FixedVectorType::get(buildSpec(Ctx, T.Elems[0], Tys, D), T.Num);
  case TypeSpec::Pointer:
    return PointerType::get(Ctx, T.Num);
  case TypeSpec::Struct: {
    SmallVector<Type *, 9> Members;
    for (const TypeSpec &E : T.Elems)
      Members.push_back(buildSpec(Ctx, E, Tys, D));
    return StructType::get(Ctx, Members);
  }
  case TypeSpec::Entry:
    return entryType(Ctx, T.Num, Tys, D);
  }
  VGPU_UNREACHABLE("bad type in an intrinsic definition");
}

// How many overload entries one of LLVM's own definitions reads.
unsigned nativeEntriesRead(llvm::Intrinsic::ID Id) {
  using llvm::Intrinsic::IITDescriptor;
  SmallVector<IITDescriptor, 8> Table;
  llvm::Intrinsic::getIntrinsicInfoTableEntries(Id, Table);
  unsigned N = 0;
  for (const IITDescriptor &D : Table) {
    switch (D.Kind) {
    case IITDescriptor::Argument:
    case IITDescriptor::ExtendArgument:
    case IITDescriptor::TruncArgument:
    case IITDescriptor::HalfVecArgument:
    case IITDescriptor::SameVecWidthArgument:
    case IITDescriptor::VecElementArgument:
    case IITDescriptor::Subdivide2Argument:
    case IITDescriptor::Subdivide4Argument:
    case IITDescriptor::VecOfBitcastsToInt:
      N = std::max(N, D.getArgumentNumber() + 1);
      break;
    case IITDescriptor::VecOfAnyPtrsToElt:
      N = std::max({N, D.getOverloadArgNumber() + 1, D.getRefArgNumber() + 1});
      break;
    default:
      break;
    }
  }
  return N;
}

} // namespace

std::string getTypeText(Type *Ty) { return Ty ? elementText(Ty) : ""; }

std::string getName(unsigned Id, ArrayRef<OverloadType> Tys) {
  // LLVM checks the names of its own intrinsics against its own mangling.
  if (Id && Id < llvm::Intrinsic::num_intrinsics) {
    SmallVector<Type *, 4> Plain;
    for (const OverloadType &E : Tys)
      if (E.Ty)
        Plain.push_back(E.Ty);
    return llvm::Intrinsic::getNameNoUnnamedTypes(
        static_cast<llvm::Intrinsic::ID>(Id), Plain);
  }
  std::string Name = getBaseName(Id).str();
  for (const OverloadType &E : Tys) {
    if (!E.Ty)
      continue;
    if (auto *PT = dyn_cast<PointerType>(E.Ty)) {
      Name += ".p" + std::to_string(PT->getAddressSpace());
      if (E.Pointee)
        Name += elementText(E.Pointee);
    } else {
      Name += "." + elementText(E.Ty);
    }
  }
  return Name;
}

FunctionType *getType(LLVMContext &Ctx, unsigned Id,
                      ArrayRef<OverloadType> Tys) {
  const detail::IntrinsicDef *D = detail::findDef(Id);
  if (!D) {
    VGPU_ASSERT(Id && Id < llvm::Intrinsic::num_intrinsics,
                "not an intrinsic identifier");
    auto NativeId = static_cast<llvm::Intrinsic::ID>(Id);
    SmallVector<Type *, 4> Plain;
    for (const OverloadType &E : Tys)
      if (E.Ty)
        Plain.push_back(E.Ty);
    // LLVM reads past a short list instead of failing.
    if (Plain.size() < nativeEntriesRead(NativeId))
      ::LLVMAssert("", "llvm/include/llvm/ADT/ArrayRef", 134);
    return llvm::Intrinsic::getType(Ctx, NativeId, Plain);
  }
  Type *Result;
  if (D->Results.empty()) {
    Result = Type::getVoidTy(Ctx);
  } else if (D->Results.size() == 1) {
    Result = buildSpec(Ctx, D->Results[0], Tys, *D);
  } else {
    SmallVector<Type *, 9> Members;
    for (const detail::TypeSpec &T : D->Results)
      Members.push_back(buildSpec(Ctx, T, Tys, *D));
    Result = StructType::get(Ctx, Members);
  }
  SmallVector<Type *, 12> Params;
  for (const detail::TypeSpec &T : D->Params)
    Params.push_back(buildSpec(Ctx, T, Tys, *D));
  return FunctionType::get(Result, Params, D->Variadic);
}

} // namespace Intrinsic
} // namespace vgpu
