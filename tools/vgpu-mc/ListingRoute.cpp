//===- ListingRoute.cpp - Disassembler lines back to instruction words ----===//
//
// --listing reads disassembler lines, bare or with the listing prefix
// "%3d[%08x_%08x] ", rewrites the disassembler's spellings into the
// assembler's from the spelling-pairs file and assembles them. A line whose
// text the assembly syntax cannot hold gives "line N: not expressible:
// REASON" in its place; any other failure is an error at file:line:col.
// With --encode each instruction is built as the machine instruction of a
// scratch function, encoded by the machine encoder for the chip, and
// written as one "hi_lo" word.
//
//===----------------------------------------------------------------------===//

#include "ListingRoute.h"

#include <cstdio>
#include <cstring>

#include "AsmParser/VGPUAsmMatcher.h"
#include "AsmParser/VGPUAsmParser.h"
#include "MCTargetDesc/VGPUInstPrinter.h"
#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUInstrInfo.h"
#include "VGPUOpcodeDefRows.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetObjGen.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUTriple.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/CodeGen/MIRParser/MIRParser.h"
#include "llvm/CodeGen/MIRPrinter.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCInstPrinter.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCObjectFileInfo.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCTargetOptions.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"
#include "llvm/TargetParser/Triple.h"

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

using namespace llvm;

namespace {

struct SpellingPair {
  std::string Disassembler, Assembler;
};

bool readSpellingPairs(const std::string &Path, std::vector<SpellingPair> &Out) {
  std::ifstream In(Path);
  if (!In)
    return false;
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#')
      continue;
    size_t T1 = Line.find('\t');
    if (T1 == std::string::npos)
      continue;
    size_t T2 = Line.find('\t', T1 + 1);
    Out.push_back({Line.substr(0, T1), Line.substr(T1 + 1, T2 - T1 - 1)});
  }
  return true;
}

// Blanks the listing prefix "%3d[%08x_%08x] " (columns keep their place);
// true with the prefix's word in Word.
bool blankListingPrefix(std::string &L, uint64_t &Word) {
  size_t I = 0;
  while (I < L.size() && L[I] == ' ')
    ++I;
  size_t D = I;
  while (I < L.size() && isDigit(L[I]))
    ++I;
  if (I == D || I + 19 > L.size() || L[I] != '[' || L[I + 9] != '_' ||
      L[I + 18] != ']' || (I + 19 < L.size() && L[I + 19] != ' '))
    return false;
  for (size_t K = 1; K != 18; ++K)
    if (K != 9 && !isHexDigit(L[I + K]))
      return false;
  uint32_t Hi = 0, Lo = 0;
  StringRef(L).substr(I + 1, 8).getAsInteger(16, Hi);
  StringRef(L).substr(I + 10, 8).getAsInteger(16, Lo);
  Word = uint64_t(Hi) << 32 | Lo;
  for (size_t K = 0; K <= I + 19 && K < L.size(); ++K)
    L[K] = ' ';
  return true;
}

// Why a listed word holds more than its text shows, or "": a move whose
// relative source has bits above its 12-bit field (the lane moves) prints
// as the plain relative move; a flat interpolation (bit 50) listed for a
// chip without the flat form prints as the barycentric bary.f.
std::string hiddenWordBits(uint64_t Word, StringRef Text) {
  uint32_t Hi = uint32_t(Word >> 32), Lo = uint32_t(Word);
  bool Move = Hi >> 29 == 1, MoveOrConversion = ((Hi >> 25) & 3) == 0;
  bool RegisterSource = ((Hi >> 21) & 3) == 0, Relative = (Lo >> 11) & 1;
  if (Move && MoveOrConversion && RegisterSource && Relative && Lo >> 12)
    return "lane move: the lane bits of the source are not in the text";
  bool Interpolation = Hi >> 29 == 2 && ((Hi >> 21) & 63) == 57;
  if (Interpolation && ((Hi >> 18) & 1) && Text.contains("bary.f"))
    return "flat interpolation: the chip's text is the barycentric one";
  return std::string();
}

// Whether T holds a texture instruction's "(type)(mask)" destination, as in
// "(f32)(xyOO)r0.y": the assembler has no such operand modifiers.
bool hasTextureTypeAndMask(StringRef T) {
  static const char *const Types[] = {"f16", "f32", "u16", "u32", "s16",
                                      "s32", "u8",  "s8"};
  for (size_t At = T.find('('); At != StringRef::npos;
       At = T.find('(', At + 1)) {
    StringRef Rest = T.drop_front(At + 1);
    for (const char *Ty : Types) {
      if (!Rest.starts_with(Ty) || !Rest.drop_front(strlen(Ty)).starts_with(")("))
        continue;
      StringRef Mask = Rest.drop_front(strlen(Ty) + 2);
      if (Mask.size() >= 5 && Mask[4] == ')' &&
          Mask.take_front(4).find_first_not_of("xyzwO") == StringRef::npos)
        return true;
    }
  }
  return false;
}

// The text "%f" gives V.
std::string sixDecimals(float V) {
  char B[64];
  std::snprintf(B, sizeof(B), "%f", double(V));
  return B;
}

// Whether a "%f" text of a binary32 (Half: a binary16 value, widened
// exactly) names one value: the nearest value prints as the text and its
// two neighbours do not (the printing is monotonic, so no value further
// away prints it either).
bool namesOneValue(StringRef Text, bool Half) {
  APFloat V(Half ? APFloat::IEEEhalf() : APFloat::IEEEsingle());
  auto St = V.convertFromString(Text, APFloat::rmNearestTiesToEven);
  if (!St || !V.isFinite())
    return false;
  auto Print = [&](APFloat X) {
    bool Lost;
    X.convert(APFloat::IEEEsingle(), APFloat::rmNearestTiesToEven, &Lost);
    return X.isFinite() ? sixDecimals(X.convertToFloat()) : std::string();
  };
  if (Print(V) != Text)
    return false;
  APFloat Up = V, Down = V;
  Up.next(false);
  Down.next(true);
  return Print(Up) != Text && Print(Down) != Text;
}

// Why a floating-point immediate of a move or conversion cannot be read
// back, or "": the disassembler prints it with six decimals ("(%f)", and
// "h(%f)" for halves), which many values share; infinities and NaNs have no
// assembly spelling.
std::string roundedImmediate(StringRef T) {
  for (size_t At = T.find('('); At != StringRef::npos;
       At = T.find('(', At + 1)) {
    bool Half = At > 0 && T[At - 1] == 'h';
    if (At > 1 && Half && (isAlnum(T[At - 2]) || T[At - 2] == '_'))
      continue;
    size_t Close = T.find(')', At);
    if (Close == StringRef::npos)
      break;
    StringRef V = T.slice(At + 1, Close);
    StringRef Digits = V.starts_with("-") ? V.drop_front() : V;
    std::string Lower = Digits.lower();
    if (Lower == "nan" || Lower == "inf" || Lower == "neginf")
      return "floating-point immediate without an assembly spelling";
    size_t Dot = Digits.find('.');
    if (Dot == StringRef::npos || Dot == 0 || Digits.size() - Dot != 7 ||
        Digits.find_first_not_of("0123456789.") != StringRef::npos)
      continue;
    if (!namesOneValue(V, Half))
      return "floating-point immediate rounded to six decimals";
  }
  return std::string();
}

// Whether the one "(%f)" immediate of a listed move ("h(%f)" of a half
// move) reads, as its nearest value, as the immediate its word holds: then
// the text, though rounded, gives the listed word back.
bool roundedMoveReadsAsItsWord(StringRef T, uint64_t Word) {
  uint32_t Hi = uint32_t(Word >> 32), Lo = uint32_t(Word);
  bool Full = T.contains("mov.f32f32 "), Half = T.contains("mov.f16f16 ");
  if (Hi >> 29 != 1 || (!Full && !Half))
    return false;
  size_t Open = T.find('(');
  while (Open != StringRef::npos && Open + 1 < T.size() &&
         !isDigit(T[Open + 1]) && T[Open + 1] != '-')
    Open = T.find('(', Open + 1);
  if (Open == StringRef::npos || (Open > 0 && T[Open - 1] == 'h') != Half ||
      T.find('(', Open + 1) != StringRef::npos)
    return false;
  size_t Close = T.find(')', Open);
  if (Close == StringRef::npos)
    return false;
  APFloat V(Half ? APFloat::IEEEhalf() : APFloat::IEEEsingle());
  auto St = V.convertFromString(T.slice(Open + 1, Close),
                                APFloat::rmNearestTiesToEven);
  return St && V.isFinite() &&
         uint32_t(V.bitcastToAPInt().getZExtValue()) == Lo;
}

// Why the assembly syntax cannot hold a disassembler text, or "".
std::string notExpressible(StringRef T) {
  if (T.contains('['))
    return "address operand";
  if (T.contains("s#") || T.contains("t#"))
    return "texture sampler and texture indices";
  if (hasTextureTypeAndMask(T))
    return "texture destination type and component mask";
  std::string Rounded = roundedImmediate(T);
  if (!Rounded.empty())
    return Rounded;
  if (T.contains("PRCreg") || T.contains("MBreg") || T.contains("PCreg"))
    return "special register operand";
  StringRef Head = T.ltrim();
  while (Head.starts_with("(")) {
    size_t C = Head.find(')');
    if (C == StringRef::npos)
      break;
    Head = Head.drop_front(C + 1);
  }
  StringRef Mnemonic = Head.ltrim().split(' ').first;
  if (Mnemonic == "call")
    return "call target: a function label, not an offset";
  // The preamble start's row takes its target after a "bb:" token, which
  // the parser never makes: no text reaches it.
  if (Mnemonic == "shps")
    return "preamble start: its block operand has no assembly syntax";
  // bary.f reads an integer location.
  if ((Mnemonic.ends_with(".f") && Mnemonic != "bary.f") ||
      Mnemonic.contains(".f16") || Mnemonic.contains(".f32")) {
    // An integer immediate of a float instruction: the assembler reads
    // only real numbers there.
    SmallVector<StringRef, 4> Ops;
    Head.ltrim().split(' ').second.split(Ops, ',');
    for (StringRef Op : Ops) {
      Op = Op.trim();
      if (Op.starts_with("h("))
        Op = Op.drop_front(2).drop_back();
      if (!Op.empty() && (isDigit(Op[0]) || Op[0] == '-') &&
          !Op.contains('.') && Op != "0")
        return "integer immediate of a floating-point instruction";
    }
  }
  return std::string();
}

// Rewrites the mnemonic (the first word after the flags) by the pairs
// whose spelling is a word, and the operand modifiers after it by the
// pairs whose spelling is a parenthesised modifier, such as "(clamp)".
void applySpellingPairs(std::string &L, const std::vector<SpellingPair> &P) {
  size_t I = L.find_first_not_of(' ');
  while (I != std::string::npos && I < L.size() && L[I] == '(') {
    size_t C = L.find(')', I);
    if (C == std::string::npos)
      return;
    I = C + 1;
  }
  I = L.find_first_not_of(' ', I);
  if (I == std::string::npos)
    return;
  size_t E = L.find(' ', I);
  std::string M = L.substr(I, E == std::string::npos ? E : E - I);
  for (const SpellingPair &Pair : P)
    if (Pair.Disassembler[0] != '(' && M == Pair.Disassembler) {
      L.replace(I, M.size(), Pair.Assembler);
      E = I + Pair.Assembler.size();
      break;
    }
  if (E == std::string::npos)
    return;
  for (const SpellingPair &Pair : P) {
    if (Pair.Disassembler[0] != '(')
      continue;
    for (size_t At = L.find(Pair.Disassembler, E); At != std::string::npos;
         At = L.find(Pair.Disassembler, At + Pair.Assembler.size()))
      L.replace(At, Pair.Disassembler.size(), Pair.Assembler);
  }
}

// The listing writes the predicate operations without their operand (their
// word names no register: the predicate is always P0); the assembler reads
// one general register there, which the route then sets to P0. The
// flags before the mnemonic, such as "(jp)", stay where they are.
void addPredicateOperand(std::string &L) {
  StringRef T = StringRef(L).trim();
  while (T.starts_with("(")) {
    size_t C = T.find(')');
    if (C == StringRef::npos)
      return;
    T = T.drop_front(C + 1).ltrim();
  }
  if (T == "predtpredt" || T == "predfpredf" || T == "predeprede")
    L = StringRef(L).rtrim().str() + " R0.X";
}

// The scratch function of one instruction as machine IR, and the index of
// its word; empty text and a reason when it cannot be written.
struct ScratchOperand {
  enum KindT { Reg, Imm, Float, Half, Block } Kind;
  int64_t Value; // register, immediate, float or half bits, block number
};
struct ScratchInstr {
  unsigned Opcode = 0, Defs = 0;
  std::vector<ScratchOperand> Ops;
};
struct ScratchFunction {
  std::string Mir, Reason;
  unsigned WordIndex = 0;
  bool StartSync = false; // the word must carry the start block's (sy)
  // The same function as its blocks' instructions.
  std::vector<std::vector<ScratchInstr>> Blocks;
};

std::string registerText(unsigned R, const MCRegisterInfo &MRI) {
  if (R >= 0x20000000 && R < 0x30000000)
    return "$cs" + std::to_string(R - 0x20000000);
  if (R >= 0x30000000 && R < 0x40000000)
    return "$hcs" + std::to_string(R - 0x30000000);
  if (R == 0 || R >= MRI.getNumRegs())
    return std::string();
  return "$" + StringRef(MRI.getName(R)).lower();
}

ScratchFunction scratchFunction(const MCInst &I, const MCInstrInfo &MII,
                                const MCRegisterInfo &MRI) {
  ScratchFunction S;
  unsigned Opc = I.getOpcode();
  const char *Name = VGPUInstrInfo::getOpcodeName(Opc);
  const VGPUOpcodeDefRow *Row = findVGPUOpcodeDefRow(Name);
  if (!Row) {
    S.Reason = "no opcode row";
    return S;
  }
  std::vector<std::string> Ins;
  std::istringstream In(Row->Ins);
  for (std::string W; In >> W;)
    Ins.push_back(W);
  unsigned Defs = MII.get(Opc).getNumDefs();
  bool Typed;
  unsigned Ty = VGPUAsm::getImmediateType(I, Typed);
  bool FloatImm = Typed && (Ty == 0 || Ty == 1);
  int FlagsIdx = int(I.getNumOperands()) - 1;
  // An instruction without a flags operand (the address-register load) has
  // the parser's flags appended: of them a word can carry only the (sy) of
  // the start block's first instruction.
  unsigned NumOps = I.getNumOperands();
  bool StartSync = false;
  if (VGPUAsm::getFlagsOperandIndex(Opc) < 0 && NumOps &&
      I.getOperand(NumOps - 1).isImm() && NumOps > MII.get(Opc).getNumOperands()) {
    uint64_t F = uint64_t(I.getOperand(NumOps - 1).getImm());
    if (F & ~(uint64_t(1) | uint64_t(1) << 12)) {
      S.Reason = "flags on an instruction without a flags operand";
      return S;
    }
    S.StartSync = StartSync = (F >> 12) & 1;
    --NumOps;
  }
  std::string Text;
  int64_t Target = 0;
  bool Branch = false;
  ScratchInstr Own;
  Own.Opcode = Opc;
  Own.Defs = Defs;
  for (unsigned K = 0; K != NumOps; ++K) {
    const MCOperand &O = I.getOperand(K);
    std::string Kind = K >= Defs && K - Defs < Ins.size() ? Ins[K - Defs] : "";
    // The offset of a relative operand follows its address register.
    bool RelativeOffset =
        K > Defs && K - Defs - 1 < Ins.size() && Ins[K - Defs - 1] == "HWRC";
    std::string Op;
    if (O.isReg()) {
      Op = registerText(O.getReg(), MRI);
      if (Op.empty()) {
        S.Reason = "register without a machine-IR name";
        return S;
      }
      // Resolved by name when the function is built.
      Own.Ops.push_back({ScratchOperand::Reg, int64_t(O.getReg())});
    } else if (O.isImm() && Kind == "brtarget") {
      Branch = true;
      Target = O.getImm();
      Op = "%bb.T";
      Own.Ops.push_back({ScratchOperand::Block, -1});
    } else if (O.isImm() && FloatImm && int(K) != FlagsIdx && !RelativeOffset &&
               !((Opc == VGPU::CVTi || Opc == VGPU::CVTr) && K == 2) &&
               !((Opc == VGPU::BARYi || Opc == VGPU::FLATi) && K == 1) &&
               VGPUInstrInfo::getLogicalOperandIndex(Opc, K) <
                   VGPUInstrInfo::getNumDstOperands(Opc) +
                       VGPUInstrInfo::getNumSrcOperands(Opc)) {
      // A source immediate of a float instruction (not a condition or
      // another field operand after the sources).
      SmallString<32> Hex;
      if (Ty == 1) {
        APFloat F(APFloat::IEEEsingle(), APInt(32, uint32_t(O.getImm())));
        bool Lost;
        F.convert(APFloat::IEEEdouble(), APFloat::rmNearestTiesToEven, &Lost);
        Op = "float 0x" +
             utohexstr(F.bitcastToAPInt().getZExtValue(), false, 16);
        Own.Ops.push_back({ScratchOperand::Float, int64_t(uint32_t(O.getImm()))});
      } else {
        Op = "half 0xH" + utohexstr(uint16_t(O.getImm()), false, 4);
        Own.Ops.push_back({ScratchOperand::Half, int64_t(uint16_t(O.getImm()))});
      }
    } else if (O.isImm()) {
      Op = std::to_string(O.getImm());
      Own.Ops.push_back({ScratchOperand::Imm, O.getImm()});
    } else {
      S.Reason = "operand without a machine-IR form";
      return S;
    }
    if (K == 0 && Defs)
      Text = Op;
    else if (K < Defs)
      Text += ", " + Op;
    else if (K == Defs)
      Text += (Defs ? " = " : "") + std::string(Name) + " " + Op;
    else
      Text += ", " + Op;
  }
  if (NumOps == Defs)
    Text += (Defs ? " = " : "") + std::string(Name);
  // One word before it takes the start block's (sy) of the early chips.
  const std::string Filler = "    $r0_a = FADDrr $r0_a, $r0_a, 1\n";
  ScratchInstr FillerI, EndI;
  FillerI.Opcode = VGPU::FADDrr;
  FillerI.Defs = 1;
  FillerI.Ops = std::vector<ScratchOperand>{{ScratchOperand::Reg, VGPU::R0_a},
                                            {ScratchOperand::Reg, VGPU::R0_a},
                                            {ScratchOperand::Reg, VGPU::R0_a},
                                            {ScratchOperand::Imm, 1}};
  EndI.Opcode = VGPU::END;
  EndI.Ops = std::vector<ScratchOperand>{{ScratchOperand::Imm, 0}};
  auto &B = S.Blocks;
  auto branchTo = [&](int64_t Block) {
    for (ScratchOperand &O : Own.Ops)
      if (O.Kind == ScratchOperand::Block)
        O.Value = Block;
  };
  if (Target > 4096 || Target < -4096) {
    S.Reason = "flow target too far for a scratch function";
    return S;
  }
  std::string Body;
  if (StartSync && !Branch) {
    Body = "  bb.0:\n    " + Text + "\n    END 0\n";
    S.WordIndex = 0;
    B = {{Own, EndI}};
  } else if (!Branch) {
    Body = "  bb.0:\n" + Filler + "    " + Text + "\n    END 0\n";
    S.WordIndex = 1;
    B = {{FillerI, Own, EndI}};
  } else if (Target <= 0) {
    // The target block lies -Target words before the branch.
    Body = "  bb.0:\n" + Filler + "  bb.1:\n";
    for (int64_t K = 0; K < -Target; ++K)
      Body += Filler;
    Body += "  bb.2:\n    " + Text + "\n  bb.3:\n    END 0\n";
    S.WordIndex = unsigned(1 - Target);
    Body.replace(Body.find("%bb.T"), 5, "%bb.1");
    branchTo(1);
    B = {{FillerI}, std::vector<ScratchInstr>(size_t(-Target), FillerI),
         {Own}, {EndI}};
  } else {
    Body = "  bb.0:\n" + Filler + "    " + Text + "\n  bb.1:\n";
    for (int64_t K = 1; K < Target; ++K)
      Body += Filler;
    Body += "  bb.2:\n    END 0\n";
    S.WordIndex = 1;
    Body.replace(Body.find("%bb.T"), 5, "%bb.2");
    branchTo(2);
    B = {{FillerI, Own}, std::vector<ScratchInstr>(size_t(Target - 1), FillerI),
         {EndI}};
  }
  S.Mir = "--- |\n  define void @main() { ret void }\n...\n---\nname: main\n"
          "failedISel: true\nbody: |\n" +
          Body + "...\n";
  return S;
}

bool encodeScratchOnce(const ScratchFunction &S, const std::string &Triple,
                       uint64_t &Word, std::string &Why);

// The word of a scratch function, or a reason. Each is built from its
// machine IR and triple alone, so its answer is kept by both.
bool encodeScratch(const ScratchFunction &S, const std::string &Triple,
                   uint64_t &Word, std::string &Why) {
  struct Answer {
    bool Encoded;
    uint64_t Word;
    std::string Why;
  };
  static std::map<std::pair<std::string, std::string>, Answer> Answers;
  auto Key = std::make_pair(Triple, S.Mir + "\n" + std::to_string(S.WordIndex));
  auto It = Answers.find(Key);
  if (It == Answers.end()) {
    Answer A{false, 0, ""};
    A.Encoded = encodeScratchOnce(S, Triple, A.Word, A.Why);
    It = Answers.emplace(std::move(Key), std::move(A)).first;
  }
  Word = It->second.Word;
  Why = It->second.Why;
  return It->second.Encoded;
}

// Register names as the machine-IR parser reads them, made once.
const StringMap<unsigned> &registerNames(const MCRegisterInfo &MRI) {
  static StringMap<unsigned> Names;
  if (Names.empty())
    for (unsigned R = 0, E = MRI.getNumRegs(); R != E; ++R)
      Names.try_emplace(StringRef(MRI.getName(R)).lower(), R);
  return Names;
}

// Whether the parser would take every instruction of S as it is built
// here: it asks for the implicit operands of an instruction that has some.
bool builtDirectly(const ScratchFunction &S, const MCInstrInfo &MII) {
  for (const std::vector<ScratchInstr> &Block : S.Blocks)
    for (const ScratchInstr &I : Block) {
      const MCInstrDesc &D = MII.get(I.Opcode);
      if (!D.isCall() && (!D.implicit_defs().empty() || !D.implicit_uses().empty()))
        return false;
    }
  return !S.Blocks.empty();
}

// The machine function of S built as the machine-IR parser builds it from
// S.Mir (its per-parse name tables cost more than the encoding).
bool buildScratchFunction(const ScratchFunction &S, MachineFunction &MF,
                          std::string &Why) {
  const TargetSubtargetInfo &ST = MF.getSubtarget();
  const TargetInstrInfo &TII = *ST.getInstrInfo();
  const MCRegisterInfo &MRI = *ST.getRegisterInfo();
  const StringMap<unsigned> &Names = registerNames(MRI);
  LLVMContext &Ctx = MF.getFunction().getContext();
  MF.getProperties().set(MachineFunctionProperties::Property::FailedISel);
  MachineRegisterInfo &RI = MF.getRegInfo();
  RI.invalidateLiveness();
  std::vector<MachineBasicBlock *> Blocks;
  for (size_t B = 0; B != S.Blocks.size(); ++B) {
    Blocks.push_back(MF.CreateMachineBasicBlock());
    MF.insert(MF.end(), Blocks.back());
  }
  for (size_t B = 0; B != S.Blocks.size(); ++B)
    for (const ScratchInstr &I : S.Blocks[B]) {
      MachineInstr *MI =
          MF.CreateMachineInstr(TII.get(I.Opcode), DebugLoc(), true);
      for (size_t K = 0; K != I.Ops.size(); ++K) {
        const ScratchOperand &O = I.Ops[K];
        switch (O.Kind) {
        case ScratchOperand::Reg: {
          auto It = Names.find(
              StringRef(registerText(unsigned(O.Value), MRI)).drop_front());
          if (It == Names.end()) {
            Why = "machine IR of the instruction did not parse";
            return false;
          }
          MI->addOperand(MF, MachineOperand::CreateReg(It->second, K < I.Defs));
          break;
        }
        case ScratchOperand::Imm:
          MI->addOperand(MF, MachineOperand::CreateImm(O.Value));
          break;
        case ScratchOperand::Float:
          MI->addOperand(MF, MachineOperand::CreateFPImm(ConstantFP::get(
                                 Ctx, APFloat(APFloat::IEEEsingle(),
                                              APInt(32, uint64_t(O.Value))))));
          break;
        case ScratchOperand::Half:
          MI->addOperand(MF, MachineOperand::CreateFPImm(ConstantFP::get(
                                 Ctx, APFloat(APFloat::IEEEhalf(),
                                              APInt(16, uint64_t(O.Value))))));
          break;
        case ScratchOperand::Block:
          MI->addOperand(MF, MachineOperand::CreateMBB(Blocks[size_t(O.Value)]));
          break;
        }
      }
      Blocks[B]->insert(Blocks[B]->end(), MI);
    }
  // Successors as the parser guesses them: the blocks the instructions
  // name, then the next block unless the last instruction is a barrier.
  for (size_t B = 0; B != Blocks.size(); ++B) {
    SmallVector<MachineBasicBlock *, 4> Succs;
    bool Fallthrough = false;
    guessSuccessors(*Blocks[B], Succs, Fallthrough);
    for (MachineBasicBlock *Succ : Succs)
      Blocks[B]->addSuccessor(Succ);
    if (Fallthrough && B + 1 != Blocks.size() &&
        !Blocks[B]->isSuccessor(Blocks[B + 1]))
      Blocks[B]->addSuccessor(Blocks[B + 1]);
    else if (!Fallthrough)
      Blocks[B]->normalizeSuccProbs();
  }
  RI.freezeReservedRegs();
  bool Tied = false, Rewritten = true;
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &MI : MBB)
      for (unsigned K = 0; K != MI.getNumOperands(); ++K) {
        const MachineOperand &MO = MI.getOperand(K);
        unsigned Def;
        if (MO.isReg() && MO.getReg() && MO.isUse() &&
            MI.isRegTiedToDefOperand(K, &Def)) {
          Tied = true;
          Rewritten &= MO.getReg() == MI.getOperand(Def).getReg();
        }
      }
  auto &P = MF.getProperties();
  P.set(MachineFunctionProperties::Property::NoPHIs);
  if (Tied && Rewritten)
    P.set(MachineFunctionProperties::Property::TiedOpsRewritten);
  P.set(MachineFunctionProperties::Property::IsSSA);
  P.set(MachineFunctionProperties::Property::NoVRegs);
  return true;
}

bool encodeScratchOnce(const ScratchFunction &S, const std::string &Triple,
                       uint64_t &Word, std::string &Why) {
  std::string Err;
  const Target *T = lookupVGPUTarget(Triple, Err);
  if (!T) {
    Why = Err;
    return false;
  }
  // A target machine of its own: the encoder keeps state in it.
  std::unique_ptr<VGPUTargetMachine> TM(static_cast<VGPUTargetMachine *>(
      T->createTargetMachine(Triple, "", "", TargetOptions(), std::nullopt)));
  VGPUObjGenState &St = TM->getObjGenState();
  LLVMContext Ctx;
  std::unique_ptr<Module> M;
  MachineModuleInfo MMI(TM.get());
  if (builtDirectly(S, *TM->getMCInstrInfo())) {
    M = std::make_unique<Module>("scratch", Ctx);
    M->setSourceFileName("scratch");
    M->setTargetTriple(Triple);
    M->setDataLayout(TM->createDataLayout());
    Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false),
                                   GlobalValue::ExternalLinkage, "main", *M);
    ReturnInst::Create(Ctx, BasicBlock::Create(Ctx, "", F));
    if (!buildScratchFunction(S, MMI.getOrCreateMachineFunction(*F), Why))
      return false;
  } else {
    auto Parser =
        createMIRParser(MemoryBuffer::getMemBufferCopy(S.Mir, "scratch"), Ctx);
    if (!Parser) {
      Why = "machine IR of the instruction did not parse";
      return false;
    }
    M = Parser->parseIRModule();
    if (!M) {
      Why = "no IR module";
      return false;
    }
    M->setTargetTriple(Triple);
    M->setDataLayout(TM->createDataLayout());
    if (Parser->parseMachineFunctions(*M, MMI)) {
      Why = "machine IR of the instruction did not parse";
      return false;
    }
  }
  St.OnlyPlaceholderCode = false;
  std::string Sink;
  St.MessageSink = [&](const std::string &L) { Sink += L; };
  VGPUEncodedObject Obj;
  try {
    VGPUModuleEncoderPass P(*TM, "", &Obj, 0, 0, false);
    P.setMachineModuleInfo(&MMI);
    P.encodeModule(*M);
  } catch (const vgpu::FatalError &E) {
    Why = "encoder: " + StringRef(Sink.empty() ? E.what() : Sink).trim().str();
    return false;
  }
  vcc::ShaderObjectReader R(Obj.Bytes.data(), Obj.Bytes.size());
  vcc::ShaderObjectSectionEntry E;
  if (!R.findSection(vcc::SECT_SHADER_CODE, E) || S.WordIndex >= E.count) {
    Why = "no code word";
    return false;
  }
  const uint8_t *P = R.element(E, S.WordIndex);
  Word = uint64_t(vcc::readObjectWord(P + 4)) << 32 | vcc::readObjectWord(P);
  return true;
}

} // namespace

int llvm::runListingRoute(const VGPUListingRequest &Req) {
  std::vector<SpellingPair> Pairs;
  if (!readSpellingPairs(Req.PairsFile, Pairs)) {
    errs() << "vgpu-mc: cannot read the spelling pairs '" << Req.PairsFile
           << "'\n";
    return 1;
  }
  auto Buf = MemoryBuffer::getFileOrSTDIN(Req.InputFile);
  if (!Buf) {
    errs() << "vgpu-mc: cannot read '" << Req.InputFile
           << "': " << Buf.getError().message() << "\n";
    return 1;
  }
  std::string Triple = Req.TripleName;
  if (Req.HaveChip) {
    if (!vgpu::findChipModel(Req.ChipID)) {
      errs() << "vgpu-mc: unknown chip 0x" << utohexstr(Req.ChipID, true)
             << "\n";
      return 1;
    }
    Triple = vgpu::getChipName(Req.ChipID, false) + "-unknown-unknown";
  }
  // Mk5 words list at generation code 4, whose texts leave out most
  // operands.
  bool Skeletons = Req.HaveChip && vgpu::getChipGeneration(Req.ChipID) >= 7;
  vgpu::VGPUTriple ChipTriple(Triple);
  bool AtLeastMk4 = ChipTriple.isGPUTarget() &&
                    vgpu::getChipGeneration(ChipTriple.getChipID()) >= 6;
  // The assembler's text: every line in its place, the inexpressible ones
  // blank, so that messages keep the file's lines and columns.
  std::vector<std::string> Reasons;
  std::string Text;
  StringRef All = (*Buf)->getBuffer();
  SmallVector<StringRef, 0> Lines;
  All.split(Lines, '\n');
  if (!Lines.empty() && Lines.back().empty())
    Lines.pop_back();
  for (StringRef Raw : Lines) {
    std::string L = Raw.rtrim("\r").str();
    uint64_t Word = 0;
    bool Listed = blankListingPrefix(L, Word);
    size_t Semi = L.rfind(';');
    if (Semi != std::string::npos && StringRef(L).substr(Semi + 1).trim().empty())
      L[Semi] = ' ';
    std::string Why;
    if (!StringRef(L).trim().empty())
      Why = Skeletons ? "generation code 4 texts leave out the operands"
                      : notExpressible(L);
    if (Listed && Why == "floating-point immediate rounded to six decimals" &&
        roundedMoveReadsAsItsWord(L, Word))
      Why.clear();
    if (Why.empty() && Listed && !StringRef(L).trim().empty())
      Why = hiddenWordBits(Word, L);
    Reasons.push_back(Why);
    if (!Why.empty())
      L.clear();
    else
      applySpellingPairs(L, Pairs);
    addPredicateOperand(L);
    Text += L + "\n";
  }

  std::string Err;
  const Target *T = lookupVGPUTarget(Triple, Err);
  if (!T) {
    errs() << "vgpu-mc: " << Err << "\n";
    return 1;
  }
  SourceMgr SM;
  SM.AddNewSourceBuffer(MemoryBuffer::getMemBufferCopy(Text, Req.InputFile),
                        SMLoc());
  llvm::Triple TT(Triple);
  std::unique_ptr<MCRegisterInfo> MRI(T->createMCRegInfo(Triple));
  std::unique_ptr<MCAsmInfo> MAI(
      T->createMCAsmInfo(*MRI, Triple, MCTargetOptions()));
  std::unique_ptr<MCInstrInfo> MII(T->createMCInstrInfo());
  std::unique_ptr<MCSubtargetInfo> STI(
      T->createMCSubtargetInfo(Triple, Req.CPU, ""));
  MCContext Ctx(TT, MAI.get(), MRI.get(), STI.get(), &SM);
  std::unique_ptr<MCObjectFileInfo> MOFI(
      T->createMCObjectFileInfo(Ctx, /*PIC=*/false));
  Ctx.setObjectFileInfo(MOFI.get());
  VGPURecordingStreamer Rec(Ctx);
  if (runVGPUAssembler(SM, Ctx, Rec, *MAI, *STI, *MII, *T))
    return 1;

  std::unique_ptr<MCInstPrinter> IP(
      T->createMCInstPrinter(TT, 0, *MAI, *MII, *MRI));
  size_t Next = 0;
  unsigned NotExpressible = 0;
  for (size_t N = 0; N != Lines.size(); ++N) {
    if (!Reasons[N].empty()) {
      ++NotExpressible;
      Req.Out << "line " << N + 1 << ": not expressible: " << Reasons[N]
              << "\n";
      continue;
    }
    if (StringRef(Lines[N]).trim().empty()) {
      Req.Out << "\n";
      continue;
    }
    if (Next >= Rec.Insts.size()) {
      errs() << Req.InputFile << ":" << N + 1
             << ": error: the line gave no instruction\n";
      return 1;
    }
    MCInst I = Rec.Insts[Next++];
    // The predicate operations always name P0.
    if (I.getOpcode() == VGPU::PREDT || I.getOpcode() == VGPU::PREDF ||
        I.getOpcode() == VGPU::PREDE)
      I.getOperand(0).setReg(VGPU::P0_a);
    if (!Req.Encode) {
      IP->printInst(&I, 0, "", *STI, Req.Out);
      Req.Out << "\n";
      continue;
    }
    ScratchFunction S = scratchFunction(I, *MII, *MRI);
    uint64_t Word = 0;
    std::string Why = S.Reason;
    // From Mk4 on the yield's sub-operation (23) is the preamble start's,
    // whose operand is its target block: the chip has no yield word.
    if (Why.empty() && AtLeastMk4 && I.getOpcode() == VGPU::YIELD)
      Why = "yield: no such instruction from Mk4 on (its sub-operation 23 "
            "is the preamble start, which takes a target block)";
    bool Encoded = Why.empty() && encodeScratch(S, Triple, Word, Why);
    if (Encoded && S.StartSync && !((Word >> 60) & 1)) {
      Encoded = false;
      Why = "(sy) of an instruction without a flags operand: the chip's "
            "start block does not synchronise";
    }
    if (Encoded) {
      Req.Out << format("%08x_%08x", uint32_t(Word >> 32), uint32_t(Word))
              << "\n";
      continue;
    }
    errs() << Req.InputFile << ":" << N + 1 << ":1: error: cannot encode: "
           << Why << "\n";
    return 1;
  }
  if (NotExpressible)
    errs() << "vgpu-mc: " << (Req.NameFile ? Req.InputFile + ": " : "")
           << NotExpressible
           << " lines not expressible in the assembly syntax\n";
  return 0;
}
