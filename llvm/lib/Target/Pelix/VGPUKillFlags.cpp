//===- VGPUKillFlags.cpp - Kill and dead flags after allocation -----------===//

#include "VGPUKillFlags.h"

#include "VGPURegisterInfo.h"
#include "VGPUWalkAhead.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/Support/Compiler.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

namespace {

unsigned regOf(const MachineBasicBlock::RegisterMaskPair &LI) {
  return LI.PhysReg;
}
unsigned regOf(MCPhysReg R) { return R; }

// A set of registers, a bit each, held in the scan's own frame.
class RegBits {
  SmallVector<uint64_t, 160> Words;
  unsigned Size;

public:
  explicit RegBits(unsigned Size) : Words((Size + 63) / 64, 0), Size(Size) {}
  unsigned size() const { return Size; }
  bool test(unsigned R) const { return Words[R / 64] >> (R % 64) & 1; }
  void set(unsigned R) { Words[R / 64] |= uint64_t(1) << (R % 64); }
  void reset(unsigned R) { Words[R / 64] &= ~(uint64_t(1) << (R % 64)); }
  // Sets the registers of a list, those of one word gathered before the
  // word is written: a list sorted by register writes each word once,
  // not a bit at a time, each waiting for the write before.
  template <typename RangeT> void setAll(const RangeT &List) {
    unsigned At = ~0u;
    uint64_t Bits = 0;
    for (const auto &LI : List) {
      unsigned R = regOf(LI);
      if (R >= Size)
        continue;
      if (R / 64 != At) {
        if (Bits)
          Words[At] |= Bits;
        At = R / 64;
        Bits = 0;
      }
      Bits |= uint64_t(1) << (R % 64);
    }
    if (Bits)
      Words[At] |= Bits;
  }
};

// The registers live into the block's successors.
LLVM_ATTRIBUTE_ALWAYS_INLINE RegBits liveOut(const TargetRegisterInfo &TRI,
                                             MachineBasicBlock &MBB) {
  RegBits Live(TRI.getNumRegs());
  for (MachineBasicBlock *S : MBB.successors())
    Live.setAll(S->liveins());
  return Live;
}

// One instruction of the backward scan.
LLVM_ATTRIBUTE_ALWAYS_INLINE void setFlags(MachineInstr &MI, RegBits &Live, RegBits &ReadBelow) {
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
  RegBits Live = liveOut(TRI, MBB), ReadBelow(TRI.getNumRegs());
  for (MachineInstr &MI : reverse(MBB))
    setFlags(MI, Live, ReadBelow);
}

void llvm::recomputeBlockKillDeadFlags(const TargetRegisterInfo &TRI,
                                       MachineBasicBlock &MBB,
                                       ArrayRef<MachineInstr *> Order) {
  RegBits Live = liveOut(TRI, MBB), ReadBelow(TRI.getNumRegs());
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

void llvm::recomputeBlockKillDeadFlags(
    const TargetRegisterInfo &TRI, MachineBasicBlock &MBB,
    ArrayRef<ArrayRef<MCPhysReg>> SuccLiveIns) {
  RegBits Live(TRI.getNumRegs()), ReadBelow(TRI.getNumRegs());
  for (ArrayRef<MCPhysReg> List : SuccLiveIns)
    Live.setAll(List);
  for (MachineInstr &MI : reverse(MBB))
    setFlags(MI, Live, ReadBelow);
}

void llvm::recomputeKillDeadFlags(MachineFunction &MF) {
  const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
  for (MachineBasicBlock &MBB : MF)
    recomputeBlockKillDeadFlags(TRI, MBB);
}
