//===- VGPUSimpleDCE.h - Dead machine instructions, bottom up ----*- C++ -*-===//
//
// "Simple Dead Code Elimination for VGPU": LLVM's dead machine-instruction
// elimination for single-block shaders of kind 1 or 15, keeping a member of
// a vector run while another member is read, and clearing the target's
// interpolation flag when every BARYi goes.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_SIMPLEDCE_H
#define VGPU_SIMPLEDCE_H

#include "VGPUPassConfig.h"

#include "llvm/ADT/BitVector.h"

namespace llvm {

class MachineRegisterInfo;
class VGPUInstrInfo;
class VGPURegisterInfo;
class VGPUTargetMachine;

class VGPUSimpleDCE : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName =
      "Simple Dead Code Elimination for VGPU";
  VGPUSimpleDCE() : VGPUMachineFunctionPass(ID) {}
  StringRef getPassName() const override { return PassName; }
  bool runOnMachineFunction(MachineFunction &MF) override;
  // Instructions deleted by this pass object.
  unsigned getNumDeleted() const { return Deleted; }

private:
  bool isDead(MachineInstr &MI);

  const VGPURegisterInfo *RI = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  const VGPUInstrInfo *TII = nullptr;
  VGPUTargetMachine *TM = nullptr;
  BitVector LivePhysRegs;
  BitVector ReservedRegs;
  unsigned Deleted = 0;
};

FunctionPass *createVGPUSimpleDCEPass();

} // namespace llvm

#endif // VGPU_SIMPLEDCE_H
