//===- IntrinsicDeclaration.cpp - Declaring and recognising intrinsics ---===//
//
// Declarations of intrinsic instances in a module and the identifier of a
// function. LLVM 19's Function has no field for our identifiers, so a map
// kept with the function's LLVM context keeps them, keyed by function through
// callback handles that drop an entry when its function is deleted (a new
// function at the same address must not inherit it). A context serves one
// thread at a time but may serve several in turn, and may be destroyed on
// another thread than the one that filled the map: so the map is the
// context's, not a thread's.
//
//===----------------------------------------------------------------------===//
#include "intrinsics/IntrinsicTable.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalValue.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/ValueMap.h"
#include "llvm/VGPU/VGPUContextState.h"

using namespace llvm;

namespace vgpu {
namespace detail {
namespace {

// The identifier belongs to the function object: it does not follow a
// replaceAllUsesWith to another value.
struct IDMapConfig : ValueMapConfig<const Function *> {
  enum { FollowRAUW = false };
};
using IDMap = ValueMap<const Function *, unsigned, IDMapConfig>;

IDMap *idMapOf(LLVMContext &Ctx) {
  return static_cast<IDMap *>(vgpu::getOwnedSlot(Ctx, vgpu::OwnedIntrinsicIDs));
}

} // namespace

void cacheIntrinsicID(const Function &F, unsigned Id) {
  if (!Id)
    return;
  LLVMContext &Ctx = F.getContext();
  IDMap *Map = idMapOf(Ctx);
  if (!Map) {
    Map = new IDMap;
    vgpu::setOwnedSlot(Ctx, vgpu::OwnedIntrinsicIDs, Map,
                       [](void *P) { delete static_cast<IDMap *>(P); });
  }
  (*Map)[&F] = Id;
}

unsigned cachedIntrinsicID(const Function &F) {
  IDMap *Map = idMapOf(F.getContext());
  if (!Map)
    return 0;
  auto It = Map->find(&F);
  return It == Map->end() ? 0 : It->second;
}

Function *getOrInsertFunction(Module &M, StringRef Name, FunctionType *FT,
                              GlobalValue *&Existing) {
  Existing = nullptr;
  GlobalValue *Old = M.getNamedValue(Name);
  if (Old && !Old->hasLocalLinkage()) {
    auto *F = dyn_cast<Function>(Old);
    if (F && F->getFunctionType() == FT)
      return F;
    Existing = Old;
    return nullptr;
  }
  // A local global gives its name up to the declaration and takes a
  // numbered variant of it.
  std::string Saved = Name.str();
  if (Old)
    Old->setName("");
  Function *F = Function::Create(FT, GlobalValue::ExternalLinkage, Saved, M);
  if (Old)
    Old->setName(Saved);
  attachIntrinsicAttributes(*F);
  return F;
}

} // namespace detail

namespace Intrinsic {

Function *getDeclaration(Module &M, unsigned Id, ArrayRef<OverloadType> Tys) {
  std::string Name = getName(Id, Tys);
  // Builds the type first: a list too short traps before the module changes.
  // LLVM's own intrinsics take this path too, for the same checks; their
  // functions get LLVM's attributes from LLVM.
  FunctionType *FT = getType(M.getContext(), Id, Tys);
  GlobalValue *Existing;
  Function *F = detail::getOrInsertFunction(M, Name, FT, Existing);
  if (!F)
    ::LLVMAssert("", "llvm/include/llvm/Support/Casting", 196);
  return F;
}

} // namespace Intrinsic

unsigned getIntrinsicID(const Function &F) {
  if (unsigned Cached = detail::cachedIntrinsicID(F))
    return Cached;
  if (unsigned Native = F.getIntrinsicID())
    return Native;
  if (!F.hasName())
    return 0;
  unsigned Id = detail::lookupOwnID(F.getName());
  detail::cacheIntrinsicID(F, Id);
  return Id;
}

unsigned getCalleeIntrinsicID(const Value *V) {
  const auto *C = dyn_cast<CallInst>(V);
  if (!C)
    return 0;
  const Function *F = C->getCalledFunction();
  return F ? getIntrinsicID(*F) : 0;
}

} // namespace vgpu
