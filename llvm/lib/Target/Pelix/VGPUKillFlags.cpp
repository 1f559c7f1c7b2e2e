//===- VGPUKillFlags.cpp - Kill and dead flags after allocation -----------===//

#include "VGPUKillFlags.h"

#include "VGPURegisterInfo.h"
#include "VGPUWalkAhead.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/Support/Compiler.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

namespace {

// The registers live into the block's successors.
LLVM_ATTRIBUTE_ALWAYS_INLINE BitVector liveOut(const TargetRegisterInfo &TRI,
                                               MachineBasicBlock &MBB) {
  BitVector Live(TRI.getNumRegs());
  for (MachineBasicBlock *S : MBB.successors())
    for (const auto &LI : S->liveins())
      if (LI.PhysReg < Live.size())
        Live.set(LI.PhysReg);
  return Live;
}

// One instruction of the backward scan.
LLVM_ATTRIBUTE_ALWAYS_INLINE void setFlags(MachineInstr &MI, BitVector &Live, BitVector &ReadBelow) {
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

} // namespace

void llvm::recomputeBlockKillDeadFlags(const TargetRegisterInfo &TRI,
                                       MachineBasicBlock &MBB) {
  BitVector Live = liveOut(TRI, MBB), ReadBelow(TRI.getNumRegs());
  for (MachineInstr &MI : reverse(MBB))
    setFlags(MI, Live, ReadBelow);
}

void llvm::recomputeBlockKillDeadFlags(const TargetRegisterInfo &TRI,
                                       MachineBasicBlock &MBB,
                                       ArrayRef<MachineInstr *> Order) {
  BitVector Live = liveOut(TRI, MBB), ReadBelow(TRI.getNumRegs());
  constexpr size_t Ahead = 48;
  for (size_t At = Order.size(); At-- != 0;) {
    if (At >= Ahead)
      askForInstr(Order[At - Ahead]);
    if (At >= Ahead / 2) {
      // Up to four lines of the operands, those it has.
      const MachineInstr *Near = Order[At - Ahead / 2];
      unsigned Bytes = Near->getNumOperands() * sizeof(MachineOperand);
      askForOperands(Near, std::min(4u, (Bytes + 63) / 64));
    }
    // The block's own walk from its end takes a bundle's first instruction.
    MachineInstr &MI = *Order[At];
    if (!MI.isBundledWithPred())
      setFlags(MI, Live, ReadBelow);
  }
}

void llvm::recomputeKillDeadFlags(MachineFunction &MF) {
  const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
  for (MachineBasicBlock &MBB : MF)
    recomputeBlockKillDeadFlags(TRI, MBB);
}
