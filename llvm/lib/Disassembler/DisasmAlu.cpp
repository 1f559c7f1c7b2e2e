//===- DisasmAlu.cpp - ALU2 and ALU3 instruction text ---------------------===//

#include "llvm/lib/Disassembler/DisassemblerInternal.h"

using namespace vcc;
using namespace vcc::disasm;

namespace {

const char *const ConditionNames[8] = {"lt", "le", "gt", "ge",
                                       "eq", "ne", "",   ""};

bool isAlu2Compare(uint32_t Opcode) {
  return Opcode == 5 || Opcode == 7 || Opcode == 20 || Opcode == 21 ||
         Opcode == 33 || Opcode == 34;
}

// Modifier kinds of the three sources and the saturation kind, per ALU3
// opcode; the Mk3 table differs in rows 8 and 9.
const uint8_t Alu3ModifiersMk1[16][4] = {
    {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 1},
    {0, 0, 1, 1}, {0, 0, 1, 1}, {1, 1, 1, 2}, {1, 1, 1, 2},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {1, 1, 1, 0}, {1, 1, 1, 0}, {2, 1, 1, 0}, {2, 1, 1, 0}};
const uint8_t Alu3ModifiersMk3[16][4] = {
    {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 1},
    {0, 0, 1, 1}, {0, 0, 1, 1}, {1, 1, 1, 2}, {1, 1, 1, 2},
    {1, 0, 1, 0}, {1, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {1, 1, 1, 0}, {1, 1, 1, 0}, {2, 1, 1, 0}, {2, 1, 1, 0}};

const char *sourceModifierName(uint32_t Kind) {
  switch (Kind) {
  case 1:
    return "(neg)";
  case 2:
    return "(abs)";
  case 3:
    return "(absneg)";
  default:
    return "";
  }
}

} // namespace

std::string vcc::getAlu2Mnemonic(uint32_t Opcode, uint32_t Cond, bool Full,
                                 uint32_t Gen) {
  static const char *const Names[64] = {
      "add.f",   "min.f",    "max.f",   "mul.f",   "sign.f",  "cmps.f",
      "absneg.f", "cmpv.f",  "",        "floor.f", "ceil.f",  "rndne.f",
      "rndaz.f", "trunc.f",  "",        "",        "add.u",   "add.s",
      "sub.u",   "sub.s",    "cmps.u",  "cmps.s",  "min.u",   "min.s",
      "max.u",   "max.s",    "absneg.s", "",       "and.b",   "or.b",
      "not.b",   "xor.b",    "",        "cmpv.u",  "cmpv.s",  "",
      "",        "",         "",        "",        "",        "",
      "",        "",         "",        "",        "",        "",
      "mul.u",   "mul.s",    "mull.u",  "bfrev.b", "clz.s",   "clz.b",
      "shl.b",   "shr.b",    "ashr.b",  "",        "mgen.b",  "getbit.b",
      "",        "cbits.b",  "",        ""};
  if (Opcode >= 64)
    return std::string();
  switch (Opcode) {
  case 57:
    return (Cond == 4 && Gen >= 3) ? "flat.b" : "bary.f";
  case 60:
    return Gen == 0 ? "setrm" : "ctz.b";
  case 62:
    if (Gen >= 3)
      return "addh.u32";
    if (Cond >= 1 && Cond <= 3)
      return "shb." + udec(Cond);
    return "shb.";
  case 63:
    if (Gen >= 3)
      return Full ? "cat.u32" : "cat.u16";
    return "msad";
  default:
    break;
  }
  std::string S = Names[Opcode];
  if (isAlu2Compare(Opcode))
    S += std::string(".") + ConditionNames[Cond & 7];
  return S;
}

std::string vcc::printAlu2Instruction(uint32_t Lo, uint32_t Hi, uint32_t Gen) {
  uint32_t Repeat = field(Hi, 8, 2), Opcode = field(Hi, 21, 6),
           Cond = field(Hi, 16, 3);
  bool Full = bit(Hi, 20);
  std::string S;
  if (Repeat == 0) {
    if (bit(Hi, 11) && bit(Hi, 19))
      S += "(nop3) ";
    else if (bit(Hi, 11))
      S += "(nop1) ";
    else if (bit(Hi, 19))
      S += "(nop2) ";
  }
  S += getAlu2Mnemonic(Opcode, Cond, Full, Gen) + " ";
  if (bit(Hi, 15))
    S += Opcode == 57 ? "(ei)" : "(shr)";
  if (bit(Hi, 10))
    S += "(sat)";

  bool DstFull = bit(Hi, 20) != bit(Hi, 14);
  if (Gen >= 3 && (Opcode == 62 || Opcode == 63))
    DstFull = true;
  uint32_t DstNum = field(Hi, 2, 6);
  if (isMk1(Gen))
    S += printRegisterMk1(DstFull, DstNum);
  else if (isMk3(Gen))
    S += printRegisterMk3(DstFull, DstNum, false);
  S += printComponent(field(Hi, 0, 2)) + ", ";

  bool HighLow1 = Gen >= 3 && Opcode == 63 && Full;
  bool HighLow2 = Gen >= 3 && (Opcode == 62 || (Opcode == 63 && Full));
  auto Modifier = [&](uint32_t M, bool HighLow) -> std::string {
    switch (M) {
    case 1:
      if (Opcode == 28 || Opcode == 29 || Opcode == 31)
        return "(not)";
      return HighLow ? "(high)" : "(neg)";
    case 2:
      return "(abs)";
    case 3:
      return "(absneg)";
    default:
      return HighLow ? "(low)" : "";
    }
  };
  auto Source = [&](uint32_t F) -> std::string {
    uint32_t Field = field(F, 0, 12), Kind = field(F, 12, 2);
    uint32_t Num = field(F, 2, 10), Comp = field(F, 0, 2);
    if (isMk1(Gen))
      return printAlu2SourceMk1(Full, Kind, Num, Comp, Field);
    if (isMk3(Gen))
      return printAlu2SourceMk3(Full, Kind, Num, Comp, Field);
    return std::string();
  };

  S += Modifier(field(Lo, 14, 2), HighLow1);
  if (Repeat != 0 && bit(Hi, 11))
    S += "(r)";
  S += Source(Lo);

  switch (Opcode) {
  case 4: case 6: case 9: case 10: case 11: case 12: case 13: case 26:
  case 30: case 51: case 52: case 53: case 61:
    return S;
  case 60:
    if (Gen != 0)
      return S;
    break;
  case 57:
    if (Cond == 4 && Gen >= 3)
      return S;
    break;
  default:
    break;
  }
  S += ", ";
  S += Modifier(field(Lo, 30, 2), HighLow2);
  if (Repeat != 0 && bit(Hi, 19))
    S += "(r)";
  S += Source(Lo >> 16);
  return S;
}

std::string vcc::getAlu3Mnemonic(uint32_t Opcode, bool HighBit14) {
  static const char *const Names[16] = {
      "",          "madsh.u16", "",         "madsh.m16", "mad.u24",
      "mad.s24",   "mad.f16",   "mad.f32",  "sel.b16",   "sel.b32",
      "sel.s16",   "sel.s32",   "sel.f16",  "sel.f32",   "sad.s16",
      "sad.s32"};
  if (Opcode == 0)
    return HighBit14 ? "mad.u16" : "mad.u16.lo";
  if (Opcode == 2)
    return HighBit14 ? "mad.s16" : "mad.s16.lo";
  return Opcode < 16 ? Names[Opcode] : "";
}

std::string vcc::getAlu3AltMnemonic(uint32_t Opcode, bool Full, uint32_t Gen) {
  static const char *const Mk3Names[5] = {"fmah.f32", "fmam.f32", "fmal.f32",
                                          "fmaf.f32", "scale"};
  static const char *const Shifts[5] = {"shrm.b", "shlm.b", "shrg.b", "shlg.b",
                                        "andg.b"};
  if (Gen == 2 && Opcode <= 4)
    return Mk3Names[Opcode];
  if (Gen == 3 && Opcode == 0)
    return "mad32.u16";
  if (Opcode >= 8 && Opcode <= 12)
    return std::string(Shifts[Opcode - 8]) + (Full ? "32" : "16");
  return std::string();
}

std::string vcc::printAlu3Instruction(uint32_t Lo, uint32_t Hi, uint32_t Gen) {
  uint32_t Repeat = field(Hi, 8, 2), Opcode = field(Hi, 23, 4);
  bool Alt = isMk3(Gen) && bit(Lo, 13);
  bool H14 = bit(Hi, 14), H10 = bit(Hi, 10);

  bool SrcFull, DstFull;
  if (!Alt) {
    switch (Opcode) {
    case 1: case 3: case 4: case 5: case 7: case 9: case 11: case 13: case 15:
      SrcFull = true;
      break;
    case 0: case 2:
      SrcFull = H14;
      break;
    default:
      SrcFull = false;
      break;
    }
    DstFull = (Opcode == 0 || Opcode == 2) ? SrcFull : (SrcFull != H14);
  } else if (Opcode == 0) {
    SrcFull = DstFull = Gen == 3;
  } else {
    SrcFull = Opcode == 4 ? false : H10;
    DstFull = H14 != H10;
  }

  std::string S;
  if (Repeat == 0) {
    if (bit(Hi, 11) && bit(Lo, 15))
      S += "(nop3) ";
    else if (bit(Hi, 11))
      S += "(nop1) ";
    else if (bit(Lo, 15))
      S += "(nop2) ";
  }
  const uint8_t(*Table)[4] = Gen <= 1 ? Alu3ModifiersMk1 : Alu3ModifiersMk3;
  if (Gen <= 3) {
    S += (Alt ? getAlu3AltMnemonic(Opcode, SrcFull, Gen)
              : getAlu3Mnemonic(Opcode, H14)) +
         " ";
    if ((!Alt || Opcode == 0) && H10) {
      uint32_t Sat = Table[Opcode][3];
      S += Sat == 1 ? "(sat)" : Sat == 2 ? "(clamp)" : "";
    }
    uint32_t DstNum = field(Hi, 2, 6);
    S += isMk1(Gen) ? printRegisterMk1(DstFull, DstNum)
                    : printRegisterMk3(DstFull, DstNum, false);
  } else {
    S += " ";
  }
  S += printComponent(field(Hi, 0, 2)) + ", ";

  bool AnyHigh = Gen == 3 && Alt && Opcode == 0 &&
                 (bit(Lo, 14) || bit(Lo, 30) || bit(Lo, 31));
  auto Modifier = [&](bool F, unsigned Index) -> std::string {
    std::string M;
    if (Gen == 3 && Alt) {
      if ((Opcode == 10 || Opcode == 11) && F)
        M += "(neg)";
      if (Opcode == 0)
        M += F ? "(high)" : "(low)";
    }
    if (Gen <= 3 && F && !(Index == 2 && AnyHigh))
      M += sourceModifierName(Table[Opcode][Index]);
    return M;
  };
  bool Imm1 = Alt && Opcode >= 8 && Opcode <= 12;
  auto Source = [&](uint32_t F, bool Const) -> std::string {
    uint32_t Kind = Const ? (Imm1 ? 2 : 1) : 0;
    uint32_t Field = field(F, 0, 12), Num = field(F, 2, 10),
             Comp = field(F, 0, 2);
    if (isMk1(Gen))
      return printAlu3SourceMk1(SrcFull, Kind, Num, Comp, Field);
    if (isMk3(Gen))
      return printAlu3SourceMk3(SrcFull, Kind, Num, Comp, Field);
    return std::string();
  };

  S += Modifier(bit(Lo, 14), 0);
  if (bit(Hi, 11))
    S += "(r)";
  S += Source(Lo, bit(Lo, 12));

  S += ", " + Modifier(bit(Lo, 30), 1);
  if (bit(Lo, 15))
    S += "(r)";
  uint32_t Kind2 = isMk1(Gen) && bit(Lo, 13) ? 1 : 0;
  uint32_t Num2 = field(Hi, 17, 6), Comp2 = field(Hi, 15, 2);
  if (isMk1(Gen))
    S += printSourceOperandMk1(SrcFull, Kind2, Num2, Comp2, 0, 3);
  else if (isMk3(Gen))
    S += printSourceOperandMk3(SrcFull, Kind2, Num2, Comp2, 0, 3);

  S += ", " + Modifier(bit(Lo, 31), 2);
  if (bit(Lo, 29))
    S += "(r)";
  S += Source(Lo >> 16, bit(Lo, 28));
  return S;
}
