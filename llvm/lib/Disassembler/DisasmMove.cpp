//===- DisasmMove.cpp - Move and conversion instruction text --------------===//

#include "llvm/lib/Disassembler/DisassemblerInternal.h"

#include <cstring>

using namespace vcc;
using namespace vcc::disasm;

// Spells category 1 instructions, the moves, conversions and swizzles. printMovInstruction cuts
// the high word into fields, asks the Mk1 or Mk3 mnemonic function for a name that usually ends in
// this source-then-destination type suffix, and then appends modifiers, destination and sources.
// Both generations share one source printer, reached through thin wrappers that fix its Mk3 flag.
// From generation 4 on, only the modifiers and a possible comma are printed.
static std::string typeSuffix(uint32_t SrcType, uint32_t DstType) {
  return "." + getTypeName(1, SrcType, false) + getTypeName(1, DstType, false);
}

// Numbers 60 and 61 name special destinations only when DstRel is false: a relative destination
// keeps an offset in the same bits, so an offset of 240 would read as number 60. An Op of 2 or 3
// gets no name, just the type suffix.
std::string vcc::getMovMnemonicMk1(uint32_t, uint32_t Op, uint32_t SrcType,
                                   uint32_t DstType, uint32_t DstNum,
                                   bool DstRel) {
  if (Op == 1)
    return "movp";
  if (Op == 0 && !DstRel) {
    if (DstNum == 60)
      return "movpc";
    if (DstNum == 61)
      return "mova";
  }
  std::string S;
  if (Op == 0)
    S = SrcType == DstType ? "mov" : "cov";
  return S + typeSuffix(SrcType, DstType);
}

std::string vcc::getMovMnemonicMk3(uint32_t, uint32_t Op, uint32_t SubOp,
                                   uint32_t SrcType, uint32_t DstType,
                                   uint32_t DstNum, uint32_t DstComp,
                                   uint32_t SrcNum, uint32_t SrcKind,
                                   bool DstRel) {
  switch (Op) {
  case 0: {
    if (!DstRel) {
      if (DstNum == 60)
        return "movpc";
      if (DstNum == 63)
        return "invsr";
      if (DstNum == 61)
        return DstComp == 1 ? "mova1" : "mova";
    }
    bool SrcSpecial = inRange(SrcNum, 48, 55);
    bool DstSpecial = inRange(DstNum, 48, 55);
    std::string S;
    if (SrcType != DstType)
      S = (SrcSpecial || (!DstRel && DstSpecial)) ? "movs" : "cov";
    else
      S = (SrcKind == 0 && (DstSpecial || SrcSpecial)) ? "movs" : "mov";
    return S + typeSuffix(SrcType, DstType);
  }
  case 1:
    return "movp";
  case 2: {
    // SubOp 3 has an empty name, so only the type suffix is printed; the mask keeps the index
    // inside the table.
    static const char *const Names[4] = {"swz", "gat", "sct", ""};
    return Names[SubOp & 3] + typeSuffix(SrcType, DstType);
  }
  default: {
    static const char *const Widths[4] = {".w32", ".w64", ".w96", ".w128"};
    return std::string("movmsk") + Widths[SubOp & 3];
  }
  }
}

static std::string printMovSource(bool Mk3, bool Full, uint32_t Kind,
                                  uint32_t Num, uint32_t Comp, uint32_t Type,
                                  uint32_t Raw) {
  switch (Kind) {
  case 0:
    // Tested before the register number, because bit 11 is also part of Num. The whole field is
    // passed on, since the relative printer extracts its own offset and register file.
    if (bit(Raw, 11))
      return printRelativeOperand(Raw, Full);
    if (Mk3 && Num == 60)
      return "MBreg";
    return printRegisterSource(Mk3, Full, Num, Comp);
  case 1:
    return (Full ? "c" : "hc") + udec(Num) + printComponent(Comp);
  case 2:
    switch (Type) {
    case 0:
      return printHalfImmediate(Raw & 0xFFFF);
    // Copying the bits reinterprets them without an aliasing violation: 0x3F800000 prints as
    // "(1.000000)".
    case 1: {
      float F;
      std::memcpy(&F, &Raw, sizeof(F));
      return "(" + fixed6(F) + ")";
    }
    case 2:
      return udec(Raw & 0xFFFF);
    case 3:
      return formatText("(0x%x)", Raw);
    // Types 4 and 6 sign-extend the low 16 bits, so 0xFFFF prints as -1 here but as 65535 under
    // type 2.
    case 4:
    case 6:
      return dec(int16_t(Raw & 0xFFFF));
    default:
      return dec(int32_t(Raw));
    }
  default:
    return " " + udec(Num) + printComponent(Comp);
  }
}

std::string vcc::printMovSourceMk1(bool Full, uint32_t Kind, uint32_t Num,
                                   uint32_t Comp, uint32_t Type, uint32_t Raw) {
  return printMovSource(false, Full, Kind, Num, Comp, Type, Raw);
}

std::string vcc::printMovSourceMk3(bool Full, uint32_t Kind, uint32_t Num,
                                   uint32_t Comp, uint32_t Type, uint32_t Raw) {
  return printMovSource(true, Full, Kind, Num, Comp, Type, Raw);
}

std::string vcc::printMovInstruction(uint32_t Lo, uint32_t Hi, uint32_t Gen) {
  // DstOff overlaps DstComp and DstNum: the low eight bits are either one offset or a component
  // and a number, and Rel tells which.
  uint32_t DstComp = field(Hi, 0, 2), DstNum = field(Hi, 2, 6),
           DstOff = field(Hi, 0, 8), DstType = field(Hi, 14, 3),
           SrcType = field(Hi, 18, 3), SrcKind = field(Hi, 21, 2),
           Round = field(Hi, 23, 2), Op = field(Hi, 25, 2);
  bool Rel = bit(Hi, 17);
  bool Mk3 = isMk3(Gen);
  // Bit 26 is the upper bit of Op, so bits 8 and 9 are a sub-operation only for Op 2 and 3. For
  // the other moves disassembleInstruction prints them as the repeat count.
  uint32_t SubOp = (Mk3 && bit(Hi, 26)) ? field(Hi, 8, 2) : 3;
  static const char *const Rounds[4] = {"", "(even)", "(pos_infinity)",
                                        "(neg_infinity)"};
  std::string Mods = Rounds[Round];
  if (bit(Hi, 10))
    Mods += "(sat)";
  if (Gen >= 4)
    return " " + Mods + (Op != 3 ? ", " : "");

  // An odd type code means full registers, an even one half registers.
  bool DstFull = DstType & 1, SrcFull = SrcType & 1;
  std::string S;
  if (Mk3)
    S = getMovMnemonicMk3(1, Op, SubOp, SrcType, DstType, DstNum, DstComp,
                          Lo >> 2, SrcKind, Rel);
  else
    S = getMovMnemonicMk1(1, Op, SrcType, DstType, DstNum, Rel);
  S += " " + Mods;

  // Destination.
  std::string Comp = printComponent(DstComp);
  // The Mk3 swizzle family ignores Rel and prints its destination as a plain number.
  if (Rel && !(Mk3 && Op == 2)) {
    S += "r<a0.x";
    if (DstOff)
      S += " + " + udec(DstOff);
    S += ">";
  } else if (DstNum <= 47) {
    S += (DstFull ? "r" : "hr") + udec(DstNum) + Comp;
  } else if (!Mk3) {
    if (DstNum == 60)
      S += "PCreg";
    else if (DstNum == 61)
      S += "a0" + Comp;
    else if (DstNum == 62)
      S += "p0" + Comp;
    else
      S += Comp;
  } else if (DstNum <= 55) {
    S += "sr" + udec(DstNum) + Comp;
  } else if (Op != 2) {
    if (DstNum == 60)
      S += DstComp == 1 ? "MBreg" : "PCreg";
    else if (DstNum == 61)
      S += (DstComp == 1 ? "a1" : "a0") + Comp;
    else if (DstNum == 63)
      S += "dr63" + Comp;
    else
      S += Comp;
  } else if (DstNum != 60) {
    S += Comp;
  }

  // The low two bits are the component and the rest the number, so 0x09 with a full source
  // register gives "r2.y". This serves the whole low word as well as one 8-bit swizzle field.
  auto Source = [&](uint32_t Raw) {
    return Mk3 ? printMovSourceMk3(SrcFull, SrcKind, Raw >> 2, Raw & 3,
                                   SrcType, Raw)
               : printMovSourceMk1(SrcFull, SrcKind, Raw >> 2, Raw & 3,
                                   SrcType, Raw);
  };
  std::string Repeat = bit(Hi, 11) ? "(r)" : "";
  if (!Mk3 || Op == 0 || Op == 1 || (Op == 3 && Gen == 2))
    return S + ", " + Repeat + Source(Lo);
  if (Op == 3)
    return S;

  // The swizzle family: four 8-bit fields.
  uint32_t F[4] = {field(Lo, 0, 8), field(Lo, 8, 8), field(Lo, 16, 8),
                   field(Lo, 24, 8)};
  auto FurtherDst = [&](uint32_t V) -> std::string {
    uint32_t N = V >> 2;
    if (N <= 47)
      return (DstFull ? "r" : "hr") + udec(N) + printComponent(V & 3);
    // Number 60 prints as nothing, yet the caller's comma stays, so the operand positions remain
    // countable.
    if (N == 60)
      return std::string();
    return printComponent(V & 3);
  };
  // The four fields are shared out by sub-operation: swz has two destinations and two sources, gat
  // one destination and four sources, sct four destinations and one source. The first destination
  // is already in S.
  switch (SubOp) {
  case 0:
    return S + ", " + FurtherDst(F[2]) + ", " + Source(F[0]) + ", " +
           Source(F[1]);
  case 1:
    return S + ", " + Source(F[0]) + ", " + Source(F[1]) + ", " +
           Source(F[2]) + ", " + Source(F[3]);
  case 2:
    return S + ", " + FurtherDst(F[1]) + ", " + FurtherDst(F[2]) + ", " +
           FurtherDst(F[3]) + ", " + Source(F[0]);
  default:
    return S + ", " + Source(F[0]);
  }
}
