//===- IntrinsicAttributes.cpp - The eleven attribute sets ---------------===//
//
// Attribute lists of the intrinsic attribute sets, in LLVM 19's terms: the old
// readnone and readonly are memory(none) and memory(read). Calls without side
// effects also get willreturn, without which LLVM 19 never deletes an unused
// call; derivatives, barriers, implicit-LOD sampling and subgroup operations
// get convergent, so that no transform makes them depend on more control
// flow than the shader wrote.
//
//===----------------------------------------------------------------------===//
#include "intrinsics/IntrinsicTable.h"

#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/ModRef.h"
#include "llvm/VGPU/VGPUContextState.h"

using namespace llvm;

namespace vgpu {
namespace Intrinsic {
namespace {

enum class Mem { Any, None, Read };

struct SetShape {
  bool NoUnwind;
  Mem Memory;
  unsigned char NoCapture[2]; // parameters counted from 1; 0 = none
};

// Index = set number.
const SetShape Sets[] = {
    {false, Mem::Any, {0, 0}}, // 0: not an intrinsic
    {true, Mem::Read, {0, 0}}, // 1
    {true, Mem::Any, {0, 0}},  // 2
    {true, Mem::None, {0, 0}}, // 3
    {true, Mem::Any, {1, 0}},  // 4
    {true, Mem::Any, {2, 3}},  // 5
    {false, Mem::Any, {0, 0}}, // 6: nothing at all
    {true, Mem::Any, {3, 0}},  // 7
    {true, Mem::Any, {2, 0}},  // 8
    {true, Mem::Any, {1, 2}},  // 9
    {true, Mem::None, {1, 0}}, // 10
    {true, Mem::Read, {1, 0}}, // 11
};
constexpr unsigned NumSets = sizeof(Sets) / sizeof(Sets[0]);

} // namespace

namespace {

AttributeList buildSetList(LLVMContext &Ctx, unsigned Set, bool Convergent) {
  const SetShape &S = Sets[Set];
  AttributeList AL;
  for (unsigned P : S.NoCapture)
    if (P)
      AL = AL.addParamAttribute(Ctx, P - 1, Attribute::NoCapture);
  AttrBuilder FnAttrs(Ctx);
  if (S.NoUnwind)
    FnAttrs.addAttribute(Attribute::NoUnwind);
  if (S.Memory == Mem::None)
    FnAttrs.addMemoryAttr(MemoryEffects::none());
  else if (S.Memory == Mem::Read)
    FnAttrs.addMemoryAttr(MemoryEffects::readOnly());
  if (S.Memory != Mem::Any)
    FnAttrs.addAttribute(Attribute::WillReturn);
  if (Convergent)
    FnAttrs.addAttribute(Attribute::Convergent);
  if (FnAttrs.hasAttributes())
    AL = AL.addFnAttributes(Ctx, FnAttrs);
  return AL;
}

// The lists of one context made by createContext, built on first use: a
// list is uniqued in its context, so the one built first is the one every
// later build returns.
struct AttributeTable {
  AttributeList Lists[NumSets][2];
  bool Built[NumSets][2] = {};
};

} // namespace

AttributeList getAttributeSetList(LLVMContext &Ctx, unsigned Set,
                                  bool Convergent) {
  VGPU_ASSERT(Set < NumSets, "bad intrinsic attribute set");
  auto *T = static_cast<AttributeTable *>(
      vgpu::getOwnedSlot(Ctx, vgpu::OwnedAttributeTable));
  if (!T) {
    if (!vgpu::isMadeContext(Ctx))
      return buildSetList(Ctx, Set, Convergent);
    T = new AttributeTable;
    vgpu::setOwnedSlot(Ctx, vgpu::OwnedAttributeTable, T, [](void *P) {
      delete static_cast<AttributeTable *>(P);
    });
  }
  if (!T->Built[Set][Convergent]) {
    T->Lists[Set][Convergent] = buildSetList(Ctx, Set, Convergent);
    T->Built[Set][Convergent] = true;
  }
  return T->Lists[Set][Convergent];
}

AttributeList getAttributes(LLVMContext &Ctx, unsigned Id) {
  const detail::IntrinsicDef *D = detail::findDef(Id);
  if (!D) {
    if (Id && Id < llvm::Intrinsic::num_intrinsics)
      return llvm::Intrinsic::getAttributes(
          Ctx, static_cast<llvm::Intrinsic::ID>(Id));
    return AttributeList();
  }
  return getAttributeSetList(Ctx, D->AttrSet, D->Convergent);
}

} // namespace Intrinsic

unsigned attachIntrinsicAttributes(Function &F) {
  if (!F.hasName())
    return 0;
  unsigned Id = detail::lookupOwnID(F.getName());
  if (!Id)
    return 0;
  AttributeList AL = Intrinsic::getAttributes(F.getContext(), Id);
  // A function declared with types other than the definition's (the
  // declaration cache takes its types from the caller) keeps only the
  // parameter attributes that its parameters can carry; the verifier
  // rejects the rest.
  for (unsigned P = 0; P < 3; ++P) {
    if (!AL.hasParamAttr(P, Attribute::NoCapture))
      continue;
    if (P >= F.arg_size() || !F.getArg(P)->getType()->isPointerTy())
      AL = AL.removeParamAttribute(F.getContext(), P, Attribute::NoCapture);
  }
  F.setAttributes(AL);
  detail::cacheIntrinsicID(F, Id);
  return Id;
}

void attachIntrinsicAttributes(Module &M) {
  for (Function &F : M)
    attachIntrinsicAttributes(F);
}

} // namespace vgpu
