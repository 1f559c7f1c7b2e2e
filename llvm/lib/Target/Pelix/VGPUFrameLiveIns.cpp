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
#include "llvm/CodeGen/MachineRegisterInfo.h"

#include <vector>

using namespace llvm;

namespace {

// How a block starts with register R: read before any write (Gen), written
// before any read (Def), or neither.
struct BlockUse {
  bool Gen = false;
  bool Def = false;
};

// The placeholder registers, in the order their live-ins are added; the
// stack pointer first.
constexpr unsigned NumPlaceholders = 3, SP = 0;
const MCRegister Placeholders[NumPlaceholders] = {
    MCRegister(VGPU::HW_SP), MCRegister(VGPU::HW_TREG16),
    MCRegister(VGPU::HW_TREG32)};

// How MBB starts with each placeholder register, from one walk that stops
// once all of them are settled. Absent: the registers no operand of the
// function names, settled from the start (the stack pointer is read by
// frame indexes as well and is never absent).
void scanBlock(const MachineBasicBlock &MBB, BlockUse (&U)[NumPlaceholders],
               const bool (&Absent)[NumPlaceholders]) {
  unsigned Left = NumPlaceholders;
  bool Settled[NumPlaceholders] = {};
  for (unsigned K = 0; K != NumPlaceholders; ++K)
    if (Absent[K]) {
      Settled[K] = true;
      --Left;
    }
  if (!Left)
    return;
  for (const MachineInstr &MI : MBB.instrs()) {
    if (MI.isBundle() || MI.isDebugInstr())
      continue;
    bool Reads[NumPlaceholders] = {}, Writes[NumPlaceholders] = {};
    if (MI.getOpcode() == VGPU::ADJCALLSTACKDOWN ||
        MI.getOpcode() == VGPU::ADJCALLSTACKUP)
      Reads[SP] = Writes[SP] = true;
    for (const MachineOperand &MO : MI.operands()) {
      if (MO.isFI())
        Reads[SP] = true;
      if (!MO.isReg())
        continue;
      for (unsigned K = 0; K != NumPlaceholders; ++K) {
        if (MO.getReg() != Placeholders[K])
          continue;
        if (MO.isDef())
          Writes[K] = true;
        else if (!MO.isUndef())
          Reads[K] = true;
      }
    }
    for (unsigned K = 0; K != NumPlaceholders; ++K) {
      if (Settled[K] || !(Reads[K] || Writes[K]))
        continue;
      if (Reads[K])
        U[K].Gen = true;
      else
        U[K].Def = true;
      Settled[K] = true;
      --Left;
    }
    if (!Left)
      return;
  }
}

} // namespace

void VGPUFrameLowering::addPlaceholderLiveIns(MachineFunction &MF) {
  unsigned N = MF.getNumBlockIDs();
  std::vector<BlockUse> Uses[NumPlaceholders];
  for (std::vector<BlockUse> &Use : Uses)
    Use.resize(N);
  bool Any[NumPlaceholders] = {};
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  bool Absent[NumPlaceholders] = {};
  for (unsigned K = 0; K != NumPlaceholders; ++K)
    Absent[K] = K != SP && MRI.reg_empty(Placeholders[K]);
  for (const MachineBasicBlock &MBB : MF) {
    BlockUse U[NumPlaceholders];
    scanBlock(MBB, U, Absent);
    for (unsigned K = 0; K != NumPlaceholders; ++K) {
      Uses[K][MBB.getNumber()] = U[K];
      Any[K] |= U[K].Gen;
    }
  }
  for (unsigned K = 0; K != NumPlaceholders; ++K) {
    if (!Any[K])
      continue;
    MCRegister R = Placeholders[K];
    const std::vector<BlockUse> &Use = Uses[K];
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
