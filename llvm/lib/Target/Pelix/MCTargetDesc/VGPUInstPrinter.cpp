//===- VGPUInstPrinter.cpp - GPU assembly text of one MCInst --------------===//

#include "VGPUInstPrinter.h"

#include "VGPUInstrInfo.h"
#include "VGPUOpcodeDefRows.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetDesc.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCExpr.h"
#include "llvm/MC/MCInst.h"
#include "llvm/Support/raw_ostream.h"

#include <cstring>
#include <mutex>
#include <vector>

using namespace llvm;

namespace {

// Turns one machine instruction into assembly text in a fixed order: prefixes from the flags word,
// then the mnemonic and operands, then a semicolon. The text comes from the generated writer when
// it knows the opcode, and otherwise from a print template whose references are expanded here.
// Both ways rely on the same operand printers, which take modifiers from the flags word, the
// instruction's last immediate, and choose the form of an immediate by the opcode's data type.
// These tables are indexed directly by the encoded type, condition and component numbers, so their
// order must not change.
const char *const TypeNames[] = {"f16", "f32", "u16", "u32",
                                 "s16", "s32", "s8_16", "s8_32"};
const char *const CondNames[] = {"lt", "le", "gt", "ge", "eq", "ne", "rev"};
const char CompNames[] = "xyzw";

// Built on first use, under call_once so that concurrent printers see a complete table. Rows are
// found by opcode name, and an opcode without a row keeps the empty string.
const std::vector<const char *> &templatesByOpcode() {
  static std::vector<const char *> T;
  static std::once_flag Once;
  std::call_once(Once, [] {
    T.assign(unsigned(VGPU::INSTRUCTION_LIST_END), "");
    for (unsigned Opc = 0; Opc != unsigned(VGPU::INSTRUCTION_LIST_END); ++Opc) {
      if (const VGPUOpcodeDefRow *R =
              findVGPUOpcodeDefRow(VGPUInstrInfo::getOpcodeName(Opc)))
        T[Opc] = R->Print;
    }
  });
  return T;
}


// Precision 0 asks APFloat for enough digits to read the same value back. A whole number such as 2
// comes out without a point, so ".0" is added to keep it a real number.
void printFloatText(const APFloat &V, raw_ostream &O) {
  SmallString<32> S;
  V.toString(S, 0, 3);
  O << S;
  if (S.find('.') == StringRef::npos)
    O << ".0";
}

} // namespace

// These opcodes have no destination, so their operand 0 is already a source. printOperandModifiers
// shifts its numbering by one for them.
bool llvm::isVGPUBranchWithoutDst(unsigned Opc) {
  return Opc == VGPU::BALL || Opc == VGPU::BANY || Opc == VGPU::BRAA ||
         Opc == VGPU::BRAC || Opc == VGPU::BRANCH || Opc == VGPU::BRAO;
}

// The data type that decides how an immediate of the opcode is read.
unsigned llvm::getVGPUMCImmediateType(const MCInst &MI, bool &Typed) {
  unsigned Opc = MI.getOpcode();
  Typed = false;
  // The 9 returned with Typed false is no data type, so callers must test Typed before they use
  // the result.
  if (!VGPUInstrInfo::isTargetOpcode(Opc))
    return 9;
  unsigned Cat = VGPUInstrInfo::getOpcodeCategory(Opc);
  // Category 1 needs the instruction itself, because its type is read from the operands; for
  // categories 2 and 3 the opcode alone decides.
  if (Cat == 1) {
    Typed = true;
    return VGPUInstrInfo::getMCMovTypeHigh(MI);
  }
  if (Cat == 2 || Cat == 3) {
    Typed = true;
    return VGPUInstrInfo::getOpcodeTypeField(Opc);
  }
  return 9;
}

bool llvm::getVGPUMCInstFlags(const MCInst &MI, uint64_t &Flags) {
  // Flags is set on both paths, to 0 when no immediate is found, so a caller may ignore the result
  // as printOperandModifiers does.
  for (unsigned I = MI.getNumOperands(); I-- > 0;)
    if (MI.getOperand(I).isImm()) {
      Flags = uint64_t(MI.getOperand(I).getImm());
      return true;
    }
  Flags = 0;
  return false;
}

VGPUInstPrinter::VGPUInstPrinter(const MCAsmInfo &MAI, const MCInstrInfo &MII,
                                 const MCRegisterInfo &MRI)
    : MCInstPrinter(MAI, MII, MRI) {}

const char *VGPUInstPrinter::getPrintTemplate(unsigned Opc) {
  const auto &T = templatesByOpcode();
  return Opc < T.size() ? T[Opc] : "";
}

std::string VGPUInstPrinter::getRegisterName(unsigned Reg) {
  VGPU_ASSERT(Reg >= 1 && Reg <= 733, "register outside the register file");
  return VGPURegisterInfo::getRegAsmName(Reg);
}

void VGPUInstPrinter::printRegName(raw_ostream &O, MCRegister Reg) const {
  O << getRegisterName(Reg.id());
}

void VGPUInstPrinter::printInst(const MCInst *MI, uint64_t, StringRef Annot,
                                const MCSubtargetInfo &, raw_ostream &O) {
  O << "\t";
  printInstructionFlags(MI, O);
  // The repeat count of a nop is its operand 0, not a field of the flags word: 3 gives "(rpt3)"
  // and 0 gives no prefix.
  if (MI->getOpcode() == VGPU::NOP) {
    if (MI->getNumOperands() && MI->getOperand(0).isImm() &&
        MI->getOperand(0).getImm() != 0)
      O << "(rpt" << MI->getOperand(0).getImm() << ")";
    O << "\tnop;";
    return;
  }
  printInstruction(MI, O);
  O << ";";
  if (Annot.empty())
    return;
  if (CommentStream)
    *CommentStream << Annot;
  else
    O << " " << MAI.getCommentString() << " " << Annot;
}

bool VGPUInstPrinter::hasAssemblyString(unsigned Opc) {
  if (!VGPUInstrInfo::isTargetOpcode(Opc))
    return false;
  // The writer's fragment bits are 0 for an opcode without a text.
  MCInst I;
  I.setOpcode(Opc);
  return getMnemonic(&I).second != 0;
}

void VGPUInstPrinter::printInstruction(const MCInst *MI, raw_ostream &O) {
  unsigned Opc = MI->getOpcode();
  // The generated writer has priority; the template is used only for opcodes without an assembly
  // string. With neither, DBG_VALUE and BUNDLE print their opcode name and other opcodes print
  // nothing here.
  if (hasAssemblyString(Opc)) {
    printInstruction(MI, 0, O);
    return;
  }
  StringRef T = getPrintTemplate(Opc);
  if (T.empty()) {
    if (Opc == TargetOpcode::DBG_VALUE || Opc == TargetOpcode::BUNDLE)
      O << "\t" << MII.getName(Opc);
    return;
  }
  O << "\t";
  // The first tab of a template separates the mnemonic from the operands. Each part is expanded on
  // its own, and a template without a tab gets no trailing one.
  auto [Mnemonic, Operands] = T.split('\t');
  printTemplate(MI, Mnemonic, O);
  if (T.contains('\t')) {
    O << "\t";
    printTemplate(MI, Operands, O);
  }
}

// Expands the references of a template: $n, $n+, cc($n), dim($n), $Tn (for
// the opcodes without an assembly string).
void VGPUInstPrinter::printTemplate(const MCInst *MI, StringRef Text,
                                    raw_ostream &O) {
  auto readNumber = [&](size_t &I) {
    unsigned N = 0;
    while (I < Text.size() && Text[I] >= '0' && Text[I] <= '9')
      N = N * 10 + unsigned(Text[I++] - '0');
    return N;
  };
  for (size_t I = 0; I < Text.size();) {
    StringRef Rest = Text.substr(I);
    // The condition writes its own dot.
    if (Rest.starts_with(".cc($")) {
      // Only the dot is dropped; the next pass then finds "cc($". So ".cc($3)" with 4 in operand 3
      // prints ".eq".
      ++I;
      continue;
    }
    bool Cond = Rest.starts_with("cc($"), Dim = Rest.starts_with("dim($");
    if (Cond || Dim) {
      I += Cond ? 4 : 5;
      unsigned N = readNumber(I);
      if (I < Text.size() && Text[I] == ')')
        ++I;
      // A reference beyond the last operand is consumed but prints nothing.
      if (N < MI->getNumOperands()) {
        if (Cond)
          printCondition(MI, N, O);
        else
          printImageDimension(MI, N, O);
      }
      continue;
    }
    // A "$" followed by neither a digit nor "T" is ordinary text and is copied below.
    if (Text[I] == '$' && I + 1 < Text.size() &&
        (isdigit(Text[I + 1]) || Text[I + 1] == 'T')) {
      ++I;
      bool Pair = Text[I] == 'T';
      if (Pair)
        ++I;
      unsigned N = readNumber(I);
      // The "+" of "$n+" is consumed here because printOperandWithOffset writes the sign itself,
      // if one is needed.
      bool Offset = !Pair && I < Text.size() && Text[I] == '+';
      if (Offset)
        ++I;
      if (N >= MI->getNumOperands())
        continue;
      if (Pair) {
        // The first type is in bits 8 to 15 and the second in bits 0 to 7: 0x0103 prints "f32u32".
        uint64_t V = MI->getOperand(N).isImm() ? MI->getOperand(N).getImm() : 0;
        printDataType((V >> 8) & 0xFF, O);
        printDataType(V & 0xFF, O);
      } else if (Offset) {
        printOperandWithOffset(MI, N, O);
      } else {
        printOperand(MI, N, O);
      }
      continue;
    }
    O << Text[I++];
  }
}

void VGPUInstPrinter::printInstructionFlags(const MCInst *MI, raw_ostream &O) {
  uint64_t F;
  if (!getVGPUMCInstFlags(*MI, F))
    return;
  if (F & (1u << 12))
    O << "(sy)";
  if (F & (1u << 13))
    O << "(ss)";
  if (F & (1u << 20))
    O << "(ul)";
  if (F & (1u << 21))
    O << "(jp)";
  unsigned Rpt = (F >> 14) & 7;
  // The return matters: with a repeat, bits 17 to 19 hold the per-source "(r)" marks, and without
  // one, bits 17 and 18 hold the nop count. Going on would print those marks as "(nop...)".
  if (Rpt) {
    O << "(rpt" << Rpt << ")";
    return;
  }
  unsigned Opc = MI->getOpcode();
  if (!VGPUInstrInfo::isTargetOpcode(Opc))
    return;
  unsigned Cat = VGPUInstrInfo::getOpcodeCategory(Opc);
  unsigned Nop = (F >> 17) & 3;
  if ((Cat == 2 || Cat == 3) && Nop)
    O << "(nop" << Nop << ")";
}

void VGPUInstPrinter::printOperandModifiers(const MCInst *MI, raw_ostream &O,
                                            unsigned N) {
  uint64_t F;
  getVGPUMCInstFlags(*MI, F);
  unsigned Opc = MI->getOpcode();
  bool Branch = isVGPUBranchWithoutDst(Opc);
  // M numbers the modifier slots: 0 is the destination and 1 to 3 are the sources. Operand 0 of a
  // branch without a destination therefore uses slot 1.
  unsigned M = Branch ? N + 1 : N;
  if (M == 0) {
    static const char *const Out[] = {"", "(even)", "(pos)", "(neg)"};
    O << Out[(F >> 25) & 3];
    unsigned Sub = VGPUInstrInfo::isTargetOpcode(Opc)
                       ? VGPUInstrInfo::getHwSubOpcodeOf(Opc)
                       : 0;
    // The three-source shifts 24-28 hold their width where (sat) would be;
    // the two-source operations of those numbers saturate as any other.
    bool Width =
        VGPUInstrInfo::getOpcodeCategory(Opc) == 3 && Sub >= 24 && Sub <= 28;
    if ((F & (1u << 11)) && !Width)
      O << "(sat)";
    if (F & (1u << 10))
      O << "(shr)";
  } else if (M <= 3) {
    // Each source has two bits starting at bit 4, so source 2 uses bits 6 and 7, and a 3 there
    // prints "(absneg)". The "(last)" marks are bits 38 to 40. A negated branch condition is
    // written "!".
    unsigned Mod = (F >> (4 + 2 * (M - 1))) & 3;
    static const char *const Src[] = {"", "(neg)", "(abs)", "(absneg)"};
    O << (Mod == 1 && Branch ? "!" : Src[Mod]);
    if ((F >> (38 + (M - 1))) & 1)
      O << "(last)";
  }
  // This test uses N, not the shifted M. Under a repeat, the third source of the MSAD forms gets
  // "(r)" whatever bit 19 holds.
  if (N >= 1 && N <= 3 && ((F >> 14) & 7)) {
    bool Msad = N == 3 && (Opc == VGPU::MSADir || Opc == VGPU::MSADri ||
                           Opc == VGPU::MSADrr);
    if (((F >> (17 + (N - 1))) & 1) || Msad)
      O << "(r)";
  }
}

void VGPUInstPrinter::printOperand(const MCInst *MI, unsigned OpNo,
                                   raw_ostream &O) {
  unsigned Opc = MI->getOpcode();
  if (VGPUInstrInfo::isTargetOpcode(Opc)) {
    bool First = false;
    // A logical operand may span several machine operands; its modifiers are written only before
    // the first of them.
    unsigned L = VGPUInstrInfo::getLogicalOperandIndex(Opc, OpNo, &First);
    if (First)
      printOperandModifiers(MI, O, L);
  }
  const MCOperand &Op = MI->getOperand(OpNo);
  if (Op.isReg()) {
    unsigned R = Op.getReg();
    // Constants are not numbered as registers, so they must be handled before the range check
    // below. The low bits count components: 0x20000006 is 6, which prints "c1.z", and 0x30000005
    // prints "hc1.y".
    if (R >= 0x20000000 && R <= 0x3FFFFFFF) {
      unsigned K = R & 0x0FFFFFFF;
      O << (R < 0x30000000 ? "c" : "hc") << int(K / 4) << "."
        << CompNames[K % 4];
      return;
    }
    VGPU_ASSERT(R >= 1 && R <= 733, "register outside the register file");
    O << getRegisterName(R);
    return;
  }
  if (Op.isImm()) {
    uint64_t V = uint64_t(Op.getImm());
    bool Typed;
    unsigned Ty = getVGPUMCImmediateType(*MI, Typed);
    // Without a data type the low 32 bits print as a signed number, so 0xFFFFFFFF becomes -1.
    if (!Typed) {
      O << int32_t(uint32_t(V));
      return;
    }
    switch (Ty) {
    case 1:
    case 0:
    default:
      // Type 1 is single precision; the others that arrive here get the "h" prefix and are read as
      // half precision. 0x3F800000 prints "(1.0)" as type 1, and 0x3C00 prints "h(1.0)" as type 0.
      if (Ty != 1)
        O << "h";
      // These are the single-precision bit patterns of pi and e, compared with the whole value
      // before it is narrowed.
      if (V == 0x40490FDB) {
        O << "(pi)";
      } else if (V == 0x402DF854) {
        O << "(e)";
      } else {
        O << "(";
        if (Ty == 1)
          printFloatText(APFloat(APFloat::IEEEsingle(),
                                 APInt(32, uint32_t(V))), O);
        else
          printFloatText(APFloat(APFloat::IEEEhalf(),
                                 APInt(16, uint16_t(V))), O);
        O << ")";
      }
      return;
    case 2:
      O << uint16_t(V);
      return;
    case 3:
      O << uint32_t(V);
      return;
    case 4:
      O << "h(" << int16_t(uint16_t(V)) << ")";
      return;
    case 5:
      O << int32_t(uint32_t(V));
      return;
    case 6:
      // The outer cast makes the stream write a number; a bare 8-bit value would be written as a
      // character.
      O << unsigned(uint8_t(V));
      return;
    case 7:
      O << int(int8_t(uint8_t(V)));
      return;
    case 8:
      O << (V & 1);
      return;
    }
  }
  if (Op.isExpr()) {
    int64_t Value;
    // An expression that folds to a constant prints its low 32 bits in hex, so 16 gives "0x10";
    // otherwise it is printed symbolically.
    if (Op.getExpr()->evaluateAsAbsolute(Value)) {
      O << "0x";
      O.write_hex(uint32_t(Value));
      return;
    }
    Op.getExpr()->print(O, &MAI);
  }
}

void VGPUInstPrinter::printOperandWithOffset(const MCInst *MI, unsigned OpNo,
                                             raw_ostream &O) {
  printOperand(MI, OpNo, O);
  if (OpNo + 1 >= MI->getNumOperands())
    return;
  const MCOperand &Off = MI->getOperand(OpNo + 1);
  // The sign of a non-immediate offset is not known here, so it is joined with a plain "+".
  if (!Off.isImm()) {
    O << "+";
    printOperand(MI, OpNo + 1, O);
    return;
  }
  uint64_t V = uint64_t(Off.getImm());
  bool Typed;
  unsigned Ty = getVGPUMCImmediateType(*MI, Typed);
  // S serves only to choose the sign; printOperand writes the value. The narrowing for types 2 to
  // 7 must therefore match printOperand. Without a type, 4 prints "+4", 0xFFFFFFFC prints "-4"
  // with its own minus, and 0 prints nothing.
  int64_t S;
  if (!Typed)
    S = int32_t(uint32_t(V));
  else
    switch (Ty) {
    case 2: S = uint16_t(V); break;
    case 3: S = uint32_t(V); break;
    case 4: S = int16_t(uint16_t(V)); break;
    case 5: S = int32_t(uint32_t(V)); break;
    case 6: S = uint8_t(V); break;
    case 7: S = int8_t(uint8_t(V)); break;
    default: S = V & 1; break;
    }
  if (S == 0)
    return;
  if (S > 0)
    O << "+";
  printOperand(MI, OpNo + 1, O);
}

void VGPUInstPrinter::printCondition(const MCInst *MI, unsigned OpNo,
                                     raw_ostream &O) {
  O << ".";
  const MCOperand &Op = MI->getOperand(OpNo);
  // A non-immediate or a value above 6 leaves just the dot, which keeps the table lookup in range.
  if (Op.isImm() && uint64_t(Op.getImm()) <= 6)
    O << CondNames[Op.getImm()];
}

void VGPUInstPrinter::printDataType(unsigned Type, raw_ostream &O) {
  O << (Type < 8 ? TypeNames[Type] : "invalid");
}

// Uses the same packing as "$T" in a template, but writes the leading dot itself.
void VGPUInstPrinter::printTypePair(const MCInst *MI, unsigned OpNo,
                                    raw_ostream &O) {
  const MCOperand &Op = MI->getOperand(OpNo);
  uint64_t V = Op.isImm() ? uint64_t(Op.getImm()) : 0;
  O << ".";
  printDataType((V >> 8) & 0xFF, O);
  printDataType(V & 0xFF, O);
}

void VGPUInstPrinter::printImageDimension(const MCInst *MI, unsigned OpNo,
                                          raw_ostream &O) {
  unsigned C = 0;
  // Counts at most two registers from OpNo on, stopping at a null register or a non-register. One
  // more is added when printing, so none gives "1d", one "2d" and two "3d".
  for (unsigned I = OpNo; I < MI->getNumOperands() && C < 2; ++I) {
    const MCOperand &Op = MI->getOperand(I);
    if (!Op.isReg())
      break;
    unsigned R = Op.getReg();
    if (R >= VGPU::HW_NULL0 && R <= VGPU::HW_NULL3)
      break;
    ++C;
  }
  O << C + 1;
  unsigned N = MI->getNumOperands();
  // The third operand from the end selects the typed form when it is a nonzero immediate. The test
  // of N comes first because N - 3 would wrap around for shorter instructions.
  bool Typed = N >= 3 && MI->getOperand(N - 3).isImm() &&
               uint32_t(MI->getOperand(N - 3).getImm()) != 0;
  O << (Typed ? "dtyped" : "d");
}

// The generated assembly writer: printInstruction, getMnemonic and
// getRegisterName.
#include "VGPUGenAsmWriter.inc"
