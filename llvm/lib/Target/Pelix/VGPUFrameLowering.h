//===- VGPUFrameLowering.h - Frame lowering of the GPU ----------*- C++ -*-===//
//
// The per-fiber stack grows up, with stack alignment 16, transient
// alignment 1 and local-area offset 0. Entry functions load HW_SP with the
// stack start; a function with a frame moves HW_SP by its size on entry and
// back on exit; subroutines keep the transfer registers in their two entry
// slots. A frame of only the entry area that needs no set-up gets nothing.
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
  void emitPrologue(MachineFunction &MF, MachineBasicBlock &MBB) const override;
  void emitEpilogue(MachineFunction &MF, MachineBasicBlock &MBB) const override;
  // Only variable-sized objects need a frame pointer.
  bool hasFP(const MachineFunction &MF) const override;
  // Without a frame pointer: the object's offset plus the frame size.
  StackOffset getFrameIndexReference(const MachineFunction &MF, int FI,
                                     Register &FrameReg) const override;
  // No register is saved for a caller.
  void determineCalleeSaves(MachineFunction &MF, BitVector &SavedRegs,
                            RegScavenger *RS = nullptr) const override;
  // Whether the function gets no prologue and epilogue at all.
  static bool isFrameless(const MachineFunction &MF, bool Epilogue);
  MachineBasicBlock::iterator
  eliminateCallFramePseudoInstr(MachineFunction &MF, MachineBasicBlock &MBB,
                                MachineBasicBlock::iterator MI) const override;
  // The prologue and epilogue are in place: the stack register, which the
  // frame-index and call-frame code will read, is made live where it is.
  void processFunctionBeforeFrameIndicesReplaced(MachineFunction &MF,
                                                 RegScavenger *RS = nullptr) const override;
  // Adds HW_SP, HW_TREG16 and HW_TREG32 to the live-ins of every block
  // entered with a value of theirs still to be read. Frame-index operands
  // and call-frame pseudos count as reads of HW_SP.
  static void addPlaceholderLiveIns(MachineFunction &MF);
};

} // namespace llvm

#endif // VGPU_FRAMELOWERING_H
