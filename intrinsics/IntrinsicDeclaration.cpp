//===- IntrinsicDeclaration.cpp - Declaring and recognising intrinsics ---===//
//
// Declarations of intrinsic instances in a module and the identifier of a
// function. LLVM 19's Function has no field for our identifiers, so a map
// kept with the function's LLVM context keeps them, keyed by function through
// callback handles that drop an entry when its function is deleted (a new
// function at the same address must not inherit it). A context serves one
// thread at a time but may serve several in turn, and may be destroyed on
// another thread than the one that filled the map: so the map is the
// context's, not a thread's. The declarations handed out lately are kept
// with the context the same way, so that a repeated request skips building
// the instance's name and type.
//
//===----------------------------------------------------------------------===//
#include "intrinsics/IntrinsicTable.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalValue.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/ValueHandle.h"
#include "llvm/IR/ValueMap.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <string>
#include <vector>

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
  std::string Saved;
  if (Old) {
    Saved = Name.str();
    Old->setName("");
  }
  Function *F = Function::Create(FT, GlobalValue::ExternalLinkage,
                                 Old ? StringRef(Saved) : Name, M);
  if (Old)
    Old->setName(Saved);
  attachIntrinsicAttributes(*F);
  return F;
}

} // namespace detail

namespace Intrinsic {

namespace {

// A type whose suffix text depends on nothing but the type object: no
// named struct, whose name can change, anywhere in it.
bool hasFixedText(const Type *T) {
  if (!T)
    return true;
  if (auto *V = dyn_cast<VectorType>(T))
    T = V->getElementType();
  return T->isIntegerTy() || T->isFloatingPointTy() || T->isPointerTy();
}

// The declarations handed out lately in the module asked last, by
// identifier. An entry answers only while its function is alive (so are
// the module's context and the types of the key), still in the module under
// the name and type the entry was made with, and not local: then the
// module's function of that name is that function, and the name and type
// built again from the key would be the same.
struct DeclarationCache {
  struct Entry {
    unsigned Id = 0;
    SmallVector<OverloadType, 2> Tys;
    std::string Name;
    FunctionType *FT = nullptr;
    WeakVH F;
  };
  const Module *Owner = nullptr;
  DenseMap<unsigned, unsigned> FirstOf; // identifier -> first entry
  std::vector<Entry> Entries;
  std::vector<unsigned> Next; // the next entry of the same identifier

  static bool sameList(ArrayRef<OverloadType> A, ArrayRef<OverloadType> B) {
    if (A.size() != B.size())
      return false;
    for (size_t I = 0; I < A.size(); ++I)
      if (A[I].Ty != B[I].Ty || A[I].Pointee != B[I].Pointee)
        return false;
    return true;
  }

  // Another module than the last one: what is kept belongs to that one.
  void own(const Module &M) {
    if (Owner == &M)
      return;
    Owner = &M;
    FirstOf.clear();
    Entries.clear();
    Next.clear();
  }

  Entry *find(const Module &M, unsigned Id, ArrayRef<OverloadType> Tys) {
    own(M);
    auto It = FirstOf.find(Id);
    if (It == FirstOf.end())
      return nullptr;
    for (unsigned I = It->second; I != ~0u; I = Next[I])
      if (sameList(Entries[I].Tys, Tys))
        return &Entries[I];
    return nullptr;
  }

  static Function *answer(const Entry &E, const Module &M) {
    auto *F = cast_or_null<Function>(static_cast<Value *>(E.F));
    if (!F || F->getParent() != &M || F->hasLocalLinkage() ||
        F->getFunctionType() != E.FT || F->getName() != E.Name)
      return nullptr;
    return F;
  }

  void remember(const Module &M, unsigned Id, ArrayRef<OverloadType> Tys,
                std::string Name, FunctionType *FT, Function *F) {
    Entry *E = find(M, Id, Tys);
    if (!E) {
      auto [It, New] = FirstOf.try_emplace(Id, unsigned(Entries.size()));
      Next.push_back(New ? ~0u : It->second);
      It->second = unsigned(Entries.size());
      E = &Entries.emplace_back();
      E->Id = Id;
      E->Tys.assign(Tys.begin(), Tys.end());
    }
    E->Name = std::move(Name);
    E->FT = FT;
    E->F = F;
  }
};

// Kept with the module's LLVM context, as the identifiers are: its handles
// live in that context's tables, which only the thread holding the context
// touches.
DeclarationCache &declarationCache(LLVMContext &Ctx) {
  auto *Cache = static_cast<DeclarationCache *>(
      vgpu::getOwnedSlot(Ctx, vgpu::OwnedDeclarationCache));
  if (!Cache) {
    Cache = new DeclarationCache;
    vgpu::setOwnedSlot(Ctx, vgpu::OwnedDeclarationCache, Cache, [](void *P) {
      delete static_cast<DeclarationCache *>(P);
    });
  }
  return *Cache;
}

} // namespace

Function *getDeclaration(Module &M, unsigned Id, ArrayRef<OverloadType> Tys) {
  bool Cacheable = llvm::all_of(Tys, [](const OverloadType &E) {
    return hasFixedText(E.Ty) && hasFixedText(E.Pointee);
  });
  DeclarationCache *Cache =
      Cacheable ? &declarationCache(M.getContext()) : nullptr;
  if (Cache)
    if (DeclarationCache::Entry *E = Cache->find(M, Id, Tys))
      if (Function *F = DeclarationCache::answer(*E, M))
        return F;
  std::string Name = getName(Id, Tys);
  // Builds the type first: a list too short traps before the module changes.
  // LLVM's own intrinsics take this path too, for the same checks; their
  // functions get LLVM's attributes from LLVM.
  FunctionType *FT = getType(M.getContext(), Id, Tys);
  GlobalValue *Existing;
  Function *F = detail::getOrInsertFunction(M, Name, FT, Existing);
  if (!F)
    ::LLVMAssert("", "llvm/include/llvm/Support/Casting", 196);
  if (Cache)
    Cache->remember(M, Id, Tys, std::move(Name), FT, F);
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

// The function a direct call calls; null for anything else.
static const Function *directCallee(const Value *V) {
  const auto *C = dyn_cast<CallInst>(V);
  return C ? C->getCalledFunction() : nullptr;
}

unsigned getCalleeIntrinsicID(const Value *V) {
  const Function *F = directCallee(V);
  return F ? getIntrinsicID(*F) : 0;
}

unsigned CalleeIntrinsicIDs::get(const Function &F) {
  if (&F == LastF)
    return LastID;
  auto [It, New] = IDs.try_emplace(&F, 0);
  if (New)
    It->second = getIntrinsicID(F);
  LastF = &F;
  LastID = It->second;
  return LastID;
}

unsigned CalleeIntrinsicIDs::get(const Value *V) {
  const Function *F = directCallee(V);
  return F ? get(*F) : 0;
}

} // namespace vgpu
