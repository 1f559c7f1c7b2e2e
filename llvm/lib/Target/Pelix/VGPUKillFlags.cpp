//===- VGPUKillFlags.cpp - Kill and dead flags after allocation -----------===//

#include "VGPUKillFlags.h"

#include "VGPURegisterInfo.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

void llvm::recomputeBlockKillDeadFlags(const TargetRegisterInfo &TRI,
                                       MachineBasicBlock &MBB) {
  BitVector Live(TRI.getNumRegs()), ReadBelow(TRI.getNumRegs());
  for (MachineBasicBlock *S : MBB.successors())
    for (const auto &LI : S->liveins())
      if (LI.PhysReg < Live.size())
        Live.set(LI.PhysReg);
  for (MachineInstr &MI : reverse(MBB)) {
    // The definitions first: an instruction reads before it writes, also
    // when its implicit definitions follow its uses.
    for (bool Defs : {true, false})
    for (MachineOperand &MO : MI.operands()) {
      if (!MO.isReg() || !MO.getReg() || MO.isDef() != Defs)
        continue;
      Register R = MO.getReg();
      VGPU_ASSERT(!R.isVirtual(), "virtual register after allocation");
      uint32_t Arch = VGPURegisterInfo::toArchReg(R.asMCReg());
      if (VGPURegisterInfo::isFullSlot(Arch) || VGPURegisterInfo::isHalfSlot(Arch))
        continue;
      unsigned N = R.id();
      if (N >= Live.size())
        continue;
      if (MO.isDef()) {
        MO.setIsDead(!ReadBelow.test(N) && !Live.test(N));
        Live.reset(N);
        ReadBelow.reset(N);
        continue;
      }
      if (MO.isDebug())
        continue;
      if (MO.isUndef()) {
        MO.setIsKill(false);
        continue;
      }
      if (!Live.test(N)) {
        MO.setIsKill();
        Live.set(N);
      } else {
        MO.setIsKill(false);
      }
      ReadBelow.set(N);
    }
  }
}

void llvm::recomputeKillDeadFlags(MachineFunction &MF) {
  const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
  for (MachineBasicBlock &MBB : MF)
    recomputeBlockKillDeadFlags(TRI, MBB);
}
