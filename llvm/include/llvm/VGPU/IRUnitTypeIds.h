//===- IRUnitTypeIds.h - libLLVM's type identities of IR units -*- C++ -*-===//
//
// The new pass manager hands its instrumentation the IR unit as llvm::Any,
// which any_cast tells apart by the address of Any::TypeId<T>::Id. That
// variable is a template static: every shared object that instantiates it
// may hold its own copy, and a compiler that does not merge them at load
// time leaves the copy here unequal to the one libLLVM stamps into the Any.
// These declarations make this code use libLLVM's own (exported) copies of
// the identities of the unit types. Include before any any_cast of a unit.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_IRUNITTYPEIDS_H
#define LLVM_VGPU_IRUNITTYPEIDS_H

#include "llvm/ADT/Any.h"

namespace llvm {
class Function;
class Loop;
class MachineFunction;
class Module;
} // namespace llvm

#include "llvm/Analysis/LazyCallGraph.h"

extern template struct llvm::Any::TypeId<const llvm::Module *>;
extern template struct llvm::Any::TypeId<const llvm::Function *>;
extern template struct llvm::Any::TypeId<const llvm::Loop *>;
extern template struct llvm::Any::TypeId<const llvm::LazyCallGraph::SCC *>;
extern template struct llvm::Any::TypeId<const llvm::MachineFunction *>;

#endif // LLVM_VGPU_IRUNITTYPEIDS_H
