//===- VGPUFastISelBinaryStandIn.cpp - Until the ALU selectors land -------===//
//
// Stand-ins for three routines of the two-source ALU selectors, which the
// multiply and conversion selectors call: the binary emitter in its
// register-register form only (constants in registers, no source modifiers,
// no immediates), a destination-conversion fold that never folds, and the
// refusal of 64-bit integer operations. This file goes when the ALU
// selectors' own definitions land.
//
//===----------------------------------------------------------------------===//
#include "VGPUFastISel.h"

#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"

using namespace llvm;

bool VGPUFastISel::emitBinaryOp(const Instruction *I,
                                ArrayRef<unsigned> Opcodes, Register Result,
                                uint64_t &Flags) {
  VGPU_ASSERT(Opcodes.size() == 7, "an ALU family that is not seven opcodes");
  MVT VT;
  if (!getLegalValueType(I->getOperand(0)->getType(), VT))
    VGPU_UNREACHABLE("an ALU operand of an illegal type");
  Register A = getRegForValue(I->getOperand(0));
  Register B = getRegForValue(I->getOperand(1));
  VGPU_ASSERT(A && B, "an ALU operand without a register");
  // An instruction reads at most one constant register.
  if (VGPURegisterInfo::isConstRegClass(getRegClassOf(A)) &&
      VGPURegisterInfo::isConstRegClass(getRegClassOf(B))) {
    Register N = MRI.createVirtualRegister(getRegClassForVT(VT));
    emitInst1(VII.getMoveOpcode(VT.SimpleTy, false, false, false), N, B, 1);
    B = N;
  }
  emitInst2(Opcodes[6], Result, A, B, setUniformityFlag(I, Flags));
  return true;
}

bool VGPUFastISel::foldDestinationConversion(const Instruction *) {
  return false;
}

bool VGPUFastISel::refuseOperandType(const Instruction *I, MVT VT) {
  return refuse(I,
                std::string(I->getOpcodeName()) + " " + EVT(VT).getEVTString());
}
