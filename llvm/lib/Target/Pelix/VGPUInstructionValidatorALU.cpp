//===- VGPUInstructionValidatorALU.cpp - Two- and three-source ALU checks -===//
//
// The operand information of the ALU sub-opcodes and the checks of the
// two-source (category 2) and three-source (category 3) operations.
//
//===----------------------------------------------------------------------===//
#include "VGPUInstructionValidatorChecks.h"

#include "VGPUInstructionValidator.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetDesc.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetObjGen.h"

#include "llvm/ADT/bit.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace llvm::vgpu_iv;

namespace {

struct ALU2Table {
  ALU2OpcodeInfo Rows[64];
  ALU2Table() {
    for (ALU2OpcodeInfo &R : Rows)
      R = {0, 0, 0x43, 0x45f};
    auto set = [&](std::initializer_list<unsigned> Subs, uint8_t NumSrcs,
                   uint16_t Dst, uint16_t Src) {
      for (unsigned S : Subs)
        Rows[S] = {1, NumSrcs, Dst, Src};
    };
    set({4, 6, 8, 9, 10, 11, 12, 13, 26, 51, 52, 53, 60, 61}, 1, 0x43, 0x45f);
    set({30}, 1, 0x63, 0x45f);
    set({0, 1, 2, 3, 7, 16, 17, 18, 19, 22, 23, 24, 25, 48, 49, 54, 55, 56, 58},
        2, 0x43, 0x45f);
    set({5, 15, 20, 21, 28, 29, 31, 33, 34, 59}, 2, 0x63, 0x45f);
    set({50}, 2, 0x1, 0x415);
    set({57}, 3, 0x43, 0x411);
    set({62, 63}, 3, 0x43, 0x45f);
    Rows[32] = {0, 1, 0x43, 0x45f};
  }
};

struct ALU3Table {
  ALU3OpcodeInfo Rows[31] = {};
  ALU3Table() {
    auto set = [&](unsigned S, uint16_t Dst, uint16_t Src02, uint16_t Src1) {
      Rows[S] = {3, Dst, Src02, Src1};
    };
    set(0, 0x43, 0x45f, 0x453);
    set(1, 0x1, 0x415, 0x411);
    set(2, 0x43, 0x45f, 0x453);
    set(3, 0x1, 0x415, 0x411);
    set(4, 0x1, 0x415, 0x411);
    set(5, 0x1, 0x415, 0x411);
    set(6, 0x43, 0x40a, 0x402);
    set(7, 0x43, 0x415, 0x411);
    set(8, 0x2, 0x40a, 0x402);
    set(9, 0x1, 0x415, 0x411);
    set(10, 0x2, 0x40a, 0x402);
    set(11, 0x1, 0x415, 0x411);
    set(12, 0x2, 0x40a, 0x402);
    set(13, 0x1, 0x415, 0x411);
    set(14, 0x2, 0x40a, 0x412);
    set(15, 0x1, 0x415, 0x411);
    set(16, 0x43, 0x5f, 0x53);
    set(20, 0x2, 0xa, 0x2);
    for (unsigned S = 24; S <= 27; ++S)
      set(S, 0x443, 0x443, 0x443);
    set(29, 0x1, 0x85, 0x1);
  }
};

// The half patterns of the inline constants; log2(e) in both roundings.
const uint16_t HalfInlineConstants[] = {0x0000, 0x34d1, 0x3518, 0x3800, 0x398c,
                                        0x3c00, 0x3dc4, 0x3dc5, 0x4000, 0x4170,
                                        0x4248, 0x42a5, 0x4400};
const uint32_t SingleInlineConstants[] = {
    0x40800000, 0x40549a78, 0x3e9a209b, 0x3fb8aa3b, 0x3f317218, 0x3ea2f983,
    0x40490fdb, 0x402df854, 0x40000000, 0x3f800000, 0x00000000, 0x3f000000};

// Sub-opcodes whose integer immediates are unsigned.
bool isUnsignedALU2(unsigned Sub) {
  switch (Sub) {
  case 16: case 18: case 20: case 22: case 24: case 28: case 29: case 30:
  case 31: case 33: case 48: case 50: case 53: case 54: case 55: case 56:
  case 59:
    return true;
  default:
    return false;
  }
}

// The compares carry their condition in an operand of their own. The landed
// opcode table marks only the float forms with bit 22, so the integer and
// vector compares are known by their sub-opcodes.
bool isCompare(const MachineInstr &MI, unsigned Sub) {
  switch (Sub) {
  case 5: case 7: case 20: case 21: case 33: case 34:
    return true;
  default:
    return VGPUInstrInfo::isFloatCompare(MI);
  }
}

bool isUGPRClass(const Operand &Op) {
  return Op.Kind == Operand::Reg && Op.RC &&
         Op.RC->getID() == VGPU::UGPRCRegClassID;
}

unsigned numExplicit(const MachineInstr &MI) {
  return countExplicitOperands(MI);
}

int hwReg(const Operand &Op) {
  return VGPURegisterInfo::getHWRegNum(Op.reg());
}

} // namespace

const ALU2OpcodeInfo &vgpu_iv::getALU2OpcodeInfo(unsigned SubOpcode) {
  static const ALU2Table T;
  VGPU_ASSERT(SubOpcode < 64, "ALU2 sub-opcode outside the table");
  return T.Rows[SubOpcode];
}

const ALU3OpcodeInfo &vgpu_iv::getALU3OpcodeInfo(unsigned SubOpcode) {
  static const ALU3Table T;
  static const ALU3OpcodeInfo None = {};
  return SubOpcode < 31 ? T.Rows[SubOpcode] : None;
}

unsigned VGPUInstructionValidator::getSrcOperandRule(const MachineInstr &MI,
                                                     unsigned Src) {
  unsigned Cat = VGPUInstrInfo::getInstrCategory(MI);
  unsigned Sub = VGPUInstrInfo::getHwSubOpcode(MI);
  unsigned Gen = MI.getMF()->getSubtarget<VGPUSubtarget>().getTripleGeneration();
  switch (Cat) {
  case CatSpecialFunction:
    return Src == 0 ? 3 : 0;
  case CatALU2:
    return getALU2Rule(Gen, Sub, Src, false);
  case CatALU3:
    return getALU3Rule(Gen, Sub, Src, false);
  default:
    VGPU_UNREACHABLE("modifier rule of an instruction outside the ALU categories");
  }
}

// ---------------------------------------------------------------------------
// Two-source operations.

// Erratum #33: no repeated ALU instruction names a uGPR.
static void checkRepeatErratum(const ValidatorChecker &C, const Operand &Op) {
  if (!((C.quirks() >> 13) & 1) || !isUGPRClass(Op) ||
      VGPUInstrInfo::getRepeatCount(*C.CurMI) == 0)
    return;
  C.fixedError("NoRepeatInALUWithUGPRInMk3lV1Error", "Mk3 HW errata #33");
}

void ALU2Checker::checkALU2Imm(const Operand &Op, unsigned Sub) const {
  switch (Op.Kind) {
  case Operand::Imm: {
    int64_t V = int64_t(Op.Value);
    if (isUnsignedALU2(Sub)) {
      if (V >= 1024)
        uimmRangeError(V, 1024);
    } else {
      int32_t Low = int32_t(uint32_t(Op.Value));
      if (Low < -1024 || Low > 1023)
        simmRangeError(V, -1024, 1024);
    }
    return;
  }
  case Operand::HalfFP: {
    HalfFloatConverter C(1);
    C.convert(uint32_t(Op.Value));
    for (uint16_t H : HalfInlineConstants)
      if (C.result() == H)
        return;
    fimmRangeError(bit_cast<float>(uint32_t(Op.Value)));
  }
  case Operand::FP:
    for (uint32_t B : SingleInlineConstants)
      if (uint32_t(Op.Value) == B)
        return;
    fimmRangeError(bit_cast<float>(uint32_t(Op.Value)));
  default: {
    ErrorStream S;
    S << "ImmUndefinedTypeError: " << "Undefined imm type found.";
    reportError(S);
  }
  }
}

void ALU2Checker::validateALU2(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  if (Opc == VGPU::FCHKPTrr || Opc == VGPU::ICHKPTrr || Opc == VGPU::STACKADJUST)
    return;
  SrcFullPrecision = false;
  DstKind = 0;
  take(MI);
  unsigned Sub = VGPUInstrInfo::getHwSubOpcode(MI);
  if (!getALU2OpcodeInfo(Sub).Defined) {
    ErrorStream S;
    S << "ISAOpcodeUndefinedError: " << "ISA opcode " << Sub << " in " << "ALU2"
      << " class is undefined.";
    reportError(S);
  }
  NumRegs = int16_t(VGPUInstrInfo::getRepeatCount(MI) + 1);
  if (NumRegs >= 5)
    rptRangeError(unsigned(NumRegs - 1), 3);
  validateSources(MI, Sub);
  if (Opc == VGPU::BARYi)
    return;
  validateDst(MI, Sub);
  validateModifiers(MI, Sub);
}

void ALU2Checker::validateBary(const MachineInstr &MI) {
  Operand S1 = src(1);
  if (S1.Kind != Operand::Reg)
    operandTypeError(S1, "Register");
  if (isRelative(S1)) {
    ErrorStream S;
    S << "SrcRegRelNotAllowedError: " << formatRegOperand(S1)
      << ": Indirect register access not allowed for source";
    reportError(S);
  }
  unsigned K = getRegKind(S1);
  if (!(K & 0x411))
    regClassMismatch(S1, K, 0x411);
  Operand D = dst(0);
  if (D.Kind != Operand::Reg)
    operandTypeError(D, "Register");
  if (NumRegs >= 2 && (hwReg(D) == hwReg(S1) || hwReg(D) == hwReg(S1) + 1)) {
    ErrorStream S;
    S << "DstAndSrcHaveSameRegError: " << "Destination register and source "
      << 1 << " register " << "use the same register.";
    reportError(S);
  }
  Operand S0 = src(0);
  if (S0.Kind != Operand::Imm)
    operandTypeError(S0, "Integer Immedaite");
}

void ALU2Checker::validateSources(const MachineInstr &MI, unsigned Sub) {
  if (VGPUInstrInfo::isFlat(MI)) {
    Operand S0 = src(0);
    if (S0.Kind != Operand::Imm)
      operandTypeError(S0, "Integer Immedaite");
    return;
  }
  if (MI.getOpcode() == VGPU::BARYi)
    return validateBary(MI);
  const ALU2OpcodeInfo &Info = getALU2OpcodeInfo(Sub);
  unsigned Imms = 0, Consts = 0, Extra = 0, Precision = 0;
  for (unsigned I = 0; I != Info.NumSrcs; ++I) {
    Operand Op = src(I);
    unsigned K = 0;
    switch (Op.Kind) {
    case Operand::Imm:
    case Operand::HalfFP:
    case Operand::FP:
      checkALU2Imm(Op, Sub);
      if (Sub != 62)
        ++Imms;
      if (Op.Kind == Operand::FP)
        K = KindFullTemp;
      break;
    case Operand::Reg:
      K = checkSrcReg(Op, Info.SrcRule, true);
      if (K & (KindFullConst | KindHalfConst | KindSGPR))
        ++Consts;
      if (isRelative(Op))
        Extra += 2;
      if (Sub == 50 && (K & 0x80a))
        regClassMismatch(Op, K, 0x1);
      break;
    default:
      operandTypeError(Op, "Register or immediate");
    }
    checkRepeatErratum(*this, Op);
    Precision |= K;
  }
  const auto &F = subtarget().getVGPUTriple().getGPUFeatures();
  if (F.hasTable() && F.hasFlag1(37 - 32))
    Imms = 0;
  if ((Precision & KindFullTemp) && (Precision & KindHalfTemp)) {
    ErrorStream S;
    S << "SrcRegPrecisionMismatchError: "
      << "Source registers have different precisions.";
    reportError(S);
  }
  if (Consts >= 2) {
    ErrorStream S;
    S << "NumConstRegsError: " << "# of constant registers must be < " << 2 << ".";
    reportError(S);
  }
  if (Imms >= 2) {
    ErrorStream S;
    S << "NumImmsError: " << "# of immediates must be < " << 2 << ".";
    reportError(S);
  }
  if (Consts + Imms >= 2) {
    ErrorStream S;
    S << "NumConstRegsOrImmsError: " << "# of const regs or immediates must be < "
      << 2 << ".";
    reportError(S);
  }
  if (!isCompare(MI, Sub)) {
    unsigned Want = Info.NumSrcs + Extra + 2;
    if (numExplicit(MI) != Want)
      numOperandsError(numExplicit(MI), Want);
  }
  // The 16-bit forms (target-flags bit 14 clear) have no full sources.
  SrcFullPrecision = (Precision & 0x455) != 0;
  if (VGPUInstrInfo::isStoreOpcode(MI.getOpcode()))
    SrcFullPrecision = false;
}

void ALU2Checker::validateDst(const MachineInstr &MI, unsigned Sub) {
  Operand D = dst(0);
  if (D.Kind != Operand::Reg)
    operandTypeError(D, "Register");
  checkRepeatErratum(*this, D);
  DstKind = checkDstReg(D, getALU2OpcodeInfo(Sub).DstRule, false,
                        unsigned(NumRegs));
}

void ALU2Checker::validateModifiers(const MachineInstr &MI, unsigned Sub) {
  bool Conversion = ((DstKind & 0x455) && !SrcFullPrecision) ||
                    ((DstKind & 0x80a) && SrcFullPrecision);
  unsigned Gen = generation();
  checkDstModifier(VGPUInstructionValidator::getALU2Rule(Gen, Sub, 0, true),
                   VGPUInstrInfo::getInstrFlagsImm(MI), Conversion);
  const ALU2OpcodeInfo &Info = getALU2OpcodeInfo(Sub);
  for (unsigned I = 0; I != Info.NumSrcs; ++I)
    checkSrcModifier(VGPUInstructionValidator::getALU2Rule(Gen, Sub, I, false),
                     VGPUInstrInfo::getSrcModifier(MI, I));
}

// ---------------------------------------------------------------------------
// Three-source operations.

void ALU3Checker::validateALU3(const MachineInstr &MI) {
  if (VGPUInstrInfo::isWmm(MI.getOpcode()))
    return;
  take(MI);
  DstKind = 0;
  NumRegs = int16_t(VGPUInstrInfo::getRepeatCount(MI) + 1);
  if (NumRegs >= 5)
    rptRangeError(unsigned(NumRegs - 1), 3);
  SubOpcode = VGPUInstrInfo::getHwSubOpcode(MI);
  validateDst(MI);
  validateSources(MI);
  validateModifiers(MI);
}

void ALU3Checker::validateDst(const MachineInstr &MI) {
  Operand D = dst(0);
  if (D.Kind != Operand::Reg)
    operandTypeError(D, "Register");
  checkRepeatErratum(*this, D);
  DstKind = checkDstReg(D, getALU3OpcodeInfo(SubOpcode).DstRule, false,
                        unsigned(NumRegs));
}

void ALU3Checker::validateSources(const MachineInstr &MI) {
  const ALU3OpcodeInfo &Row = getALU3OpcodeInfo(SubOpcode);
  Operand S0 = src(0), S1 = src(1);
  auto scalar = [](const Operand &Op) {
    return Op.RC && (Op.RC->getID() == VGPU::UGPRCRegClassID ||
                     Op.RC->getID() == VGPU::SGPRCRegClassID);
  };
  if (S0.Kind == Operand::Reg && S1.Kind == Operand::Reg &&
      !subtarget().isMk4() && scalar(S0) && scalar(S1))
    VGPU_UNREACHABLE("two scalar first sources of a three-source instruction");
  bool ShiftMask = SubOpcode >= 24 && SubOpcode <= 27;
  unsigned Consts = 0, Relatives = 0, Extra = 0;
  auto outer = [&](const Operand &Op) -> unsigned {
    if (ShiftMask && Op.Kind == Operand::Imm)
      return 0;
    if (Op.Kind != Operand::Reg)
      operandTypeError(Op, "Register");
    unsigned K = checkSrcReg(Op, Row.Src02Rule, true);
    if (K & (KindFullConst | KindHalfConst | KindSGPR))
      ++Consts;
    if (isRelative(Op)) {
      ++Relatives;
      Extra += 2;
    }
    return K;
  };
  unsigned K0 = outer(S0);
  checkRepeatErratum(*this, S0);
  if (S1.Kind != Operand::Reg)
    operandTypeError(S1, "Register");
  unsigned K1 = checkSrcReg(S1, Row.Src1Rule, true);
  if (K1 & (KindFullConst | KindHalfConst | KindSGPR))
    ++Consts;
  if (isRelative(S1)) {
    ErrorStream S;
    S << "SrcRegRelNotAllowedError: " << formatRegOperand(S1)
      << ": Indirect register access not allowed for source";
    reportError(S);
  }
  checkRepeatErratum(*this, S1);
  Operand S2 = src(2);
  unsigned K2 = outer(S2);
  checkRepeatErratum(*this, S2);
  unsigned All = K0 | K1 | K2;
  if ((All & KindFullTemp) && (All & KindHalfTemp)) {
    ErrorStream S;
    S << "SrcRegPrecisionMismatchError: "
      << "Source registers have different precisions.";
    reportError(S);
  }
  if (SubOpcode == 0 || SubOpcode == 2) {
    unsigned Want = (All & 0x45) ? KindFullTemp : KindHalfTemp;
    if (!(DstKind & Want)) {
      ErrorStream S;
      S << "DstAndSrcRegPrecisionMismatchError: "
        << "Source registers have different precisions.";
      reportError(S);
    }
  }
  if (Consts == 3) {
    ErrorStream S;
    S << "NumConstRegsError: " << "# of constant registers must be < " << 3 << ".";
    reportError(S);
  }
  if (Consts == 2 && Relatives >= 1) {
    ErrorStream S;
    S << "SrcRegRelNotAllowedError: "
      << "If src0 and src2 are constant regs, no relative addressing on both";
    reportError(S);
  }
  unsigned Want = (Row.NumSrcs & 0xff) + Extra + 2;
  if (numExplicit(MI) != Want)
    numOperandsError(numExplicit(MI), Want);
}

void ALU3Checker::validateModifiers(const MachineInstr &MI) {
  unsigned Gen = generation();
  uint64_t Flags = VGPUInstrInfo::getInstrFlagsImm(MI);
  if ((Flags & 0x800) &&
      !(VGPUInstructionValidator::getALU3Rule(Gen, SubOpcode, 0, true) & 1)) {
    ErrorStream S;
    S << "DstModNotAllowedError: " << "DMOD.SAT" << " is not allowed.";
    reportError(S);
  }
  unsigned N = getALU3OpcodeInfo(SubOpcode).NumSrcs & 0xff;
  for (unsigned I = 0; I != N; ++I)
    checkSrcModifier(
        VGPUInstructionValidator::getALU3Rule(Gen, SubOpcode, I, false),
        VGPUInstrInfo::getSrcModifier(MI, I));
}
