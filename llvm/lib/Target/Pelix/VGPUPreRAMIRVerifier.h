//===- VGPUPreRAMIRVerifier.h - Checks of code in virtual registers -*- C++ -*-===//
//
// A debugging aid behind "mirverifier": every instruction in its block, the
// operand counts of the opcodes, one definition of each virtual register
// along the paths from the entry, and a definition reaching every use. A
// failed check is an internal error whose text names the register.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_PRERAMIRVERIFIER_H
#define VGPU_PRERAMIRVERIFIER_H

#include <cstdint>

namespace llvm {

class MachineFunction;
class MachineRegisterInfo;
class VGPUInstrInfo;
class VGPURegisterInfo;
class VGPUTargetMachine;

struct VGPUPreRAMIRVerifier {
  enum : uint32_t {
    CheckDoubleDef = 1,
    CheckUseDef = 2,
    CheckOperandCount = 4,
    CheckParent = 16,
  };
  MachineFunction *MF = nullptr;
  const VGPURegisterInfo *RI = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  const VGPUInstrInfo *TII = nullptr;
  VGPUTargetMachine *TM = nullptr;
  uint32_t Mask = 0;
};

// Fills the record from the function.
VGPUPreRAMIRVerifier makePreRAMIRVerifier(MachineFunction &MF, uint32_t Mask);
// 0; a failed check does not return.
unsigned verifyPreRAMachineIR(const VGPUPreRAMIRVerifier &V);
// The "mirverifier" option.
bool isMIRVerifierEnabled();

} // namespace llvm

#endif // VGPU_PRERAMIRVERIFIER_H
