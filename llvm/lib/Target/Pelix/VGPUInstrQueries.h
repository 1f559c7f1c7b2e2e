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

#include "llvm/CodeGen/MachineInstr.h"

#include <algorithm>

namespace llvm {
namespace vgpu_mi {

inline uint64_t ts(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  return VGPUInstrInfo::isTargetOpcode(Opc) ? VGPUInstrInfo::getTSFlags(Opc) : 0;
}
inline bool bit(const MachineInstr &MI, unsigned N) { return (ts(MI) >> N) & 1; }
// Category C of a target opcode.
inline bool inCat(const MachineInstr &MI, unsigned C) {
  unsigned Opc = MI.getOpcode();
  return VGPUInstrInfo::isTargetOpcode(Opc) &&
         VGPUInstrInfo::getOpcodeCategory(Opc) == C;
}
// The explicit operands present (a partly built instruction may hold fewer
// than its descriptor declares).
inline unsigned explicitOperands(const MachineInstr &MI) {
  return std::min(MI.getNumExplicitOperands(), MI.getNumOperands());
}

} // namespace vgpu_mi
} // namespace llvm

#endif // VGPU_INSTRQUERIES_H
