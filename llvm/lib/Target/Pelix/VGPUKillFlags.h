//===- VGPUKillFlags.h - Kill and dead flags after allocation ----*- C++ -*-===//
//
// Once every register of a function is physical, a backward scan of each
// block sets the kill flag of every last read and the dead flag of every
// definition nothing reads, from the registers live into its successors.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_KILLFLAGS_H
#define VGPU_KILLFLAGS_H

namespace llvm {

class MachineBasicBlock;
class MachineFunction;
class TargetRegisterInfo;

void recomputeBlockKillDeadFlags(const TargetRegisterInfo &TRI,
                                 MachineBasicBlock &MBB);
// Every block in layout order.
void recomputeKillDeadFlags(MachineFunction &MF);

} // namespace llvm

#endif // VGPU_KILLFLAGS_H
