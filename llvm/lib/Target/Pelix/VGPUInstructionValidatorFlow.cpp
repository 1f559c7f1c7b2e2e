//===- VGPUInstructionValidatorFlow.cpp - Flow and generic checks --------===//
//
// Where the program end may stand, the predicate instructions, and the
// destination runs of the initial-load placeholders.
//
//===----------------------------------------------------------------------===//
#include "VGPUInstructionValidatorChecks.h"

#include "VGPURegisterInfo.h"
#include "VGPUTargetDesc.h"

#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace llvm::vgpu_iv;

// Holds flow instructions to the rules on program ends and predicates, and initial loads to one
// run of destination registers. While a program end is required, validateFlow sorts instructions
// by hardware sub-opcode. Bit 0x10 leads to the predicate check, where low bits 13 to 15 need P0_a
// as source 0; without that bit, low bits 4 or 6 mark a program end. An end that passes both
// position tests sets ProgramEndSeen. validateGeneric works apart from this and looks at ITEX and
// IBARY alone once it has taken the instruction.
void FlowChecker::validateFlow(const MachineInstr &MI) {
  if (!ProgramEndRequired)
    return;
  unsigned Sub = VGPUInstrInfo::getHwSubOpcode(MI);
  if (Sub & 0x10) {
    take(MI);
    if ((Sub & 0xf) < 13)
      return;
    Operand P = src(0);
    if (P.Kind != Operand::Reg)
      operandTypeError(P, "Register");
    unsigned K = getRegKind(P);
    if (K != KindPred)
      regClassMismatch(P, K, KindPred);
    if (P.reg() != VGPU::P0_a)
      fixedError("InternalError", "Only P0 is allowed");
    return;
  }
  if ((Sub & 0xf) != 4 && (Sub & 0xf) != 6)
    return;
  const MachineBasicBlock &MBB = *MI.getParent();
  if (&MBB != &MBB.getParent()->back()) {
    ErrorStream S;
    S << "InvalidProgramEndError: "
      << "Basic block with END instruction is not the last basicblock";
    reportError(S);
  }
  // Nothing at all may follow the end, so even a debug instruction behind it is reported.
  if (std::next(MachineBasicBlock::const_iterator(MI)) != MBB.end()) {
    ErrorStream S;
    S << "InvalidProgramEndError: "
      << "END instruction is not the last instruction of basicblock";
    reportError(S);
  }
  ProgramEndSeen = true;
}

void GenericChecker::validateGeneric(const MachineInstr &MI) {
  take(MI);
  unsigned Opc = MI.getOpcode();
  if (Opc == VGPU::ITEX && MI.getNumOperands() > 10 &&
      MI.getOperand(7).isImm() && MI.getOperand(8).isImm() &&
      MI.getOperand(10).isImm()) {
    int64_t Sampler = MI.getOperand(7).getImm(), Texture = MI.getOperand(8).getImm();
    // Operand 10 picks the limits: sampler 16 fails when it is zero and passes when it is not.
    bool Ok = MI.getOperand(10).getImm() == 0
                  ? Sampler < 16 && Texture < 32
                  : Sampler <= 65536 && Texture <= 65536;
    VGPU_ASSERT(Ok, "sampler or texture of an initial texture load out of range");
  }
  if (Opc != VGPU::ITEX && Opc != VGPU::IBARY)
    return;
  unsigned Defs = MI.getDesc().getNumDefs();
  // Relies on HW_NULL0 to HW_NULL3 having consecutive register numbers.
  auto isPlaceholder = [](Register R) {
    return R.id() >= VGPU::HW_NULL0 && R.id() <= VGPU::HW_NULL3;
  };
  unsigned Leading = 0;
  int Base = -1;
  for (unsigned I = 0; I != Defs && I < MI.getNumOperands(); ++I) {
    const MachineOperand &MO = MI.getOperand(I);
    VGPU_ASSERT(MO.isReg() && MO.getReg().isPhysical(),
                "placeholder definition that is not a register");
    Register R = MO.getReg();
    // Placeholders ahead of the first real register are counted in Leading, so they don't shift
    // the run. Later ones are gaps that still use up a position in it.
    if (isPlaceholder(R)) {
      if (Base < 0)
        ++Leading;
      continue;
    }
    int N = VGPURegisterInfo::getHWRegNum(VGPURegisterInfo::toArchReg(R.asMCReg()));
    if (Base < 0) {
      Base = N;
      VGPU_ASSERT(Base < VGPURegisterInfo::getHWRegNum(VGPU::R16_a),
                  "placeholder destinations beyond R15");
      continue;
    }
    // With one leading placeholder and then registers numbered 2 and 3, Base is 2 and Leading is
    // 1, so the definition at index 2 must have number 2 + (2 - 1) = 3.
    VGPU_ASSERT(N == Base + int(I - Leading),
                "placeholder destinations are not one register run");
  }
}
