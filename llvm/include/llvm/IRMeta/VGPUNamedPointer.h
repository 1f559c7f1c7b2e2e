//===- VGPUNamedPointer.h - Named address-space base pointers ---*- C++ -*-===//
//
// One node per named address-space base pointer, listed in
// "vgpu.named_addrspace.bases": operand 0 the pointer's global variable,
// operand 1 a constant integer vector whose elements 0 to 6 are word1 to
// word7 (missing elements read as 0, extra ones are ignored).
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_IRMETA_VGPUNAMEDPOINTER_H
#define LLVM_IRMETA_VGPUNAMEDPOINTER_H

#include "llvm/IRMeta/VGPUIRContract.h"

#include <cstdint>

namespace llvm {
class GlobalVariable;
class MDNode;
class Module;
} // namespace llvm

namespace vgpu {

constexpr const char *NamedPointerListName = contract::NamedAddrSpaceBases;

struct VGPUNamedPointer {
  llvm::GlobalVariable *value = nullptr;
  uint32_t word1 = 0;
  uint32_t word2 = 0;
  uint32_t word3 = 0;
  uint32_t word4 = 0;
  uint32_t word5 = 0;
  uint32_t word6 = 0;
  uint32_t word7 = 0;
};

// Fills Info from Node. False for a null node and for a node whose operand 0
// is not a global variable; a node without operands reads as a zero record
// and gives true.
bool decodeNamedPointer(const llvm::MDNode *Node, VGPUNamedPointer &Info);

// The base global of named address space AS (the first operand of its entry
// in M's list), or null: AS not named, no list, no entry, an empty entry or a
// first operand that is not a global variable.
llvm::GlobalVariable *getNamedAddrSpaceBase(const llvm::Module &M, unsigned AS);

} // namespace vgpu

#endif // LLVM_IRMETA_VGPUNAMEDPOINTER_H
