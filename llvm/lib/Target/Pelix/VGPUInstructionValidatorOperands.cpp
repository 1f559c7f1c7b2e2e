//===- VGPUInstructionValidatorOperands.cpp - Shared operand checks ------===//
//
// Register kinds, the register and immediate checks, the modifier checks,
// the operand texts of the messages and the fatal report of the
// instruction validator.
//
//===----------------------------------------------------------------------===//
#include "VGPUInstructionValidatorChecks.h"

#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetDesc.h"

#include "llvm/ADT/bit.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipQuirks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace llvm;
using namespace llvm::vgpu_iv;

namespace {

// Both fatal reports pass this to LLVMAssert as the file name; the message text itself goes
// through emitMessage.
const char ValidatorFile[] = "llvm/lib/Target/Pelix/VGPUInstructionValidator.cpp";

// The request's info sink; without one the text stays the last message.
void emitMessage(VGPUTargetMachine &TM, const std::string &Text) {
  // Stored whether or not a sink is set, so each message replaces the one before, and a sink that
  // runs finds its own text already in LastMessage.
  VGPUObjGenState &S = TM.getObjGenState();
  S.LastMessage = Text;
  if (S.MessageSink)
    S.MessageSink(Text);
}

// The twelve inline constants of the ALU, as single-precision patterns.
const uint32_t InlineConstants[] = {
    0x40800000, 0x40549a78, 0x3e9a209b, 0x3fb8aa3b, 0x3f317218, 0x3ea2f983,
    0x40490fdb, 0x402df854, 0x40000000, 0x3f800000, 0x00000000, 0x3f000000};

// Compares as floats, not as bit patterns: -0.0 equals the 0x00000000 entry and passes, while a
// NaN equals nothing and is refused.
bool isInlineConstantValue(float V) {
  for (uint32_t Bits : InlineConstants)
    if (V == bit_cast<float>(Bits))
      return true;
  return false;
}

} // namespace

const char *vgpu_iv::getKindName(unsigned Mask) {
  switch (Mask) {
  case 0x1:
    return "Full precision temporary";
  case 0x2:
    return "Half precision temporary";
  case 0x4:
    return "Full precision constant";
  case 0x8:
    return "Half precision constant";
  case 0xc:
    return "Cconstant";
  case 0x10:
    return "sGPR";
  case 0x20:
    return "Predicate";
  case 0x40:
    return "Stack pointer";
  case 0x41:
  case 0x455:
    return "Full precision GPR";
  case 0x43:
    return "Temporary";
  case 0x63:
    return "Non-constant";
  case 0x80:
    return "Address";
  case 0x3c0:
    return "Fixed registers";
  case 0x400:
    return "uGPR";
  case 0x410:
    return "{s,u}GPR";
  case 0x411:
    return "{s,u}GPR or Full precision temporary";
  case 0x80a:
    return "Half precision registers";
  case 0xc5f:
    return "Non-predicate";
  case 0xc7f:
    return "All registers";
  default:
    return "??";
  }
}

// Six digits after the point, so 1.5 gives "1.500000e+00". NaN and infinity are spelled by hand to
// keep their texts the same with every standard library. The longest finite result, such as
// "-1.234567e+308", has 14 characters, so the buffer cannot run out and the error code needs no
// look.
std::string vgpu_iv::formatExp(double V) {
  if (std::isnan(V))
    return std::signbit(V) ? "-nan" : "nan";
  if (std::isinf(V))
    return V < 0 ? "-inf" : "inf";
  char Buf[64];
  auto R = std::to_chars(Buf, Buf + sizeof(Buf), V, std::chars_format::scientific, 6);
  return std::string(Buf, R.ptr);
}

// A RelReg of ~0u marks a direct register, which prints alone. Otherwise the index register and
// offset follow in brackets; the plus sign is fixed, so an offset of -4 shows as "+-4".
std::string vgpu_iv::formatRegOperand(const Operand &Op) {
  std::string S = VGPURegisterInfo::printRegWithComponent(Op.reg());
  if (Op.RelReg != ~0u)
    S += "[" + VGPURegisterInfo::printRegWithComponent(Op.RelReg) + "+" +
         std::to_string(Op.Offset) + "]";
  return S;
}

std::string vgpu_iv::formatAddrOperand(const Operand &Op) {
  switch (Op.Kind) {
  case Operand::Imm:
    // Printed as signed: a Value with all 64 bits set reads -1.
    return std::to_string(int64_t(Op.Value));
  case Operand::FP:
    return formatExp(bit_cast<float>(uint32_t(Op.Value)));
  case Operand::Reg:
    return formatRegOperand(Op);
  // Register 0 stands for no base here, so an offset of 16 without a base prints "M[ + 16]".
  case Operand::Memory: {
    std::string Base =
        Op.reg() ? VGPURegisterInfo::printRegWithComponent(Op.reg()) : "";
    return "M[" + Base + " + " + std::to_string(Op.Offset) + "]";
  }
  // HalfFP also ends up here. Unlike the failing checks, this does not go through the fatal
  // report: it writes a notice and returns an empty text.
  default:
    errs() << "Unexpected ISA operand. Need to handle this in the instruction "
              "validator.";
    return "";
  }
}

// The number is the opcode's rank among the target opcode names in sorted order, plus 15: the
// first name gives 15, the third gives 17. It does not follow the enum value, and adding or
// renaming an opcode can shift the numbers of others.
unsigned vgpu_iv::getOldOpcodeNumber(unsigned Opc) {
  // Collected and sorted once, on the first call, then reused.
  static const std::vector<std::string> Names = [] {
    std::vector<std::string> N;
    for (unsigned O = 0; O != VGPU::INSTRUCTION_LIST_END; ++O)
      if (VGPUInstrInfo::isTargetOpcode(O))
        N.push_back(VGPUInstrInfo::getOpcodeName(O));
    // The binary search below needs this same std::string order.
    std::sort(N.begin(), N.end());
    return N;
  }();
  // Generic opcodes are not in Names; the search would give them the rank of some neighbouring
  // name, so they keep their own number.
  if (!VGPUInstrInfo::isTargetOpcode(Opc))
    return Opc;
  auto It = std::lower_bound(Names.begin(), Names.end(),
                             std::string(VGPUInstrInfo::getOpcodeName(Opc)));
  return unsigned(It - Names.begin()) + 15;
}

// Stops at the first implicit register, relying on implicit operands coming after the explicit
// ones. Immediates and other non-register operands count too: a destination, a source, an
// immediate and then an implicit register give 3.
unsigned vgpu_iv::countExplicitOperands(const MachineInstr &MI) {
  unsigned N = 0;
  for (const MachineOperand &MO : MI.operands()) {
    if (MO.isReg() && MO.isImplicit())
      break;
    ++N;
  }
  return N;
}

// For errors found without a checker or an instruction at hand. The text must go out before
// LLVMAssert, which gets only an empty message.
void vgpu_iv::reportErrorNoInstr(VGPUTargetMachine &TM, ErrorStream &S) {
  emitMessage(TM, S.str() + "\n");
  ::LLVMAssert("", ValidatorFile, __LINE__);
}

// Only fills the stream. The caller still has to hand it to one of the report functions.
void vgpu_iv::reportOpcodeUndefined(ErrorStream &S, const char *Class,
                                    unsigned Opc) {
  S << "MIOpcodeUndefinedError: " << "MI opcode " << getOldOpcodeNumber(Opc)
    << " in " << Class << " class is undefined.";
}

// ---------------------------------------------------------------------------
// The checker's common fields.

void ValidatorChecker::take(const MachineInstr &MI) {
  // Must be set before generation() is called, because subtarget() reads the instruction's
  // function from it. src() and dst() dereference it without a test, so take() has to come first
  // for every instruction.
  CurMI = &MI;
  ++Counter;
  unsigned G = generation();
  IsMk1 = G == 3;
  // 0xFF would pass the >= tests, so it is excluded by hand and sets none of the three flags.
  // Generation 5 sets both this flag and the next, generation 4 only this one.
  IsMk2OrLater = G >= 4 && G != 0xFF;
  IsMk3OrLater = G >= 5 && G != 0xFF;
}

// Prefers the subtarget of the function that holds the instruction, which may differ from the
// target machine's default. The default serves when there is no instruction or it is not in a
// function.
const VGPUSubtarget &ValidatorChecker::subtarget() const {
  if (CurMI && CurMI->getMF())
    return CurMI->getMF()->getSubtarget<VGPUSubtarget>();
  return *TM.getSubtargetImpl();
}

// A triple that is no GPU target gives 0, and its chip ID is never asked for.
uint64_t vgpu_iv::getChipQuirkWord(const VGPUSubtarget &ST) {
  uint64_t Word = 0;
  if (ST.getVGPUTriple().isGPUTarget())
    vgpu::initChipQuirks(&Word, ST.getVGPUTriple().getChipID());
  return Word;
}

uint64_t ValidatorChecker::quirks() const { return getChipQuirkWord(subtarget()); }

unsigned ValidatorChecker::generation() const {
  return subtarget().getTripleGeneration();
}

// Callers count on this not returning: getRegKind, for one, goes on to read the register class
// right after reporting a null one, and its default case has no return value.
void ValidatorChecker::reportError(ErrorStream &S) const {
  std::string Text = S.str() + "\n";
  // With no current instruction the message is the error text alone.
  if (CurMI) {
    std::string Inst;
    raw_string_ostream OS(Inst);
    // An instruction outside a function has no subtarget to ask, so it is printed without
    // instruction info.
    const TargetInstrInfo *TII =
        CurMI->getMF() ? CurMI->getMF()->getSubtarget().getInstrInfo() : nullptr;
    CurMI->print(OS, /*IsStandalone=*/true, /*SkipOpers=*/false,
                 /*SkipDebugLoc=*/false, /*AddNewLine=*/false, TII);
    OS.flush();
    Text += "    In inst# " + std::to_string(Counter) + ":  " + Inst + "\n";
  }
  emitMessage(TM, Text);
  ::LLVMAssert("", ValidatorFile, __LINE__);
}

// A register operand made of placeholders only (HW_NULL0 to HW_NULL3) is
// no operand.
static bool isPlaceholderList(const VGPUOperandDesc &D) {
  // A count of 0 alone is not enough: a list that is repeated or incremented is still a real
  // operand.
  return D.Kind == VGPUOperandDesc::RegList && D.Count == 0 && !D.Repeated &&
         !D.Incremented;
}

// Looks at the descriptor first and decodes the operand only if it is real. For a placeholder list
// the caller gets a default-constructed Operand, with no error raised.
Operand ValidatorChecker::src(unsigned I) const {
  Operand Op;
  VGPUOperandDesc D;
  VGPUInstrInfo::getSrcOperandInfo(D, *CurMI, I);
  if (!isPlaceholderList(D))
    VGPUInstrInfo::getSrcOperand(Op, *CurMI, I, true, false);
  return Op;
}

Operand ValidatorChecker::dst(unsigned I) const {
  Operand Op;
  VGPUOperandDesc D;
  VGPUInstrInfo::getDstOperandInfo(D, *CurMI, I);
  if (!isPlaceholderList(D))
    VGPUInstrInfo::getDstOperand(Op, *CurMI, I, true, false);
  return Op;
}

// ---------------------------------------------------------------------------
// Messages.

void ValidatorChecker::operandTypeError(const Operand &Op,
                                        const char *Expected) const {
  const char *Used;
  switch (Op.Kind) {
  case Operand::Imm:
    Used = "an integer immedaite";
    break;
  case Operand::FP:
    Used = "an float immediate";
    break;
  case Operand::Reg:
    Used = "a register";
    break;
  case Operand::Memory:
    Used = "a memory location";
    break;
  default:
    Used = "undefined";
    break;
  }
  ErrorStream S;
  S << "OperandTypeError: " << "The correct operand type is " << Expected
    << ". " << "The used operand is " << Used << ".";
  reportError(S);
}

// Kind is what the operand has, Rule what the check asked for. The checks pass Rule as they
// received it, before widening, so the message names the narrower expectation.
void ValidatorChecker::regClassMismatch(const Operand &Op, unsigned Kind,
                                        unsigned Rule, const char *Class) const {
  ErrorStream S;
  S << Class << ": " << formatRegOperand(Op) << ": " << getKindName(Kind)
    << ": wrong register class. " << getKindName(Rule) << " is expected.";
  reportError(S);
}

void ValidatorChecker::uimmRangeError(int64_t V, uint64_t Limit) const {
  ErrorStream S;
  S << "UImmRangeError: " << V
    << " is out of range. The value must must be >= 0 and < " << Limit << ".";
  reportError(S);
}

void ValidatorChecker::simmRangeError(int64_t V, int64_t Low,
                                      int64_t High) const {
  ErrorStream S;
  S << "SImmRangeError: " << V << " is out of range. The valu must must be > "
    << Low << " and < " << High << ".";
  reportError(S);
}

void ValidatorChecker::fimmRangeError(float V) const {
  ErrorStream S;
  S << "FImmRangeError: " << formatExp(V) << " is not allowed in the ISA spec.";
  reportError(S);
}

void ValidatorChecker::rptRangeError(unsigned Count, unsigned Largest) const {
  ErrorStream S;
  S << "RPTRangeError: " << "Too large RPT. " << Count << " must be < "
    << Largest << ".";
  reportError(S);
}

void ValidatorChecker::numOperandsError(unsigned Count,
                                        unsigned Expected) const {
  ErrorStream S;
  S << "NumOperandsError: " << "# of MI operadns is " << Count << ", but # of "
    << " MI operands must be " << "==" << " " << Expected << ".";
  reportError(S);
}

void ValidatorChecker::fixedError(const char *Class, const char *Text) const {
  ErrorStream S;
  S << Class << ": " << Text;
  reportError(S);
}

// ---------------------------------------------------------------------------
// Register kinds and register operands.

unsigned ValidatorChecker::getRegKind(const Operand &Op) const {
  // Yields a single kind for the register, which callers test against a rule mask. The register
  // class decides, except for the placeholders and the special registers, where the register
  // number does.
  const TargetRegisterClass *RC = Op.RC;
  uint32_t R = Op.reg();
  // Tested ahead of the class, so a placeholder counts as a full temporary even when RC is null.
  if (R >= VGPU::HW_NULL0 && R <= VGPU::HW_NULL3)
    return KindFullTemp;
  if (!RC) {
    ErrorStream S;
    S << "RegClassUndefinedError:" << "Undefined register class is used.";
    reportError(S);
  }
  switch (RC->getID()) {
  case VGPU::PredRCRegClassID:
    return KindPred;
  case VGPU::FullCCRegClassID:
    return KindFullConst;
  case VGPU::HalfCCRegClassID:
    return KindHalfConst;
  case VGPU::FullRCRegClassID:
  case VGPU::FullFRCRegClassID:
    return KindFullTemp;
  case VGPU::HalfRCRegClassID:
  case VGPU::HalfFRCRegClassID:
    return KindHalfTemp;
  case VGPU::UGPRCRegClassID:
    return KindUGPR;
  case VGPU::HUGPRCRegClassID:
    return KindHalfUGPR;
  case VGPU::SGPRCRegClassID:
    return KindSGPR;
  case VGPU::HWRCRegClassID:
    // This class mixes registers of different kinds, so each one is mapped by itself.
    switch (R) {
    case VGPU::HW_A0:
    case VGPU::HW_A1:
      return KindAddress;
    case VGPU::HW_FR:
    case VGPU::HW_SP:
      return KindStackPtr;
    case VGPU::HW_PC:
      return KindPC;
    case VGPU::HW_R63:
      return KindR63;
    case VGPU::HW_TREG16:
      return KindHalfTemp;
    case VGPU::HW_TREG32:
      return KindFullTemp;
    default:
      // A register added to this class needs a case above, or validation ends here.
      VGPU_UNREACHABLE("special register outside the validator's kinds");
    }
  default: {
    ErrorStream S;
    S << "RegClassUndefinedError:" << "Undefined register class is used.";
    reportError(S);
  }
  }
}

// A rule that names either constant precision accepts both: 0x4 becomes 0xc, while 0x1 stays as it
// is.
static unsigned widen(unsigned Rule) {
  return Rule & (KindFullConst | KindHalfConst) ? Rule | 0xc : Rule;
}

// Rule is a mask of accepted kinds, and one shared bit is enough. The tests run in order, operand
// type, indirect access, then class, and the first failure is the one reported. The kind is
// returned so that the caller can go on checking with it.
unsigned ValidatorChecker::checkSrcReg(const Operand &Op, unsigned Rule,
                                       bool RelAllowed) const {
  if (Op.Kind != Operand::Reg)
    operandTypeError(Op, "Register");
  unsigned K = getRegKind(Op);
  if (isRelative(Op)) {
    // Uniform registers can't be read indirectly, whatever RelAllowed says. An sGPR is not refused
    // here, though it is as a destination.
    if ((K & (KindUGPR | KindHalfUGPR)) || !RelAllowed) {
      ErrorStream S;
      S << "SrcRegRelNotAllowedError: " << formatRegOperand(Op)
        << ": Indirect register access not allowed for source";
      reportError(S);
    }
    // Half-open range: -512 passes, 512 does not.
    if (Op.Offset < -512 || Op.Offset >= 512) {
      ErrorStream S;
      S << "SrcRegRelOffsetError: " << Op.Offset << ": out of range."
        << "The register relative offsetmust be within [-512,512).";
      reportError(S);
    }
  }
  if (!(K & widen(Rule)))
    regClassMismatch(Op, K, Rule);
  return K;
}

// Follows the same order as checkSrcReg, with a tighter offset range and a last test on the number
// of registers.
unsigned ValidatorChecker::checkDstReg(const Operand &Op, unsigned Rule,
                                       bool RelAllowed, unsigned Count) const {
  if (Op.Kind != Operand::Reg)
    operandTypeError(Op, "Register");
  unsigned K = getRegKind(Op);
  if (isRelative(Op)) {
    if ((K & (KindSGPR | KindUGPR | KindHalfUGPR)) || !RelAllowed) {
      ErrorStream S;
      S << "DstRegRelNotAllowedError: " << formatRegOperand(Op)
        << ": Indirect register access not allowed for destination";
      reportError(S);
    }
    // Chip feature 60: destination offsets in [0, 256).
    const auto &F = subtarget().getVGPUTriple().getGPUFeatures();
    // Feature 60 is bit 28 of the second flag word, hence the subtraction. Without a feature table
    // the signed range applies. An offset of 200 passes only with the feature, -1 only without it.
    bool Unsigned = F.hasTable() && F.hasFlag1(60 - 32);
    bool In = Unsigned ? Op.Offset >= 0 && Op.Offset < 256
                       : Op.Offset >= -128 && Op.Offset < 128;
    if (!In) {
      ErrorStream S;
      S << "DstRegRelOffsetError: " << Op.Offset << ": out of range."
        << "The register relative offsetmust be within [-128,128) on Mk4- / "
           "[0, 256) on Mk5+";
      reportError(S);
    }
  }
  if (!(K & widen(Rule)))
    regClassMismatch(Op, K, Rule);
  // A Count of 0 means the caller sets no demand on the number of registers.
  if (Count >= 1 && Op.count() != Count) {
    ErrorStream S;
    S << "NumRegsMismatchError: " << formatRegOperand(Op) << ": # of regs is "
      << Op.count() << ", but " << Count << " registers are required.";
    reportError(S);
  }
  return K;
}

// Rule packs the position of the field's top bit in its low byte and the permitted forms in flags
// above it. ImmUnsigned and ImmSigned together do not mean either range: they bound the magnitude.
void ValidatorChecker::checkImm(const Operand &Op, unsigned Rule) const {
  switch (Op.Kind) {
  case Operand::Imm: {
    if (!(Rule & (ImmUnsigned | ImmSigned))) {
      ErrorStream S;
      S << "IImmNotAllowedError: " << "Integer immediate operand is not allowed.";
      reportError(S);
    }
    unsigned N = Rule & 0xff;
    int64_t V = int64_t(Op.Value);
    // Largest value of a field of N + 1 bits, itself allowed: N = 19 gives 1048575.
    int64_t Max = int64_t(int32_t((uint32_t(1) << (N + 1)) - 1));
    if ((Rule & (ImmUnsigned | ImmSigned)) == (ImmUnsigned | ImmSigned)) {
      // Negated as unsigned, because negating the smallest int64_t would overflow. With N = 19 the
      // accepted values run from -1048575 to 1048575.
      uint64_t A = V < 0 ? 0 - uint64_t(V) : uint64_t(V);
      if (A > uint64_t(Max)) {
        ErrorStream S;
        S << "IImmRangeError: " << "abs(" << A
          << ") is out of range. The abs. value must must be < " << Max << ".";
        reportError(S);
      }
    } else if (Rule & ImmUnsigned) {
      if (V < 0 || V > Max)
        uimmRangeError(V, uint64_t(Max));
    } else {
      // The same N + 1 bits in two's complement, both ends allowed: N = 19 gives -524288 to
      // 524287.
      int64_t Low = -int64_t(int32_t(uint32_t(1) << N));
      int64_t High = int64_t(int32_t((uint32_t(1) << N) - 1));
      if (V < Low || V > High)
        simmRangeError(V, Low, High);
    }
    return;
  }
  // Being permitted by the rule is not enough; the value must also equal one of the inline
  // constants.
  case Operand::HalfFP:
  case Operand::FP: {
    if (!(Rule & ImmFloat)) {
      ErrorStream S;
      S << "FImmNotAllowedError: " << "float " << "" << " immediate operand is not allowed.";
      reportError(S);
    }
    float V = bit_cast<float>(uint32_t(Op.Value));
    if (!isInlineConstantValue(V))
      fimmRangeError(V);
    return;
  }
  // Registers and memory operands land here, so callers must sort those out beforehand.
  default: {
    ErrorStream S;
    S << "ImmUndefinedTypeError: " << "Undefined imm type found.";
    reportError(S);
  }
  }
}

// Bit 0 of Rule permits saturation, which is flag 0x800, and bit 1 permits a conversion. Only one
// name is reported, saturation first: Rule 0 with both present names DMOD.SAT.
void ValidatorChecker::checkDstModifier(unsigned Rule, uint64_t Flags,
                                        bool Conversion) const {
  const char *Name = nullptr;
  if ((Flags & 0x800) && !(Rule & 1))
    Name = "DMOD.SAT";
  else if (Conversion && !(Rule & 2))
    Name = "DMOD.CVT";
  if (!Name)
    return;
  ErrorStream S;
  S << "DstModNotAllowedError: " << Name << " is not allowed.";
  reportError(S);
}

void ValidatorChecker::checkSrcModifier(unsigned Rule, unsigned M) const {
  static const char *const Names[] = {"SMOD.UNDEFINED", "SMOD.NEG", "SMOD.ABS",
                                      "SMOD.ABSNEG"};
  // Has to come before Names is indexed, as the table ends at 3.
  if (M > 3) {
    ErrorStream S;
    S << "SrcModUndefinedError: " << "Source modifier is undefined.";
    reportError(S);
  }
  // No modifier passes under any rule. A lone NEG needs bit 0 of the rule, a lone ABS bit 1.
  bool Ok = M == 0 || (M == 1 && (Rule & 1)) || (M == 2 && (Rule & 2)) ||
            (M == 3 && (Rule & 3));
  if (Ok)
    return;
  ErrorStream S;
  S << "SrcModNotAllowedError: " << Names[M] << " is not allowed.";
  reportError(S);
}
