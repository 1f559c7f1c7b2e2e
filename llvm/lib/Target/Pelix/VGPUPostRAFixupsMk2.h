//===- VGPUPostRAFixupsMk2.h - Register saves at barriers and yields -*- C++ -*-===//
//
// "VGPU Post RA fixups for Mk2 ": in language-7 shaders, the registers live
// at a work-group barrier (when the work group cannot stay resident) or at
// a yield are stored to stack slots before it and reloaded after it.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_POSTRAFIXUPSMK2_H
#define VGPU_POSTRAFIXUPSMK2_H

#include "VGPUPassConfig.h"

#include <vector>

namespace llvm {

class MachineBasicBlock;

class VGPUPostRAFixupsMk2 : public VGPUMachineFunctionPass {
public:
  static char ID;
  enum Mode { None, Barrier, Yield };
  VGPUPostRAFixupsMk2() : VGPUMachineFunctionPass(ID) {}
  StringRef getPassName() const override { return "VGPU Post RA fixups for Mk2 "; }
  bool runOnMachineFunction(MachineFunction &MF) override;
  // The mode for MF (None: the pass does not apply).
  static Mode selectMode(MachineFunction &MF);

private:
  void processBlock(MachineBasicBlock &MBB, Mode M);
};

FunctionPass *createVGPUPostRAFixupsMk2Pass();
void registerVGPUPostRAFixupsMk2();

} // namespace llvm

#endif // VGPU_POSTRAFIXUPSMK2_H
