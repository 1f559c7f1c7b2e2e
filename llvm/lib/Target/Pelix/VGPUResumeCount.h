//===- VGPUResumeCount.h - Nesting depth of divergent branches --*- C++ -*-===//
//
// After allocation: how deeply branches that may diverge nest in a machine
// function (its resume count, function attribute 2, and the module's largest
// in the target machine), and for kernels the loop-weighted ALU, flow and
// memory instruction counts (attributes 12, 13 and 14).
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_RESUMECOUNT_H
#define VGPU_RESUMECOUNT_H

#include "VGPUPassConfig.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace llvm {

class MachineBasicBlock;
class MachineDominatorTree;
class MachineLoopInfo;

class VGPUResumeCount : public VGPUMachineFunctionPass {
public:
  static char ID;
  VGPUResumeCount() : VGPUMachineFunctionPass(ID) {}
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnMachineFunction(MachineFunction &MF) override;
  // The work of runOnMachineFunction on given analyses.
  bool computeCounts(MachineFunction &MF, MachineDominatorTree &MDT,
                     MachineLoopInfo &MLI);
  void propagateLevels(const MachineBasicBlock &B);
  void releaseSuccessors(const MachineBasicBlock &B);

private:
  MachineDominatorTree *DT = nullptr;
  std::vector<int32_t> Level;
  std::vector<uint32_t> Pending, ForwardPreds;
  std::deque<unsigned> Worklist;
  int32_t Maximum = 0;

  bool isForwardPred(const MachineBasicBlock &P,
                     const MachineBasicBlock &B) const;
  bool isForwardSucc(const MachineBasicBlock &S,
                     const MachineBasicBlock &B) const;
  void countKernelInstrs(MachineFunction &MF, MachineLoopInfo &MLI);
};

FunctionPass *createVGPUResumeCountPass();
void registerVGPUResumeCount();

} // namespace llvm

#endif // VGPU_RESUMECOUNT_H
