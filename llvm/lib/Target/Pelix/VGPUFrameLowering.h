//===- VGPUFrameLowering.h - Frame lowering of the GPU ----------*- C++ -*-===//
//
// The GPU has no stack frame of its own: the stack grows up in private
// memory, prologue and epilogue are empty and there is no frame pointer. The
// generated register information needs the complete class.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_FRAMELOWERING_H
#define VGPU_FRAMELOWERING_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/CodeGen/TargetFrameLowering.h"

namespace llvm {

class VGPUFrameLowering : public TargetFrameLowering {
public:
  VGPUFrameLowering()
      : TargetFrameLowering(TargetFrameLowering::StackGrowsUp, Align(4), 0) {}
  void emitPrologue(MachineFunction &, MachineBasicBlock &) const override {}
  void emitEpilogue(MachineFunction &, MachineBasicBlock &) const override {}
  bool hasFP(const MachineFunction &) const override { return false; }
};

} // namespace llvm

#endif // VGPU_FRAMELOWERING_H
