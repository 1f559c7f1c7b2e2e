//===- VGPUAttrInserter.h - End-of-input marking ----------------*- C++ -*-===//
//
// In fragment-language shaders, the instruction after which no interpolated
// input is read gets the end-of-input flag; a dummy BARYi carries it where
// no varying fetch can.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_ATTRINSERTER_H
#define VGPU_ATTRINSERTER_H

#include "VGPUPassConfig.h"

#include "llvm/ADT/DenseMap.h"

namespace llvm {

class VGPUTargetMachine;

class VGPUAttrInserter : public VGPUMachineFunctionPass {
public:
  static char ID;
  VGPUAttrInserter();
  StringRef getPassName() const override { return "EI Insertion for last BARY"; }
  bool runOnMachineFunction(MachineFunction &MF) override;

  static MachineInstr *insertDummyBaryAfter(VGPUTargetMachine &TM, MachineInstr &MI,
                                            bool AfterLdlv);
  static MachineInstr *insertDummyBaryBefore(VGPUTargetMachine &TM, MachineInstr &MI,
                                             bool AfterLdlv);

private:
  void markEI(MachineInstr &MI);
  DenseMap<const MachineBasicBlock *, MachineInstr *> Fetches, Kills;
  bool LdlvSeen = false, EIPlaced = false;
};

MachineFunctionPass *createVGPUAttrInserterPass();

} // namespace llvm

#endif // VGPU_ATTRINSERTER_H
