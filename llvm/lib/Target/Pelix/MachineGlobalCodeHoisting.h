//===- MachineGlobalCodeHoisting.h - Hoist equal code of successors -*- C++ -*-===//
#ifndef VGPU_MACHINEGLOBALCODEHOISTING_H
#define VGPU_MACHINEGLOBALCODEHOISTING_H

#include "llvm/CodeGen/MachineFunctionPass.h"

#include <memory>
#include <vector>

namespace llvm {

// Declares the machine pass that merges equal computations of a branching block's successors into
// that block. The tables and the block list last for one run, while the analysis pointers are
// borrowed and have to be in place before hoisting begins.
class AAResults;
class MachineDominatorTree;
class MachineRegisterInfo;
class TargetInstrInfo;
class TargetRegisterInfo;

class MachineGlobalCodeHoisting : public MachineFunctionPass {
public:
  static char ID;
  MachineGlobalCodeHoisting();
  // Defined in the source file, where Tables is complete, as unique_ptr needs the full type to
  // delete it.
  ~MachineGlobalCodeHoisting() override;
  StringRef getPassName() const override {
    return "Machine Global Code Hoisting/Unification";
  }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnMachineFunction(MachineFunction &MF) override;
  void releaseMemory() override;

  // The work on a given dominator tree (tests run it directly).
  bool run(MachineFunction &MF);
  // The tree is not owned and must describe the function later given to run.
  void setDomTree(MachineDominatorTree *D) { DT = D; }
  // Reads TII and MRI, so it can be called only after run or runOnMachineFunction has set them.
  bool isCandidate(const MachineInstr &MI) const;

private:
  struct Tables;
  const TargetInstrInfo *TII = nullptr;
  const TargetRegisterInfo *TRI = nullptr;
  AAResults *AA = nullptr;
  MachineDominatorTree *DT = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  std::unique_ptr<Tables> T;
  std::vector<MachineBasicBlock *> BranchBlocks;

  bool hoistFrom(MachineBasicBlock &B);
  MachineInstr *cloneInto(MachineInstr &From, MachineBasicBlock &To);
};

extern char &MachineGlobalCodeHoistingID;
void initializeMachineGlobalCodeHoistingPass(PassRegistry &R);
// "disable-machine-gch" (true by default).
bool isMachineGCHDisabled();

} // namespace llvm

#endif // VGPU_MACHINEGLOBALCODEHOISTING_H
