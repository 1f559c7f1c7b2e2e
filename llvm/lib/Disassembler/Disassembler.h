//===- Disassembler.h - GPU instruction word to text ------------*- C++ -*-===//
//
// Turns one 64-bit GPU instruction word (two 32-bit words, low word first)
// into one line of assembly-like text: the instruction-control flags, the
// category text and ";". The generation code selects the operand spellings:
// 0 and 1 the Mk1 forms, 2 and 3 the Mk3 forms; 4 and above print skeletons
// (most operands left out).
//
// Every function returns new text and keeps no state; nothing fails. A value
// that a table lacks prints as empty text. Numbers are formatted in the C
// locale whatever the process's locale is.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_LIB_DISASSEMBLER_DISASSEMBLER_H
#define VGLC_LIB_DISASSEMBLER_DISASSEMBLER_H

#include <cstdint>
#include <string>

namespace vcc {

// The frame: flags of the category, the category printer's text and ";".
std::string disassembleInstruction(uint32_t Lo, uint32_t Hi, uint32_t Gen);
// The same into Out (its contents are replaced), from the address of the
// instruction's two words.
void disassembleInstruction(std::string &Out, const uint32_t *Words,
                            uint32_t Gen);

// printf-style formatting; the text is cut at 99 characters.
std::string formatText(const char *Fmt, ...)
    __attribute__((format(printf, 1, 2)));

// Shared operand spellings.
std::string printComponent(uint32_t Comp);
std::string printRegisterMk1(bool Full, uint32_t Num);
std::string printRegisterMk3(bool Full, uint32_t Num, bool Const);
std::string printSourceOperandMk1(bool Full, uint32_t Kind, uint32_t Num,
                                  uint32_t Comp, uint32_t Imm,
                                  uint32_t Category);
std::string printSourceOperandMk3(bool Full, uint32_t Kind, uint32_t Num,
                                  uint32_t Comp, uint32_t Imm,
                                  uint32_t Category);
std::string printAlu2SourceMk1(bool Full, uint32_t Kind, uint32_t Num,
                               uint32_t Comp, uint32_t Field);
std::string printAlu2SourceMk3(bool Full, uint32_t Kind, uint32_t Num,
                               uint32_t Comp, uint32_t Field);
std::string printAlu3SourceMk1(bool Full, uint32_t Kind, uint32_t Num,
                               uint32_t Comp, uint32_t Field);
std::string printAlu3SourceMk3(bool Full, uint32_t Kind, uint32_t Num,
                               uint32_t Comp, uint32_t Field);
std::string printRelativeOperand(uint32_t Field, bool Full);
std::string printAluImmediate(uint32_t Field);
std::string printHalfImmediate(uint32_t Half);

// ALU2 and ALU3 (categories 2 and 3).
std::string printAlu2Instruction(uint32_t Lo, uint32_t Hi, uint32_t Gen);
std::string printAlu3Instruction(uint32_t Lo, uint32_t Hi, uint32_t Gen);
std::string getAlu2Mnemonic(uint32_t Opcode, uint32_t Cond, bool Full,
                            uint32_t Gen);
std::string getAlu3Mnemonic(uint32_t Opcode, bool HighBit14);
std::string getAlu3AltMnemonic(uint32_t Opcode, bool Full, uint32_t Gen);

// Flow control (category 0).
std::string printFlowInstruction(uint32_t Lo, uint32_t Hi, uint32_t Gen);
std::string getFlowMnemonic(uint32_t Opcode);
std::string getFlowExtMnemonic(uint32_t Opcode, uint32_t Gen);
std::string printPredicate(bool Negate, uint32_t Comp);

// EFU (category 4) and barrier (category 7).
std::string printEfuInstruction(uint32_t Lo, uint32_t Hi, uint32_t Gen);
std::string printBarrierInstruction(uint32_t Lo, uint32_t Hi, uint32_t Gen);
std::string getEfuMnemonic(uint32_t Opcode);
std::string getBarrierQualifier(uint32_t Kind, uint32_t Value);

// Move and conversion (category 1).
std::string printMovInstruction(uint32_t Lo, uint32_t Hi, uint32_t Gen);
std::string getMovMnemonicMk1(uint32_t Category, uint32_t Op, uint32_t SrcType,
                              uint32_t DstType, uint32_t DstNum, bool DstRel);
std::string getMovMnemonicMk3(uint32_t Category, uint32_t Op, uint32_t SubOp,
                              uint32_t SrcType, uint32_t DstType,
                              uint32_t DstNum, uint32_t DstComp,
                              uint32_t SrcNum, uint32_t SrcKind, bool DstRel);
std::string printMovSourceMk1(bool Full, uint32_t Kind, uint32_t Num,
                              uint32_t Comp, uint32_t Type, uint32_t Raw);
std::string printMovSourceMk3(bool Full, uint32_t Kind, uint32_t Num,
                              uint32_t Comp, uint32_t Type, uint32_t Raw);

// Texture (category 5).
std::string printTexInstruction(uint32_t Lo, uint32_t Hi, uint32_t Gen);
std::string printTexInstructionS2en(uint32_t Lo, uint32_t Hi, uint32_t Gen);
std::string getTexMnemonicMk1(uint32_t Opcode);
std::string getTexMnemonicMk3(uint32_t Opcode);
std::string getTexTypeName(uint32_t Type);

// Load and store (category 6).
std::string getTypeName(uint32_t Category, uint32_t Type, bool Wide);
std::string printLoadStoreInstructionMk1(uint32_t Lo, uint32_t Hi,
                                         uint32_t Gen);
std::string printLoadStoreInstructionMk3(uint32_t Lo, uint32_t Hi,
                                         uint32_t Gen);
std::string getLoadStoreMnemonicMk1(uint32_t Opcode);
std::string getMemorySpaceMk1(uint32_t Opcode, bool Source, bool G);
std::string printLoadStoreOperandMk1(bool Full, uint32_t Kind, uint32_t Num,
                                     uint32_t Comp, uint32_t Imm);
std::string getLoadStoreMnemonicMk3(uint32_t Opcode, uint32_t Selector,
                                    bool AFlag, uint32_t Gen);
std::string getMemorySpaceMk3(uint32_t Opcode, bool Source, bool G, bool H,
                              uint32_t Gen);
std::string printLoadStoreOperandMk3(bool Full, uint32_t Kind, uint32_t Num,
                                     uint32_t Comp, uint32_t Imm);
std::string getLoadStoreExtMnemonic(uint32_t X);
std::string getAtomicBMnemonic(uint32_t Opcode, bool AFlag);
std::string getModeBaseSuffix(uint32_t Opcode, uint32_t Mode, uint32_t Base);
std::string printConstOrRegOperand(uint32_t Kind, uint32_t Num,
                                   uint32_t Comp);

} // namespace vcc

#endif // VGLC_LIB_DISASSEMBLER_DISASSEMBLER_H
