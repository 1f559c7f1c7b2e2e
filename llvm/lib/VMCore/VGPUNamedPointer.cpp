//===- VGPUNamedPointer.cpp - Named address-space base pointer nodes ------===//
//
// Reader of the two-operand node that describes one named address-space base
// pointer.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IRMeta/VGPUNamedPointer.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <algorithm>

using namespace llvm;

namespace vgpu {

// Reads named base pointers out of metadata, either a whole entry or just the global behind an
// address-space number. decodeNamedPointer resets its result first and fails only for a null node
// or a first operand that is not a global variable; an empty node or missing words still count as
// success. getNamedAddrSpaceBase goes from number to list entry to global and returns null as soon
// as one step finds nothing.
bool decodeNamedPointer(const MDNode *Node, VGPUNamedPointer &Info) {
  Info = VGPUNamedPointer();
  if (!Node)
    return false;
  if (Node->getNumOperands() == 0)
    return true;
  auto *GV = mdconst::dyn_extract_or_null<GlobalVariable>(Node->getOperand(0));
  if (!GV)
    return false;
  Info.value = GV;
  if (Node->getNumOperands() < 2)
    return true;
  auto *Words =
      mdconst::dyn_extract_or_null<ConstantDataVector>(Node->getOperand(1));
  if (!Words || !Words->getElementType()->isIntegerTy())
    return true;
  uint32_t *Fields[] = {&Info.word1, &Info.word2, &Info.word3, &Info.word4,
                        &Info.word5, &Info.word6, &Info.word7};
  // Elements past the seventh are ignored and absent ones keep their reset values: a vector of 3
  // fills word1 to word3.
  unsigned Count = std::min<unsigned>(Words->getNumElements(), 7);
  for (unsigned I = 0; I != Count; ++I)
    *Fields[I] = uint32_t(Words->getElementAsInteger(I));
  return true;
}

GlobalVariable *getNamedAddrSpaceBase(const Module &M, unsigned AS) {
  if (!(AS & contract::NamedAddrSpaceBit))
    return nullptr;
  const NamedMDNode *Bases = M.getNamedMetadata(NamedPointerListName);
  // The bits below the flag are the entry's position, so the flag plus 2 selects entry 2.
  unsigned Index = AS & (contract::NamedAddrSpaceBit - 1);
  if (!Bases || Index >= Bases->getNumOperands())
    return nullptr;
  const MDNode *Entry = Bases->getOperand(Index);
  if (!Entry || Entry->getNumOperands() == 0)
    return nullptr;
  return mdconst::dyn_extract_or_null<GlobalVariable>(Entry->getOperand(0));
}

} // namespace vgpu
