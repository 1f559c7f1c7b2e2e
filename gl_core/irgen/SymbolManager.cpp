//===- SymbolManager.cpp - Owner of one module's symbols ------------------===//
#include "gl_core/irgen/SymbolManager.h"

#include "llvm/VGPU/VGPUAssert.h"

Symbol *SymbolManager::createSymbol(const SymbolType &Type, uint32_t Kind) {
  Owned.push_back(std::make_unique<Symbol>(Type, Kind));
  return Owned.back().get();
}

std::vector<Symbol *> &SymbolManager::getSymbolList(uint32_t Category) {
  if (Category >= NumSymbolCategories)
    VGPU_UNREACHABLE("");
  return Lists[Category];
}
