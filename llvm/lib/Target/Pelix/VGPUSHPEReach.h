//===- VGPUSHPEReach.h - Blocks that reach the shader-phase end -*- C++ -*-===//
//
// The blocks of a function from which a block holding SHPE is reached, that
// block included, found in one walk over the function, for passes that ask
// it of every block.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_SHPEREACH_H
#define VGPU_SHPEREACH_H

#include "llvm/ADT/SmallPtrSet.h"

namespace llvm {

class MachineBasicBlock;
class MachineFunction;

void findBlocksReachingSHPE(const MachineFunction &MF,
                            SmallPtrSetImpl<const MachineBasicBlock *> &Out);

} // namespace llvm

#endif
