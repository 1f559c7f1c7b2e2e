//===- VGPUFrameLiveIns.cpp - Live-ins of the stack and transfer registers ===//
//
// HW_SP, HW_TREG16 and HW_TREG32 stand for general registers until the
// pre-emit pass gives them one. The frame code reads them far from where
// they are set (HW_SP is set once at the start of an entry function, or is
// the caller's in a subroutine), so every block entered while a value of
// theirs is still to be read lists them live.
//
//===----------------------------------------------------------------------===//

#include "VGPUFrameLowering.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"

using namespace llvm;

namespace {

// How a block starts with register R: read before any write (Gen), written
// before any read (Def), or neither.
struct BlockUse {
  bool Gen = false;
  bool Def = false;
};

BlockUse scanBlock(const MachineBasicBlock &MBB, MCRegister R) {
  BlockUse U;
  for (const MachineInstr &MI : MBB.instrs()) {
    if (MI.isBundle() || MI.isDebugInstr())
      continue;
    bool Reads = false, Writes = false;
    if (R == VGPU::HW_SP && (MI.getOpcode() == VGPU::ADJCALLSTACKDOWN ||
                             MI.getOpcode() == VGPU::ADJCALLSTACKUP))
      Reads = Writes = true;
    for (const MachineOperand &MO : MI.operands()) {
      if (MO.isFI() && R == VGPU::HW_SP)
        Reads = true;
      if (!MO.isReg() || MO.getReg() != R)
        continue;
      if (MO.isDef())
        Writes = true;
      else if (!MO.isUndef())
        Reads = true;
    }
    if (Reads) {
      U.Gen = true;
      return U;
    }
    if (Writes) {
      U.Def = true;
      return U;
    }
  }
  return U;
}

} // namespace

void VGPUFrameLowering::addPlaceholderLiveIns(MachineFunction &MF) {
  unsigned N = MF.getNumBlockIDs();
  for (MCRegister R : {MCRegister(VGPU::HW_SP), MCRegister(VGPU::HW_TREG16),
                       MCRegister(VGPU::HW_TREG32)}) {
    std::vector<BlockUse> Use(N);
    bool Any = false;
    for (const MachineBasicBlock &MBB : MF) {
      Use[MBB.getNumber()] = scanBlock(MBB, R);
      Any |= Use[MBB.getNumber()].Gen;
    }
    if (!Any)
      continue;
    BitVector LiveIn(N);
    for (const MachineBasicBlock &MBB : MF)
      if (Use[MBB.getNumber()].Gen || MBB.isLiveIn(R))
        LiveIn.set(MBB.getNumber());
    // Backwards to a fixed point: live into a block that does not write R
    // first when live into one of its successors.
    for (bool Changed = true; Changed;) {
      Changed = false;
      for (auto It = MF.rbegin(), E = MF.rend(); It != E; ++It) {
        const MachineBasicBlock &MBB = *It;
        unsigned B = MBB.getNumber();
        if (LiveIn.test(B) || Use[B].Def)
          continue;
        for (const MachineBasicBlock *S : MBB.successors())
          if (LiveIn.test(S->getNumber())) {
            LiveIn.set(B);
            Changed = true;
            break;
          }
      }
    }
    for (MachineBasicBlock &MBB : MF)
      if (LiveIn.test(MBB.getNumber()) && !MBB.isLiveIn(R))
        MBB.addLiveIn(R);
  }
}

void VGPUFrameLowering::processFunctionBeforeFrameIndicesReplaced(
    MachineFunction &MF, RegScavenger *) const {
  addPlaceholderLiveIns(MF);
}
