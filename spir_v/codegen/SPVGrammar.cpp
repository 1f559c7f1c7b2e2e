//===- SPVGrammar.cpp - Lookups in the generated SPIR-V tables ------------===//
#include "spir_v/codegen/SPVGrammar.h"

#include <algorithm>
#include <array>
#include <iterator>

using namespace spvgrammar;

namespace {

// The 404-entry dispatch table, built once from the grammar's classes.
struct GroupTable {
  // Zero-initialised, so numbers without an instruction, and instructions whose group is 255, stay
  // in group 0.
  std::array<uint8_t, GroupTableSize> Groups{};
  GroupTable() {
    for (const SPVInstructionDesc &I : SPVInstructions)
      if (I.opcode < GroupTableSize && I.group != 255)
        Groups[I.opcode] = I.group;
  }
};

// Built on the first call; a function-local static is initialised once even when several threads
// arrive together.
const GroupTable &groupTable() {
  static const GroupTable Table;
  return Table;
}

} // namespace

// A binary search, so SPVInstructions must be sorted by ascending opcode. lower_bound can stop at
// a larger opcode or at the end, hence the test before the entry is returned.
const SPVInstructionDesc *spvgrammar::findInstruction(uint32_t Opcode) {
  const SPVInstructionDesc *B = std::begin(SPVInstructions);
  const SPVInstructionDesc *E = std::end(SPVInstructions);
  const SPVInstructionDesc *It = std::lower_bound(
      B, E, Opcode,
      [](const SPVInstructionDesc &D, uint32_t O) { return D.opcode < O; });
  return It != E && It->opcode == Opcode ? It : nullptr;
}

// Needs SPVEnumerants sorted by kind and then by value: (3, 9) comes before (4, 1). A combined
// mask is not split here, so callers pass one bit at a time.
const SPVEnumerantDesc *spvgrammar::findEnumerant(unsigned Kind,
                                                  uint32_t Value) {
  const SPVEnumerantDesc *B = std::begin(SPVEnumerants);
  const SPVEnumerantDesc *E = std::end(SPVEnumerants);
  const SPVEnumerantDesc *It = std::lower_bound(
      B, E, std::make_pair(Kind, Value),
      [](const SPVEnumerantDesc &D, std::pair<unsigned, uint32_t> K) {
        return D.kind != K.first ? D.kind < K.first : D.value < K.second;
      });
  return It != E && It->kind == Kind && It->value == Value ? It : nullptr;
}

// Returns a view into the shared operand array, not a copy.
llvm::ArrayRef<SPVOperandDesc>
spvgrammar::operandsOf(const SPVInstructionDesc &I) {
  return llvm::ArrayRef<SPVOperandDesc>(SPVInstructionOperands + I.firstOperand,
                                        I.operandCount);
}

llvm::ArrayRef<SPVOperandDesc>
spvgrammar::parametersOf(const SPVEnumerantDesc &E) {
  return llvm::ArrayRef<SPVOperandDesc>(SPVEnumerantParameters +
                                            E.firstParameter,
                                        E.parameterCount);
}

// A kind past the table falls back to entry 0 instead of reading beyond the array.
const SPVOperandKindInfo &spvgrammar::kindInfo(unsigned Kind) {
  return SPVOperandKinds[Kind < SPVKindCount ? Kind : 0];
}

// 403 is looked up in the table, 404 to 4420 give NoGroup, and 4421 gives VendorGroup.
unsigned spvgrammar::getOpcodeGroup(uint32_t Opcode) {
  if (Opcode < GroupTableSize)
    return groupTable().Groups[Opcode];
  if (Opcode >= VendorFirst && Opcode <= VendorLast)
    return VendorGroup;
  return NoGroup;
}

const char *spvgrammar::getOpcodeName(uint32_t Opcode) {
  // Tested before the table search, so this spelling wins over whatever name the tables hold for
  // 259.
  if (Opcode == 259)
    return "OpAsyncGroupCopy";
  if (const SPVInstructionDesc *I = findInstruction(Opcode))
    return I->name;
  return Opcode < GroupTableSize ? "OpNop" : "OpUnknown";
}

bool spvgrammar::isKnownExtendedSet(llvm::StringRef Name) {
  // The extended sets whose grammars spirv-headers ships.
  static const char *const Known[] = {
      "GLSL.std.450",
      "OpenCL.std",
      "DebugInfo",
      "OpenCL.DebugInfo.100",
      "SPV_AMD_gcn_shader",
      "SPV_AMD_shader_ballot",
      "SPV_AMD_shader_explicit_vertex_parameter",
      "SPV_AMD_shader_trinary_minmax",
  };
  // A prefix is enough for non-semantic sets; the names above must match in full.
  if (Name.starts_with("NonSemantic."))
    return true;
  return std::find(std::begin(Known), std::end(Known), Name) !=
         std::end(Known);
}
