//===- VGPUTiedOperands.cpp - Tied accumulators before allocation ---------===//

#include "VGPUTiedOperands.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

MachineInstr *llvm::buildMoveBefore(MachineBasicBlock &MBB,
                                    MachineBasicBlock::iterator It,
                                    Register Dst, Register Src) {
  MachineFunction &MF = *MBB.getParent();
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  const TargetRegisterClass *RC =
      Dst.isVirtual() ? MRI.getRegClass(Dst)
                      : VGPURegisterInfo::getPhysRegClass(Dst.id());
  unsigned Opc = VGPU::HFMOVrr;
  if (RC == &VGPU::FullRCRegClass || RC == &VGPU::UGPRCRegClass)
    Opc = VGPU::FMOVrr;
  else if (RC == &VGPU::PredRCRegClass)
    Opc = VGPU::PREDMOVE;
  const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
  DebugLoc DL = It != MBB.end() ? It->getDebugLoc() : DebugLoc();
  return BuildMI(MBB, It, DL, TII.get(Opc), Dst).addReg(Src).addImm(1);
}

static const TargetRegisterClass *classOf(const MachineRegisterInfo &MRI,
                                          Register R) {
  return R.isVirtual() ? MRI.getRegClass(R)
                       : VGPURegisterInfo::getPhysRegClass(R.id());
}

void llvm::prepareTiedOperands(MachineFunction &MF,
                               ArrayRef<MachineBasicBlock *> Order) {
  auto &TM = static_cast<VGPUTargetMachine &>(
      const_cast<LLVMTargetMachine &>(MF.getTarget()));
  MachineRegisterInfo &MRI = MF.getRegInfo();
  SmallVector<MachineBasicBlock *, 16> Blocks(Order.begin(), Order.end());
  if (Blocks.empty())
    for (MachineBasicBlock &MBB : MF)
      Blocks.push_back(&MBB);
  for (MachineBasicBlock *MBB : Blocks)
    for (auto It = MBB->begin(); It != MBB->end();) {
      MachineInstr &MI = *It++;
      unsigned Opc = MI.getOpcode();
      if (Opc != VGPU::MSADir && Opc != VGPU::MSADri && Opc != VGPU::MSADrr)
        continue;
      int UseIdx = -1;
      unsigned DefIdx = 0;
      for (unsigned K = 0; K != MI.getNumOperands(); ++K) {
        const MachineOperand &MO = MI.getOperand(K);
        if (MO.isReg() && !MO.isDef() && MI.isRegTiedToDefOperand(K, &DefIdx)) {
          UseIdx = int(K);
          break;
        }
      }
      VGPU_ASSERT(UseIdx >= 0, "MSAD without a tied accumulator");
      Register U = MI.getOperand(UseIdx).getReg();
      Register D = MI.getOperand(DefIdx).getReg();
      VGPU_ASSERT(classOf(MRI, U) == classOf(MRI, D),
                  "tied operands of different classes");
      VGPU_ASSERT(D.isVirtual(), "MSAD with a physical result");
      const TargetRegisterClass *RC = MRI.getRegClass(D);
      unsigned Reads = 0;
      if (U.isVirtual())
        for (const MachineOperand &MO : MRI.reg_nodbg_operands(U))
          Reads += !MO.isDef();
      bool Reusable = U.isVirtual() && Reads == 1 && TM.getRegHint(MF, U).Kind == 0;
      auto TieThrough = [&]() {
        Register V = MRI.createVirtualRegister(RC);
        buildMoveBefore(*MBB, MI.getIterator(), V, U);
        MI.getOperand(UseIdx).setReg(V);
        return V;
      };
      if (TM.getRegHint(MF, D).Kind) {
        Register N = MRI.createVirtualRegister(RC);
        MI.getOperand(DefIdx).setReg(N);
        const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
        if (Reusable)
          BuildMI(*MBB, std::next(MI.getIterator()), MI.getDebugLoc(),
                  TII.get(TargetOpcode::COPY), D)
              .addReg(N);
        else
          buildMoveBefore(*MBB, std::next(MI.getIterator()), D, N);
        TM.setRegHint(MF, N, {10, (Reusable ? U : TieThrough()).id()});
        continue;
      }
      TM.setRegHint(MF, D, {10, (Reusable ? U : TieThrough()).id()});
    }
}
