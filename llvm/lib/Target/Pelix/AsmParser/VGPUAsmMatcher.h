//===- VGPUAsmMatcher.h - Match table of the GPU assembly -------*- C++ -*-===//
//
// The instruction matcher's tables, built once from the print template column
// of the opcode table: one row per opcode with a template, sorted by
// mnemonic; each row lists the classes of the operands after the mnemonic
// and the conversion recipe (for each machine operand: the parsed operand it
// comes from, or an immediate 0 when the template leaves it out).
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_ASMMATCHER_H
#define VGPU_ASMMATCHER_H

#include <cstdint>
#include <string>
#include <vector>

namespace llvm {
namespace VGPUAsm {

// Operand classes: 0 none, 1-69 token classes, 70-84 register classes,
// 85 condition, 86 type pair, 87 register-like address, 88 immediate,
// 89 address.
enum : unsigned {
  FirstTokenClass = 1,
  FirstRegClass = 70,
  ClassFullFRC = 71,
  ClassFullRC = 72,
  ClassHalfFRC = 73,
  ClassHalfRC = 74,
  LastRegClass = 84,
  ClassCondition = 85,
  ClassTypePair = 86,
  ClassRegAddress = 87,
  ClassImmediate = 88,
  ClassAddress = 89,
};

struct MatchRow {
  std::string Mnemonic;
  unsigned Opcode;
  // Operand classes after the mnemonic and the token texts for token classes.
  std::vector<uint8_t> Classes;
  std::vector<std::string> Tokens;
  // Per machine operand: the parsed operand (1-based, the head is 0) or -1
  // for an immediate 0.
  std::vector<int> Recipe;
  // Index of the flags operand among the machine operands, or -1.
  int FlagsOperand;
  bool Reachable;
};

struct CustomRow {
  std::string Mnemonic;
  uint32_t Positions;
  uint8_t Class;
};

const std::vector<MatchRow> &getMatchTable();
const std::vector<CustomRow> &getCustomOperandTable();
// Token class texts, numbered in byte order from 1.
const std::vector<std::string> &getTokenClassTexts();
// The rows of a mnemonic: [First, Last).
void findMnemonicRows(const std::string &Mnemonic, unsigned &First,
                      unsigned &Last);
// The class a register number belongs to (0 for none).
unsigned getRegisterOwnClass(uint32_t Reg);
// Whether a register number passes a register class.
bool registerPassesClass(uint32_t Reg, unsigned Class);

} // namespace VGPUAsm
} // namespace llvm

#endif // VGPU_ASMMATCHER_H
