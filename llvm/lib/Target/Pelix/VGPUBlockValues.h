//===- VGPUBlockValues.h - Block values after block placement ---*- C++ -*-===//
//
// After machine block placement: each placed block's position in its
// function's final order goes into the target machine's block table, under
// the block's IR block. Blocks without an IR block are not recorded.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_BLOCKVALUES_H
#define VGPU_BLOCKVALUES_H

#include "VGPUPassConfig.h"

namespace llvm {

class VGPUBlockValues : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName = "VGPU block values";
  VGPUBlockValues() : VGPUMachineFunctionPass(ID) {}
  StringRef getPassName() const override { return PassName; }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  // Records the values; changes no code (false).
  bool runOnMachineFunction(MachineFunction &MF) override;
};

FunctionPass *createVGPUBlockValuesPass();
void registerVGPUBlockValues();

} // namespace llvm

#endif // VGPU_BLOCKVALUES_H
