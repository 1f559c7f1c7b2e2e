//===- ModuloSoftwarePipeliner.h - Loop selection of the pipeliner -*- C++ -*-===//
#ifndef VGPU_MODULOSOFTWAREPIPELINER_H
#define VGPU_MODULOSOFTWAREPIPELINER_H

#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineOperand.h"

#include <vector>

namespace llvm {

class MachineLoop;
class MachineLoopInfo;
class TargetInstrInfo;

class ModuloSoftwarePipeliner : public MachineFunctionPass {
public:
  static char ID;
  ModuloSoftwarePipeliner();
  StringRef getPassName() const override { return "Modulo Software Pipelining"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnMachineFunction(MachineFunction &MF) override;

  // The loop of each nest that is considered: the first-child chain's end.
  static std::vector<MachineLoop *> selectLoops(const MachineLoopInfo &MLI);
  // The work on given loops; Attempted counts the loops that passed the
  // loop checks.
  bool runOnLoops(MachineFunction &MF, const MachineLoopInfo &MLI);
  unsigned Attempted = 0;

private:
  const TargetInstrInfo *TII = nullptr;
  MachineBasicBlock *TBB = nullptr, *FBB = nullptr;
  SmallVector<MachineOperand, 4> Cond;
  bool tryLoop(MachineLoop &L);
};

void initializeModuloSoftwarePipelinerPass(PassRegistry &R);
int getSwpMaxMii();
int getSwpMaxStages();

} // namespace llvm

#endif // VGPU_MODULOSOFTWAREPIPELINER_H
