//===- VGPUGlobalRegAllocEvict.cpp - When no free run is left ------------===//
//
// The assignment loop's last resort goes to the evictor; the spill code the
// edge and split moves need: stores and reloads through the stack or the
// local-memory spill area, and reloads of recomputable values replaced by
// the instruction that computes them.
//
//===----------------------------------------------------------------------===//

#include "VGPUGlobalRegAlloc.h"

#include "VGPUEvictor.h"
#include "VGPULMSpiller.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/Debug.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

void VGPUGlobalRegAlloc::dumpSpillWeights(const TargetRegisterClass *RC) {
  Evictor->dumpSpillWeights(RC);
}

GRAEvictionResult VGPUGlobalRegAlloc::assignWithEviction(GRAVectorGroup &G,
                                                         GRAInterval &I) {
  // Evictions that keep feeding each other would never end: far beyond
  // what any function needs, the function does not fit its registers.
  if (Evictor->NumEvicted > 64 * (IndexCount + 64)) {
    TM->setStatusCode(1);
    VGPU_UNREACHABLE("eviction does not come to an end");
  }
  return Evictor->assignWithEviction(G, I);
}

void VGPUGlobalRegAlloc::storeToSpillSlot(MachineBasicBlock &MBB,
                                          MachineBasicBlock::iterator At,
                                          int Slot, unsigned Reg,
                                          const TargetRegisterClass *RC) {
  if (!RC)
    RC = VGPURegisterInfo::getPhysRegClass(Reg);
  if (RematEnabled && (RC == &VGPU::FullRCRegClass || RC == &VGPU::HalfRCRegClass) &&
      Evictor->findSlotRemat(Slot))
    return;
  if (LMSpilling)
    getLMSpillInfo(*MF, true)->storeRegToSpillSlot(MBB, At, Reg, Slot, RC, TRI);
  else
    TII->storeRegToStackSlot(MBB, At, Reg, false, Slot, RC, TRI, Register());
}

MachineInstr *VGPUGlobalRegAlloc::loadFromSpillSlot(MachineBasicBlock &MBB,
                                                    MachineBasicBlock::iterator At,
                                                    unsigned Reg, int Slot,
                                                    const TargetRegisterClass *RC) {
  if (!RC)
    RC = VGPURegisterInfo::getPhysRegClass(Reg);
  if (RematEnabled && (RC == &VGPU::FullRCRegClass || RC == &VGPU::HalfRCRegClass))
    if (const GRARematInfo *R = Evictor->findSlotRemat(Slot)) {
      ++Evictor->NumRemats;
      return rematerialize(MBB, At, Reg, *R);
    }
  if (LMSpilling)
    getLMSpillInfo(*MF, true)->loadRegFromSpillSlot(MBB, At, Reg, Slot, RC, TRI);
  else
    TII->loadRegFromStackSlot(MBB, At, Reg, Slot, RC, TRI, Register());
  return &*std::prev(At);
}

const TargetRegisterClass *VGPUGlobalRegAlloc::getSlotClass(int Slot) const {
  if (LMSpilling) {
    LMSpillRecord *R = getLMSpillInfo(*MF, false);
    if (R && R->Enabled && Slot >= 0 && unsigned(Slot) < R->SlotFiles.size())
      return GRARegState::getFileClass(R->SlotFiles[Slot] == 1 ? 1 : 0);
  }
  if (Slot >= MF->getFrameInfo().getObjectIndexBegin() &&
      Slot < MF->getFrameInfo().getObjectIndexEnd() &&
      MF->getFrameInfo().getObjectSize(Slot) == 2)
    return &VGPU::HalfRCRegClass;
  return &VGPU::FullRCRegClass;
}

MachineInstr *VGPUGlobalRegAlloc::rematerialize(MachineBasicBlock &MBB,
                                                MachineBasicBlock::iterator At,
                                                unsigned Reg,
                                                const GRARematInfo &R) {
  VGPU_ASSERT(R.Def, "rematerializing a value that cannot be recomputed");
  if (R.SourceReg) {
    auto It = RematMap.find(R.SourceReg.id());
    VGPU_ASSERT(It != RematMap.end(), "a rematerialization source without record");
    rematerialize(MBB, At, Reg, It->second);
  }
  DebugLoc DL = At != MBB.end() ? At->getDebugLoc() : DebugLoc();
  MachineInstrBuilder B = BuildMI(MBB, At, DL, TII->get(R.Opcode));
  bool Defined = false;
  for (const MachineOperand &MO : R.Operands) {
    if (MO.isReg() && MO.isImplicit())
      continue;
    if (!MO.isReg()) {
      B.add(MO);
      continue;
    }
    if (MO.isDef()) {
      VGPU_ASSERT(!Defined, "a rematerialization with two definitions");
      Defined = true;
      B.addDef(Reg);
      continue;
    }
    Register X = MO.getReg();
    const TargetRegisterClass *RC =
        X.isVirtual() ? MRI->getRegClass(X)
                      : VGPURegisterInfo::getPhysRegClass(X.id());
    if (RC && VGPURegisterInfo::isConstRegClass(RC) && X.isPhysical()) {
      B.addReg(X);
      continue;
    }
    VGPU_ASSERT(X == R.SourceReg, "a rematerialization reading another value");
    B.addReg(Reg);
  }
  return B.getInstr();
}

// The first spill slot gives the function a frame: HW_SP and HW_TREG32 will
// need full registers that nothing else uses, which the pre-emit pass takes
// above the allocation. Two full components are kept free from then on (the
// single-pool layout reserved its own at the top), the top full registers
// released until the marks fit. A slot made after the assignment loop (a
// move cycle without a free scratch register) keeps them only where the
// marks already fit: released intervals could not be placed again.
void VGPUGlobalRegAlloc::keepFrameRegisters(bool AfterLoop) {
  if (FrameRegsTried || PreallocState == 2 ||
      Evictor->NumSpillSlots == SlotsBeforeFunction)
    return;
  FrameRegsTried = true;
  auto fits = [&] {
    VGPUPressureRecord P;
    P.Full = HighWaterMark[0];
    P.Half = HighWaterMark[1];
    P.Scalar = HighWaterMark[3];
    P.Uniform = HighWaterMark[4];
    P.AllocatesFull = true;
    P.ExtraFull = 2;
    return P.Full + P.ExtraFull <= 192 &&
           VGPURegisterInfo::fitsRegBudget(P, *ST, Budget);
  };
  if (!AfterLoop) {
    while (!fits())
      if (!Evictor->shrinkFile(&VGPU::FullRCRegClass).second)
        break;
    Evictor->PushedOut.clear();
  }
  if (fits())
    FrameRegs = 2;
}
