//===- SPVGrammar.h - SPIR-V instruction and operand tables -----*- C++ -*-===//
//
// The tables generated at build time from spirv-headers' core grammar: the
// operand layout, name and group of every opcode, the operand kinds and the
// enumerants with the operands they bring along. The decoder dispatches on
// the groups, the module checker walks the layouts, and refusals name
// opcodes through getOpcodeName.
//
//===----------------------------------------------------------------------===//
#ifndef SPIR_V_CODEGEN_SPVGRAMMAR_H
#define SPIR_V_CODEGEN_SPVGRAMMAR_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>

namespace spvgrammar {

enum SPVOperandCategory : uint8_t {
  SPVCategoryBitEnum,
  SPVCategoryValueEnum,
  SPVCategoryId,
  SPVCategoryLiteral,
  SPVCategoryComposite,
};

struct SPVOperandKindInfo {
  const char *name;
  SPVOperandCategory category;
  // The two kinds of a composite (pair) kind.
  uint8_t first, second;
};

// Quantifier 0: exactly one; 1: optional; 2: any number.
struct SPVOperandDesc {
  uint8_t kind;
  uint8_t quantifier;
};

struct SPVInstructionDesc {
  uint16_t opcode;
  // The dispatch group of the instruction's class, 255 for a class outside
  // the groups.
  uint8_t group;
  const char *name;
  uint16_t firstOperand;
  uint16_t operandCount;
};

struct SPVEnumerantDesc {
  uint8_t kind;
  uint32_t value;
  const char *name;
  uint16_t firstParameter;
  uint16_t parameterCount;
};

#include "spir_v/codegen/SPVGrammarTables.inc"

// Opcodes below this number have a group of the dispatch table.
constexpr uint32_t GroupTableSize = 404;
// The vendor and extension range, skipped or refused by name.
constexpr uint32_t VendorFirst = 4421;
constexpr uint32_t VendorLast = 5816;
constexpr unsigned VendorGroup = 24;
// Opcodes in neither range.
constexpr unsigned NoGroup = 25;

// The grammar's description of an opcode; null when it has none.
const SPVInstructionDesc *findInstruction(uint32_t Opcode);
// The enumerant Value of a value-enum kind, or the single bit Value of a
// bit-enum kind; null when the grammar has none.
const SPVEnumerantDesc *findEnumerant(unsigned Kind, uint32_t Value);
llvm::ArrayRef<SPVOperandDesc> operandsOf(const SPVInstructionDesc &I);
llvm::ArrayRef<SPVOperandDesc> parametersOf(const SPVEnumerantDesc &E);
const SPVOperandKindInfo &kindInfo(unsigned Kind);

// The dispatch group of an opcode: the table's for 0 to 403 (unassigned
// numbers are group 0), 24 for the vendor range, 25 otherwise.
unsigned getOpcodeGroup(uint32_t Opcode);
// The name refusals use: the grammar's, "OpNop" for unassigned numbers
// below 404, "OpAsyncGroupCopy" for 259 and "OpUnknown" elsewhere.
const char *getOpcodeName(uint32_t Opcode);
// Whether an OpExtInstImport of Name can be read: a set spirv-headers has
// a grammar for, or any non-semantic set.
bool isKnownExtendedSet(llvm::StringRef Name);

} // namespace spvgrammar

#endif // SPIR_V_CODEGEN_SPVGRAMMAR_H
