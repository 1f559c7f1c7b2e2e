//===- VGPUAsmParser.cpp - GPU assembly parser ----------------------------===//

#include "VGPUAsmParser.h"

#include "VGPUAsmMatcher.h"
#include "MCTargetDesc/VGPUInstPrinter.h"
#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetDesc.h"

#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCExpr.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCObjectFileInfo.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/ScopeExit.h"
#include "llvm/MC/MCParser/AsmLexer.h"
#include "llvm/MC/MCParser/MCAsmParser.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCStreamer.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCTargetOptions.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include <mutex>

using namespace llvm;
using namespace llvm::VGPUAsm;

namespace {

// Reads GPU assembly text, matches each statement to an opcode row and hands the finished
// instruction to a streamer. runVGPUAssembler gives every non-blank line a buffer of its own;
// modifiers such as "(ss)" at its start are read by one parser into flag bits, then a second
// parser runs over the rest. ParseInstruction turns mnemonic, suffixes and operands into a
// VGPUOperand list; MatchAndEmitInstruction picks the row, lets finishImmediates type the
// literals, folds operand modifiers into the flags and emits. InstFlags carries the flags between
// these steps and has to be set before the second parser runs.
const char CompLetters[] = "xyzw";

std::unique_ptr<VGPUOperand> makeOp(unsigned Kind, SMLoc S, SMLoc E) {
  auto Op = std::make_unique<VGPUOperand>();
  Op->Kind = Kind;
  Op->StartLoc = S;
  Op->EndLoc = E;
  return Op;
}

SMLoc locAt(SMLoc L, size_t Off) {
  return SMLoc::getFromPointer(L.getPointer() + Off);
}

// The location one character before L.
SMLoc locBefore(SMLoc L) { return SMLoc::getFromPointer(L.getPointer() - 1); }

// The built-in constants the disassembler names, with their single- and
// half-precision bits.
struct NamedConstant {
  // Includes the outer parentheses, so no entry is the beginning of another and the order of the
  // table does not matter.
  const char *Text;
  uint32_t Single;
  uint16_t Half;
};
const NamedConstant NamedConstants[] = {
    {"(pi)", 0x40490FDB, 0x4248},         {"(e)", 0x402DF854, 0x4170},
    {"(1/pi)", 0x3EA2F983, 0x3518},       {"(1/log2(e))", 0x3F317218, 0x398C},
    {"(log2(e))", 0x3FB8AA3B, 0x3DC5},    {"(1/log2(10))", 0x3E9A209B, 0x34D1},
    {"(log2(10))", 0x40549A78, 0x42A5}};

// The named constant whose text begins at P and ends the operand, or null.
const NamedConstant *namedConstantAt(const char *P) {
  // The length runs to the null at the end of the buffer, so a call costs the rest of the buffer.
  // The driver keeps that to one line.
  StringRef Rest(P);
  for (const NamedConstant &C : NamedConstants) {
    if (!Rest.starts_with(C.Text))
      continue;
    // Blanks may stand between the constant and the end of the operand: "(pi) , r0.x" matches.
    // "(pi)+1" does not and is left to the caller.
    StringRef After = Rest.drop_front(strlen(C.Text)).ltrim(" \t");
    if (After.empty() || After[0] == ',' || After[0] == ';' ||
        After[0] == '\n' || After[0] == '\r')
      return &C;
  }
  return nullptr;
}

// Register names (upper case) to numbers 1 to 733.
const StringMap<unsigned> &registerNames() {
  static StringMap<unsigned> M;
  static std::once_flag Once;
  std::call_once(Once, [] {
    // Number 0 is left out because it stands for no register. If two registers share a name,
    // try_emplace keeps the lower number. Lookups have to be in upper case.
    for (unsigned R = 1; R <= 733; ++R) {
      std::string N = VGPURegisterInfo::getRegAsmName(R);
      if (!N.empty())
        M.try_emplace(N, R);
    }
  });
  return M;
}

// Registers 48 to 55 as the disassembler spells them: "sr51.w" and
// "hsr51.w" (Mk3 and later), "r51.w" and "hr51.w" (Mk1): the scalar
// registers (the half ones of the uniform file) that the words hold in
// those fields. 0 for any other name.
unsigned specialRegister(StringRef Up) {
  bool Half = Up.consume_front("H");
  if (!Up.consume_front("SR"))
    Up.consume_front("R");
  size_t Dot = Up.find('.');
  unsigned N;
  // Dot + 2 has to be the full length, so exactly one component letter follows the dot.
  // getAsInteger returns true on failure, which also refuses a name without digits.
  if (Dot == StringRef::npos || Dot + 2 != Up.size() ||
      Up.substr(0, Dot).getAsInteger(10, N) || N < 48 || N > 55)
    return 0;
  size_t C = StringRef("XYZW").find(Up[Dot + 1]);
  if (C == StringRef::npos)
    return 0;
  // Four components per register: "sr51.w" is 4 * (51 - 48) + 3 = 15 past SR0_a, and "hsr51.w" is
  // the same distance past HUR0_a.
  return (Half ? VGPU::HUR0_a : VGPU::SR0_a) + 4 * (N - 48) + unsigned(C);
}

// The position in the list is the code, and the order matters beyond this function: the matcher
// takes an even code for a 16-bit type. "u8" shares code 6 with "s8_16"; an unknown name gives -1.
int typeCode(StringRef T) {
  std::string L = T.lower();
  static const char *const Names[] = {"f16", "f32", "u16", "u32",
                                      "s16", "s32", "s8_16", "s8_32"};
  for (int I = 0; I != 8; ++I)
    if (L == Names[I])
      return I;
  return L == "u8" ? 6 : -1;
}

} // namespace

void VGPUOperand::print(raw_ostream &OS) const {
  switch (Kind) {
  case Token:
    OS << Tok;
    break;
  case Immediate:
  case TypePair:
  case Condition:
    OS << Imm;
    break;
  case Expression:
    Expr->print(OS, nullptr);
    break;
  case Register:
  case RegAddress:
    // Constants pack the index above two component bits: 0x20000005 has 5 / 4 = 1 and 5 & 3 = 1
    // and prints as c1.y, and 0x30000005 as hc1.y.
    if (RegNum == 0)
      OS << "<0>";
    else if (RegNum >= 0x20000000 && RegNum <= 0x3FFFFFFF)
      OS << (RegNum < 0x30000000 ? "c" : "hc") << ((RegNum & 0x0FFFFFFF) / 4)
         << "." << CompLetters[RegNum & 3];
    else if (RegNum <= 733)
      OS << VGPURegisterInfo::getRegAsmName(RegNum);
    else
      OS << "<REG:" << RegNum << ">";
    break;
  default:
    break;
  }
}

VGPUAsmParser::VGPUAsmParser(const MCSubtargetInfo &STI, MCAsmParser &P,
                             const MCInstrInfo &MII,
                             const MCTargetOptions &Options)
    : MCTargetAsmParser(Options, STI, MII), Parser(P) {
  setAvailableFeatures(FeatureBitset());
}

// Called by matchInstruction once a row has been converted. A refusal here does not end the match;
// the search goes on with the next row, so another load can still take a statement that writes A1.
unsigned VGPUAsmParser::checkTargetMatchPredicate(MCInst &Inst) {
  // The load of A0 has no form that writes A1.
  if (Inst.getOpcode() == VGPU::IMOVAr && Inst.getNumOperands() &&
      Inst.getOperand(0).isReg() && Inst.getOperand(0).getReg() == VGPU::HW_A1)
    return Match_InvalidOperand;
  return Match_Success;
}

bool VGPUAsmParser::ParseDirective(AsmToken) { return false; }

bool VGPUAsmParser::parseRegister(MCRegister &Reg, SMLoc &StartLoc,
                                  SMLoc &EndLoc) {
  return !tryParseRegister(Reg, StartLoc, EndLoc).isSuccess();
}

ParseStatus VGPUAsmParser::tryParseRegister(MCRegister &Reg, SMLoc &StartLoc,
                                            SMLoc &EndLoc) {
  StartLoc = Parser.getTok().getLoc();
  unsigned R = 0;
  VGPUOperand NoMods;
  // With a null operand list the register is consumed and its number returned, but no operand is
  // pushed.
  if (!tryParseRegisterOperand(nullptr, NoMods, R))
    return ParseStatus::NoMatch;
  EndLoc = Parser.getTok().getLoc();
  Reg = MCRegister(R);
  return ParseStatus::Success;
}

// Consumes nothing when it returns false. parseOperand depends on this, since it goes on to try
// the "h(" form and then an expression on the same token.
bool VGPUAsmParser::tryParseRegisterOperand(OperandVector *Operands,
                                            const VGPUOperand &Mods,
                                            unsigned &Reg) {
  const AsmToken &Tok = Parser.getTok();
  if (Tok.isNot(AsmToken::Identifier))
    return false;
  std::string Up = Tok.getIdentifier().upper();
  // "a0.x", "a1.y": the disassembler's names of the address registers.
  if (Up == "A0.X")
    Up = "A0";
  else if (Up == "A1.Y")
    Up = "A1";
  else if (Up == "R63.X")
    Up = "R63";
  auto It = registerNames().find(Up);
  if (It != registerNames().end()) {
    Reg = It->second;
  } else if (unsigned Special = specialRegister(Up)) {
    Reg = Special;
  } else {
    StringRef S(Up);
    unsigned Base;
    if (S.consume_front("HC"))
      Base = 0x30000000;
    else if (S.consume_front("C"))
      Base = 0x20000000;
    else
      return false;
    size_t Digits = 0;
    while (Digits < S.size() && isDigit(S[Digits]))
      ++Digits;
    unsigned Index;
    // An index from 0 to 1023 is accepted, followed by a dot and a component letter. An index too
    // large for an unsigned makes getAsInteger fail and is refused here as well.
    if (Digits == 0 || S.substr(0, Digits).getAsInteger(10, Index) ||
        Index >= 1024 || S.size() < Digits + 2 || S[Digits] != '.')
      return false;
    size_t C = StringRef("XYZW").find(S[Digits + 1]);
    if (C == StringRef::npos)
      return false;
    // "hc2.z" gives 0x30000000 + 4 * 2 + 2 = 0x3000000A. These numbers lie far above the real
    // registers, and the matcher tells full from half constants by their range.
    Reg = Base + 4 * Index + unsigned(C);
  }
  // Taken before Lex because Tok refers to the parser's current token and changes when that moves
  // on.
  SMLoc Start = Tok.getLoc();
  Parser.Lex();
  if (Operands) {
    auto Op = std::make_unique<VGPUOperand>(Mods);
    Op->Kind = VGPUOperand::Register;
    Op->StartLoc = Start;
    Op->EndLoc = Parser.getTok().getLoc();
    Op->RegNum = Reg;
    Operands->push_back(std::move(Op));
  }
  return true;
}

// Reads zero or more parenthesised modifiers before the mnemonic and merges them into InstFlags.
// False means no error, also when there is no modifier at all, and leaves the parser on the first
// token after them; true means an error was reported.
bool VGPUAsmParser::ParseInstructionModifiers() {
  if (Parser.getTok().isNot(AsmToken::LParen))
    return false;
  while (true) {
    Parser.Lex();
    StringRef Name;
    // A missing name becomes the empty string, which matches no modifier and so ends in the
    // "Unknown modifier" error.
    if (Parser.parseIdentifier(Name))
      Name = "";
    if (Name.starts_with("rpt") || Name.starts_with("nop")) {
      StringRef Num = Name.substr(3);
      unsigned N;
      if (Num.empty() || !llvm::all_of(Num, isDigit) ||
          Num.getAsInteger(10, N))
        return Parser.Error(Parser.getLexer().getLoc(),
                            "Number required for this modifier");
      if (N >= 8)
        return Parser.Error(Parser.getLexer().getLoc(),
                            "Repeat or nop number too high.");
      if (Name.starts_with("rpt")) {
        // The field is cleared before it is set, so the last of several counts wins instead of
        // being merged with the others. "(rpt5)" puts 5 into bits 14 to 16, that is 0x14000.
        InstFlags = (InstFlags & ~(uint64_t(7) << 14)) | (uint64_t(N) << 14);
      } else {
        // The nop count has two bits: a larger count cannot be encoded.
        if (N > 3)
          return Parser.Error(Parser.getLexer().getLoc(),
                              "Repeat or nop number too high.");
        // Bits 17 and 18 are also the ones MatchAndEmitInstruction sets for "(r)" on sources 1 and
        // 2.
        InstFlags = (InstFlags & ~(uint64_t(3) << 17)) | (uint64_t(N) << 17);
      }
    } else if (Name == "ss") {
      InstFlags |= uint64_t(1) << 13;
    } else if (Name == "sy") {
      InstFlags |= uint64_t(1) << 12;
    } else if (Name == "ul") {
      InstFlags |= uint64_t(1) << 20;
    } else if (Name == "jp") {
      InstFlags |= uint64_t(1) << 21;
    } else if (Name == "eq") {
      // The nop's (eq): the encoder takes it from flags bit 28.
      InstFlags |= uint64_t(1) << 28;
    } else {
      // An ignored name would give a word without the modifier.
      return Parser.Error(Parser.getLexer().getLoc(), "Unknown modifier");
    }
    if (Parser.getTok().isNot(AsmToken::RParen))
      return Parser.Error(Parser.getLexer().getLoc(),
                          "Incorrectly formatted instruction modifier");
    Parser.Lex();
    if (Parser.getTok().isNot(AsmToken::LParen))
      return false;
  }
}

// Works on a mnemonic suffix, not on the token stream. Suffix is set while ParseInstruction walks
// the name and is empty for ordinary operands, where this declines. The list position is the
// condition's value: ".eq" gives 4. Clearing Suffix marks it as used.
ParseStatus VGPUAsmParser::parseCondition(OperandVector &Operands) {
  if (Suffix.empty())
    return ParseStatus::NoMatch;
  static const char *const Conds[] = {".lt", ".le", ".gt", ".ge",
                                      ".eq", ".ne", ".rev"};
  std::string L = Suffix.lower();
  for (int I = 0; I != 7; ++I)
    if (L == Conds[I]) {
      auto Op = makeOp(VGPUOperand::Condition, SuffixLoc, SuffixLoc);
      Op->Imm = I;
      Suffix = StringRef();
      Operands.push_back(std::move(Op));
      return ParseStatus::Success;
    }
  return ParseStatus::NoMatch;
}

ParseStatus VGPUAsmParser::parseTypePair(OperandVector &Operands) {
  if (!Suffix.starts_with("."))
    return ParseStatus::NoMatch;
  StringRef Text = Suffix.substr(1);
  // The search starts at 1 to step over the first type's own letter: "u16f32" splits at index 3
  // into "u16" and "f32".
  size_t Split =
      Text.size() > 1 ? Text.find_first_of("fsu", 1) : StringRef::npos;
  StringRef A = Text.substr(0, Split);
  StringRef B = Split == StringRef::npos ? StringRef() : Text.substr(Split);
  int TA = typeCode(A), TB = typeCode(B);
  if (TA < 0 || TB < 0)
    return ParseStatus::NoMatch;
  auto Op = makeOp(VGPUOperand::TypePair, SuffixLoc, SuffixLoc);
  // The first type, that of the source, goes into the high byte and the destination's into the low
  // one: ".u16f32" is 2 * 256 + 1 = 513. The matcher takes the two apart again to check register
  // widths.
  Op->Imm = TA * 256 + TB;
  Suffix = StringRef();
  Operands.push_back(std::move(Op));
  return ParseStatus::Success;
}

// Failure, unlike NoMatch, stops the callers from trying another reading. It reports nothing
// itself; they supply the message and the location.
ParseStatus VGPUAsmParser::parseRefusedOperand(OperandVector &) {
  return ParseStatus::Failure;
}

// Operands has to hold the mnemonic already: size() - 1 is then the position of the operand about
// to be read, and with an empty list it would wrap around.
ParseStatus VGPUAsmParser::parseCustomOperand(OperandVector &Operands,
                                              StringRef Head) {
  // The table's position masks have 32 bits.
  if (Operands.size() - 1 >= 32)
    return ParseStatus::NoMatch;
  return MatchOperandParserImpl(Operands, Head);
}

// Builds the operand list in the order the rows expect: the head, then one entry per dotted
// suffix, then the comma-separated operands. The name is read again from the source text, which
// works because lower-casing keeps its length. Returns true on failure.
bool VGPUAsmParser::ParseInstruction(ParseInstructionInfo &, StringRef Name,
                                     SMLoc NameLoc, OperandVector &Operands) {
  // The generic parser lower-cases the name; mnemonics keep their case.
  if (NameLoc.isValid())
    Name = StringRef(NameLoc.getPointer(), Name.size());
  bool AtLeastMk4 =
      vgpu::VGPUTriple(getSTI().getTargetTriple().str()).getChipGeneration() >=
      6;
  // From Mk4 on a local fence's space code is 0, which the disassembler
  // prints as a fence of no space: "fence.r.w" is the full local fence.
  if (AtLeastMk4 && Name == "fence.r.w")
    Name = "fence.l";
  // The disassembler prints the type and dimension fields of resinfo and
  // resfmt (and from Mk4 on, where they are extended forms, their mode and
  // base), which the rows always write as f16, 1d, mode 0 and base 0; the
  // f16 type spells the destination half ("hr0.x" for the field of r0.x).
  bool HalfDestination = false;
  for (StringRef Op : {"resinfo", "resfmt"})
    if (Name.starts_with(Op) &&
        Name.substr(Op.size()) ==
            (AtLeastMk4 ? ".f16.1d.mode0.base0" : ".f16.1d")) {
      // Dropping the suffixes here keeps them from becoming tokens in the loop below, so that the
      // destination register is the first entry after the head.
      Name = Name.take_front(Op.size());
      HalfDestination = true;
    }
  size_t Dot = Name.find('.');
  StringRef Head = Name.substr(0, Dot);
  auto HeadOp = makeOp(VGPUOperand::Token, NameLoc, NameLoc);
  HeadOp->Tok = Head;
  Operands.push_back(std::move(HeadOp));
  // Each pass takes one suffix with its leading dot: "fence.r.w" has the head "fence" and the
  // suffixes ".r" and ".w". The custom parsers see a suffix first; if they decline, it becomes a
  // plain token for the row to match.
  while (Dot != StringRef::npos) {
    size_t Next = Name.find('.', Dot + 1);
    Suffix = Name.slice(Dot, Next);
    SuffixLoc = locAt(NameLoc, Dot);
    ParseStatus S = parseCustomOperand(Operands, Head);
    // The operand the suffix stands in for is an address (the only one
    // refused): said at the suffix, as at an operand's column.
    if (S.isFailure())
      return Parser.Error(SuffixLoc,
                          "address operands have no assembly syntax");
    if (S.isNoMatch()) {
      auto T = makeOp(VGPUOperand::Token, SuffixLoc, SuffixLoc);
      T->Tok = Suffix;
      Operands.push_back(std::move(T));
      Suffix = StringRef();
    }
    Dot = Next;
  }
  if (Parser.getTok().isNot(AsmToken::EndOfStatement)) {
    while (true) {
      if (parseOperand(Operands, Head)) {
        // Some failures in parseOperand, such as "#" followed by ":", return without a message.
        // The flag lets the driver still count the line as failed.
        SilentFailure = true;
        Parser.eatToEndOfStatement();
        return true;
      }
      if (Parser.getTok().isNot(AsmToken::Comma))
        break;
      Parser.Lex();
    }
  }
  if (Parser.getTok().isNot(AsmToken::EndOfStatement)) {
    SMLoc L = Parser.getTok().getLoc();
    Parser.eatToEndOfStatement();
    return Parser.Error(L, "unexpected token in argument list");
  }
  Parser.Lex();
  auto *First = Operands.size() > 1
                    ? static_cast<VGPUOperand *>(Operands[1].get())
                    : nullptr;
  // For "hr0.x" the register name is "HR0.X"; without its H it is "R0.X", whose number replaces
  // the parsed one. A destination already written as a full register stays as it is.
  if (HalfDestination && First && First->Kind == VGPUOperand::Register) {
    std::string N = VGPURegisterInfo::getRegAsmName(First->RegNum);
    if (StringRef(N).starts_with("HR")) {
      auto It = registerNames().find(N.substr(1));
      if (It != registerNames().end())
        First->RegNum = It->second;
    }
  }
  // The disassembler names the move mask's first destination alone
  // ("movmsk.w128 sr49.x"); the row takes the four uniform components it
  // writes, from that one on.
  if (Head == "movmsk" && Operands.size() == 2 && First &&
      First->Kind == VGPUOperand::Register && !First->hasModifiers() &&
      First->RegNum >= VGPU::SR0_a && First->RegNum <= VGPU::SR7_d) {
    unsigned U = First->RegNum - VGPU::SR0_a + VGPU::UR0_a;
    if (U + 3 > VGPU::UR7_d)
      return Parser.Error(First->StartLoc,
                          "the move mask's four components pass the last "
                          "uniform register");
    First->RegNum = U;
    for (unsigned K = 1; K != 4; ++K) {
      auto Op = std::make_unique<VGPUOperand>(*First);
      Op->RegNum = U + K;
      Operands.push_back(std::move(Op));
    }
  }
  return false;
}

// Whether Tok ends an operand.
static bool endsOperand(const AsmToken &Tok) {
  // The closing parenthesis counts as an end because real numbers are also read inside "(1.0)" and
  // "h(1.0)".
  return Tok.is(AsmToken::Comma) || Tok.is(AsmToken::EndOfStatement) ||
         Tok.is(AsmToken::RParen);
}

// Real numbers bypass the expression parser, whose values are integers. The text is kept with its
// sign, not converted: whether the operand is half or single precision is known only after a row
// has matched, and finishImmediates then rounds once, straight to that format.
bool VGPUAsmParser::parseRealOperand(OperandVector &Operands, VGPUOperand Mods,
                                     SMLoc Start) {
  std::string Text;
  if (Parser.getTok().is(AsmToken::Minus)) {
    Text = "-";
    Parser.Lex();
  }
  if (Parser.getTok().isNot(AsmToken::Real))
    return Parser.Error(Parser.getTok().getLoc(), "expected a real number");
  Text += Parser.getTok().getString().str();
  Parser.Lex();
  if (!endsOperand(Parser.getTok()))
    return Parser.Error(Parser.getTok().getLoc(),
                        "a real number cannot be part of an expression");
  auto Op = std::make_unique<VGPUOperand>(Mods);
  Op->Kind = VGPUOperand::Immediate;
  Op->StartLoc = Start;
  Op->EndLoc = locBefore(Parser.getTok().getLoc());
  Op->Literal = VGPUOperand::RealLiteral;
  Op->RealText = Text;
  Operands.push_back(std::move(Op));
  return false;
}

// The current token has to be the opening parenthesis, which is skipped unchecked. Mods are those
// already read in front of it, as in "(neg)(1.0)".
bool VGPUAsmParser::parseParenthesisedValue(OperandVector &Operands,
                                            VGPUOperand Mods) {
  Parser.Lex(); // (
  SMLoc At = Parser.getTok().getLoc();
  // The lexer gives the minus sign as a token of its own, so it takes a look ahead to tell "-1.0"
  // from "-1".
  bool Real = Parser.getTok().is(AsmToken::Real) ||
              (Parser.getTok().is(AsmToken::Minus) &&
               Parser.getLexer().peekTok().is(AsmToken::Real));
  if (Real ? parseRealOperand(Operands, Mods, At)
           : parseExpressionOperand(Operands, Mods, At, false))
    return true;
  if (Parser.getTok().isNot(AsmToken::RParen))
    return Parser.Error(Parser.getTok().getLoc(),
                        "Missing closing parenthesis on operand");
  Parser.Lex();
  return false;
}

// True means a constant was found and pushed, the reverse of the neighbouring parse functions,
// where true is an error. On false nothing has been consumed. Both bit patterns are stored, since
// the operand's width is not known yet.
bool VGPUAsmParser::parseNamedConstant(OperandVector &Operands,
                                       const VGPUOperand &Mods, bool Half,
                                       SMLoc Start) {
  const char *P = Parser.getTok().getLoc().getPointer();
  const NamedConstant *C = namedConstantAt(P);
  if (!C)
    return false;
  const char *End = P + strlen(C->Text);
  SMLoc NameLoc = locAt(Parser.getTok().getLoc(), 1);
  // The name was matched in the source text because "(1/log2(10))" is several tokens to the lexer.
  // Here the tokens that begin inside that text are skipped, which leaves the parser on the one
  // after it.
  while (Parser.getTok().isNot(AsmToken::EndOfStatement) &&
         Parser.getTok().getLoc().getPointer() < End)
    Parser.Lex();
  auto Op = std::make_unique<VGPUOperand>(Mods);
  Op->Kind = VGPUOperand::Immediate;
  Op->StartLoc = Half ? Start : NameLoc;
  Op->EndLoc = locBefore(Parser.getTok().getLoc());
  Op->Imm = C->Single;
  Op->HalfBits = C->Half;
  Op->HalfForm = Half;
  Op->Literal = VGPUOperand::NamedLiteral;
  Operands.push_back(std::move(Op));
  return true;
}

// Reads "h(pi)", "h(1.0)" or "h(5)", with the current token on the "h". A named constant is tried
// first, because its text includes the parenthesis that the other forms skip. Start is the place
// of the "h", so later errors about the value point there.
bool VGPUAsmParser::parseHalfOperand(OperandVector &Operands, VGPUOperand Mods,
                                     SMLoc Start) {
  Parser.Lex(); // h
  if (parseNamedConstant(Operands, Mods, true, Start))
    return false;
  Parser.Lex(); // (
  const AsmToken &Tok = Parser.getTok();
  bool Real = Tok.is(AsmToken::Real) ||
              (Tok.is(AsmToken::Minus) &&
               Parser.getLexer().peekTok().is(AsmToken::Real));
  bool Named = Tok.is(AsmToken::LParen);
  if (Named)
    return Parser.Error(Tok.getLoc(), "a named constant has no half form");
  if (Real ? parseRealOperand(Operands, Mods, Start)
           : parseExpressionOperand(Operands, Mods, Start, false))
    return true;
  if (Parser.getTok().isNot(AsmToken::RParen))
    return Parser.Error(Parser.getTok().getLoc(),
                        "Missing closing parenthesis on operand");
  // Set on the operand just pushed, whichever parser made it. finishImmediates uses it to refuse
  // the form where the instruction has no half operand.
  static_cast<VGPUOperand &>(*Operands.back()).HalfForm = true;
  Parser.Lex();
  return false;
}

// A value that folds to a number becomes an immediate; anything else, such as a symbol not yet
// defined, is kept as an expression. NegZero can be true only for a value written after "#" or "$"
// with a minus sign.
bool VGPUAsmParser::parseExpressionOperand(OperandVector &Operands,
                                           VGPUOperand Mods, SMLoc Start,
                                           bool NegZero) {
  const MCExpr *E;
  SMLoc End;
  if (Parser.parseExpression(E, End))
    return true;
  auto Op = std::make_unique<VGPUOperand>(Mods);
  Op->StartLoc = Start;
  Op->EndLoc = locBefore(End);
  int64_t V;
  if (E->evaluateAsAbsolute(V)) {
    Op->Kind = VGPUOperand::Immediate;
    // The integer -0 folds to plain 0 and loses its sign. For "#-0" the sign bit is put back,
    // giving 0x80000000 in the low 32 bits, which is -0.0 in single precision.
    Op->Imm = NegZero && uint32_t(V) == 0 ? int64_t(-2147483648LL) : V;
    Op->Literal = VGPUOperand::IntegerLiteral;
  } else {
    Op->Kind = VGPUOperand::Expression;
    Op->Expr = E;
  }
  Operands.push_back(std::move(Op));
  return false;
}

// Expands one relative operand into the six entries a row spells out. "c<a0.x+16>" becomes
// register 0x20000000, "[", A0, "+", 16 and "]". Without a written offset the "+" and a 0 are
// still pushed, so both spellings match the same row.
bool VGPUAsmParser::parseRelativeOperand(OperandVector &Operands,
                                         VGPUOperand Mods, SMLoc Start) {
  std::string File = Parser.getTok().getIdentifier().lower();
  bool Half = File[0] == 'h', Const = File.back() == 'c';
  Parser.Lex(); // the file
  Parser.Lex(); // <
  const AsmToken &A = Parser.getTok();
  if (A.isNot(AsmToken::Identifier) || A.getIdentifier().lower() != "a0.x")
    return Parser.Error(A.getLoc(), "expected a0.x in a relative operand");
  SMLoc ALoc = A.getLoc();
  Parser.Lex();
  int64_t Offset = 0;
  SMLoc OffLoc = Parser.getTok().getLoc();
  if (Parser.getTok().is(AsmToken::Plus) ||
      Parser.getTok().is(AsmToken::Minus)) {
    bool Neg = Parser.getTok().is(AsmToken::Minus);
    Parser.Lex();
    OffLoc = Parser.getTok().getLoc();
    if (Parser.getTok().isNot(AsmToken::Integer))
      return Parser.Error(OffLoc, "expected the offset of a relative operand");
    Offset = Parser.getTok().getIntVal();
    // A coarse bound for now: whether the operand is a destination or a source, with their
    // different ranges, is known only after matching, and MatchAndEmitInstruction checks it then.
    if (Offset > 1024)
      return Parser.Error(OffLoc, "relative offset out of range");
    Offset = Neg ? -Offset : Offset;
    Parser.Lex();
  }
  if (Parser.getTok().isNot(AsmToken::Greater))
    return Parser.Error(Parser.getTok().getLoc(),
                        "expected '>' after a relative operand");
  SMLoc End = Parser.getTok().getLoc();
  Parser.Lex();

  auto Reg = [&](StringRef Name) {
    auto It = registerNames().find(Name);
    VGPU_ASSERT(It != registerNames().end(), "register name missing");
    return It->second;
  };
  auto Base = std::make_unique<VGPUOperand>(Mods);
  Base->Kind = VGPUOperand::Register;
  Base->StartLoc = Start;
  Base->EndLoc = End;
  Base->RegNum = Const ? (Half ? 0x30000000u : 0x20000000u)
                       : Reg(Half ? "HR0.X" : "R0.X");
  // A destination is written "r" for either width. The half base is kept beside the full one, and
  // matchInstruction swaps it in when the chosen row has the byte class at this position.
  if (!Half && !Const)
    Base->HalfBaseReg = Reg("HR0.X");
  Operands.push_back(std::move(Base));
  auto Token = [&](StringRef T) {
    auto Op = makeOp(VGPUOperand::Token, ALoc, ALoc);
    Op->Tok = T;
    Operands.push_back(std::move(Op));
  };
  Token("[");
  auto AReg = makeOp(VGPUOperand::Register, ALoc, ALoc);
  AReg->RegNum = Reg("A0");
  Operands.push_back(std::move(AReg));
  Token("+");
  auto Off = makeOp(VGPUOperand::Immediate, OffLoc, OffLoc);
  Off->Imm = Offset;
  Off->RelativeOffset = true;
  Operands.push_back(std::move(Off));
  Token("]");
  return false;
}

// Reads one operand with its prefixes: "!" or a list such as "(sat)(neg)" goes into Mods, which is
// copied into the operand that follows. Several kinds of operand also begin with a parenthesis, so
// the order of the tests below decides how it is read. Returns true on failure, in some cases
// without a message.
bool VGPUAsmParser::parseOperand(OperandVector &Operands, StringRef Head) {
  if (Parser.getShowParsedOperands()) {
    errs() << "partial parsed instruction: [";
    for (unsigned I = 0; I != Operands.size(); ++I) {
      if (I)
        errs() << ", ";
      Operands[I]->print(errs());
    }
    errs() << "]\n";
  }
  VGPUOperand Mods;
  bool Bang = false;
  if (Parser.getTok().is(AsmToken::Exclaim)) {
    Parser.Lex();
    Mods.SrcMod = 1;
    Bang = true;
  }
  if (Parser.getTok().is(AsmToken::LParen)) {
    // Has to come before the modifier test: "(pi)" and "(e)" look like a modifier, an identifier
    // after a parenthesis.
    if (!Bang && parseNamedConstant(Operands, Mods, false, SMLoc()))
      return false;
    AsmToken Next = Parser.getLexer().peekTok();
    bool ModList = !Bang && (Next.is(AsmToken::Identifier) ||
                             Next.is(AsmToken::String));
    if (!ModList && !(Next.is(AsmToken::Integer) || Next.is(AsmToken::Real) ||
                      Next.is(AsmToken::Dot) || Next.is(AsmToken::Minus) ||
                      Bang))
      return Parser.Error(Next.getLoc(), "unexpected token in operand");
    // "(" value ")" of a real number or a negative integer.
    if (!ModList && !Bang &&
        (Next.is(AsmToken::Minus) || Next.is(AsmToken::Real)))
      return parseParenthesisedValue(Operands, VGPUOperand());
    // Left here are a parenthesised integer or dot expression, and whatever follows "!(". The
    // closing parenthesis ends the operand, so in "(1+2)*3" the "*3" stays behind and
    // ParseInstruction reports it as an unexpected token.
    if (!ModList) {
      Parser.Lex();
      SMLoc Start = Parser.getTok().getLoc();
      const MCExpr *E;
      SMLoc End;
      if (Parser.parseExpression(E, End))
        return true;
      auto Op = std::make_unique<VGPUOperand>();
      if (Bang)
        Op->SrcMod = 1;
      Op->StartLoc = Start;
      Op->EndLoc = locBefore(End);
      int64_t V;
      if (E->evaluateAsAbsolute(V)) {
        Op->Kind = VGPUOperand::Immediate;
        Op->Imm = V;
        Op->Literal = VGPUOperand::IntegerLiteral;
      } else {
        Op->Kind = VGPUOperand::Expression;
        Op->Expr = E;
      }
      if (Parser.getTok().isNot(AsmToken::RParen))
        return Parser.Error(Parser.getTok().getLoc(),
                            "Missing closing parenthesis on operand");
      Parser.Lex();
      Operands.push_back(std::move(Op));
      return false;
    }
    Parser.Lex();
    StringRef Name;
    if (Parser.parseIdentifier(Name))
      return true;
    while (true) {
      // The parser does not know yet whether a destination or a source follows, so "(neg)" fills
      // in both the destination and the source code. MatchAndEmitInstruction uses the one that
      // fits and lets the other pass.
      if (Name == "sat") Mods.Sat = 1;
      else if (Name == "shr") Mods.Shr = 1;
      else if (Name == "ei") Mods.Ei = 1;
      else if (Name == "even") Mods.DstMod = 1;
      else if (Name == "pos") Mods.DstMod = 2;
      else if (Name == "neg") { Mods.DstMod = 3; Mods.SrcMod = 1; }
      else if (Name == "abs") Mods.SrcMod = 2;
      else if (Name == "not") Mods.SrcMod = 1;
      else if (Name == "absneg") Mods.SrcMod = 3;
      else if (Name == "r") Mods.Relative = 1;
      else if (Name == "last") Mods.Last = 1;
      else
        return Parser.Error(Parser.getLexer().getLoc(), "Unknown modifier");
      if (Parser.getTok().isNot(AsmToken::RParen))
        return Parser.Error(Parser.getLexer().getLoc(),
                            "Incorrectly formatted operand modifier");
      Parser.Lex();
      // Another parenthesis is either the next modifier or the start of the value, which the tests
      // below tell apart.
      if (Parser.getTok().isNot(AsmToken::LParen))
        break;
      // "(abs)(pi)": the modifiers of a named constant.
      if (parseNamedConstant(Operands, Mods, false, SMLoc()))
        return false;
      // "(neg)(1.0)": the modifiers of a parenthesised value.
      AsmToken After = Parser.getLexer().peekTok();
      if (After.is(AsmToken::Real) || After.is(AsmToken::Minus) ||
          After.is(AsmToken::Integer))
        return parseParenthesisedValue(Operands, Mods);
      Parser.Lex();
      if (Parser.parseIdentifier(Name))
        return true;
    }
  }
  SMLoc OperandLoc = Parser.getTok().getLoc();
  // Suffix is empty by now, so the condition and type-pair parsers decline and the operand goes on
  // to the readings below, unless its position is one of the refused addresses.
  ParseStatus S = parseCustomOperand(Operands, Head);
  if (S.isSuccess())
    return false;
  if (S.isFailure())
    return Parser.Error(OperandLoc, "address operands have no assembly syntax");
  const AsmToken &Tok = Parser.getTok();
  SMLoc Start = Tok.getLoc();
  switch (Tok.getKind()) {
  case AsmToken::Identifier: {
    std::string File = Tok.getIdentifier().lower();
    // Tested before anything else because the expression parser would take the "<" for a
    // comparison.
    if ((File == "r" || File == "hr" || File == "c" || File == "hc") &&
        Parser.getLexer().peekTok().is(AsmToken::Less))
      return parseRelativeOperand(Operands, Mods, Start);
    unsigned Reg;
    if (tryParseRegisterOperand(&Operands, Mods, Reg))
      return false;
    if (Tok.getIdentifier() == "h" &&
        Parser.getLexer().peekTok().is(AsmToken::LParen))
      return parseHalfOperand(Operands, Mods, Start);
    // A name that is no register, a label for instance, is read as a symbol.
    return parseExpressionOperand(Operands, Mods, Start, false);
  }
  case AsmToken::Minus: {
    // The printer writes negative values with a plain minus sign.
    AsmToken Next = Parser.getLexer().peekTok();
    if (Next.is(AsmToken::Real))
      return parseRealOperand(Operands, Mods, Start);
    if (Next.is(AsmToken::Integer))
      return parseExpressionOperand(Operands, Mods, Start, false);
    return Parser.Error(Start, "unexpected token in operand");
  }
  case AsmToken::Real:
    return parseRealOperand(Operands, Mods, Start);
  case AsmToken::String:
  case AsmToken::Integer:
  case AsmToken::LParen:
  case AsmToken::Dot:
    return parseExpressionOperand(Operands, Mods, Start, false);
  case AsmToken::Hash:
  case AsmToken::Dollar: {
    Parser.Lex();
    // This failure has no message of its own; ParseInstruction records it as a silent one.
    if (Parser.getTok().is(AsmToken::Colon))
      return true;
    bool Neg = Parser.getTok().is(AsmToken::Minus);
    if (Parser.getTok().is(AsmToken::Real) ||
        (Neg && Parser.getLexer().peekTok().is(AsmToken::Real)))
      return parseRealOperand(Operands, Mods, Start);
    if (parseExpressionOperand(Operands, Mods, Start, Neg))
      return true;
    // Marks the integer as raw bits: finishImmediates then accepts it for a float operand and
    // skips the range check.
    static_cast<VGPUOperand &>(*Operands.back()).RawForm = true;
    return false;
  }
  default:
    return Parser.Error(Start, "unexpected token in operand");
  }
}

// Records which machine operand this parsed operand turned into. finishImmediates and the flag
// code in MatchAndEmitInstruction follow the index back; a negative one means there is no machine
// operand, as for tokens. If a row is refused after conversion, the next one overwrites the index.
void VGPUOperand::addRegOperands(MCInst &Inst, unsigned) {
  InstOperandIndex = int(Inst.getNumOperands());
  Inst.addOperand(MCOperand::createReg(RegNum));
}

// For a real number this puts in a placeholder: the value is still text, and finishImmediates
// writes its bits later.
void VGPUOperand::addImmOperands(MCInst &Inst, unsigned) {
  InstOperandIndex = int(Inst.getNumOperands());
  Inst.addOperand(MCOperand::createImm(Imm));
}

// Works in a fixed order: match the row, which sets the opcode and the operand indices, then type
// the immediates, then merge operand modifiers into the flags, then emit. The later steps need the
// indices of the first. Nothing is emitted on an error, and true is returned.
bool VGPUAsmParser::MatchAndEmitInstruction(SMLoc IDLoc, unsigned &,
                                            OperandVector &Operands,
                                            MCStreamer &Out, uint64_t &,
                                            bool) {
  // Copied before the reset below, so that the early returns leave the initial flags in place too.
  uint64_t Flags = InstFlags;
  // Each statement starts from the initial flags, failed or not.
  InstFlags = 1;
  // The head and 16 operands. matchInstruction compares at most 16 classes, so a further operand
  // would go unchecked and a row could match in spite of it.
  if (Operands.size() > 17)
    return Parser.Error(IDLoc, "invalid operand for instruction");
  MCInst Inst;
  unsigned Res = matchInstruction(Operands, Inst);
  if (Res == Match_MnemonicFail) {
    auto &Head = static_cast<VGPUOperand &>(*Operands[0]);
    SMLoc End = locAt(Head.StartLoc, Head.Tok.size());
    return Parser.Error(IDLoc, "invalid instruction",
                        SMRange(Head.StartLoc, End));
  }
  if (Res != Match_Success)
    return Parser.Error(IDLoc, "invalid operand for instruction");
  Inst.setLoc(IDLoc);
  if (finishImmediates(Inst, Operands))
    return true;
  unsigned Opc = Inst.getOpcode();
  if (((Flags >> 28) & 1) && Opc != VGPU::NOP)
    return Parser.Error(IDLoc, "(eq) is a modifier of nop only");
  // A nop carries its repeat count as its own immediate: "(rpt5)nop" gets operand 0 set to 5, and
  // bits 14 to 16 are cleared so that the count does not stand in the flags as well.
  if (Opc == VGPU::NOP && Inst.getNumOperands() && Inst.getOperand(0).isImm()) {
    Inst.getOperand(0).setImm(int64_t((Flags >> 14) & 7));
    Flags &= ~(uint64_t(7) << 14);
  }
  for (unsigned I = 1; I < Operands.size(); ++I) {
    auto &Op = static_cast<VGPUOperand &>(*Operands[I]);
    if (Op.InstOperandIndex < 0)
      continue;
    bool IsFirst = false;
    // Slot 0 is the destination and 1 to 3 are the sources. One slot can cover several machine
    // operands; IsFirst is true for the one that may carry the modifiers.
    unsigned Slot =
        VGPUInstrInfo::getLogicalOperandIndex(Opc, Op.InstOperandIndex, &IsFirst);
    // A branch has no destination: its first operand is source 1, as the
    // printer reads it.
    if (isVGPUBranchWithoutDst(Opc))
      ++Slot;
    // A relative destination's field has 8 bits, a source's 10 (signed).
    if (Op.RelativeOffset &&
        (Slot == 0 ? Op.Imm < 0 || Op.Imm > 255
                   : Op.Imm < -512 || Op.Imm > 511))
      return Parser.Error(Op.StartLoc, "relative offset out of range");
    if (!IsFirst) {
      if (Op.hasModifiers())
        return Parser.Error(Op.StartLoc,
                            "Modifier are not allowed on this operand.");
      continue;
    }
    if (Slot == 0) {
      Flags |= uint64_t(Op.Sat) << 11 | uint64_t(Op.Shr) << 10 |
               uint64_t(Op.Ei) << 57;
      // The destination code takes bits 25 and 26: "(pos)" is 2 and sets 0x4000000.
      Flags = (Flags & ~(uint64_t(3) << 25)) | uint64_t(Op.DstMod & 3) << 25;
      // A source code of 1 is let through because "(neg)" sets it along with the destination code.
      if (Op.Relative || Op.SrcMod >= 2 || Op.Last)
        return Parser.Error(Op.StartLoc, "Invalid dst modifiers specified.");
    } else if (Slot <= 3) {
      // The source's number shifts its fields: two modifier bits from bit 4, one relative bit from
      // 17 and one last bit from 38. "(abs)" on source 2 has K = 1 and code 2, so it sets 2 << 6 =
      // 0x80.
      unsigned K = Slot - 1;
      Flags |= uint64_t(Op.Relative) << (17 + K);
      Flags = (Flags & ~(uint64_t(3) << (4 + 2 * K))) |
              uint64_t(Op.SrcMod & 3) << (4 + 2 * K);
      Flags |= uint64_t(Op.Last) << (38 + K);
      // Destination code 3 is not refused, since "(neg)" sets it on a source too.
      if (Op.Sat || Op.Shr || Op.Ei || Op.DstMod == 1 || Op.DstMod == 2)
        return Parser.Error(Op.StartLoc, "Invalid src modifiers specified.");
    }
  }
  // The matcher filled the flags operand with 0; it takes the flags.
  int FlagsOp = getFlagsOperandIndex(Opc);
  // A row without a flags operand gets one appended, so every instruction emitted here carries its
  // flags.
  if (FlagsOp >= 0 && unsigned(FlagsOp) < Inst.getNumOperands())
    Inst.getOperand(FlagsOp).setImm(int64_t(Flags));
  else
    Inst.addOperand(MCOperand::createImm(int64_t(Flags)));
  Out.emitInstruction(Inst, getSTI());
  return false;
}

// Gives literals their final value once the row is known, since the same text means different bits
// for different operand types. Types 0 and 1 are half and single floats, 2 to 8 are integers with
// the ranges below. Returns true after reporting an error.
bool VGPUAsmParser::finishImmediates(MCInst &Inst,
                                     const OperandVector &Operands) {
  bool Typed;
  unsigned Ty = getImmediateType(Inst, Typed);
  for (unsigned I = 1; I < Operands.size(); ++I) {
    auto &Op = static_cast<VGPUOperand &>(*Operands[I]);
    // Passes over operands that were not written as a literal and those without an immediate in
    // the instruction, a relative offset among them if it carries no literal kind.
    if (Op.Kind != VGPUOperand::Immediate || Op.Literal == VGPUOperand::NoLiteral ||
        Op.InstOperandIndex < 0 ||
        unsigned(Op.InstOperandIndex) >= Inst.getNumOperands() ||
        !Inst.getOperand(Op.InstOperandIndex).isImm())
      continue;
    MCOperand &MO = Inst.getOperand(Op.InstOperandIndex);
    // The varying location of an interpolation is an integer.
    if ((Inst.getOpcode() == VGPU::BARYi || Inst.getOpcode() == VGPU::FLATi) &&
        Op.InstOperandIndex == 1 && Op.Literal != VGPUOperand::RealLiteral &&
        Op.Literal != VGPUOperand::NamedLiteral)
      continue;
    bool Float = Typed && (Ty == 0 || Ty == 1);
    if (Op.Literal == VGPUOperand::RealLiteral ||
        Op.Literal == VGPUOperand::NamedLiteral) {
      if (!Float)
        return Parser.Error(Op.StartLoc,
                            "a real number is no operand of this instruction");
      if (Op.HalfForm && Ty != 0)
        return Parser.Error(Op.StartLoc, "h(...) is no operand of a 32-bit "
                                         "floating-point instruction");
      if (Op.Literal == VGPUOperand::NamedLiteral) {
        // "h(pi)": the half bits of the constant.
        if (Op.HalfForm) {
          MO.setImm(Op.HalfBits);
          continue;
        }
        if (Ty != 1)
          return Parser.Error(Op.StartLoc,
                              "a named constant is no half-precision operand");
        // Nothing to write: addImmOperands has already put in the single-precision bits.
        continue;
      }
      APFloat V(Ty == 1 ? APFloat::IEEEsingle() : APFloat::IEEEhalf());
      auto St = V.convertFromString(Op.RealText, APFloat::rmNearestTiesToEven);
      // Overflow and malformed text are errors, so "70000.0" is refused for a half operand, whose
      // largest value is 65504. Inexact results such as that of "0.1" are accepted as rounded.
      if (!St || (*St & (APFloat::opOverflow | APFloat::opInvalidOp)))
        return Parser.Error(Op.StartLoc,
                            "real number out of the range of the operand");
      // The operand holds the bit pattern, not the value: "1.0" gives 0x3C00 as a half and
      // 0x3F800000 as a single.
      MO.setImm(int64_t(V.bitcastToAPInt().getZExtValue()));
      continue;
    }
    // An integer: the bits of a float operand only when written after "#"
    // (0 is 0.0 either way), else inside the range of the instruction's
    // type.
    int64_t V = MO.getImm();
    // "1" is refused here, while "#0x3F800000" goes through as the bits of 1.0 in single
    // precision.
    if (Float) {
      if (!Op.RawForm && V != 0)
        return Parser.Error(Op.StartLoc,
                            "an integer is no floating-point operand: write a "
                            "real number, or #N for its bits");
      continue;
    }
    if (!Typed || Op.RawForm)
      continue;
    int64_t Lo = 0, Hi = 0;
    switch (Ty) {
    // "h(N)" of a half ALU source holds the 11-bit signed field.
    case 2: Lo = Op.HalfForm ? -1024 : 0; Hi = 0xFFFF; break;
    // Accepts the signed and the unsigned reading of 32 bits, so both -1 and 4294967295 pass.
    case 3: Lo = INT32_MIN; Hi = UINT32_MAX; break;
    case 4: Lo = INT16_MIN; Hi = INT16_MAX; break;
    case 5: Lo = INT32_MIN; Hi = INT32_MAX; break;
    case 6: Lo = 0; Hi = 0xFF; break;
    case 7: Lo = INT8_MIN; Hi = INT8_MAX; break;
    case 8: Lo = 0; Hi = 1; break;
    default: Lo = INT64_MIN; Hi = INT64_MAX; break;
    }
    if (V < Lo || V > Hi)
      return Parser.Error(Op.StartLoc,
                          "immediate out of the range of the operand's type");
    if (Op.HalfForm && Ty != 4 && Ty != 2)
      return Parser.Error(Op.StartLoc,
                          "h(...) is no operand of this instruction");
  }
  return false;
}

// --- lexer ---

VGPUAsmLexer::VGPUAsmLexer(const MCRegisterInfo &MRI, const MCAsmInfo &A)
    : MAI(A) {
  for (unsigned R = 0; R < MRI.getNumRegs(); ++R)
    if (const char *N = MRI.getName(R))
      if (*N)
        RegMap[N] = R;
}

AsmToken VGPUAsmLexer::LexToken() {
  if (!Lexer) {
    ErrLoc = SMLoc();
    Err = "No MCAsmLexer installed";
    return AsmToken(AsmToken::Error, "", 0);
  }
  if (MAI.getAssemblerDialect() != 0) {
    ErrLoc = SMLoc();
    Err = "Unhandled dialect";
    return AsmToken(AsmToken::Error, "", 0);
  }
  AsmToken T = Lexer->Lex();
  if (T.is(AsmToken::Error)) {
    ErrLoc = Lexer->getErrLoc();
    Err = Lexer->getErr();
    return T;
  }
  if (T.is(AsmToken::Identifier)) {
    // A register name keeps the Identifier kind and its text; the register number travels in the
    // token's integer value. Number 0 is treated as no register.
    auto It = RegMap.find(T.getString().lower());
    if (It != RegMap.end() && It->second != 0)
      return AsmToken(AsmToken::Identifier, T.getString(), It->second);
  }
  return T;
}

VGPURecordingStreamer::VGPURecordingStreamer(MCContext &Ctx)
    : MCStreamer(Ctx) {}

// --- registration and driver ---

static MCTargetAsmParser *createVGPUAsmParser(const MCSubtargetInfo &STI,
                                              MCAsmParser &P,
                                              const MCInstrInfo &MII,
                                              const MCTargetOptions &Opts) {
  // Ownership goes to the caller; the driver below puts it into a unique_ptr.
  return new VGPUAsmParser(STI, P, MII, Opts);
}

void llvm::registerVGPUAsmParser() {
  // Both targets share one parser class and are registered together; later calls do nothing.
  static std::once_flag Once;
  std::call_once(Once, [] {
    for (Target *T : {&getTheVGPUTarget(), &getTheVGPU64Target()})
      TargetRegistry::RegisterMCAsmParser(*T, createVGPUAsmParser);
  });
}

namespace {
// Lines are assembled from buffers of their own; diagnostics get the line
// of the file back before they reach the caller's handler.
struct LineDiagnostics {
  SourceMgr &SM;
  SourceMgr::DiagHandlerTy Prev;
  void *PrevCtx;
  DenseMap<unsigned, unsigned> FirstLine; // buffer id -> its line - 1

  static void handle(const SMDiagnostic &D, void *Ctx) {
    auto &Self = *static_cast<LineDiagnostics *>(Ctx);
    // A diagnostic without a location gets id 0, which no buffer has, so its line number is passed
    // on unshifted.
    unsigned Id = D.getLoc().isValid() ? Self.SM.FindBufferContainingLoc(D.getLoc()) : 0;
    auto It = Self.FirstLine.find(Id);
    int Line = D.getLineNo() + (It == Self.FirstLine.end() ? 0 : int(It->second));
    int Column = D.getColumnNo();
    StringRef Contents = D.getLineContents();
    SmallVector<std::pair<unsigned, unsigned>, 4> Ranges(D.getRanges().begin(),
                                                         D.getRanges().end());
    // A line's buffer ends in the newline added to it: a message at the end
    // of the buffer (end of input) belongs at the end of that line.
    if (It != Self.FirstLine.end() && D.getLineNo() > 1) {
      Contents = Self.SM.getMemoryBuffer(Id)->getBuffer().drop_back();
      Line = 1 + int(It->second);
      Column = int(Contents.size());
      // The ranges were columns of the empty line after the newline and do not fit the line now
      // shown.
      Ranges.clear();
    }
    SMDiagnostic Out(Self.SM, D.getLoc(), D.getFilename(), Line, Column,
                     D.getKind(), D.getMessage(), Contents, Ranges,
                     D.getFixIts());
    if (Self.Prev)
      Self.Prev(Out, Self.PrevCtx);
    else
      Out.print(nullptr, errs());
  }
};
} // namespace

// Returns true if any line failed. A bad line does not stop the run: the loop goes on, so one call
// reports the errors of the whole input.
bool llvm::runVGPUAssembler(SourceMgr &SM, MCContext &Ctx, MCStreamer &Out,
                            const MCAsmInfo &MAI, const MCSubtargetInfo &STI,
                            const MCInstrInfo &MII, const Target &T) {
  MCTargetOptions Opts;
  if (Ctx.getObjectFileInfo())
    Out.switchSection(Ctx.getObjectFileInfo()->getTextSection());
  // These references stay valid while line buffers are added, because the source manager owns each
  // memory buffer through a pointer and does not move its text.
  StringRef Text = SM.getMemoryBuffer(SM.getMainFileID())->getBuffer();
  StringRef Name = SM.getMemoryBuffer(SM.getMainFileID())->getBufferIdentifier();
  LineDiagnostics Diags{SM, SM.getDiagHandler(), SM.getDiagContext(),
                         DenseMap<unsigned, unsigned>()};
  SM.setDiagHandler(LineDiagnostics::handle, &Diags);
  // Puts the caller's handler back on return. It is declared after Diags and so runs before Diags
  // is destroyed, which keeps the source manager from holding a dangling context.
  auto Restore = make_scope_exit([&] { SM.setDiagHandler(Diags.Prev, Diags.PrevCtx); });
  auto AddLine = [&](const std::string &Buf, unsigned LineNo) {
    // Has to be a copy: Buf is changed after the first call, and tokens and diagnostics point into
    // the buffer.
    unsigned Id = SM.AddNewSourceBuffer(
        MemoryBuffer::getMemBufferCopy(Buf, Name), SMLoc());
    Diags.FirstLine[Id] = LineNo;
    return Id;
  };
  bool Failed = false;
  size_t LineStart = 0;
  unsigned LineNo = 0;
  // Each line is assembled from a buffer of its own (modifiers are read
  // first and blanked), in time and memory linear in the input.
  while (LineStart <= Text.size()) {
    size_t End = Text.find('\n', LineStart);
    StringRef Line = Text.slice(LineStart, End);
    unsigned ThisLine = LineNo;
    // Without a final newline the position is moved past the end, which stops the loop. With one,
    // a last empty line is visited and skipped.
    LineStart = End == StringRef::npos ? Text.size() + 1 : End + 1;
    ++LineNo;
    if (Line.trim().empty())
      continue;
    std::string Buf = Line.str() + "\n";
    uint64_t Flags = 1;
    if (Line.ltrim().starts_with("(")) {
      unsigned Id = AddLine(Buf, ThisLine);
      std::unique_ptr<MCAsmParser> P(createMCAsmParser(SM, Ctx, Out, MAI, Id));
      auto TP = std::make_unique<VGPUAsmParser>(STI, *P, MII, Opts);
      P->setTargetParser(*TP);
      P->Lex();
      while (P->getTok().is(AsmToken::EndOfStatement))
        P->Lex();
      if (TP->ParseInstructionModifiers()) {
        // Errors are held back by the parser, and Run, which would print them, is not called on
        // this one.
        P->printPendingErrors();
        Failed = true;
        continue;
      }
      // The offset of the first token after the modifiers, which is the length of the text to
      // blank.
      size_t Done = P->getTok().getLoc().getPointer() -
                    SM.getMemoryBuffer(Id)->getBufferStart();
      Flags = TP->getInstFlags();
      // Spaces instead of removal keep the columns: "(ss)nop" becomes four spaces and "nop", so
      // messages of the second parser point at the right place in the source line.
      for (size_t I = 0; I < Done && I < Buf.size(); ++I)
        Buf[I] = ' ';
    }
    unsigned Id = AddLine(Buf, ThisLine);
    std::unique_ptr<MCAsmParser> P(createMCAsmParser(SM, Ctx, Out, MAI, Id));
    std::unique_ptr<MCTargetAsmParser> TP(T.createMCAsmParser(STI, *P, MII, Opts));
    if (!TP)
      TP = std::make_unique<VGPUAsmParser>(STI, *P, MII, Opts);
    // Has to come before Run, which reads and resets the flags when it reaches the statement.
    static_cast<VGPUAsmParser &>(*TP).setInstFlags(Flags);
    P->setTargetParser(*TP);
    // The text section was selected once above, and the streamer must not be finalised between
    // lines because later ones still add to it.
    if (P->Run(/*NoInitialTextSection=*/true, /*NoFinalize=*/true) ||
        static_cast<VGPUAsmParser &>(*TP).hadSilentFailure())
      Failed = true;
  }
  return Failed;
}
