//===- VGPUInstructionValidatorMemory.cpp - Move and memory checks -------===//
//
// The checks of the moves and conversions (category 1) and of the memory
// instructions (category 6), both driven by per-opcode rows.
//
//===----------------------------------------------------------------------===//
#include "VGPUInstructionValidatorChecks.h"

#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetDesc.h"

#include "llvm/ADT/bit.h"
#include "llvm/CodeGen/MachineInstr.h"

#include <cmath>

using namespace llvm;
using namespace llvm::vgpu_iv;

namespace {

// Checks moves, conversions and memory instructions against the row found by their opcode,
// stopping at the first violation. validateMVnCVT and validateLDST take the instruction before
// they look up its row, since reports print the current instruction. The row then supplies the
// register and immediate rules, and for memory also a class that selects the load, store, STI or
// atomic path. getMemoryOperandRule retells the memory rules for one machine operand without
// reporting anything, so a change to a memory path has to be made there as well.
bool isHalfType(unsigned T) { return T == 0 || T == 2 || T == 4 || T == 6; }

// Conversions (source type, destination type) that may saturate.
bool isSatConversion(unsigned Src, unsigned Dst) {
  auto anyOf = [&](std::initializer_list<unsigned> L) {
    for (unsigned T : L)
      if (Dst == T)
        return true;
    return false;
  };
  switch (Src) {
  case 0: // f16
  case 1: // f32
    return anyOf({2, 3, 4, 5});
  // A u16 value is at most 65535 and fits both 32-bit types, so s16 is the one integer target it
  // can overflow.
  case 2: // u16
    return Dst == 4;
  case 3: // u32
    return anyOf({2, 4, 5});
  case 4: // s16
  case 5: // s32
    return anyOf({2, 3, 4});
  default:
    return false;
  }
}

// An operand without a register class matches no class.
bool isClass(const Operand &Op, unsigned ID) {
  return Op.RC && Op.RC->getID() == ID;
}

// HW_A0 counts as half by its number, whatever class the operand carries.
bool isHalfRegister(const Operand &Op) {
  return isClass(Op, VGPU::HalfRCRegClassID) ||
         isClass(Op, VGPU::HalfFRCRegClassID) ||
         isClass(Op, VGPU::HalfCCRegClassID) ||
         isClass(Op, VGPU::HUGPRCRegClassID) || Op.reg() == VGPU::HW_A0;
}

// Both validateAtomic and getMemoryOperandRule use this to leave source 1 of these opcodes
// unchecked, so the two stay in agreement.
bool isAtomicIncDecOpcode(unsigned Opc) {
  switch (Opc) {
  case VGPU::AINCgs32: case VGPU::AINCgu32: case VGPU::AINCls32:
  case VGPU::AINClu32: case VGPU::ADECgs32: case VGPU::ADECgu32:
  case VGPU::ADECls32: case VGPU::ADEClu32:
    return true;
  default:
    return false;
  }
}

// Memory instructions that validateLDST leaves after the operand count. They are not taken, so
// they don't advance the counter that numbers instructions in reports.
bool isUntakenMemory(const MachineInstr &MI) {
  switch (MI.getOpcode()) {
  case VGPU::RESFMTi: case VGPU::RESFMTr: case VGPU::RESINFOi:
  case VGPU::RESINFOr: case VGPU::GETFIBERID: case VGPU::GETSPID:
  case VGPU::GETWID: case VGPU::PIPRr: case VGPU::PIPRw: case VGPU::PIPCr:
  case VGPU::PIPCw:
    return true;
  default:
    break;
  }
  return VGPUInstrInfo::isBufferMemAccess(MI) || VGPUInstrInfo::isXgStore(MI) ||
         VGPUInstrInfo::isShuffle(MI) || VGPUInstrInfo::isBlockOrWmm(MI);
}

} // namespace

// ---------------------------------------------------------------------------
// Moves and conversions.

void MVnCVTChecker::checkConvertPrecision(const MachineInstr &MI,
                                          bool Dst) const {
  // Compares the register's width with the type on the same side of the conversion: the ALU1 type
  // for the destination, the high move type for the source. Other moves pass untouched.
  if (!VGPUInstrInfo::isConvert(MI))
    return;
  Operand Op = Dst ? dst(0) : src(0);
  if (Op.Kind != Operand::Reg)
    operandTypeError(Op, "Register");
  unsigned Type =
      Dst ? VGPUInstrInfo::getALU1Type(MI) : VGPUInstrInfo::getMovTypeHigh(MI);
  bool Half = isHalfType(Type);
  // A half-typed source may sit in a uniform or scalar register. isHalfRegister is false for those
  // classes, so without this exit they would be reported as not being half registers.
  if (!Dst && Half &&
      (isClass(Op, VGPU::UGPRCRegClassID) || isClass(Op, VGPU::SGPRCRegClassID)))
    return;
  if (isHalfRegister(Op) != Half)
    operandTypeError(Op, Half ? "Half Register" : "Full Register");
}

void MVnCVTChecker::checkMVnCVTImm(const Operand &Op, unsigned Rule) const {
  switch (Op.Kind) {
  case Operand::Imm: {
    int64_t V = int64_t(Op.Value);
    // The magnitude is computed in unsigned arithmetic, because negating the smallest int64_t as a
    // signed value would overflow.
    uint64_t A = V < 0 ? 0 - uint64_t(V) : uint64_t(V);
    switch (Rule) {
    // This rule takes both signs and limits the magnitude: -65535 passes, while -65536 is reported
    // as 65536.
    case 0x310:
      if (A >= 65536)
        uimmRangeError(int64_t(A), 65535);
      return;
    case 0x320:
    case 0x720:
      if (A >= (uint64_t(1) << 32))
        uimmRangeError(int64_t(A), 4294967295u);
      return;
    case 0x110:
      // The cast turns a negative value into a huge one, so -1 fails the same test as 65536.
      if (uint64_t(V) >= 65536)
        uimmRangeError(V, 65535);
      return;
    case 0x120:
      if (uint64_t(V) >= (uint64_t(1) << 32))
        uimmRangeError(V, 4294967295u);
      return;
    case 0x210:
      // The upper bound handed to the report is one past the largest accepted value, whereas the
      // unsigned reports get the largest accepted value itself.
      if (V < -32768 || V > 32767)
        simmRangeError(V, -32768, 32768);
      return;
    case 0x220:
      if (V < -2147483648LL || V > 2147483647LL)
        simmRangeError(V, -2147483648LL, 2147483648LL);
      return;
    case 0x410:
    case 0x420:
      // An integer operand under a float rule may only be zero, whose bits are also those of +0.0.
      // Other values leave the switch and are reported as an undefined type.
      if (V == 0)
        return;
      break;
    default:
      break;
    }
    ErrorStream S;
    S << "ImmUndefinedTypeError: " << "Undefined imm type found.";
    reportError(S);
  }
  case Operand::HalfFP: {
    if (Rule != 0x410) {
      ErrorStream S;
      S << "FImmNotAllowedError: " << "float " << "16"
        << " immediate operand is not allowed.";
      reportError(S);
    }
    // A half immediate is held as the bits of a 32-bit float. 65504 is the largest finite half
    // value, so 70000.0 is reported. Zeros, subnormals, infinities and NaNs are not normal numbers
    // and skip the limit.
    float V = bit_cast<float>(uint32_t(Op.Value));
    if (std::isnormal(V) && std::fabs(V) > 65504.0f)
      fimmRangeError(V);
    return;
  }
  case Operand::FP:
    if (Rule != 0x420 && Rule != 0x720) {
      ErrorStream S;
      S << "FImmNotAllowedError: " << "float " << "32"
        << " immediate operand is not allowed.";
      reportError(S);
    }
    return;
  case Operand::Global:
    // A global's address needs 32 bits, so the 16-bit rules refuse it.
    if (Rule != 0x120 && Rule != 0x220 && Rule != 0x320)
      operandTypeError(Op, "32-bit integer immediate (global address)");
    return;
  default:
    operandTypeError(Op, "Immediate");
  }
}

void MVnCVTChecker::validateMVnCVT(const MachineInstr &MI) {
  take(MI);
  unsigned Opc = MI.getOpcode();
  auto It = MVnCVTSpecMap.find(Opc);
  if (It == MVnCVTSpecMap.end()) {
    ErrorStream S;
    reportOpcodeUndefined(S, "MVnCVT", Opc);
    reportError(S);
  }
  // Row points into the map, so nothing may be inserted into the map while Row is in use.
  Row = &It->second;
  // These opcodes have a fixed register count and their repeat field is not read. For the others
  // the count is the repeat plus one: a repeat of 3 gives 4 registers and passes, while 4 gives 5
  // and is reported against the largest repeat, 3.
  if (Opc == VGPU::FGATrr || Opc == VGPU::IGATrr || Opc == VGPU::MOVMSK) {
    NumRegs = 4;
  } else if (Opc == VGPU::FSWZrr || Opc == VGPU::ISWZrr) {
    NumRegs = 1;
  } else {
    NumRegs = int16_t(VGPUInstrInfo::getRepeatCount(MI) + 1);
    if (NumRegs >= 5)
      rptRangeError(unsigned(NumRegs - 1), 3);
  }
  // Bit 10 of the quirk word marks chips on which moves with hardware sub-opcode 2 are refused,
  // whatever their operands.
  if (((quirks() >> 10) & 1) && VGPUInstrInfo::getHwSubOpcode(MI) == 2)
    fixedError("SwizzleMovNotAllowedInMk3lV1Error", "Mk3 HW errata #5.");

  Operand D = dst(0);
  if (D.Kind != Operand::Reg)
    operandTypeError(D, "Register");
  Operand S0 = src(0);
  // A move from a scalar register to HW_R63 is excused from the row's destination rule; the source
  // and modifier checks still apply.
  bool R63FromSGPR = Opc == VGPU::IMOVrr && D.reg() == VGPU::HW_R63 &&
                     S0.Kind == Operand::Reg && isClass(S0, VGPU::SGPRCRegClassID);
  if (!R63FromSGPR)
    checkDstReg(D, Row->DstRule, true, unsigned(NumRegs));
  checkConvertPrecision(MI, true);

  // A register source gets both the rule and the precision check, and other present operands are
  // judged as immediates. A missing source passes.
  if (S0.Kind == Operand::Reg) {
    checkSrcReg(S0, Row->SrcRule, true);
    checkConvertPrecision(MI, false);
  } else if (S0.Kind != Operand::None) {
    checkMVnCVTImm(S0, Row->SrcRule);
  }

  // Bit 0 of the flags permits saturation. A conversion whose type pair can saturate gets it
  // regardless of its row: f32 to u16 (1 to 2) does, while u16 to u32 (2 to 3) keeps the row's
  // flags.
  unsigned Allowed = Row->ModFlags;
  if ((Opc == VGPU::CVTi || Opc == VGPU::CVTr) &&
      isSatConversion(VGPUInstrInfo::getMovTypeHigh(MI),
                      VGPUInstrInfo::getALU1Type(MI)))
    Allowed = 1;
  if ((VGPUInstrInfo::getInstrFlagsImm(MI) & 0x800) && !(Allowed & 1)) {
    ErrorStream S;
    S << "DstModNotAllowedError: " << "DMOD.SAT" << " is not allowed.";
    reportError(S);
  }
}

// ---------------------------------------------------------------------------
// Memory instructions.

void LDSTChecker::checkAddrMode(const Operand &Op, unsigned Modes,
                                unsigned Rule, bool UnsignedOffset) const {
  if (Op.Kind != Operand::Memory)
    operandTypeError(Op, "Memory");
  auto rangeError = [&](int64_t Low, int64_t High) {
    ErrorStream S;
    S << "AddrModeImmRangeError: " << formatAddrOperand(Op) << ": " << Op.Offset
      << ": Out of range. It must be >= " << Low << " < " << High << ".";
    reportError(S);
  };
  auto notAllowed = [&]() {
    ErrorStream S;
    S << "AddrModeNotAllowedError: " << formatAddrOperand(Op) << ": "
      << " Unsupported addressing mode";
    reportError(S);
  };
  if (Op.reg() == 0) {
    if ((Modes & ModeAbsolute) && (Op.Offset < -4096 || Op.Offset >= 4096))
      rangeError(-4096, 4096);
    notAllowed();
  }
  // This is an exact comparison: a caller that passes ModeBase alone, as validateAtomic does, gets
  // no offset at all.
  if (Modes == ModeBase) {
    if (Op.Offset != 0) {
      ErrorStream S;
      S << "AddrModeOffsetNotAllowedError: " << formatAddrOperand(Op)
        << ": offset is not allowed.";
      reportError(S);
    }
  } else {
    if (!(Modes & ModeBaseOffset))
      notAllowed();
    if (UnsignedOffset) {
      // As an unsigned number a negative offset becomes huge, so one comparison enforces 0 to 255.
      if (uint32_t(Op.Offset) >= 256)
        rangeError(0, 256);
    } else if (Op.Offset < -4096 || Op.Offset >= 4096) {
      rangeError(-4096, 4096);
    }
  }
  unsigned K = getRegKind(Op);
  // A rule naming either constant kind is widened to both, which decides the message and not the
  // outcome. With rule 0x4, a base of kind 0x8 passes the first test against 0xc and fails the
  // second with the address-mode message; a base outside 0xc gets the general mismatch.
  unsigned Widened = Rule & (KindFullConst | KindHalfConst) ? Rule | 0xc : Rule;
  if (!(K & Widened))
    regClassMismatch(Op, K, Rule);
  if (!(K & Rule)) {
    ErrorStream S;
    S << "AddrModeRegClassMismatchError: " << formatAddrOperand(Op) << ": "
      << getKindName(K) << ": wrong register class. " << getKindName(Rule)
      << " is expected.";
    reportError(S);
  }
}

static const char VectorText[] = ": wrong vector size in LDST class. It must be < 4.";
static const char PrefetchText[] = ": prefetch datasize must be between 0, 128";

static void vectorSizeError(const ValidatorChecker &C, uint64_t Size,
                            const char *Text) {
  ErrorStream S;
  S << "LDSTClassVectorSizeError: " << Size << Text;
  C.reportError(S);
}

void LDSTChecker::checkVectorSize(const Operand &Op, bool Prefetch) const {
  if (Op.Kind != Operand::Imm)
    operandTypeError(Op, "Integer Immediate");
  // Sizes are compared as unsigned 32-bit values, so zero and negative sizes are both refused. A
  // prefetch may have 1 to 128, other loads 1 to 4.
  uint32_t V = uint32_t(Op.Value);
  if (Prefetch ? (V < 1 || V > 128) : (V < 1 || V > 4))
    vectorSizeError(*this, V, Prefetch ? PrefetchText : VectorText);
}

// The operand count is checked for all instructions that arrive here, even those isUntakenMemory
// then lets go. The rest must have a row and a repeat count of zero before their class picks the
// detailed check.
void LDSTChecker::validateLDST(const MachineInstr &MI) {
  unsigned Count = countExplicitOperands(MI);
  unsigned Want = MI.getDesc().getNumOperands();
  if (Count != Want) {
    // Taken first, so that the report names this instruction.
    take(MI);
    numOperandsError(Count, Want);
  }
  if (isUntakenMemory(MI))
    return;
  take(MI);
  unsigned Opc = MI.getOpcode();
  auto It = LDSTSpecMap.find(Opc);
  if (It == LDSTSpecMap.end()) {
    ErrorStream S;
    reportOpcodeUndefined(S, "LDST", Opc);
    reportError(S);
  }
  Row = &It->second;
  unsigned Repeat = VGPUInstrInfo::getRepeatCount(MI);
  if (Repeat != 0)
    rptRangeError(Repeat, 0);
  switch (Row->Class) {
  case 1:
    return validateLoad(MI);
  case 2:
    return validateStore(MI);
  case 4:
    return validateSTI(MI);
  case 8:
    return validateAtomic(MI);
  default: {
    ErrorStream S;
    S << "MemCpyInstError: "
      << "MemCpy instructions is not generated by the code generator.";
    reportError(S);
  }
  }
}

void LDSTChecker::validateLoad(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  // A block transfer has an address on both sides, so neither the data rule nor the size checks
  // below apply to it.
  if (VGPUInstrInfo::isBlockTransfer(MI)) {
    checkAddrMode(dst(0), ModeBaseOffset | ModeAbsolute, Row->AddressRule, false);
    checkAddrMode(src(0), ModeBaseOffset | ModeAbsolute, Row->AddressRule, false);
    return;
  }
  bool LDLV = Opc == VGPU::LDLVi || Opc == VGPU::LDLVm;
  bool BA = VGPUInstrInfo::isMemLoad(MI) && VGPUInstrInfo::isAtomicBA(MI);
  Operand D = dst(0), S1 = src(1);
  // PREFETCH's size is the immediate behind its address, outside the
  // logical operands of its layout.
  if (Opc == VGPU::PREFETCH && S1.Kind == Operand::None &&
      MI.getNumOperands() > 2 && MI.getOperand(2).isImm()) {
    S1.Kind = Operand::Imm;
    S1.Value = uint64_t(int64_t(int32_t(MI.getOperand(2).getImm())));
  }
  // The register count handed to checkDstReg. LDLV and BA loads take it from the instruction's
  // component count, other loads from the immediate size; a prefetch leaves it at 0.
  unsigned Required = 0;
  if (LDLV || BA) {
    Required = VGPUInstrInfo::getMemNumComponents(MI);
  } else if (Opc != VGPU::PREFETCH && S1.Kind == Operand::Imm) {
    Required = unsigned(S1.Value);
    // When the size is 2 or more and equals the component count, the destination's own count is
    // used. A load of 3 components into a 4-register destination thus asks for 4, not 3.
    if (Required >= 2 && Required == VGPUInstrInfo::getMemNumComponents(MI) &&
        D.Kind == Operand::Reg)
      Required = D.count();
  }
  // A row with data rule 0 describes an opcode without a result, so a destination there is an
  // error.
  if (Row->DataRule) {
    if (D.Kind != Operand::Reg)
      operandTypeError(D, "Register");
    checkDstReg(D, Row->DataRule, false, Required);
  } else if (D.Kind != Operand::None) {
    operandTypeError(D, "No Operand");
  }

  Operand S0 = src(0);
  // LDLV takes a plain immediate or register where other loads have an address. An operand that is
  // neither is refused for LDLVi alone.
  if (LDLV) {
    // 0x10d is the unsigned form with a width of 13.
    if (S0.Kind == Operand::Imm)
      checkImm(S0, 0x10d);
    else if (S0.Kind == Operand::Reg)
      checkSrcReg(S0, Row->AddressRule, false);
    else if (Opc == VGPU::LDLVi)
      operandTypeError(S0, "Integer Immediate or GPR");
  } else if (Opc == VGPU::ILOAD_NOREL) {
    if (S0.Kind != Operand::Imm)
      operandTypeError(S0, "Integer Immediate");
    checkImm(S0, 0x10d);
  } else {
    checkAddrMode(S0, ModeBaseOffset | ModeAbsolute, Row->AddressRule, false);
  }

  // A zero immediate rule means source 1 is a register. Otherwise it is the vector size, which
  // LDLV and BA loads don't take from an operand.
  if (Row->Src1ImmRule == 0)
    checkSrcReg(S1, Row->Src1Rule, false);
  else if (!LDLV && !BA)
    checkVectorSize(S1, Opc == VGPU::PREFETCH);

  if (BA) {
    unsigned N = VGPUInstrInfo::getMemNumComponents(MI);
    if (N < 1 || N > 4)
      vectorSizeError(*this, N, VectorText);
  }
}

void LDSTChecker::validateStore(const MachineInstr &MI) {
  uint64_t N;
  if (VGPUInstrInfo::isAtomicBA(MI)) {
    N = VGPUInstrInfo::getMemNumComponents(MI);
  } else {
    Operand S1 = src(1);
    if (S1.Kind != Operand::Imm)
      operandTypeError(S1, "Integer Immediate");
    N = S1.Value;
  }
  // N keeps all 64 bits here. The signed comparison catches zero and negative sizes, the unsigned
  // one those above 4.
  if (int64_t(N) < 1 || N > 4)
    vectorSizeError(*this, N, VectorText);
  checkSrcReg(src(0), Row->DataRule, false);
  // A constant store names its target as a register, so it goes through the register check with a
  // count of 1 instead of the address check.
  if (VGPUInstrInfo::isConstStore(MI))
    checkDstReg(dst(0), Row->AddressRule, false, 1);
  else
    checkAddrMode(dst(0), ModeBaseOffset | ModeAbsolute, Row->AddressRule, false);
}

void LDSTChecker::validateSTI(const MachineInstr &MI) {
  // The stored value is a source, but it goes through the destination check because that one takes
  // a register count, here 4.
  checkDstReg(src(0), Row->DataRule, false, 4);
  // The last argument limits the offset to 0 to 255, where the other memory checks allow negative
  // offsets or none.
  checkAddrMode(dst(0), ModeBaseOffset, Row->AddressRule, true);
  Operand S1 = src(1);
  if (S1.Kind == Operand::Imm)
    checkImm(S1, 0x108);
  else if (S1.Kind == Operand::Reg)
    checkSrcReg(S1, Row->Src1Rule, false);
  else
    operandTypeError(S1, "Register or Integer Immediate");
}

void LDSTChecker::validateAtomic(const MachineInstr &MI) {
  Operand D = dst(0);
  if (D.Kind != Operand::Reg)
    operandTypeError(D, "Register");
  checkDstReg(D, Row->DataRule, false, 1);
  // ModeBase alone means the address of an atomic must have offset zero.
  checkAddrMode(src(0), ModeBase, Row->AddressRule, false);
  if (isAtomicIncDecOpcode(MI.getOpcode()))
    return;
  Operand S1 = src(1);
  // Past the increments and decrements an atomic needs a second source, so a row without a rule
  // for it ends in a report.
  if (!Row->Src1Rule)
    operandTypeError(S1, "Register");
  checkSrcReg(S1, Row->Src1Rule, false);
}

// ---------------------------------------------------------------------------
// The rule of one operand, as validateLDST checks it.

OperandKindRule vgpu_iv::getMemoryOperandRule(const MachineInstr &MI,
                                              unsigned Idx) {
  OperandKindRule R;
  unsigned Opc = MI.getOpcode();
  if (!VGPUInstrInfo::isTargetOpcode(Opc) ||
      VGPUInstrInfo::getOpcodeCategory(Opc) != 6 || isUntakenMemory(MI))
    return R;
  // Built once, on the first call that gets this far, and shared by later calls.
  static const DenseMap<unsigned, LDSTChecker::Spec> Specs = [] {
    DenseMap<unsigned, LDSTChecker::Spec> M;
#define VGPU_LDST_SPEC(Op, Class, Data, Addr, Src1Imm, Src1)                   \
  M[VGPU::Op] = {VGPU::Op, Class, Data, Addr, Src1Imm, Src1};
#include "VGPUInstructionValidatorTables.def"
#undef VGPU_LDST_SPEC
    return M;
  }();
  // From here the default answer is checked with no kinds, meaning that no register is accepted.
  // Operands the validators don't look at must go through unchecked() to undo this.
  R.Checked = true;
  auto It = Specs.find(Opc);
  if (It == Specs.end())
    return R; // the checker refuses the opcode
  const LDSTChecker::Spec &Row = It->second;
  auto widened = [](unsigned Rule) {
    return Rule & (KindFullConst | KindHalfConst) ? Rule | 0xc : Rule;
  };
  // The logical operand holding Idx; only its first machine operand (a
  // register, or an address's base register) carries the rule.
  bool Dst = false;
  int Num = -1;
  // Destinations are searched before sources, and the search ends at the first range that holds
  // Idx.
  for (unsigned D = 0; D != 2 && Num < 0; ++D) {
    unsigned N = D ? VGPUInstrInfo::getNumSrcOperands(Opc)
                   : VGPUInstrInfo::getNumDstOperands(Opc);
    for (unsigned K = 0; K != N; ++K) {
      VGPUOperandRange Range;
      if (D)
        VGPUInstrInfo::getSrcOperandRange(Range, Opc, K);
      else
        VGPUInstrInfo::getDstOperandRange(Range, Opc, K);
      if (Range.First >= 0 && int(Idx) >= Range.First && int(Idx) < Range.End) {
        // For an address at machine operands 2 and 3, index 2 carries the rule, while index 3
        // returns here with no kinds accepted.
        if (int(Idx) != Range.First)
          return R;
        Dst = !D;
        Num = int(K);
        break;
      }
    }
  }
  auto rule = [&](unsigned Rule) {
    R.Kinds = widened(Rule);
    return R;
  };
  // An address (checkAddrMode) wants its base register in the row's own
  // kinds.
  auto address = [&](unsigned Rule) {
    R.Kinds = Rule;
    return R;
  };
  auto unchecked = [&]() {
    R.Checked = false;
    return R;
  };
  // The validators look at destination 0 and sources 0 and 1, so operands beyond these have no
  // rule.
  if (Num < 0 || Num > 1 || (Dst && Num != 0))
    return unchecked();
  bool BA = VGPUInstrInfo::isAtomicBA(MI);
  switch (Row.Class) {
  case 1: {
    bool Block = VGPUInstrInfo::isBlockTransfer(MI);
    bool LDLV = Opc == VGPU::LDLVi || Opc == VGPU::LDLVm;
    bool LoadBA = VGPUInstrInfo::isMemLoad(MI) && BA;
    if (Dst)
      return Block ? address(Row.AddressRule) : R; // data: no source
    if (Num == 0)
      return LDLV ? rule(Row.AddressRule)
             : Opc == VGPU::ILOAD_NOREL ? R
                                       : address(Row.AddressRule);
    // validateLoad returns for a block transfer before it reads source 1.
    if (Block)
      return unchecked();
    if (Row.Src1ImmRule == 0)
      return rule(Row.Src1Rule);
    return LDLV || LoadBA ? unchecked() : R; // an immediate size
  }
  case 2:
    if (Dst)
      return VGPUInstrInfo::isConstStore(MI) ? rule(Row.AddressRule)
                                             : address(Row.AddressRule);
    if (Num == 0)
      return rule(Row.DataRule);
    return BA ? unchecked() : R; // an immediate size
  case 4:
    if (Dst)
      return address(Row.AddressRule);
    // Source 1 of an STI may also be an immediate; the kinds given here apply when it is a
    // register.
    return rule(Num == 0 ? Row.DataRule : Row.Src1Rule);
  case 8:
    if (Dst)
      return R; // the result
    if (Num == 0)
      return address(Row.AddressRule);
    if (isAtomicIncDecOpcode(Opc))
      return unchecked();
    return rule(Row.Src1Rule);
  default:
    return R; // the checker refuses the class
  }
}
