//===- VGPUTiedOperands.h - Tied accumulators before allocation --*- C++ -*-===//
//
// The accumulator of an MSAD is tied to its result, and so is the value of a
// buffer atomic before Mk4 (its data register takes the value in and the old
// word back). Before allocation the tie becomes an alias hint (kind 10): the
// result shares the source's register, through a fresh register and moves
// where the source is read again or the result has a hint of its own.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TIEDOPERANDS_H
#define VGPU_TIEDOPERANDS_H

#include "llvm/CodeGen/MachineBasicBlock.h"

namespace llvm {

class MachineFunction;
class VGPUTargetMachine;

// A move Dst <- Src before It: FMOVrr for FullRC and UGPRC, PREDMOVE for
// PredRC, HFMOVrr otherwise.
MachineInstr *buildMoveBefore(MachineBasicBlock &MBB,
                              MachineBasicBlock::iterator It, Register Dst,
                              Register Src);
// Every MSAD and tied buffer atomic of the function's blocks in Order (layout order when empty).
void prepareTiedOperands(MachineFunction &MF,
                         ArrayRef<MachineBasicBlock *> Order = {});

} // namespace llvm

#endif // VGPU_TIEDOPERANDS_H
