//===- DisasmTexture.cpp - Texture instruction text -----------------------===//

#include "llvm/lib/Disassembler/DisassemblerInternal.h"

using namespace vcc;
using namespace vcc::disasm;

namespace {

// Prints category 5 instructions. printTexture builds the mnemonic, suffixes, type, write mask and
// destination, then splits on S2en: one form prints sampler and texture numbers, the other a
// single operand that stands for both. The two source operands are decoded from the low word on
// demand, because which of them appear depends on opcode and generation. The opcode indexes this
// name table directly, so the order of its entries must not change.
const char *const TexNames[31] = {
    "isam",     "isaml",    "isamm",    "sam",      "samb",    "saml",
    "samgq",    "getlod",   "conv",     "convm",    "getsize", "getbuf",
    "getpos",   "getinfo",  "dsx",      "dsy",      "gather4r", "gather4g",
    "gather4b", "gather4a", "samgp0",   "samgp1",   "samgp2",  "samgp3",
    "dsxpp",    "dsypp",    "rgetpos",  "rgetinfo", "tcinv",   "rbi",
    "img"};

const char *const ImageModes[4] = {".hof", ".pcmn", ".sad", ".ssd"};

// These values are positions in TexNames and must move together with it.
enum : uint32_t {
  OpIsam = 0,
  OpSam = 3,
  OpConv = 8,
  OpGetsize = 10,
  OpGetbuf = 11,
  OpGetpos = 12,
  OpGetinfo = 13,
  OpDsx = 14,
  OpDsy = 15,
  OpDsxpp = 24,
  OpDsypp = 25,
  OpRgetpos = 26,
  OpRgetinfo = 27,
  OpTcinv = 28,
  OpRbi = 29,
  OpImg = 30,
};

bool isGather(uint32_t Op) { return Op >= 16 && Op <= 19; }
bool isDerivPP(uint32_t Op) { return Op == OpDsxpp || Op == OpDsypp; }

// Both texture printers: S2en selects the register-supplied sampler and
// texture form.
std::string printTexture(uint32_t Lo, uint32_t Hi, uint32_t Gen, bool S2en) {
  uint32_t Op = field(Hi, 22, 5), Type = field(Hi, 12, 3);
  bool Mk1 = isMk1(Gen), Mk3 = isMk3(Gen), Conv = Op == OpConv;
  uint32_t ImageMode = field(Lo, 19, 2);
  bool ImgMode = Op == OpImg && Gen == 3;

  std::string S = Mk1 ? getTexMnemonicMk1(Op) : Mk3 ? getTexMnemonicMk3(Op) : "";
  // Returns before the separating space, so this instruction is the mnemonic alone.
  if (!S2en && Mk3 && Op == OpTcinv)
    return S;
  bool NoType = false;
  // Here the type bits are a number shown as a suffix. Type is then forced to 3, whose low bit
  // selects a full destination register, and NoType keeps it from being printed as a type.
  if (!S2en && isDerivPP(Op)) {
    S += "." + udec(Type);
    Type = 3;
    NoType = true;
  }

  if (Mk1 || Mk3) {
    // In an Mk3 conv, bits 16 and 17 hold the ".p" number, so they are not read as ".3d" and ".a".
    if (bit(Hi, 17) && (Mk1 || !Conv))
      S += ".a";
    if (bit(Hi, 20))
      S += ".o";
    if (Mk3 && Conv && bit(Hi, 21))
      S += ".p" + udec(field(Hi, 16, 2));
    if (bit(Hi, 18))
      S += ".s";
    if (bit(Hi, 16) && (Mk1 ? Conv : !Conv))
      S += S2en ? ".3D" : ".3d";
    if (S2en) {
      S += ".s2en";
      if (Mk3) {
        uint32_t Mode = ImgMode ? 0 : field(Lo, 29, 3);
        S += ".mode" + udec(Mode);
        if (ImgMode)
          S += ImageModes[ImageMode];
        else if (Mode != 0 && Mode != 4)
          S += ".base" + udec(field(Lo, 19, 2) * 2 + bit(Hi, 15));
      }
    }
    // Lo bits 17 and 18 are flags only while the second source is a 6-bit register number. A
    // constant number fills bits 11 to 20 and an immediate bits 9 to 20, so reading flags there
    // would print parts of the operand as suffixes.
    bool Considered = Mk3 && (S2en || !bit(Hi, 15)) &&
                      (Conv || isDerivPP(Op) || !bit(Hi, 21));
    if (Considered) {
      if (bit(Lo, 18)) {
        if (isGather(Op) && Gen == 3)
          S += ".l";
        else if (!((Op >= 10 && Op <= 15) || isDerivPP(Op)))
          S += ".clp";
      }
      if (bit(Lo, 17) && !(Op == 0 || Op == 3 || Op == 7 || Op == 8 ||
                           Op == 9 || isGather(Op)) &&
          !(Op == OpImg && ImageMode == 0))
        S += ".s34";
      if (!S2en && ImgMode)
        S += ImageModes[ImageMode];
    }
    // Type 7 becomes this suffix and is then left out of the parenthesized type below.
    if (Mk3 && Type == 7)
      S += ".rck";
  }
  S += " ";
  if ((Mk1 || Mk3) && !NoType && !(Mk3 && Type == 7))
    S += "(" + getTexTypeName(Type) + ")";
  uint32_t Mask = field(Hi, 8, 4);
  // Unwritten components show as 'O': mask 5 prints "(xOzO)". An empty mask prints nothing.
  if (Mask) {
    S += "(";
    const char Letters[] = "xyzw";
    for (unsigned I = 0; I != 4; ++I)
      S += bit(Mask, I) ? Letters[I] : 'O';
    S += ")";
  }
  uint32_t Dst = field(Hi, 2, 6);
  if (Dst == 62)
    S += "p0";
  else if (Mk1 || Mk3)
    S += ((Type & 1) ? "r" : "hr") + udec(Dst);
  S += printComponent(field(Hi, 0, 2));

  bool Full = bit(Lo, 0);
  auto First = [&]() -> std::string {
    uint32_t Num = field(Lo, 3, 6), Comp = field(Lo, 1, 2);
    if (Mk1)
      return printSourceOperandMk1(Full, 0, Num, Comp, 0, 5);
    if (Mk3)
      return printSourceOperandMk3(Full, 0, Num, Comp, 0, 5);
    return std::string();
  };
  auto Second = [&]() -> std::string {
    uint32_t Field = field(Lo, 9, 12), Comp = field(Lo, 9, 2);
    if (Mk1)
      return printSourceOperandMk1(Full, bit(Hi, 15) ? 1 : 0, field(Lo, 11, 10),
                                   Comp, Field, 5);
    if (!Mk3)
      return std::string();
    // S2en is tested first because that form uses bit 15 as part of the base, not as the constant
    // flag.
    if (!S2en && bit(Hi, 15))
      return printSourceOperandMk3(Full, 1, field(Lo, 11, 10), Comp, Field, 5);
    if (Conv || isDerivPP(Op) || !bit(Hi, 21))
      return printSourceOperandMk3(Full, 0, field(Lo, 11, 6), Comp, Field, 5);
    return printSourceOperandMk3(Full, 2, field(Lo, 11, 6), Comp, Field, 5);
  };
  std::string Samp = ", s#" + udec(field(Lo, 21, 4));
  std::string Tex = ", t#" + udec(field(Lo, 25, 7));

  if (!S2en) {
    bool HasSecond;
    if (Mk1)
      HasSecond = Op == 1 || Op == 4 || Op == 5 || Op == 8 || Op == 9 ||
                  (bit(Hi, 20) && !(Op == OpDsx || Op == OpDsy ||
                                    (Op >= 24 && Op <= 27)));
    else if (Mk3)
      HasSecond = Op == 0 || Op == 1 || Op == 4 || Op == 5 || Op == 8 ||
                  Op == 9 || Op == OpRbi ||
                  (bit(Hi, 20) && (Op == 2 || Op == 3 || Op == 6 ||
                                   (Op >= 16 && Op <= 23)));
    else
      HasSecond = false;
    // The comma belongs to the optional operand, so leaving the operand out leaves no gap.
    std::string Sec = HasSecond ? ", " + Second() : "";
    switch (Op) {
    case OpRgetinfo:
      return S;
    case OpRgetpos:
    case OpDsx:
    case OpDsy:
    case OpDsxpp:
    case OpDsypp:
      return S + ", " + First();
    case OpGetbuf:
    case OpGetinfo:
      return S + Sec + Tex;
    case OpGetsize:
    case OpGetpos:
    case OpRbi:
      return S + ", " + First() + Sec + Tex;
    case OpImg: {
      std::string Wt;
      // Image mode 1 takes no weight operand.
      if (Gen >= 3 && ImageMode != 1)
        Wt = ", wt#" + udec(field(Lo, 9, 8));
      return S + ", " + First() + Sec + Wt + Samp + Tex;
    }
    default:
      return S + ", " + First() + Sec + Samp + Tex;
    }
  }

  bool HasSecond = Op == 1 || Op == 4 || Op == 5 || Op == 8 || Op == 9 ||
                   (bit(Hi, 20) &&
                    !(Op == OpDsx || Op == OpDsy || (Op >= 24 && Op <= 27)));
  std::string Sec = HasSecond ? ", " + Second() : "";
  std::string Reg;
  // These are the bits that hold the sampler and part of the texture number in the other form.
  uint32_t RegNum = field(Lo, 23, 6), RegComp = field(Lo, 21, 2);
  if (Mk1) {
    Reg = printSourceOperandMk1(false, 0, RegNum, RegComp, 0, 5);
  } else if (Mk3) {
    uint32_t Mode = ImgMode ? 0 : field(Lo, 29, 3);
    // Modes 6 and 7 read the eight bits as one plain number. Below that they are a register, half
    // for modes 0 and 4 and full otherwise.
    if (Mode >= 6)
      Reg = udec(field(Lo, 21, 8));
    else
      Reg = printSourceOperandMk3(!(Mode == 0 || Mode == 4), 0, RegNum,
                                  RegComp, 0, 5);
  }
  switch (Op) {
  case OpRgetpos:
  case OpRgetinfo:
    return S;
  case OpDsx:
  case OpDsy:
  case OpDsxpp:
  case OpDsypp:
    return S + ", " + First();
  case OpGetbuf:
  case OpGetinfo:
    return S + Sec + ", " + Reg;
  default:
    return S + ", " + First() + Sec + ", " + Reg;
  }
}

} // namespace

std::string vcc::getTexMnemonicMk1(uint32_t Opcode) {
  return Opcode < 28 ? TexNames[Opcode] : "";
}

std::string vcc::getTexMnemonicMk3(uint32_t Opcode) {
  return Opcode < 31 ? TexNames[Opcode] : "";
}

// Types 6 and 7 have no name; printTexture diverts 7 to ".rck" on Mk3 before asking.
std::string vcc::getTexTypeName(uint32_t Type) {
  static const char *const Names[6] = {"f16", "f32", "u16", "u32", "s16", "s32"};
  return Type < 6 ? Names[Type] : "";
}

std::string vcc::printTexInstruction(uint32_t Lo, uint32_t Hi, uint32_t Gen) {
  return printTexture(Lo, Hi, Gen, false);
}

std::string vcc::printTexInstructionS2en(uint32_t Lo, uint32_t Hi,
                                         uint32_t Gen) {
  return printTexture(Lo, Hi, Gen, true);
}
