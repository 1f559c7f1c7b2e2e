//===- VGPUInstructionValidatorRules.cpp - ALU modifier rule lookups -----===//
//
// Three tables per ALU kind, one per generation group, filled from
// VGPUALUOperandRules.def.
//
//===----------------------------------------------------------------------===//
#include "VGPUInstructionValidator.h"

#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include <array>
#include <cstddef>
#include <cstdint>

using namespace llvm;

namespace {

using RuleRow = std::array<uint32_t, 4>;
// Indexed by sub-opcode. A row holds the destination's rule first, then those of the three
// sources.
template <unsigned N> using RuleTable = std::array<RuleRow, N>;

// The empty braces zero every row, so a sub-opcode the .def does not list has rules of 0. The
// constructor writes through an unchecked index: sub-opcodes in the .def must stay below 64 for
// ALU2 and below 31 for ALU3.
struct RuleGroups {
  RuleTable<64> ALU2[3] = {};
  RuleTable<31> ALU3[3] = {};

  RuleGroups() {
// One line of the .def carries twelve rule words, four for each group, and fills the same row in
// all three tables. Names is not used here.
#define VGPU_ALU2_RULE(S, Names, D0, A0, B0, C0, D1, A1, B1, C1, D2, A2, B2,   \
                       C2)                                                     \
  ALU2[0][S] = {D0, A0, B0, C0};                                               \
  ALU2[1][S] = {D1, A1, B1, C1};                                               \
  ALU2[2][S] = {D2, A2, B2, C2};
#define VGPU_ALU3_RULE(S, Names, D0, A0, B0, C0, D1, A1, B1, C1, D2, A2, B2,   \
                       C2)                                                     \
  ALU3[0][S] = {D0, A0, B0, C0};                                               \
  ALU3[1][S] = {D1, A1, B1, C1};                                               \
  ALU3[2][S] = {D2, A2, B2, C2};
#include "VGPUALUOperandRules.def"
#undef VGPU_ALU2_RULE
#undef VGPU_ALU3_RULE
  }
};

// Built on the first call and constant from then on.
const RuleGroups &rules() {
  static const RuleGroups R;
  return R;
}

// Mk1 and Mk2, Mk3, Mk4 and later.
unsigned groupOf(unsigned Generation) {
  // Every generation above 5 shares the last group, 0xFF included.
  return Generation <= 4 ? 0 : Generation == 5 ? 1 : 2;
}

// The rule word of a row of the generation's table; 0 beyond the table.
template <size_t N>
unsigned lookup(const std::array<RuleRow, N> (&Groups)[3], unsigned Generation,
                unsigned SubOpcode, unsigned Src, bool Dst) {
  // The bound depends on the table: sub-opcode 31 has a row in ALU2 but gives 0 for ALU3.
  if (SubOpcode >= N)
    return 0;
  const RuleRow &Row = Groups[groupOf(Generation)][SubOpcode];
  // Src is ignored for a destination.
  if (Dst)
    return Row[0];
  // Source 0 is in column 1 and source 2 in column 3; a higher index gives 0.
  return Src < 3 ? Row[1 + Src] : 0;
}

// Takes the target machine's own subtarget, not that of a function as ValidatorChecker does.
unsigned generationOf(const VGPUTargetMachine &TM) {
  return TM.getSubtargetImpl()->getTripleGeneration();
}

} // namespace

unsigned VGPUInstructionValidator::getALU2Rule(unsigned Generation,
                                               unsigned SubOpcode, unsigned Src,
                                               bool Dst) {
  return lookup(rules().ALU2, Generation, SubOpcode, Src, Dst);
}

unsigned VGPUInstructionValidator::getALU3Rule(unsigned Generation,
                                               unsigned SubOpcode, unsigned Src,
                                               bool Dst) {
  return lookup(rules().ALU3, Generation, SubOpcode, Src, Dst);
}

// For callers that have a target machine rather than a generation number.
unsigned VGPUInstructionValidator::getALU2OperandRule(
    const VGPUTargetMachine &TM, unsigned SubOpcode, unsigned Src, bool Dst) {
  return getALU2Rule(generationOf(TM), SubOpcode, Src, Dst);
}

unsigned VGPUInstructionValidator::getALU3OperandRule(
    const VGPUTargetMachine &TM, unsigned SubOpcode, unsigned Src, bool Dst) {
  return getALU3Rule(generationOf(TM), SubOpcode, Src, Dst);
}
