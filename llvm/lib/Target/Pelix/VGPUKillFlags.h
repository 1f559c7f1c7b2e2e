//===- VGPUKillFlags.h - Kill and dead flags after allocation ----*- C++ -*-===//
//
// Once every register of a function is physical, a backward scan of each
// block sets the kill flag of every last read and the dead flag of every
// definition nothing reads, from the registers live into its successors.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_KILLFLAGS_H
#define VGPU_KILLFLAGS_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/MC/MCRegister.h"

namespace llvm {

class MachineBasicBlock;
class MachineFunction;
class MachineInstr;
class TargetRegisterInfo;

void recomputeBlockKillDeadFlags(const TargetRegisterInfo &TRI,
                                 MachineBasicBlock &MBB);
// The same with the block's instructions, bundled ones included, given in
// order: the scan steps through them and asks for the ones ahead.
void recomputeBlockKillDeadFlags(const TargetRegisterInfo &TRI,
                                 MachineBasicBlock &MBB,
                                 ArrayRef<MachineInstr *> Order);
// The same with the registers live into the block's successors given, a
// list a successor, each ascending.
void recomputeBlockKillDeadFlags(const TargetRegisterInfo &TRI,
                                 MachineBasicBlock &MBB,
                                 ArrayRef<ArrayRef<MCPhysReg>> SuccLiveIns);
// Every block in layout order.
void recomputeKillDeadFlags(MachineFunction &MF);

} // namespace llvm

#endif // VGPU_KILLFLAGS_H
