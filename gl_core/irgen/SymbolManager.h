//===- SymbolManager.h - Owner of one module's symbols ----------*- C++ -*-===//
//
// Owns every Symbol of one module and keeps them in 19 lists, one per
// category of the exported name table (0 "Input" ... 18 "SubElementOutput").
// Creating a symbol does not list it; callers add it to the list of its
// category. Embedded in each code generator; the IR generator borrows it.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_IRGEN_SYMBOLMANAGER_H
#define GL_CORE_IRGEN_SYMBOLMANAGER_H

#include "gl_core/irgen/Symbol.h"

#include "llvm/Support/Allocator.h"

#include <cstdint>
#include <memory>
#include <vector>

enum SymbolCategory : uint32_t {
  CategoryInput = 0,
  CategoryOutput = 1,
  CategoryUniformBlock = 2,
  CategoryUniform = 3,
  CategorySampler = 4,
  CategoryNamedConstant = 5,
  CategoryImage = 6,
  CategoryAtomicCounter = 7,
  CategoryBufferBlock = 8,
  CategoryUniformSubElement = 9,
  CategoryBufferSubElement = 10,
  CategoryUniformBlockArray = 11,
  CategoryBufferBlockArray = 12,
  CategoryPatchInput = 13,
  CategoryPatchOutput = 14,
  CategoryBuiltInInput = 15,
  CategoryBuiltInOutput = 16,
  CategorySubElementInput = 17,
  CategorySubElementOutput = 18,
  NumSymbolCategories = 19,
};

class SymbolManager {
public:
  SymbolManager() = default;
  ~SymbolManager();
  SymbolManager(const SymbolManager &) = delete;
  SymbolManager &operator=(const SymbolManager &) = delete;

  // A new symbol owned by the manager, in no category list.
  Symbol *createSymbol(const SymbolType &Type, uint32_t Kind);
  // The list of a category; a category above 18 is fatal.
  std::vector<Symbol *> &getSymbolList(uint32_t Category);
  size_t getSymbolCount() const { return Owned.size(); }
  // Every symbol the manager owns, in creation order.
  std::vector<Symbol *> getAllSymbols() const { return Owned; }
  // Moves the dimension lists the symbols point to out of the request's
  // pool into the manager's own, and drops their field lists (read only
  // while the module is generated), so that the symbols outlive the pool
  // mark of the syntax tree. Lists shared by several symbols stay shared.
  void detachFromRequestPool();

  // The SPIR-V front end's running symbol code.
  uint32_t spirvSymbolCode = 0;
  // Running size of the named-constant block, in 32-bit words.
  uint32_t namedConstantWords = 0;
  // Running counters of the slot allocators.
  uint32_t slotCounters[3] = {};
  // Running slot of the stage-output copies.
  uint32_t outputSlotCounter = 0;

private:
  std::vector<Symbol *> Lists[NumSymbolCategories];
  // The symbols in creation order, made in one arena and destroyed with
  // the manager.
  llvm::BumpPtrAllocator Arena;
  std::vector<Symbol *> Owned;
  // Holds the dimension lists once the symbols are detached.
  std::unique_ptr<TPoolAllocator> KeptLists;
};

#endif // GL_CORE_IRGEN_SYMBOLMANAGER_H
