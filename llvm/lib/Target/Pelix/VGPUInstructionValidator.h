//===- VGPUInstructionValidator.h - ALU modifier rules --------*- C++ -*-===//
//
// The modifier rules of the ALU operations by hardware sub-opcode and chip
// generation (VGPUALUOperandRules.def). Instruction selection asks them
// before it folds a negation or an absolute value into a source operand.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_INSTRUCTIONVALIDATOR_H
#define VGPU_INSTRUCTIONVALIDATOR_H

namespace llvm {

class VGPUTargetMachine;

class VGPUInstructionValidator {
public:
  // The destination-modifier rule (bit 0 saturate, bit 1 conversion) when
  // Dst is set, else the source-modifier rule of source Src (bit 0 negate,
  // bit 1 absolute value) of a two-source ALU sub-opcode; 0 above 63.
  static unsigned getALU2OperandRule(const VGPUTargetMachine &TM,
                                     unsigned SubOpcode, unsigned Src,
                                     bool Dst);
  // The same for the three-source operations; 0 above 30.
  static unsigned getALU3OperandRule(const VGPUTargetMachine &TM,
                                     unsigned SubOpcode, unsigned Src,
                                     bool Dst);

  // The rows themselves, by the top byte of the chip identifier.
  static unsigned getALU2Rule(unsigned Generation, unsigned SubOpcode,
                              unsigned Src, bool Dst);
  static unsigned getALU3Rule(unsigned Generation, unsigned SubOpcode,
                              unsigned Src, bool Dst);
};

} // namespace llvm

#endif // VGPU_INSTRUCTIONVALIDATOR_H
