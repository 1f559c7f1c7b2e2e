//===- DisasmOperands.cpp - Operand spellings shared by all printers ------===//

#include "llvm/lib/Disassembler/DisassemblerInternal.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace vcc;
using namespace vcc::disasm;

// Holds the spellings of registers, constants and immediates that the category printers share.
// Integers go through formatText and floating-point values through fixed6, both limited to 99
// characters; the operand functions then add a register prefix and a component. The ALU entry
// points are wrappers that fix the generation and immediate form of printAluSource, which sends
// relative, register and immediate fields to their own printers. Values outside a table give
// shortened or empty text instead of an error.
std::string vcc::formatText(const char *Fmt, ...) {
  char Buf[100];
  va_list Args;
  va_start(Args, Fmt);
  int N = std::vsnprintf(Buf, sizeof(Buf), Fmt, Args);
  va_end(Args);
  if (N < 0)
    return std::string();
  // vsnprintf returns the length the uncut text would have had, so without the minimum a long
  // result would read past Buf.
  return std::string(Buf, std::min<size_t>(size_t(N), sizeof(Buf) - 1));
}

std::string vcc::disasm::udec(uint32_t V) { return formatText("%u", V); }

std::string vcc::disasm::fixed6(double V) {
  // std::to_chars is locale-free and rounds exactly, as "%f" does in the C
  // locale.
  char Buf[400];
  // The largest double has 309 digits before the point, so with a sign, the point and six decimals
  // it fits in the 400 bytes.
  auto R = std::to_chars(Buf, Buf + sizeof(Buf), V, std::chars_format::fixed,
                         6);
  if (R.ec != std::errc())
    return std::string();
  std::string S(Buf, R.ptr);
  if (S.size() > 99)
    S.resize(99);
  return S;
}

std::string vcc::printComponent(uint32_t Comp) {
  static const char *const Names[] = {".x", ".y", ".z", ".w"};
  return Comp <= 3 ? Names[Comp] : ".";
}

std::string vcc::printRegisterMk1(bool Full, uint32_t Num) {
  if (Num == 62)
    return "p0";
  return (Full ? "r" : "hr") + udec(Num);
}

std::string vcc::printRegisterMk3(bool Full, uint32_t Num, bool Const) {
  // Constants are handled first, so constant 62 prints as "c62" and not as the predicate register
  // "p0".
  if (Const)
    return "c" + udec(Num);
  if (Num == 62)
    return "p0";
  if (inRange(Num, 48, 55))
    return "sr" + udec(Num);
  return (Full ? "r" : "hr") + udec(Num);
}

// A texture operand of register 62 is "p0" with its component like every
// other category: "p062" names no register.
static std::string printSourceOperand(bool Mk3, bool Full, uint32_t Kind,
                                      uint32_t Num, uint32_t Comp,
                                      uint32_t Imm) {
  std::string S;
  switch (Kind) {
  case 0:
    if (Num == 62)
      return "p0" + printComponent(Comp);
    if (Mk3 && inRange(Num, 48, 55))
      S = Full ? "sr" : "hsr";
    else
      S = Full ? "r" : "hr";
    break;
  case 1:
    S = Full ? "c" : "hc";
    break;
  case 2:
    // An immediate is a bare number; returning here keeps the component off it.
    return udec(Imm);
  case 3:
    S = " ";
    break;
  default:
    break;
  }
  return S + udec(Num) + printComponent(Comp);
}

std::string vcc::printSourceOperandMk1(bool Full, uint32_t Kind, uint32_t Num,
                                       uint32_t Comp, uint32_t Imm,
                                       uint32_t) {
  return printSourceOperand(false, Full, Kind, Num, Comp, Imm);
}

std::string vcc::printSourceOperandMk3(bool Full, uint32_t Kind, uint32_t Num,
                                       uint32_t Comp, uint32_t Imm,
                                       uint32_t) {
  return printSourceOperand(true, Full, Kind, Num, Comp, Imm);
}

std::string vcc::printRelativeOperand(uint32_t Field, bool Full) {
  std::string S = Full ? "" : "h";
  S += bit(Field, 10) ? "c" : "r";
  S += "<a0.x";
  // Moves the 10-bit offset to the top and shifts it back arithmetically to extend its sign: 0x3FF
  // becomes -1 and prints as "<a0.x-1>", while 3 prints as "<a0.x + 3>". A zero offset is left
  // out.
  int32_t Off = int32_t(field(Field, 0, 10) << 22) >> 22;
  if (Off > 0)
    S += " + " + dec(Off);
  else if (Off < 0)
    S += "-" + dec(-Off);
  return S + ">";
}

std::string vcc::printAluImmediate(uint32_t Field) {
  // With bit 11 clear the low 11 bits are a signed integer from -1024 to 1023, so 0x7FF gives -1.
  // With it set the low four bits index the constant table and bit 10 adds "h": 0x801 gives
  // "(0.5)" and 0xC01 "h(0.5)".
  if (!bit(Field, 11)) {
    int32_t V = int32_t(field(Field, 0, 11) << 21) >> 21;
    return V < 0 ? "-" + dec(-V) : dec(V);
  }
  static const char *const Names[] = {
      "(0.0)",       "(0.5)",       "(1.0)",        "(2.0)",
      "(e)",         "(pi)",        "(1/pi)",       "(1/log2(e))",
      "(log2(e))",   "(1/log2(10))", "(log2(10))",  "(4.0)"};
  uint32_t Index = field(Field, 0, 4);
  if (Index >= 12)
    return std::string();
  return std::string(bit(Field, 10) ? "h" : "") + Names[Index];
}

std::string vcc::printHalfImmediate(uint32_t Half) {
  uint32_t Sign = field(Half, 15, 1), Exp = field(Half, 10, 5),
           Frac = field(Half, 0, 10);
  // Exponent 31 is reserved for infinities and NaNs, which must not reach the scaling below. The
  // sign of a NaN is dropped. As an ordinary case, 0x3C00 has exponent 15 and fraction 0, so 1024
  // * 2^-10 prints as "h(1.000000)".
  if (Exp == 31) {
    if (Frac)
      return "h(NAN)";
    return Sign ? "h(NEGINF)" : "h(INF)";
  }
  // binary16 to binary32 is exact: value = frac * 2^(exp-25) (subnormals
  // with exp 1 and no implicit bit).
  double V = Exp ? std::ldexp(double(Frac | 0x400), int(Exp) - 25)
                 : std::ldexp(double(Frac), -24);
  if (Sign)
    V = -V;
  return "h(" + fixed6(V) + ")";
}

std::string vcc::disasm::printRegisterSource(bool Mk3, bool Full, uint32_t Num,
                                            uint32_t Comp) {
  std::string S;
  if (Mk3 && inRange(Num, 48, 55))
    return (Full ? "sr" : "hsr") + udec(Num) + printComponent(Comp);
  // Bit 8 is a flag and not part of the number: 0x105 on a full register prints as "(last)r5".
  if (Mk3 && bit(Num, 8)) {
    S = "(last)";
    Num &= 0xFF;
  }
  return S + (Full ? "r" : "hr") + udec(Num) + printComponent(Comp);
}

// The ALU source-operand family: Mk1 or Mk3 forms, ALU2 or ALU3
// immediates.
static std::string printAluSource(bool Mk3, bool Alu3, bool Full, uint32_t Kind,
                                  uint32_t Num, uint32_t Comp,
                                  uint32_t Field) {
  switch (Kind) {
  case 0:
    if (bit(Field, 11))
      return printRelativeOperand(Field, Full);
    return printRegisterSource(Mk3, Full, Num, Comp);
  case 1:
    return (Full ? "c" : "hc") + udec(Num) + printComponent(Comp);
  case 2:
    if (Alu3)
      return udec(Field);
    // A half-precision integer gets its "h(...)" here, so 5 becomes "h(5)". Table constants are
    // excluded because printAluImmediate takes their "h" from bit 10.
    if (!bit(Field, 11) && !Full)
      return "h(" + printAluImmediate(Field) + ")";
    return printAluImmediate(Field);
  case 3:
    return " " + udec(Num) + printComponent(Comp);
  default:
    return std::string();
  }
}

std::string vcc::printAlu2SourceMk1(bool Full, uint32_t Kind, uint32_t Num,
                                    uint32_t Comp, uint32_t Field) {
  return printAluSource(false, false, Full, Kind, Num, Comp, Field);
}
std::string vcc::printAlu2SourceMk3(bool Full, uint32_t Kind, uint32_t Num,
                                    uint32_t Comp, uint32_t Field) {
  return printAluSource(true, false, Full, Kind, Num, Comp, Field);
}
std::string vcc::printAlu3SourceMk1(bool Full, uint32_t Kind, uint32_t Num,
                                    uint32_t Comp, uint32_t Field) {
  return printAluSource(false, true, Full, Kind, Num, Comp, Field);
}
std::string vcc::printAlu3SourceMk3(bool Full, uint32_t Kind, uint32_t Num,
                                    uint32_t Comp, uint32_t Field) {
  return printAluSource(true, true, Full, Kind, Num, Comp, Field);
}
