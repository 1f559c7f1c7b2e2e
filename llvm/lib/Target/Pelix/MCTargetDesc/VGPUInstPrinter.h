//===- VGPUInstPrinter.h - GPU assembly text of one MCInst ------*- C++ -*-===//
//
// Writes one machine-code instruction as a line of GPU assembly: prefixes,
// the mnemonic with its suffixes and the operands with their modifiers. The
// text of each opcode comes from the print template column of the opcode
// table.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_INSTPRINTER_H
#define VGPU_INSTPRINTER_H

#include "llvm/MC/MCInstPrinter.h"

#include <cstdint>
#include <string>

namespace llvm {

class VGPUInstPrinter : public MCInstPrinter {
public:
  VGPUInstPrinter(const MCAsmInfo &MAI, const MCInstrInfo &MII,
                  const MCRegisterInfo &MRI);

  void printInst(const MCInst *MI, uint64_t Address, StringRef Annot,
                 const MCSubtargetInfo &STI, raw_ostream &O) override;
  void printRegName(raw_ostream &O, MCRegister Reg) const override;
  std::pair<const char *, uint64_t> getMnemonic(const MCInst *MI) override;

  // The assembly name of register 1 to 733.
  static std::string getRegisterName(unsigned Reg);

  void printInstruction(const MCInst *MI, raw_ostream &O);
  void printInstructionFlags(const MCInst *MI, raw_ostream &O);
  void printOperand(const MCInst *MI, unsigned OpNo, raw_ostream &O);
  void printOperandWithOffset(const MCInst *MI, unsigned OpNo, raw_ostream &O);
  void printOperandModifiers(const MCInst *MI, raw_ostream &O, unsigned N);
  void printCondition(const MCInst *MI, unsigned OpNo, raw_ostream &O);
  static void printDataType(unsigned Type, raw_ostream &O);
  void printImageDimension(const MCInst *MI, unsigned OpNo, raw_ostream &O);

  // The print template of an opcode ("" for none).
  static const char *getPrintTemplate(unsigned Opc);

private:
  void printTemplate(const MCInst *MI, StringRef Text, raw_ostream &O);
  unsigned AvailableFeatures = 0;
};

// The flags value of an instruction: its last immediate operand, or 0 (and
// false) when it has none.
bool getVGPUMCInstFlags(const MCInst &MI, uint64_t &Flags);

} // namespace llvm

#endif // VGPU_INSTPRINTER_H
