//===- VGPUInstrQueries.h - Target-flags reads of one instruction -*- C++ -*-===//
//
// The small reads the predicate and operand files share: the target flags of
// an instruction (0 for LLVM's generic opcodes), one bit of them, the
// category test and the explicit operands actually present.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_INSTRQUERIES_H
#define VGPU_INSTRQUERIES_H

#include "VGPUInstrInfo.h"
#include "VGPUSubtarget.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineInstr.h"

#include <algorithm>

namespace llvm {
namespace vgpu_mi {

inline uint64_t ts(const MachineInstr &MI) {
  const VGPUOpcodeFacts *F = vgpu_detail::targetFacts(MI.getOpcode());
  return F ? F->TSFlags : 0;
}
inline bool bit(const MachineInstr &MI, unsigned N) { return (ts(MI) >> N) & 1; }
// Category C of a target opcode.
inline bool inCat(const MachineInstr &MI, unsigned C) {
  const VGPUOpcodeFacts *F = vgpu_detail::targetFacts(MI.getOpcode());
  return F && vgpu_detail::categoryOf(*F) == C;
}
// The instructions that bring a shader input into a register (the
// allocators pin their results).
inline bool isInputOpcode(unsigned Opc) {
  switch (Opc) {
  case VGPU::IBARY:
  case VGPU::ICONST:
  case VGPU::IFAKEMOV2ri:
  case VGPU::IFAKEMOV3ri:
  case VGPU::IFAKEMOV4ri:
  case VGPU::IFAKEMOVri:
  case VGPU::ITEX:
  case VGPU::ITEXMUL:
    return true;
  default:
    return false;
  }
}
// The explicit operands present (a partly built instruction may hold fewer
// than its descriptor declares).
inline unsigned explicitOperands(const MachineInstr &MI) {
  return vgpu_detail::explicitOperands(MI);
}

// The class of a register in a function (register 0 and stack slots are
// internal errors).
inline const TargetRegisterClass *regClassIn(const MachineFunction &MF, Register R) {
  VGPU_ASSERT(R != 0, "register class of register 0");
  VGPU_ASSERT(!R.isStack(), "register class of a stack slot");
  if (R.isVirtual())
    return MF.getRegInfo().getRegClass(R);
  return VGPURegisterInfo::getPhysRegClass(R.id());
}

// Value Index of the triple chip's feature table (0 without a table), and
// bit Bit of its flag words.
inline int32_t chipFeatureValue(const VGPUSubtarget &ST, unsigned Index) {
  const auto &F = ST.getVGPUTriple().getGPUFeatures();
  return F.hasTable() ? F.getValue(Index) : 0;
}
inline bool chipFeatureFlag(const VGPUSubtarget &ST, unsigned Bit) {
  const auto &F = ST.getVGPUTriple().getGPUFeatures();
  if (!F.hasTable())
    return false;
  return Bit < 32 ? F.hasFlag0(Bit) : F.hasFlag1(Bit - 32);
}

// Whether the register class lists the value type.
bool classHasType(const TargetRegisterClass *RC, MVT VT);

} // namespace vgpu_mi
} // namespace llvm

#endif // VGPU_INSTRQUERIES_H
