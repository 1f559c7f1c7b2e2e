//===- VGPUInstructionValidator.h - Machine instruction validator -*- C++ -*-===//
//
// The last machine pass before encoding: every instruction of a function is
// checked against the hardware's operand rules, and the first violation ends
// the request. The modifier rules of the ALU operations by hardware
// sub-opcode and chip generation (VGPUALUOperandRules.def) are also asked by
// instruction selection before it folds a negation or an absolute value into
// a source operand.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_INSTRUCTIONVALIDATOR_H
#define VGPU_INSTRUCTIONVALIDATOR_H

#include "VGPUPassConfig.h"

namespace llvm {

class MachineInstr;
class VGPUTargetMachine;

class VGPUInstructionValidator : public VGPUMachineFunctionPass {
public:
  static char ID;
  explicit VGPUInstructionValidator(const VGPUTargetMachine *TM = nullptr);

  StringRef getPassName() const override {
    return "VGPU Instruction Validator";
  }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  // Checks the function unless "disable-vgpuiv" is set; never changes it.
  bool runOnMachineFunction(MachineFunction &MF) override;
  // Returns only when every instruction passes.
  void validateFunction(MachineFunction &MF);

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
  // The source-modifier rule of source Src of an ALU or special-function
  // instruction, by the generation of its function's subtarget.
  static unsigned getSrcOperandRule(const MachineInstr &MI, unsigned Src);

  // The rows themselves, by the top byte of the chip identifier.
  static unsigned getALU2Rule(unsigned Generation, unsigned SubOpcode,
                              unsigned Src, bool Dst);
  static unsigned getALU3Rule(unsigned Generation, unsigned SubOpcode,
                              unsigned Src, bool Dst);

private:
  const VGPUTargetMachine *TM;
  MachineFunction *CurMF = nullptr;
};

FunctionPass *createVGPUInstructionValidatorPass(const VGPUTargetMachine *TM);
// Enters the pass in the backend's factory table.
void registerVGPUInstructionValidator();

} // namespace llvm

#endif // VGPU_INSTRUCTIONVALIDATOR_H
