//===- VGPUAsmMatcher.cpp - The generated matcher and its tables ----------===//

#include "VGPUAsmMatcher.h"

#include "VGPUAsmParser.h"
#include "MCTargetDesc/VGPUInstPrinter.h"
#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUInstrInfo.h"
#include "VGPUOpcodeDefRows.h"
#include "VGPUTargetDesc.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCParser/MCParsedAsmOperand.h"
#include "llvm/MC/MCParser/MCTargetAsmParser.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/Support/Debug.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <map>
#include <mutex>

using namespace llvm;

#define GET_REGISTER_MATCHER
#define GET_MATCHER_IMPLEMENTATION
#include "VGPUGenAsmMatcher.inc"

namespace {

#define GET_VGPU_ASM_TOKENS
#include "VGPUGenOpcodeTables.inc"

bool isConstantEncoding(unsigned Reg, bool &Half) {
  Half = Reg >= 0x30000000 && Reg <= 0x3FFFFFFF;
  return Reg >= 0x20000000 && Reg <= 0x3FFFFFFF;
}

} // namespace

unsigned VGPUAsmParser::validateTargetOperandClass(MCParsedAsmOperand &GOp,
                                                   unsigned Kind) {
  auto &Op = static_cast<VGPUOperand &>(GOp);
  if (!Op.isReg() || Kind <= MCK_LAST_TOKEN || Kind > MCK_LAST_REGISTER)
    return Match_InvalidOperand;
  VGPU_ASSERT(Op.RegNum != 0, "register operand without a register");
  bool Half;
  unsigned R = Op.RegNum;
  // The second address register is in no class: it is a destination of the
  // address-register file.
  if (R == VGPU::HW_A1)
    return Kind == MCK_HWRC ? Match_Success : Match_InvalidOperand;
  // Registers 48 to 55 (scalar, and half uniform) and register 63 are
  // fields of the general files in the word.
  if ((R >= VGPU::SR0_a && R <= VGPU::SR7_d) || R == VGPU::HW_R63)
    Half = false;
  else if (R >= VGPU::HUR0_a && R <= VGPU::HUR7_d)
    Half = true;
  else if (!isConstantEncoding(R, Half))
    return Match_InvalidOperand;
  MatchClassKind Own = Half ? MCK_HalfFRC : MCK_FullFRC;
  return isSubclass(Own, MatchClassKind(Kind)) ? Match_Success
                                               : Match_InvalidOperand;
}

namespace {

// The generated table holds its mnemonics lower-cased, sorted by those. A
// row's own mnemonic, with its case, is the first token of its template.
std::string rowMnemonic(unsigned Opcode) {
  StringRef T = VGPUInstPrinter::getPrintTemplate(Opcode);
  if (T.starts_with("."))
    return ".";
  return T.substr(0, T.find_first_of(". \t,[]*!$")).str();
}

std::pair<const MatchEntry *, const MatchEntry *>
mnemonicRange(StringRef Mnemonic) {
  std::string Lower = Mnemonic.lower();
  return std::equal_range(std::begin(MatchTable0), std::end(MatchTable0),
                          StringRef(Lower), LessOpcode());
}

bool isHalfRegister(VGPUOperand &Op) {
  if (!Op.isReg())
    return false;
  bool Half;
  if (isConstantEncoding(Op.RegNum, Half))
    return Half;
  for (MatchClassKind C : {MCK_ByteRC, MCK_HalfCC, MCK_HUGPRC})
    if (validateOperandClass(Op, C) == MCTargetAsmParser::Match_Success)
      return true;
  return false;
}

bool isFullRegister(VGPUOperand &Op) {
  if (!Op.isReg())
    return false;
  bool Half;
  if (isConstantEncoding(Op.RegNum, Half))
    return !Half;
  return validateOperandClass(Op, MCK_FullRC) == MCTargetAsmParser::Match_Success;
}

// Rows whose table classes are full registers while the backend gives
// their instructions registers of either width.
bool isSixteenBitAlu(unsigned Opcode) {
  unsigned Cat = VGPUInstrInfo::getOpcodeCategory(Opcode);
  // The bit count takes the halves of a 32-bit value apart (cbits.b hr0.x).
  return ((Cat == 2 || Cat == 3) &&
          StringRef(VGPUInstrInfo::getOpcodeName(Opcode)).contains("16")) ||
         Opcode == VGPU::CBITSr;
}

// Registers the words hold outside the table's classes:
// - a two- or three-source ALU destination of the other width than its
//   class (the word's destination conversion);
// - a source of a 16-bit ALU row of either width, all of the statement's
//   register sources being of one (the word has one source width);
// - a conversion's register of a 16-bit type (the destination takes the
//   second type of the pair, the source the first).
bool fitsOtherWidth(const OperandVector &Operands, unsigned Opcode,
                    unsigned Actual, MatchClassKind Class) {
  if (Actual >= Operands.size())
    return false;
  auto &Op = static_cast<VGPUOperand &>(*Operands[Actual]);
  if (!Op.isReg())
    return false;
  unsigned First = 1;
  while (First < Operands.size() &&
         !static_cast<VGPUOperand &>(*Operands[First]).isReg())
    ++First;
  // A relative destination is written "r" whatever its width.
  if (Op.HalfBaseReg && Actual == First && Class == MCK_ByteRC)
    return true;
  // The address-register loads take a signed half (the load of A1 only
  // with A1 written: "mova a0.x, hr0.x" is the load of A0).
  if (Opcode == VGPU::IMOVAr && Class == MCK_FullRC && isHalfRegister(Op))
    return true;
  if (Opcode == VGPU::IMOVA1r && Class == MCK_FullRC && isHalfRegister(Op) &&
      Actual > First &&
      static_cast<VGPUOperand &>(*Operands[First]).RegNum == VGPU::HW_A1)
    return true;
  unsigned Cat = VGPUInstrInfo::getOpcodeCategory(Opcode);
  if (Cat == 2 || Cat == 3) {
    if (Actual == First)
      return (Class == MCK_FullRC && isHalfRegister(Op) &&
              validateOperandClass(Op, MCK_ByteRC) ==
                  MCTargetAsmParser::Match_Success) ||
             (Class == MCK_ByteRC &&
              validateOperandClass(Op, MCK_FullRC) ==
                  MCTargetAsmParser::Match_Success);
    if (Class != MCK_FullRC || !isSixteenBitAlu(Opcode) || !isHalfRegister(Op))
      return false;
    for (unsigned K = First + 1; K < Operands.size(); ++K)
      if (isFullRegister(static_cast<VGPUOperand &>(*Operands[K])))
        return false;
    return true;
  }
  if ((Opcode != VGPU::CVTr && Opcode != VGPU::CVTi) || Class != MCK_FullRC ||
      (Actual != 2 && Actual != 3) || !isHalfRegister(Op))
    return false;
  auto &Pair = static_cast<VGPUOperand &>(*Operands[1]);
  if (!Pair.isTypePair())
    return false;
  unsigned Type = Actual == 2 ? Pair.Imm & 0xFF : (Pair.Imm >> 8) & 0xFF;
  return Type % 2 == 0; // 16-bit types are even
}

} // namespace

unsigned VGPUAsmParser::matchInstruction(const OperandVector &Operands,
                                         MCInst &Inst) {
  StringRef Mnemonic = static_cast<VGPUOperand &>(*Operands[0]).getToken();
  auto [First, Last] = mnemonicRange(Mnemonic);
  bool Found = false;
  // The rows by their own classes first; then the registers of the other
  // width that the words hold, so that no row that fits by its classes
  // loses a statement to one that fits only so.
  for (bool OtherWidth : {false, true})
    for (const MatchEntry *It = First; It != Last; ++It) {
      if (rowMnemonic(It->Opcode) != Mnemonic)
        continue;
      Found = true;
      bool Fits = true;
      for (unsigned Formal = 0, Actual = 1; Fits && Formal != 16; ++Formal) {
        auto Class = MatchClassKind(It->Classes[Formal]);
        if (Actual >= Operands.size()) {
          Fits = Class == InvalidMatchClass;
          break;
        }
        MCParsedAsmOperand &Op = *Operands[Actual];
        Fits = validateOperandClass(Op, Class) == Match_Success ||
               validateTargetOperandClass(Op, Class) == Match_Success ||
               (OtherWidth &&
                fitsOtherWidth(Operands, It->Opcode, Actual, Class));
        ++Actual;
      }
      if (!Fits)
        continue;
      Inst.clear();
      Inst.setOpcode(It->Opcode);
      convertToMCInst(It->ConvertFn, Inst, It->Opcode, Operands);
      // A relative destination of a half row has the half base.
      for (unsigned K = 1; K < Operands.size() && K <= 16; ++K) {
        auto &Op = static_cast<VGPUOperand &>(*Operands[K]);
        if (Op.HalfBaseReg && Op.InstOperandIndex >= 0 &&
            It->Classes[K - 1] == MCK_ByteRC)
          Inst.getOperand(Op.InstOperandIndex).setReg(Op.HalfBaseReg);
      }
      if (checkTargetMatchPredicate(Inst) != Match_Success)
        continue;
      return Match_Success;
    }
  return Found ? Match_InvalidOperand : Match_MnemonicFail;
}

namespace {

struct Tables {
  std::vector<VGPUAsm::MatchRow> Rows;
  std::vector<VGPUAsm::CustomRow> Custom;
  std::vector<std::string> TokenTexts;
};

const Tables &tables() {
  static Tables T;
  static std::once_flag Once;
  std::call_once(Once, [] {
    // Token texts in class order, read back through the generated matcher.
    T.TokenTexts.assign(MCK_LAST_TOKEN - OptionalMatchClass, "");
    for (const char *Text : VGPUAsmTokenTexts) {
      unsigned C = matchTokenString(Text);
      if (C > OptionalMatchClass && C <= MCK_LAST_TOKEN)
        T.TokenTexts[C - OptionalMatchClass - 1] = Text;
    }
    // The custom-operand table's mnemonics are lower-cased too (every
    // mnemonic with custom operands is lower case).
    for (const OperandMatchEntry &E : OperandMatchTable)
      T.Custom.push_back({E.getMnemonic().str(), E.OperandMask, E.Class});
    // Positions marked for the refusing classes, per mnemonic.
    std::map<std::string, uint32_t> Refused;
    for (const VGPUAsm::CustomRow &C : T.Custom)
      if (C.Class == MCK_RegAddress || C.Class == MCK_Address)
        Refused[C.Mnemonic] |= C.Positions;
    for (const MatchEntry &E : MatchTable0) {
      VGPUAsm::MatchRow R;
      R.Mnemonic = rowMnemonic(E.Opcode);
      R.Opcode = E.Opcode;
      R.ConvertFn = E.ConvertFn;
      for (uint8_t C : E.Classes) {
        if (C == InvalidMatchClass)
          break;
        R.Classes.push_back(C);
        R.Tokens.push_back(VGPUAsm::isTokenClass(C)
                               ? T.TokenTexts[C - OptionalMatchClass - 1]
                               : std::string());
      }
      for (const uint8_t *P = ConversionTable[E.ConvertFn]; *P != CVT_Done;
           P += 2) {
        if (*P == CVT_imm_95_0)
          R.Recipe.push_back(-1);
        else if (*P == CVT_95_Reg || *P == CVT_95_addImmOperands)
          R.Recipe.push_back(P[1]);
      }
      R.FlagsOperand = VGPUAsm::getFlagsOperandIndex(R.Opcode);
      std::string Key = E.getMnemonic().str();
      uint32_t Marked = Refused.count(Key) ? Refused[Key] : 0;
      bool Ok = true, SeenOperand = false;
      for (unsigned K = 0; Ok && K != R.Classes.size(); ++K) {
        unsigned C = R.Classes[K];
        if (VGPUAsm::isTokenClass(C)) {
          Ok = !SeenOperand && R.Tokens[K][0] == '.';
        } else {
          SeenOperand = true;
          Ok = C != MCK_RegAddress && C != MCK_Address;
        }
        if (K < 32 && (Marked >> K) & 1)
          Ok = false;
      }
      R.Reachable = Ok;
      T.Rows.push_back(std::move(R));
    }
  });
  return T;
}

const MCRegisterInfo &mcRegInfo() {
  static MCRegisterInfo MRI;
  static std::once_flag Once;
  std::call_once(Once, [] { initVGPUMCRegisterInfo(&MRI); });
  return MRI;
}

} // namespace

unsigned VGPUAsm::getImmediateType(const MCInst &I, bool &Typed) {
  unsigned Ty = getVGPUMCImmediateType(I, Typed);
  if (!Typed || Ty != 1 || !isSixteenBitAlu(I.getOpcode()))
    return Ty;
  // A 16-bit row of half sources reads its float immediates as halves.
  const MCRegisterInfo &MRI = mcRegInfo();
  unsigned Defs = VGPUInstrInfo::getOpcodeNumDefs(I.getOpcode());
  bool AnyHalf = false;
  for (unsigned K = Defs; K < I.getNumOperands(); ++K) {
    if (!I.getOperand(K).isReg())
      continue;
    unsigned R = I.getOperand(K).getReg();
    bool Half;
    if (isConstantEncoding(R, Half)) {
      if (!Half)
        return Ty;
      AnyHalf = true;
      continue;
    }
    if (!MRI.getRegClass(VGPU::HalfRCRegClassID).contains(R) &&
        !MRI.getRegClass(VGPU::HalfCCRegClassID).contains(R) &&
        !MRI.getRegClass(VGPU::HUGPRCRegClassID).contains(R))
      return Ty;
    AnyHalf = true;
  }
  return AnyHalf ? 0 : Ty;
}

const std::vector<VGPUAsm::MatchRow> &VGPUAsm::getMatchTable() {
  return tables().Rows;
}
const std::vector<VGPUAsm::CustomRow> &VGPUAsm::getCustomOperandTable() {
  return tables().Custom;
}
const std::vector<std::string> &VGPUAsm::getTokenClassTexts() {
  return tables().TokenTexts;
}

void VGPUAsm::findMnemonicRows(const std::string &Mnemonic, unsigned &First,
                               unsigned &Last) {
  auto Range = mnemonicRange(Mnemonic);
  while (Range.first != Range.second &&
         rowMnemonic(Range.first->Opcode) != Mnemonic)
    ++Range.first;
  while (Range.second != Range.first &&
         rowMnemonic(Range.second[-1].Opcode) != Mnemonic)
    --Range.second;
  First = unsigned(Range.first - std::begin(MatchTable0));
  Last = unsigned(Range.second - std::begin(MatchTable0));
}

unsigned VGPUAsm::getTokenClass(const std::string &Text) {
  return matchTokenString(Text);
}

bool VGPUAsm::isTokenClass(unsigned Class) {
  return Class > OptionalMatchClass && Class <= MCK_LAST_TOKEN;
}

bool VGPUAsm::isRegisterClass(unsigned Class) {
  return Class > MCK_LAST_TOKEN && Class <= MCK_LAST_REGISTER;
}

unsigned VGPUAsm::getOperandClass(OperandClassKind K) {
  switch (K) {
  case Condition: return MCK_Cond;
  case TypePair: return MCK_TypePair;
  case RegAddress: return MCK_RegAddress;
  case Immediate: return MCK_Imm;
  case Address: return MCK_Address;
  }
  return InvalidMatchClass;
}

unsigned VGPUAsm::getRegisterClassClass(unsigned RegClassID) {
  // A register class's class is the one of any register of its own, i.e.
  // the smallest class holding all of them: ask the generated class test
  // with a register operand for each candidate class.
  const MCRegisterClass &RC = mcRegInfo().getRegClass(RegClassID);
  for (unsigned C = MCK_LAST_TOKEN + 1; C <= MCK_LAST_REGISTER; ++C) {
    bool All = true;
    for (MCPhysReg R : RC)
      if (!registerPassesClass(R, C)) {
        All = false;
        break;
      }
    if (!All)
      continue;
    // The first class (smallest first) that holds every register.
    return C;
  }
  return InvalidMatchClass;
}

bool VGPUAsm::registerPassesClass(uint32_t Reg, unsigned Class) {
  VGPUOperand Op;
  Op.Kind = VGPUOperand::Register;
  Op.RegNum = Reg;
  if (Reg == 0)
    return false;
  if (validateOperandClass(Op, MatchClassKind(Class)) ==
      MCTargetAsmParser::Match_Success)
    return true;
  bool Half;
  if (!isConstantEncoding(Reg, Half) || !isRegisterClass(Class))
    return false;
  return isSubclass(Half ? MCK_HalfFRC : MCK_FullFRC, MatchClassKind(Class));
}

unsigned VGPUAsm::getRegisterOwnClass(uint32_t Reg) {
  for (unsigned C = MCK_LAST_TOKEN + 1; C <= MCK_LAST_REGISTER; ++C)
    if (registerPassesClass(Reg, C))
      return C;
  return InvalidMatchClass;
}

int VGPUAsm::getFlagsOperandIndex(unsigned Opcode) {
  const VGPUOpcodeDefRow *Def =
      findVGPUOpcodeDefRow(VGPUInstrInfo::getOpcodeName(Opcode));
  if (!Def)
    return -1;
  std::vector<StringRef> Kinds;
  for (const char *List : {Def->Outs, Def->Ins}) {
    SmallVector<StringRef, 16> Parts;
    StringRef(List).split(Parts, ' ', -1, false);
    for (StringRef P : Parts)
      if (P != "variable_ops")
        Kinds.push_back(P);
  }
  for (unsigned K = Kinds.size(); K-- > 0;)
    if (Kinds[K] == "i64imm")
      return int(K);
  return -1;
}
