//===- VGPUSimpleDCE.cpp - Dead machine instructions, bottom up -----------===//

// The statistic counts in a release build of LLVM too.
#include "llvm/Config/llvm-config.h"
#undef LLVM_FORCE_ENABLE_STATS
#define LLVM_FORCE_ENABLE_STATS 1
#include "llvm/ADT/Statistic.h"

#include "VGPUSimpleDCE.h"

#include "VGPUInstrInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"

using namespace llvm;

#define DEBUG_TYPE "vgpu-dce"

ALWAYS_ENABLED_STATISTIC(NumDeadDeleted, "Number of dead instructions deleted");

char VGPUSimpleDCE::ID = 0;

static bool isRunKind(uint32_t Kind) {
  return Kind == 1 || Kind == 3 || Kind == 4 || Kind == 5;
}

// Encoded register numbers (top three bits 001) are not tracked.
static bool isTrackedPhys(Register R) {
  return R.isPhysical() && (R.id() >> 29) != 1 && R.id() < VGPU::NUM_TARGET_REGS;
}

// The markers that keep a register live up to a point exist for their
// reads: the hardware-filled inputs they extend have no other reader there.
static bool isExtendRegUse(unsigned Opc) {
  return Opc == VGPU::EXTENDREGUSE || Opc == VGPU::EXTENDREGUSE2 ||
         Opc == VGPU::EXTENDREGUSE3 || Opc == VGPU::EXTENDREGUSE4;
}

// Besides answering, this can reset a register hint, so it is not a pure query.
bool VGPUSimpleDCE::isDead(MachineInstr &MI) {
  // A relative move defines no register: what it writes is the one a0
  // selects.
  if (isExtendRegUse(MI.getOpcode()) || VGPUInstrInfo::isRelativeDstMove(MI))
    return false;
  bool SawStore = false;
  // SawStore starts false on each call, so an earlier store does not keep an ordinary load. PHIs
  // are let through by name because isSafeToMove refuses them.
  if (!MI.isSafeToMove(nullptr, SawStore) && !MI.isPHI())
    return false;
  const MachineFunction &MF = *MI.getMF();
  for (const MachineOperand &MO : MI.operands()) {
    if (!MO.isReg() || !MO.isDef())
      continue;
    Register R = MO.getReg();
    if (R.isVirtual()) {
      if (!MRI->use_nodbg_empty(R))
        return false;
      VGPURegHint H = VGPUInstrInfo::getRegHint(MF, R);
      if (!isRunKind(H.Kind))
        continue;
      // Pos counts the run's members before R and After those behind it. For R at index 10 and a
      // word of 0x0102, Pos is 1 and After is 2, so indices 9 to 12 are checked. A Pos above R's
      // index would wrap below zero, so that hint is ignored.
      unsigned Pos = (H.Word >> 8) & 0xFF, After = H.Word & 0xFF;
      if (Pos > R.virtRegIndex())
        continue;
      Register First = Register::index2VirtReg(R.virtRegIndex() - Pos);
      unsigned Last = R.virtRegIndex() + After;
      for (unsigned I = First.virtRegIndex(); I <= Last; ++I) {
        Register M = Register::index2VirtReg(I);
        if (I < MRI->getNumVirtRegs() && !MRI->use_nodbg_empty(M))
          return false;
      }
      VGPUInstrInfo::setRegHint(MF, First, VGPURegHint());
      continue;
    }
    // Reserved registers are tested separately because passing a definition clears their bit in
    // the live set.
    if (isTrackedPhys(R) &&
        (LivePhysRegs.test(R.id()) || ReservedRegs.test(R.id())))
      return false;
  }
  return true;
}

bool VGPUSimpleDCE::runOnMachineFunction(MachineFunction &MF) {
  MRI = &MF.getRegInfo();
  TM = const_cast<VGPUTargetMachine *>(
      static_cast<const VGPUTargetMachine *>(&MF.getTarget()));
  RI = TM->getRegisterInfo();
  TII = TM->getInstrInfo();
  const Function &F = MF.getFunction();
  // F.size() counts IR blocks; the loop below still visits every machine block.
  if (F.size() > 1 || !VGPU::isKind1Or15(*F.getParent()))
    return false;
  ReservedRegs = MF.getSubtarget().getRegisterInfo()->getReservedRegs(MF);
  const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
  unsigned Bary = 0, BaryDeleted = 0;
  bool Changed = false;
  // Going bottom up, erasing a reader removes its uses before its inputs' definitions are reached,
  // so a whole dead chain goes in one pass.
  for (MachineBasicBlock &MBB : reverse(MF)) {
    LivePhysRegs = ReservedRegs;
    for (auto It = MBB.rbegin(); It != MBB.rend();) {
      // Steps past MI first, as erasing it would invalidate an iterator still on it.
      MachineInstr &MI = *It++;
      bool IsBary = MI.getOpcode() == VGPU::BARYi;
      Bary += IsBary;
      if (isDead(MI)) {
        MI.eraseFromParent();
        ++NumDeadDeleted;
        ++Deleted;
        BaryDeleted += IsBary;
        Changed = true;
        continue;
      }
      // Definitions are cleared before uses are set, so a register that MI both reads and writes
      // stays live above it. A use also marks every overlapping register, while a definition
      // clears only its own.
      for (const MachineOperand &MO : MI.operands())
        if (MO.isReg() && MO.isDef() && isTrackedPhys(MO.getReg()))
          LivePhysRegs.reset(MO.getReg().id());
      for (const MachineOperand &MO : MI.operands())
        if (MO.isReg() && MO.isUse() && isTrackedPhys(MO.getReg()))
          for (MCRegAliasIterator A(MO.getReg(), &TRI, true); A.isValid(); ++A)
            LivePhysRegs.set(*A);
    }
  }
  // A function without any BARYi leaves the flag alone; with three, all three must be deleted to
  // clear it.
  if (Bary && Bary == BaryDeleted)
    TM->setInterpolationUsed(false);
  return Changed;
}

FunctionPass *llvm::createVGPUSimpleDCEPass() { return new VGPUSimpleDCE(); }
