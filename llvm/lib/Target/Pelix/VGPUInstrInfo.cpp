//===- VGPUInstrInfo.cpp - The GPU's instruction information --------------===//
//
// Construction (which fills the process-wide record once) and the accessors
// of the instruction-flags operand: the 64-bit immediate that ends almost
// every target instruction with its modifiers, repeat count and marks.
//
//===----------------------------------------------------------------------===//

#include "VGPUInstrInfo.h"
#include "VGPUInstrQueries.h"

#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>

using namespace llvm;

#define GET_INSTRINFO_CTOR_DTOR
#include "VGPUGenInstrInfo.inc"

namespace {

// Bits of the instruction-flags value.
constexpr unsigned RepeatShift = 14;
// The field is three bits wide and holds repetitions beyond the first, so 0 to 7 stand for one to
// eight executions.
constexpr uint64_t RepeatMask = 7;
constexpr unsigned RepeatIncShift = 17; // sources 0-2: bits 17-19
constexpr unsigned ModifierShift = 4;   // sources 0-2: bits 4-5, 6-7, 8-9
constexpr uint64_t SaturateBit = uint64_t(1) << 11;
constexpr uint64_t SyBit = uint64_t(1) << 12;
constexpr uint64_t SsBit = uint64_t(1) << 13;
constexpr uint64_t UlBit = uint64_t(1) << 20;
constexpr uint64_t JpBit = uint64_t(1) << 21;

unsigned numExplicit(const MachineInstr &MI) {
  return vgpu_mi::explicitOperands(MI);
}

MachineOperand *lastExplicitOperand(MachineInstr &MI) {
  unsigned N = numExplicit(MI);
  // Null means that the instruction has no explicit operands; callers still have to check that the
  // operand is an immediate.
  return N ? &MI.getOperand(N - 1) : nullptr;
}

bool isMsad(unsigned Opc) {
  return Opc == VGPU::MSADir || Opc == VGPU::MSADri || Opc == VGPU::MSADrr;
}

} // namespace

VGPUInstrInfo::VGPUInstrInfo(const VGPUSubtarget *)
    : VGPUGenInstrInfo(VGPU::ADJCALLSTACKDOWN, VGPU::ADJCALLSTACKUP),
      RI(*this) {
  initVGPUInstrInfoRecord();
}

void VGPUInstrInfo::getInstrFlagsImmOut(const MachineInstr &MI,
                                        uint64_t &Flags) {
  Flags = getInstrFlagsImm(MI);
}

void VGPUInstrInfo::setInstrFlagsImm(MachineInstr &MI, uint64_t Flags) {
  MachineOperand *Last = lastExplicitOperand(MI);
  // The flags operand must already exist, as this setter never appends one.
  VGPU_ASSERT(Last && Last->isImm(), "instruction without a flags operand");
  Last->setImm(int64_t(Flags));
}

uint64_t VGPUInstrInfo::getInstrFlagsNoRepeat(const MachineInstr &MI) {
  if (!hasInstrFlagsOperand(MI))
    return 0;
  // Six bits go, 14 to 19: the repeat count and the three increment bits. Bits 17 and 18 are also
  // the NopCount field of the flags word, so a nop count is removed too. For example, 0x2D000
  // (repeat 3, source 0 incremented, sy) becomes 0x1000.
  return getInstrFlagsImm(MI) & ~(uint64_t(0x3F) << RepeatShift);
}

unsigned VGPUInstrInfo::getRepeatCount(const MachineInstr &MI) {
  if (!hasInstrFlagsOperand(MI))
    return 0;
  return (getInstrFlagsImm(MI) >> RepeatShift) & RepeatMask;
}

bool VGPUInstrInfo::hasSrcRepeatIncFlag(const MachineInstr &MI, unsigned Src) {
  if (Src > 2 || !hasInstrFlagsOperand(MI))
    return false;
  uint64_t F = getInstrFlagsImm(MI);
  // This test precedes the MSAD case, so an MSAD whose flags are all zero reports no increment.
  if (F == 0)
    return false;
  // For the MSAD forms source 2 counts as incremented whatever bit 19 says.
  if (Src == 2 && isMsad(MI.getOpcode()))
    return true;
  return (F >> (RepeatIncShift + Src)) & 1;
}

unsigned VGPUInstrInfo::getSrcModifier(const MachineInstr &MI, unsigned Src) {
  if (Src > 2)
    return 0;
  // Source 1 sits at bits 6 and 7, so a word of 0x80 yields 2, absolute value. Without a trailing
  // immediate the word reads as 0 and so does the modifier.
  return (getInstrFlagsImm(MI) >> (ModifierShift + 2 * Src)) & 3;
}

void VGPUInstrInfo::setSrcModifier(MachineInstr &MI, unsigned Src,
                                   unsigned Value) {
  if (Src > 2)
    VGPU_UNREACHABLE("source modifier of a source other than 0, 1 or 2");
  unsigned Shift = ModifierShift + 2 * Src;
  uint64_t F = getInstrFlagsImm(MI);
  // Only the two bits of this source change, and higher bits of Value are cut off so that they
  // cannot spill into the next field.
  F = (F & ~(uint64_t(3) << Shift)) | (uint64_t(Value & 3) << Shift);
  setInstrFlagsImm(MI, F);
}

void VGPUInstrInfo::setRepeat(MachineInstr &MI, bool Inc0, bool Inc1,
                              bool Inc2, unsigned Repeat) {
  unsigned Opc = MI.getOpcode();
  // A memory instruction that produces a value repeats through its
  // component count, the operand before the flags operand.
  if (isTargetOpcode(Opc) && getOpcodeCategory(Opc) == CatMemory &&
      ((getTSFlags(Opc) >> 14) & 1)) {
    // The operand holds a total, not the extra repetitions: Repeat 3 stores 4. The increment
    // arguments have no effect on this path.
    setOperandBeforeFlagsImm(MI, int64_t(Repeat) + 1);
    return;
  }
  const MachineOperand *Last = lastExplicitOperand(MI);
  // A flags word of zero is left untouched, so such an instruction does not take on a repeat here.
  if (!Last || !Last->isImm() || Last->getImm() == 0)
    return;
  uint64_t F = uint64_t(Last->getImm());
  // Old count and increments are cleared first because the new bits are only ORed in. The count is
  // cut to three bits, so 8 would be stored as 0.
  F &= ~(uint64_t(0x3F) << RepeatShift);
  F |= uint64_t(Repeat & RepeatMask) << RepeatShift;
  F |= uint64_t(Inc0) << RepeatIncShift;
  // BARYi gets its source 1 increment whatever the caller passes. It is stored in the word, unlike
  // the MSAD rule, which hasSrcRepeatIncFlag applies on reading.
  F |= uint64_t(Inc1 || Opc == VGPU::BARYi) << (RepeatIncShift + 1);
  F |= uint64_t(Inc2) << (RepeatIncShift + 2);
  setInstrFlagsImm(MI, F);
}

bool VGPUInstrInfo::hasSaturate(const MachineInstr &MI) {
  return getInstrFlagsImm(MI) & SaturateBit;
}

void VGPUInstrInfo::setUlFlag(MachineInstr &MI) {
  MachineOperand *Last = lastExplicitOperand(MI);
  // Without a trailing immediate the call does nothing, whereas setInstrFlagsImm asserts.
  if (Last && Last->isImm())
    Last->setImm(int64_t(uint64_t(Last->getImm()) | UlBit));
}

// The flag is bit 20, inside the low half of the 64-bit word, so the high half is not needed.
bool VGPUInstrInfo::getUlBit(uint32_t Low, uint32_t) { return Low & UlBit; }

bool VGPUInstrInfo::getJumpPointBit(uint32_t Low, uint32_t) {
  return Low & JpBit;
}

void VGPUInstrInfo::setOperandBeforeFlagsImm(MachineInstr &MI, int64_t Value) {
  unsigned N = numExplicit(MI);
  // Too few operands, or a non-immediate in that position, leave the instruction unchanged without
  // any report.
  if (N < 2)
    return;
  MachineOperand &MO = MI.getOperand(N - 2);
  if (MO.isImm())
    MO.setImm(Value);
}

void VGPUInstrInfo::printInstrFlags(raw_ostream &OS, const MachineInstr &MI) {
  if (!isTargetOpcode(MI.getOpcode()) || !hasInstrFlagsOperand(MI))
    return;
  uint64_t F = getInstrFlagsImm(MI);
  // 0x2D000 prints as " rpt=3:1:0:0 (sy)". The increments appear only with a nonzero repeat and
  // are the raw bits, so the implied one of MSAD is not shown.
  if (unsigned R = (F >> RepeatShift) & RepeatMask)
    OS << " rpt=" << R << ':' << ((F >> 17) & 1) << ':' << ((F >> 18) & 1)
       << ':' << ((F >> 19) & 1);
  if (F & SyBit)
    OS << " (sy)";
  if (F & SsBit)
    OS << " (ss)";
  if (F & JpBit)
    OS << " (jp)";
}

unsigned VGPUInstrInfo::getNumDstMachineOperands(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  unsigned D = getNumDstOperands(Opc);
  if (D == 0)
    return 0;
  const uint32_t *Counts = getOperandLayoutCounts(Opc);
  unsigned Sum = 0;
  // COPY takes its counts directly and bypasses the range lookup below, which is called just for
  // its check of the operand kind; R itself is not used.
  if (Opc == TargetOpcode::COPY) {
    for (unsigned K = 0; K != D; ++K)
      Sum += Counts[K];
  } else {
    for (unsigned K = 0; K != D; ++K) {
      VGPUOperandRange R;
      if (Counts[K] == 0)
        continue;
      getDstOperandRange(R, Opc, K); // a kind outside 1-3 is fatal
      Sum += Counts[K];
    }
  }
  // A single destination operand of a repeated instruction stands for a run of registers: repeat 3
  // gives 4. With more than one destination operand the repeat is not taken into account.
  if (Sum == 1 && hasInstrFlagsOperand(MI))
    return getRepeatCount(MI) + 1;
  return Sum;
}
