//===- VGPUFrameLowering.h - Frame lowering of the GPU ----------*- C++ -*-===//
//
// The GPU keeps no stack frame of its own: the stack grows up, with stack
// alignment 16, transient alignment 1 and local-area offset 0; prologue and
// epilogue are empty and there is no frame pointer.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_FRAMELOWERING_H
#define VGPU_FRAMELOWERING_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/CodeGen/TargetFrameLowering.h"

namespace llvm {

class VGPUSubtarget;

class VGPUFrameLowering : public TargetFrameLowering {
  unsigned Value242 = 242; // kept as the frame lowering's own value
  const VGPUSubtarget *ST = nullptr;

public:
  explicit VGPUFrameLowering(const VGPUSubtarget *ST = nullptr)
      : TargetFrameLowering(TargetFrameLowering::StackGrowsUp, Align(16), 0,
                            Align(1)),
        ST(ST) {}
  unsigned getValue242() const { return Value242; }
  const VGPUSubtarget *getSubtarget() const { return ST; }
  void emitPrologue(MachineFunction &, MachineBasicBlock &) const override {}
  void emitEpilogue(MachineFunction &, MachineBasicBlock &) const override {}
  bool hasFP(const MachineFunction &) const override { return false; }
};

} // namespace llvm

#endif // VGPU_FRAMELOWERING_H
