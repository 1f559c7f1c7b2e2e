//===- SymbolManager.cpp - Owner of one module's symbols ------------------===//
#include "gl_core/irgen/SymbolManager.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/VGPU/VGPUAssert.h"

// The bump allocator frees its memory without running destructors, so each symbol is destroyed by
// hand here, while the arena still exists.
SymbolManager::~SymbolManager() {
  for (Symbol *S : Owned)
    S->~Symbol();
}

// The empty slot comes first, so a push_back that throws cannot leave a built symbol that no list
// owns.
Symbol *SymbolManager::createSymbol(const SymbolType &Type, uint32_t Kind) {
  // Listed only once made: the destructor runs for made symbols alone.
  Owned.push_back(nullptr);
  try {
    Owned.back() = new (Arena.Allocate<Symbol>()) Symbol(Type, Kind);
  } catch (...) {
    Owned.pop_back();
    throw;
  }
  return Owned.back();
}

std::vector<Symbol *> &SymbolManager::getSymbolList(uint32_t Category) {
  if (Category >= NumSymbolCategories)
    VGPU_UNREACHABLE("");
  return Lists[Category];
}

void SymbolManager::detachFromRequestPool() {
  if (!KeptLists)
    KeptLists = std::make_unique<TPoolAllocator>(4096);
  TPoolAllocator &Pool = *KeptLists;
  // Maps each old list to its copy, so that symbols sharing a list before the call share one copy
  // afterwards.
  llvm::DenseMap<const TArraySizes *, TArraySizes *> Copies;
  auto Keep = [&](TArraySizes *&List) {
    if (!List)
      return;
    // Nothing is inserted into the map before Copy is filled, so this reference stays valid.
    TArraySizes *&Copy = Copies[List];
    if (!Copy) {
      void *Storage = Pool.allocate(sizeof(TArraySizes));
      if (!Storage)
        throw std::bad_alloc();
      Copy = new (Storage)
          TArraySizes(List->begin(), List->end(), TPoolAdaptor<uint32_t>(Pool));
    }
    List = Copy;
  };
  for (Symbol *S : Owned) {
    Keep(S->type.arraySizes);
    Keep(S->exportInfo.secondDims);
    S->type.fields = nullptr;
  }
}
