//===- VGPULateInstrsCleanup.h - Redundant late moves, by register -*- C++ -*-===//
//
// Stands in for LLVM's late clean-up of redundant immediate and address moves
// with the same result: a move whose register already holds the value of an
// identical move before it (in its block, or in every predecessor) goes, the
// kill flags before it are cleared and the blocks it was live through take the
// register in. The moves still standing are looked up by register, so an
// instruction costs what its operands hold, not what the block has recorded.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_VGPULATEINSTRSCLEANUP_H
#define VGPU_VGPULATEINSTRSCLEANUP_H

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/Register.h"

#include <vector>

namespace llvm {

class MachineBasicBlock;
class MachineInstr;
class TargetRegisterInfo;

class VGPULateInstrsCleanup : public MachineFunctionPass {
public:
  static char ID;
  VGPULateInstrsCleanup();
  StringRef getPassName() const override {
    return "GPU Late Instructions Cleanup";
  }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  MachineFunctionProperties getRequiredProperties() const override;
  bool runOnMachineFunction(MachineFunction &MF) override;

  // The work on a machine function (tests run it directly).
  bool run(MachineFunction &MF);

private:
  using RegMap = DenseMap<Register, MachineInstr *>;
  // Per block: the move standing for each register, and the last
  // instruction since that killed it.
  std::vector<RegMap> Defs, Kills;
  const TargetRegisterInfo *TRI = nullptr;
  Register FrameReg;
  // The registers that overlap the frame register (when it is physical).
  BitVector FrameAliases;
  // Per register unit, how many of the current block's standing moves
  // write a register with that unit: a register with none of them counted
  // overlaps no standing move.
  std::vector<unsigned> UnitMoves;

  bool processBlock(MachineBasicBlock &MBB);
  bool writesFrameReg(const MachineInstr &MI) const;
  bool mayOverlapMove(Register Reg) const;
  void countMove(Register Reg, int Delta);
  void forgetClobbered(MachineInstr &MI, RegMap &MBBDefs, RegMap &MBBKills);
  void removeRedundantDef(MachineInstr &MI);
};

extern char &VGPULateInstrsCleanupID;
void initializeVGPULateInstrsCleanupPass(PassRegistry &R);

} // namespace llvm

#endif // VGPU_VGPULATEINSTRSCLEANUP_H
