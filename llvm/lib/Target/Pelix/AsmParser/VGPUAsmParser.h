//===- VGPUAsmParser.h - GPU assembly parser and its driver -----*- C++ -*-===//
#ifndef VGPU_ASMPARSER_H
#define VGPU_ASMPARSER_H

#include "llvm/MC/MCRegister.h"
#include "llvm/MC/MCParser/MCParsedAsmOperand.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCParser/MCTargetAsmParser.h"
#include "llvm/MC/MCStreamer.h"

#include <vector>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace llvm {
class AsmLexer;
class MCAsmInfo;
class MCRegisterInfo;
class MCContext;
class MCInstrInfo;
class MCStreamer;
class SourceMgr;
class Target;

class VGPUOperand : public MCParsedAsmOperand {
public:
  enum KindTy { Token, Immediate, Expression, Register, Address, TypePair,
                Condition, RegAddress };
  unsigned Kind = Token;
  SMLoc StartLoc, EndLoc;
  StringRef Tok;
  int64_t Imm = 0;
  const MCExpr *Expr = nullptr;
  unsigned RegNum = 0;
  uint8_t Relative = 0, Last = 0;
  unsigned DstMod = 0, SrcMod = 0, Sat = 0, Shr = 0, Ei = 0;
  int InstOperandIndex = -1;
  // How an immediate was written: its value is checked against, or made
  // from, the instruction's immediate type once the opcode is known.
  enum LiteralTy : uint8_t { NoLiteral, IntegerLiteral, RealLiteral,
                             NamedLiteral };
  uint8_t Literal = NoLiteral;
  bool HalfForm = false; // written "h(...)"
  uint16_t HalfBits = 0; // a named constant's half-precision bits
  bool RawForm = false;  // written after "#" or "$": the operand's bits
  std::string RealText;
  // A relative operand "r<a0.x + N>" becomes the base register, "[", a0,
  // "+", the offset and "]" of the relatively addressed rows. The base is
  // register 0 of its file; a destination written "r" is of either width.
  bool RelativeOffset = false;
  unsigned HalfBaseReg = 0; // the half base of a destination written "r"

  bool isToken() const override { return Kind == Token; }
  bool isImm() const override { return Kind == Immediate; }
  bool isReg() const override { return Kind == Register; }
  bool isMem() const override { return Kind == Address; }
  // The operand classes of the matcher.
  bool isCond() const { return Kind == Condition; }
  bool isTypePair() const { return Kind == TypePair; }
  bool isRegAddress() const { return Kind == RegAddress; }
  bool isAddress() const { return Kind == Address; }
  StringRef getToken() const { return Tok; }
  // Conversion steps: each records the index of the machine operand it adds.
  void addRegOperands(MCInst &Inst, unsigned N);
  void addImmOperands(MCInst &Inst, unsigned N);
  // The address classes add nothing.
  void addNoOperands(MCInst &, unsigned) {}
  MCRegister getReg() const override { return MCRegister(RegNum); }
  SMLoc getStartLoc() const override { return StartLoc; }
  SMLoc getEndLoc() const override { return EndLoc; }
  void print(raw_ostream &OS) const override;
  bool hasModifiers() const {
    return Relative || Last || DstMod || SrcMod || Sat || Shr || Ei;
  }
};

class VGPUAsmParser : public MCTargetAsmParser {
public:
  VGPUAsmParser(const MCSubtargetInfo &STI, MCAsmParser &P,
                const MCInstrInfo &MII, const MCTargetOptions &Options);

  bool parseRegister(MCRegister &Reg, SMLoc &StartLoc, SMLoc &EndLoc) override;
  ParseStatus tryParseRegister(MCRegister &Reg, SMLoc &StartLoc,
                               SMLoc &EndLoc) override;
  bool ParseInstruction(ParseInstructionInfo &Info, StringRef Name,
                        SMLoc NameLoc, OperandVector &Operands) override;
  bool ParseDirective(AsmToken DirectiveID) override;
  bool MatchAndEmitInstruction(SMLoc IDLoc, unsigned &Opcode,
                               OperandVector &Operands, MCStreamer &Out,
                               uint64_t &ErrorInfo,
                               bool MatchingInlineAsm) override;
  // Reads the instruction modifiers "(sy)(rpt2)..." before a mnemonic.
  bool ParseInstructionModifiers();
  unsigned checkTargetMatchPredicate(MCInst &Inst) override;
  // Constant encodings (0x20000000 + k, 0x30000000 + k) are not LLVM
  // registers: they pass the full and half classes here.
  unsigned validateTargetOperandClass(MCParsedAsmOperand &Op,
                                      unsigned Kind) override;

  uint64_t getInstFlags() const { return InstFlags; }
  // A statement failed without a message of its own (an address operand).
  bool hadSilentFailure() const { return SilentFailure; }
  void setInstFlags(uint64_t F) { InstFlags = F; }

  // Custom operand parsers of the matcher: a condition or a type pair from
  // the current mnemonic suffix; the address classes refuse every input.
  ParseStatus parseCondition(OperandVector &Operands);
  ParseStatus parseTypePair(OperandVector &Operands);
  ParseStatus parseRefusedOperand(OperandVector &Operands);

  // Matches a statement's operands against the generated match table. The
  // generator sorts the table by mnemonic without case but its own search
  // compares with case, so mixed-case mnemonics ("FGATHER") would be missed:
  // the mnemonic search is done here, case-blind to find the rows and exact
  // to keep them; the row test and the conversion are the generated ones.
  unsigned matchInstruction(const OperandVector &Operands, MCInst &Inst);

#define GET_ASSEMBLER_HEADER
#include "VGPUGenAsmMatcher.inc"

private:
  // The custom operand parsers for the next operand position, when the
  // position has a bit in the custom-operand table's masks.
  ParseStatus parseCustomOperand(OperandVector &Operands, StringRef Head);
  bool parseOperand(OperandVector &Operands, StringRef Head);
  bool tryParseRegisterOperand(OperandVector *Operands, const VGPUOperand &Mods,
                               unsigned &Reg);
  bool parseExpressionOperand(OperandVector &Operands, VGPUOperand Mods,
                              SMLoc Start, bool NegZero);
  // "r<a0.x>", "hr<a0.x + 4>", "c<a0.x-2>": the current token is the file's
  // letters, the next "<".
  bool parseRelativeOperand(OperandVector &Operands, VGPUOperand Mods,
                            SMLoc Start);
  // A real number, optionally negated, as the whole operand; true on error.
  bool parseRealOperand(OperandVector &Operands, VGPUOperand Mods, SMLoc Start);
  // "(" value ")" of a real number or an integer, with the modifiers read
  // before it; the current token is the "(".
  bool parseParenthesisedValue(OperandVector &Operands, VGPUOperand Mods);
  // A named constant such as "(pi)" or "(1/log2(e))" (after "h": its half
  // form) at the current "(", as the whole operand; false when there is
  // none.
  bool parseNamedConstant(OperandVector &Operands, const VGPUOperand &Mods,
                          bool Half, SMLoc Start);
  // "h(" value ")": a half-precision or 16-bit immediate.
  bool parseHalfOperand(OperandVector &Operands, VGPUOperand Mods, SMLoc Start);
  // Checks or converts the written immediates for the matched instruction.
  bool finishImmediates(MCInst &Inst, const OperandVector &Operands);

  MCAsmParser &Parser;
  uint64_t InstFlags = 1;
  bool SilentFailure = false;
  StringRef Suffix;
  SMLoc SuffixLoc;
};

// The target's lexer: hands on the generic lexer's tokens and turns an
// identifier found (lower-cased) in its register map into a register token.
class VGPUAsmLexer {
public:
  VGPUAsmLexer(const MCRegisterInfo &MRI, const MCAsmInfo &MAI);
  void setLexer(AsmLexer *L) { Lexer = L; }
  AsmToken LexToken();
  StringRef getErr() const { return Err; }
  SMLoc getErrLoc() const { return ErrLoc; }

private:
  const MCAsmInfo &MAI;
  std::map<std::string, unsigned> RegMap;
  AsmLexer *Lexer = nullptr;
  std::string Err;
  SMLoc ErrLoc;
};

// A streamer that keeps the instructions it is given, for the tools and
// tests that print or re-emit them.
class VGPURecordingStreamer : public MCStreamer {
public:
  explicit VGPURecordingStreamer(MCContext &Ctx);
  std::vector<MCInst> Insts;
  void emitInstruction(const MCInst &Inst, const MCSubtargetInfo &) override {
    Insts.push_back(Inst);
  }
  bool emitSymbolAttribute(MCSymbol *, MCSymbolAttr) override { return true; }
  void emitCommonSymbol(MCSymbol *, uint64_t, Align) override {}
  void emitZerofill(MCSection *, MCSymbol *, uint64_t, Align,
                    SMLoc) override {}
};

void registerVGPUAsmParser();

// Assembles the main buffer of SM statement by statement into Out, calling
// ParseInstructionModifiers before the mnemonic of each statement that opens
// with "(". Errors go to SM's diagnostics; true when any statement failed.
bool runVGPUAssembler(SourceMgr &SM, MCContext &Ctx, MCStreamer &Out,
                      const MCAsmInfo &MAI, const MCSubtargetInfo &STI,
                      const MCInstrInfo &MII, const Target &T);

} // namespace llvm

#endif // VGPU_ASMPARSER_H
