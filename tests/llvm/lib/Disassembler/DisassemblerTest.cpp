//===- DisassemblerTest.cpp - Instruction text, category by category -----===//
//
// Word pairs and their texts; where no word is given the fields are packed
// by the small builders below, so a wrong field position shows as a wrong
// text rather than hiding in a hand-made constant.
//
//===----------------------------------------------------------------------===//

#include "llvm/lib/Disassembler/Disassembler.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace vcc;

namespace {

// One table row: the low and high instruction words, the code that selects which printer behaviour
// applies, and the exact text expected. The members are filled by position in the braces, so
// reordering them would silently swap the words in the tables.
struct Case {
  uint32_t Lo, Hi, Gen;
  const char *Text;
};

using Printer = std::string (*)(uint32_t, uint32_t, uint32_t);

// Runs one printer over a table. EXPECT_EQ does not stop the loop, so one run reports each failing
// row. A function pointer parameter lets the same loop serve the category printers and the
// whole-instruction wrapper.
void expectTexts(Printer P, const std::vector<Case> &Cases) {
  for (size_t I = 0; I != Cases.size(); ++I) {
    const Case &C = Cases[I];
    // The text is compared by content, since the left side is a std::string. The stream prints the
    // row index before switching to hex for the words, then returns to decimal for the code,
    // because std::hex stays in force until changed.
    EXPECT_EQ(P(C.Lo, C.Hi, C.Gen), C.Text)
        << "case " << I << ": " << std::hex << C.Lo << ", " << C.Hi
        << " at code " << std::dec << C.Gen;
  }
}

// disassembleInstruction is also called below with an output string and a word array. This wrapper
// names the form that returns a string and gives it the plain Printer signature, so it fits
// expectTexts.
std::string frame(uint32_t Lo, uint32_t Hi, uint32_t Gen) {
  return disassembleInstruction(Lo, Hi, Gen);
}

// The category sits in the top three bits of the high word, so cat(7) is 0xE0000000. The parameter
// is unsigned, which keeps a shift into bit 31 well defined.
constexpr uint32_t cat(uint32_t C) { return C << 29; }
// A register field is the number times four plus the component, so reg(2, 1) is 9 and prints as
// r2.y, and reg(62, 1) is 0xF9. Nothing is masked: a component above 3 would spill into the
// number.
constexpr uint32_t reg(uint32_t Num, uint32_t Comp) { return Num << 2 | Comp; }

// ALU2: opcode, full sources, destination field, source fields with kind and
// modifier, further high bits.
uint32_t alu2Hi(uint32_t Op, bool Full, uint32_t Dst, uint32_t Extra = 0) {
  // The opcode starts at bit 21 and the full-width flag is bit 20. Extra is ORed in last, so it
  // can set bits but not clear any that the other arguments put there. No argument is range
  // checked.
  return cat(2) | Op << 21 | uint32_t(Full) << 20 | Dst | Extra;
}
uint32_t alu2Lo(uint32_t F1, uint32_t K1, uint32_t M1, uint32_t F2, uint32_t K2,
                uint32_t M2) {
  // Both sources share one layout, 16 bits apart: a 12-bit field, two kind bits and two modifier
  // bits. The commonest word here, with r2.y as register source and c5.x as constant, is 9 | 20 <<
  // 16 | 1 << 28, or 0x10140009.
  return F1 | K1 << 12 | M1 << 14 | F2 << 16 | K2 << 28 | M2 << 30;
}
// ALU3: opcode, source 2 register field, further high bits.
uint32_t alu3Hi(uint32_t Op, uint32_t Dst, uint32_t Src2, uint32_t Extra = 0) {
  // Unlike the two-source form, source 2 lives in the high word, with its number from bit 17 and
  // its component at bits 15 and 16. For r2.y, field 9, this gives 2 << 17 | 1 << 15, or 0x48000.
  return cat(3) | Op << 23 | (Src2 >> 2) << 17 | (Src2 & 3) << 15 | Dst | Extra;
}
uint32_t flowHi(uint32_t Op, uint32_t Extra = 0) {
  // The category term is zero and stands only to keep the builders alike. Flow opcodes start at
  // bit 23, while the two-source opcodes start at bit 21.
  return cat(0) | Op << 23 | Extra;
}

// The frame's flags and their order.
TEST(DisassemblerFrame, FlagsPerCategory) {
  // One operand pair is reused in the first rows, so that only the flags differ between their
  // texts.
  uint32_t Add = alu2Lo(reg(2, 1), 0, 0, reg(5, 0), 1, 0);
  // Bit 28 gives (sy), bit 27 (jp), bit 12 (ss) and bit 13 (ul), with the repeat count from bit 8.
  // Thus 3 << 27 | 3 << 12 | 3 << 8 yields four flags and (rpt3), in the fixed order of the text
  // rather than by bit position. The frame puts the semicolon directly after the printer's text,
  // which is why "nop " with its trailing blank becomes "nop ;".
  expectTexts(frame, {
      {Add, alu2Hi(0, true, reg(1, 0)), 0, "add.f r1.x, r2.y, c5.x;"},
      {Add, alu2Hi(0, true, reg(1, 0), 1 << 28 | 1 << 8), 0,
       "(sy)(rpt1)add.f r1.x, r2.y, c5.x;"},
      {Add, alu2Hi(0, true, reg(1, 0), 3 << 27 | 3 << 12 | 3 << 8), 2,
       "(sy)(ss)(jp)(ul)(rpt3)add.f r1.x, r2.y, c5.x;"},
      // Flow control: repeat up to 7, "(ul)" only at codes 0 and 1, "(eq)".
      {0, flowHi(0, 7 << 8), 0, "(rpt7)nop ;"},
      {0, flowHi(0, 1 << 13 | 1 << 16), 0, "(ul)(eq)nop ;"},
      {0, flowHi(0, 1 << 13 | 1 << 16), 2, "(eq)nop ;"},
      // Move: bit 26 stops the repeat at codes 2 and 3 only.
      {0x1E, 0x2604430D | 1 << 28, 3, "(sy)movmsk.w128 r3.y;"},
      {0x1E, 0x2004410D, 3, "(rpt1)mov.f32f32 r3.y, r7.z;"},
      {0x1E, 0x2604410D, 1, "(rpt1).f32f32 r3.y, r7.z;"},
      // Texture and load/store carry only (sy) and (jp).
      {0x0E60002B, 0xA0C0100B | 3 << 27, 2,
       "(sy)(jp)sam (f32)r2.w, r5.y, s#3, t#7;"},
      {0xFFFFFFFF, 0xDFFFFFFF, 4, "(sy)(jp);"},
      {0xFFFFFFFF, 0xDFFFFFFF, 7, "(sy)(jp);"},
      {0, cat(7) | 1 << 28 | 1 << 12 | 1 << 27 | 1 << 13, 2, "(sy)(ss)(jp)bar;"},
  });
  // The string starts non-empty to show that this form replaces the contents instead of appending
  // to them.
  std::string Out = "old text";
  // The array holds the low word first and the high word second, the same order as the two
  // separate arguments.
  const uint32_t Words[2] = {Add, alu2Hi(0, true, reg(1, 0))};
  disassembleInstruction(Out, Words, 0);
  EXPECT_EQ(Out, "add.f r1.x, r2.y, c5.x;");
}

TEST(DisassemblerOperands, RegistersAndSources) {
  EXPECT_EQ(printRegisterMk1(true, 62), "p0");
  EXPECT_EQ(printRegisterMk1(false, 50), "hr50");
  // Number 50 is an ordinary register for Mk1 but takes the sr prefix for Mk3. The next check sets
  // the constant flag, which wins over the special name of number 62 and gives c62 instead of p0.
  EXPECT_EQ(printRegisterMk3(false, 50, false), "sr50");
  EXPECT_EQ(printRegisterMk3(false, 62, true), "c62");
  // Components run from 0 to 3. A value beyond them leaves the dot with no letter after it.
  EXPECT_EQ(printComponent(4), ".");
  EXPECT_EQ(printSourceOperandMk3(false, 0, 50, 0, 0, 3), "hsr50.x");
  EXPECT_EQ(printSourceOperandMk1(false, 0, 50, 0, 0, 3), "hr50.x");
  EXPECT_EQ(printSourceOperandMk1(true, 1, 62, 2, 0, 3), "c62.z");
  // Kind 2 is an immediate: the fifth argument is printed and the register number and component
  // are ignored. Kind 3 on the next line keeps the number but puts a blank where the register
  // letter would be.
  EXPECT_EQ(printSourceOperandMk3(true, 2, 9, 1, 77, 3), "77");
  EXPECT_EQ(printSourceOperandMk3(true, 3, 9, 1, 0, 3), " 9.y");
  // Register 62 of a texture operand is "p0" as in every other category.
  EXPECT_EQ(printSourceOperandMk1(true, 0, 62, 1, 0, 5), "p0.y");
  EXPECT_EQ(printSourceOperandMk3(true, 0, 62, 1, 0, 5), "p0.y");

  // The low ten bits are a signed offset and bit 10 selects c over r. In 0xBFF bit 10 is clear and
  // the offset bits are all ones, so the text is r with -1; 0xFFE has bit 10 set and an offset of
  // -2. A positive offset is spaced out as " + 4", a negative one is not, and zero is left out.
  EXPECT_EQ(printRelativeOperand(0xBFF, true), "r<a0.x-1>");
  EXPECT_EQ(printRelativeOperand(0x800, true), "r<a0.x>");
  EXPECT_EQ(printRelativeOperand(0x804, false), "hr<a0.x + 4>");
  EXPECT_EQ(printRelativeOperand(0xFFE, true), "c<a0.x-2>");

  // Each row picks one of four source printers by Mk3 and Alu3. A two-source immediate is an
  // 11-bit signed value, so 0x3FF is 1023 and 0x400 is -1024. With bit 11 set it is instead an
  // index into named constants: 0x805 and 0xC05 both select (pi), and index 12 in 0x80C is past
  // the names and prints nothing. The three-source printer reads the same 0xC05 as plain 3077.
  struct Src {
    bool Mk3, Alu3, Full;
    uint32_t Kind, Field;
    const char *Text;
  } Cases[] = {
      {false, false, false, 2, 0x7FF, "h(-1)"},
      {false, false, true, 2, 0x7FF, "-1"},
      {false, false, true, 2, 0x3FF, "1023"},
      {false, false, true, 2, 0x400, "-1024"},
      {false, false, true, 2, 0x805, "(pi)"},
      {false, false, false, 2, 0xC05, "h(pi)"},
      {false, false, true, 2, 0x80C, ""},
      {false, false, true, 2, 0x809, "(1/log2(10))"},
      {false, true, true, 2, 0xC05, "3077"},
      {true, false, true, 0, reg(50, 0), "sr50.x"},
      {true, false, false, 0, reg(50, 0), "hsr50.x"},
      {true, false, true, 0, reg(0x105, 1), "(last)r5.y"},
      {false, false, true, 0, reg(0x105, 1), "r261.y"},
      {true, true, true, 0, 0xBFF, "r<a0.x-1>"},
      {true, false, true, 1, reg(62, 3), "c62.w"},
      {false, false, true, 3, reg(7, 2), " 7.z"},
  };
  for (const Src &C : Cases) {
    // The printers take the split number and component as well as the raw field, because relative
    // and immediate forms need the undivided bits. The number keeps ten bits: 0x105 prints as r261
    // for Mk1, while Mk3 reads the 0x100 part as (last) and leaves r5.
    uint32_t Num = (C.Field >> 2) & 0x3FF, Comp = C.Field & 3;
    // Each inner conditional yields a function, which the parentheses then call, so both printers
    // of a pair must have the same signature.
    std::string T =
        C.Alu3 ? (C.Mk3 ? printAlu3SourceMk3 : printAlu3SourceMk1)(
                     C.Full, C.Kind, Num, Comp, C.Field)
               : (C.Mk3 ? printAlu2SourceMk3 : printAlu2SourceMk1)(
                     C.Full, C.Kind, Num, Comp, C.Field);
    EXPECT_EQ(T, C.Text) << std::hex << C.Field;
  }
}

TEST(DisassemblerOperands, HalfImmediates) {
  // An exponent field of all ones, 0x7C00, means infinity when the low ten bits are zero and NaN
  // otherwise, and the sign shows for infinity only. The smallest subnormal, 0x0001, is about
  // 0.00000006 and so prints as zero at six decimals, while 0x8000 keeps its minus sign.
  struct {
    uint32_t Half;
    const char *Text;
  } Cases[] = {{0x3C00, "h(1.000000)"}, {0x0001, "h(0.000000)"},
               {0x3800, "h(0.500000)"}, {0xC000, "h(-2.000000)"},
               {0x8000, "h(-0.000000)"}, {0x7BFF, "h(65504.000000)"},
               {0x7C00, "h(INF)"},       {0xFC00, "h(NEGINF)"},
               {0x7E00, "h(NAN)"},       {0xFE00, "h(NAN)"},
               {0x7C01, "h(NAN)"}};
  for (const auto &C : Cases)
    EXPECT_EQ(printHalfImmediate(C.Half), C.Text) << std::hex << C.Half;
}

// Every half against the host's own conversion and "%f".
TEST(DisassemblerOperands, HalfImmediateExactOverAllHalves) {
  // The counter is wider than the 16-bit value it enumerates. A uint16_t would wrap from 0xFFFF to
  // 0 and the loop would not end.
  for (uint32_t H = 0; H != 0x10000; ++H) {
    uint16_t Bits = uint16_t(H);
    _Float16 F;
    // Copying the bytes reinterprets the bit pattern. A cast or assignment would convert the
    // integer's numeric value instead.
    std::memcpy(&F, &Bits, sizeof(F));
    // Widening is exact, since each half value can be represented as a float, so no rounding
    // enters the reference text.
    float V = float(F);
    std::string Want;
    // Only a NaN differs from itself. The special values need their own branches because "%f"
    // would write its own words for them, not the NAN, INF and NEGINF expected here.
    if (V != V)
      Want = "h(NAN)";
    else if (V == __builtin_inff())
      Want = "h(INF)";
    else if (V == -__builtin_inff())
      Want = "h(NEGINF)";
    else {
      // The longest result is "h(-65504.000000)", 16 characters, so the buffer has ample room.
      char Buf[64];
      // snprintf writes the decimal separator of the current LC_NUMERIC setting. The reference
      // text therefore depends on the process being in the C locale when this test runs.
      std::snprintf(Buf, sizeof(Buf), "h(%f)", double(V));
      Want = Buf;
    }
    // ASSERT_EQ ends the test at the first mismatch, so a systematic error gives one message and
    // not one for each of 65536 values.
    ASSERT_EQ(printHalfImmediate(H), Want) << std::hex << H;
  }
}

TEST(DisassemblerOperands, FormatTextCutsAt99) {
  // The argument is well over the limit, so the size check shows that long text is cut and not
  // rejected or returned whole.
  std::string Long(150, 'a');
  EXPECT_EQ(formatText("%s", Long.c_str()).size(), 99u);
  EXPECT_EQ(formatText("%d|%d", -5, 7), "-5|7");
}

// Numbers do not follow the process's locale.
TEST(DisassemblerOperands, NumbersIgnoreTheLocale) {
  // Installed locale names differ between systems, so each language is tried in two spellings. Any
  // one with a decimal comma is enough.
  const char *Names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8",
                         "fr_FR.utf8"};
  const char *Found = nullptr;
  // setlocale returns null and changes nothing when a name is unknown. When it succeeds the switch
  // has already happened, so the loop must stop there and leave that locale active.
  for (const char *N : Names)
    if (std::setlocale(LC_NUMERIC, N)) {
      Found = N;
      break;
    }
  // Without a comma locale the checks below would pass without proving anything, so the test
  // reports itself as skipped.
  if (!Found)
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  // Both texts are produced while the comma locale is active. A printer that followed it would
  // give 0,500000 here.
  std::string Half = printHalfImmediate(0x3800);
  // 0x3FC00000 is the single-precision pattern of 1.5, printed through the immediate path of the
  // move source.
  std::string Move = printMovSourceMk1(true, 2, 0, 0, 1, 0x3FC00000);
  // The C locale, which a program starts in, is put back before the checks. The setting belongs to
  // the whole process and would otherwise reach later tests, including those that build their
  // expected text with snprintf.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(Half, "h(0.500000)");
  EXPECT_EQ(Move, "(1.500000)");
}

TEST(DisassemblerAlu, Alu2Text) {
  // The second source is a constant, so a printer that swapped the sources or dropped the kind
  // bits would show at once in the text.
  uint32_t Lo = alu2Lo(reg(2, 1), 0, 0, reg(5, 0), 1, 0);
  uint32_t R1 = reg(1, 0);
  // Bits 19 and 11 form a nop count worth 2 and 1, so both give (nop3). Once a repeat count is
  // set, the same two bits mean (r) on source 2 and source 1. One-source operations such as
  // floor.f leave out source 2 although the word holds one. Opcode 60 is the two-source setrm at
  // code 0 and the one-source ctz.b at code 1. An unused condition value, such as 6 in cmps.f,
  // leaves only the dot, and an unknown opcode leaves only the operands.
  expectTexts(printAlu2Instruction, {
      {Lo, alu2Hi(0, true, R1), 0, "add.f r1.x, r2.y, c5.x"},
      {Lo, alu2Hi(5, true, R1, 6 << 16), 0, "cmps.f. r1.x, r2.y, c5.x"},
      {Lo, alu2Hi(21, true, R1, 4 << 16), 2, "cmps.s.eq r1.x, r2.y, c5.x"},
      {Lo, alu2Hi(8, true, R1), 0, " r1.x, r2.y, c5.x"},
      {Lo, alu2Hi(9, true, R1), 0, "floor.f r1.x, r2.y"},
      {Lo, alu2Hi(60, true, R1), 0, "setrm r1.x, r2.y, c5.x"},
      {Lo, alu2Hi(60, true, R1), 1, "ctz.b r1.x, r2.y"},
      {Lo, alu2Hi(0, true, R1, 1 << 11 | 1 << 19), 0,
       "(nop3) add.f r1.x, r2.y, c5.x"},
      {Lo, alu2Hi(0, true, R1, 1 << 19), 0, "(nop2) add.f r1.x, r2.y, c5.x"},
      {Lo, alu2Hi(0, true, R1, 1 << 11 | 1 << 19 | 1 << 8), 0,
       "add.f r1.x, (r)r2.y, (r)c5.x"},
      // Destination width: bit 20 against bit 14; (shr), (ei), (sat).
      {Lo, alu2Hi(0, true, R1, 1 << 14 | 1 << 15 | 1 << 10), 0,
       "add.f (shr)(sat)hr1.x, r2.y, c5.x"},
      {Lo, alu2Hi(57, true, R1, 1 << 15), 2, "bary.f (ei)r1.x, r2.y, c5.x"},
      {Lo, alu2Hi(57, true, R1, 4 << 16), 3, "flat.b r1.x, r2.y"},
      {Lo, alu2Hi(62, true, R1, 2 << 16), 2, "shb.2 r1.x, r2.y, c5.x"},
      {Lo, alu2Hi(62, false, R1), 1, "shb. hr1.x, hr2.y, hc5.x"},
      // High/low sources of cat and addh from code 3.
      {alu2Lo(reg(2, 1), 0, 0, reg(5, 0), 1, 1), alu2Hi(63, true, R1), 3,
       "cat.u32 r1.x, (low)r2.y, (high)c5.x"},
      {alu2Lo(reg(2, 1), 0, 1, reg(5, 0), 1, 0), alu2Hi(63, false, R1), 3,
       "cat.u16 r1.x, (neg)hr2.y, hc5.x"},
      {alu2Lo(reg(2, 1), 0, 1, reg(5, 0), 1, 0), alu2Hi(62, false, R1), 3,
       "addh.u32 r1.x, (neg)hr2.y, (low)hc5.x"},
      {alu2Lo(reg(2, 1), 0, 1, reg(5, 0), 1, 3), alu2Hi(29, true, R1), 2,
       "or.b r1.x, (not)r2.y, (absneg)c5.x"},
      {alu2Lo(reg(2, 1), 0, 2, 0x7FF, 2, 0), alu2Hi(0, false, R1), 0,
       "add.f hr1.x, (abs)hr2.y, h(-1)"},
      {alu2Lo(0xBFF, 0, 0, 0xC05, 2, 0), alu2Hi(3, false, reg(62, 1)), 2,
       "mul.f p0.y, hr<a0.x-1>, h(pi)"},
      {alu2Lo(reg(50, 0), 0, 0, reg(0x105, 1), 0, 0), alu2Hi(16, true, R1), 2,
       "add.u r1.x, sr50.x, (last)r5.y"},
      {Lo, alu2Hi(0, true, R1), 4, "add.f .x, , "},
      {Lo, alu2Hi(9, true, R1, 1 << 10), 4, "floor.f (sat).x, "},
  });
}

TEST(DisassemblerAlu, Alu3Text) {
  // The destination is register zero and source 2 is r2.y, which alu3Hi puts into the high word.
  // The low word carries the other two sources.
  uint32_t R0 = reg(0, 0), S2 = reg(2, 1);
  // Sources r1.x and c3.z (constant flag of source 3).
  uint32_t Lo = reg(1, 0) | reg(3, 2) << 16 | 1u << 28;
  // High bit 11 and low bit 15 count nops worth 1 and 2; with a repeat set, they and low bit 29
  // put (r) on sources 1, 2 and 3. Low bits 14, 30 and 31 modify the three sources in order, as
  // (neg) or (abs), or as (high) against (low) in mad32.u16. High bit 10 means clamping for mad
  // but the b32 form for shlm, as andg without it prints b16. The immediate 14 is the field of
  // c3.z, 3 * 4 + 2, read as a number.
  expectTexts(printAlu3Instruction, {
      {Lo | 1u << 31, alu3Hi(7, R0, S2, 1 << 10), 0,
       "mad.f32 (clamp)r0.x, r1.x, r2.y, (neg)c3.z"},
      {Lo, alu3Hi(7, R0, S2, 1 << 11), 0,
       "(nop1) mad.f32 r0.x, (r)r1.x, r2.y, c3.z"},
      {Lo | 1 << 15 | 1 << 29, alu3Hi(7, R0, S2, 1 << 11 | 1 << 8), 1,
       "mad.f32 r0.x, (r)r1.x, (r)r2.y, (r)c3.z"},
      {Lo, alu3Hi(0, R0, S2), 0, "mad.u16.lo hr0.x, hr1.x, hr2.y, hc3.z"},
      {Lo, alu3Hi(0, R0, S2, 1 << 14 | 1 << 10), 0,
       "mad.u16 (sat)r0.x, r1.x, r2.y, c3.z"},
      {Lo, alu3Hi(5, R0, S2, 1 << 14), 2, "mad.s24 hr0.x, r1.x, r2.y, c3.z"},
      // The alternate table of the Mk3 forms; constants of 8-12 are
      // immediates.
      {Lo | 1 << 13, alu3Hi(9, R0, S2, 1 << 10), 2,
       "shlm.b32 r0.x, r1.x, r2.y, 14"},
      {Lo | 1 << 13, alu3Hi(9, R0, S2, 1 << 10 | 1 << 14), 3,
       "shlm.b32 hr0.x, r1.x, r2.y, 14"},
      {Lo | 1 << 13, alu3Hi(12, R0, S2), 2, "andg.b16 hr0.x, hr1.x, hr2.y, 14"},
      {Lo | 1 << 13, alu3Hi(3, R0, S2), 2, "fmaf.f32 hr0.x, hr1.x, hr2.y, hc3.z"},
      {Lo | 1 << 13 | 1 << 14 | 1u << 31, alu3Hi(0, R0, S2, 1 << 10), 3,
       "mad32.u16 (sat)r0.x, (high)r1.x, (low)r2.y, (high)c3.z"},
      {Lo | 1 << 13 | 1u << 31, alu3Hi(10, R0, S2), 3,
       "shrg.b16 hr0.x, hr1.x, hr2.y, (neg)14"},
      {Lo | 1 << 13 | 1 << 14, alu3Hi(8, R0, S2, 1 << 10), 2,
       "shrm.b32 r0.x, (neg)r1.x, r2.y, 14"},
      // Mk1 forms: bit 13 makes source 2 a constant.
      {Lo | 1 << 13, alu3Hi(7, R0, S2), 1, "mad.f32 r0.x, r1.x, c2.y, c3.z"},
      {Lo | 1 << 14 | 1 << 30 | 1u << 31, alu3Hi(14, R0, S2), 0,
       "sad.s16 hr0.x, (abs)hr1.x, (neg)hr2.y, (neg)hc3.z"},
      {Lo | 1 << 15, alu3Hi(7, R0, S2, 1 << 11), 4, "(nop3)  .x, (r), (r), "},
  });
}

TEST(DisassemblerFlow, FlowText) {
  // Bit 20 puts "!" before the first predicate and bits 21 and 22 choose its component; bit 13 and
  // bits 14 and 15 do the same for the second. From code 2 on, bits 5 to 7 select the branch kind,
  // so 1 is brao with two predicates and 3 is brac with an index. Code 1 ignores them, and the
  // same word prints as a plain br. The same 0x000FFFFF is -1 when read at 20 bits and 1048575
  // when read at 32. Operations without operands keep the blank after the mnemonic.
  expectTexts(printFlowInstruction, {
      {0xFFFD, flowHi(1, 1 << 20), 0, "br !p0.x, #-3"},
      {0xFFFFFFFD, flowHi(1, 1 << 20 | 3 << 21), 0, "br !p0.w, #-3"},
      {12, flowHi(1, 2 << 5 | 1 << 14), 2, "braa p0.x, p0.y, #12"},
      {5, flowHi(1, 1 << 5 | 2 << 14 | 1 << 13 | 1 << 20), 3,
       "brao !p0.x, !p0.z, #5"},
      {5, flowHi(1, 1 << 5 | 2 << 14), 1, "br p0.x, #5"},
      {5, flowHi(1, 1 << 5 | 2 << 14), 2, "brao p0.x, p0.z, #5"},
      {7, flowHi(1, 3 << 5 | 2), 3, "brac.2 #7"},
      {4, flowHi(1, 6 << 5 | 2), 2, "brax.dbz #4"},
      {4, flowHi(1, 6 << 5 | 9), 2, "brax #4"},
      {5, flowHi(1, 7 << 5), 2, " p0.x, #5"},
      {5, flowHi(1, 4 << 5 | 1 << 21), 2, "bany p0.y, #5"},
      {0, flowHi(3, 1 << 17 | 3), 3, "xset.ofl "},
      {0, flowHi(4, 1 << 17 | 1), 2, "xclr.ini "},
      {0, flowHi(3, 1 << 18), 1, "call PRCreg"},
      {9, flowHi(3, 3 << 18), 1, "call #9"},
      {0, flowHi(6), 4, "end "},
      {1, flowHi(7, 1 << 17), 1, "yield #1"},
      {1, flowHi(7, 1 << 17), 3, "shps #1"},
      {3, flowHi(9, 1 << 17), 0, " "},
      {0, flowHi(12), 0, " "},
      {0, flowHi(5, 1 << 21), 0, "kill p0.y"},
      {0, flowHi(5, 5 << 5 | 1 << 20), 2, "kill !p0.x"},
      {0, flowHi(5, 2 << 5 | 1 << 14), 2, "kill p0.x, p0.y"},
      {0, flowHi(5, 3 << 5), 2, "kill "},
      {5, flowHi(1), 4, "br #5"},
      {5, flowHi(5), 4, "kill "},
      // Immediate width by code: 16 bits, 20 at code 1, 32 at code 2.
      {0x8000, flowHi(2), 3, "jump #-32768"},
      {0xFFFFFFFD, flowHi(2), 3, "jump #-3"},
      {0x000FFFFF, flowHi(2), 1, "jump #-1"},
      {0x000FFFFF, flowHi(2), 2, "jump #1048575"},
      {0x80000000, flowHi(2), 2, "jump #-2147483648"},
      {0x7FFF, flowHi(2), 0, "jump #32767"},
  });
}

TEST(DisassemblerEfuBarrier, EfuText) {
  // Bit 20 makes the source full width. The row that leaves it out prints hsr50.y, while bit 14
  // narrows the destination to hr2.x in the exp2h row.
  uint32_t Hi = cat(4) | 1 << 20 | reg(2, 0);
  // The modifier starts at bit 14: 2 is (abs), and the last row ORs in 1 << 14 to make 3,
  // (absneg).
  uint32_t Lo = reg(5, 2) | 2 << 14;
  expectTexts(printEfuInstruction, {
      {Lo, Hi | 1 << 21, 0, "rsq r2.x, (abs)r5.z"},
      {Lo, Hi | 7 << 21, 2, "sinpb2 r2.x, (abs)r5.z"},
      {Lo, Hi | 7 << 21, 1, " r2.x, (abs)r5.z"},
      {Lo, Hi | 11 << 21 | 1 << 14, 3, "exp2h hr2.x, (abs)r5.z"},
      {reg(50, 1), cat(4) | reg(62, 3), 2, "rcp p0.w, hsr50.y"},
      {Lo | 1 << 14, Hi | 1 << 11 | 6 << 21, 4, " r2.x, (absneg)(r)"},
  });
}

TEST(DisassemblerEfuBarrier, BarrierText) {
  // Packs the barrier fields by name, because several rows differ in just one of them. The scope
  // holds g in its upper bit and l in its lower, and the qualifier holds w and r in the same way.
  auto Hi = [](uint32_t Op, uint32_t Scope, uint32_t Qual, uint32_t Target) {
    return cat(7) | Op << 23 | Scope << 21 | Qual << 19 | Target << 17;
  };
  // Fence prints .gpu or .soc from the target field only where the scope includes g and the code
  // is 2 or 3, so the fence.l.r row shows nothing for its target of 1. The cache operations read
  // the qualifier as .all or .shr and print no scope. The same sleep word ends in .l at code 0 and
  // in .s at code 2, and at code 4 even a known opcode gives empty text.
  expectTexts(printBarrierInstruction, {
      {0, Hi(1, 3, 3, 0), 0, "fence.g.l.r.w"},
      {0, Hi(1, 2, 2, 1), 2, "fence.g.gpu.w"},
      {0, Hi(1, 2, 0, 0), 3, "fence.g.soc"},
      {0, Hi(1, 1, 1, 1), 2, "fence.l.r"},
      {0, Hi(5, 0, 1, 0), 2, "dcinv.all"},
      {0, Hi(4, 3, 0, 0), 3, "dccln.shr"},
      {0, Hi(0, 1, 0, 0), 0, "bar.l"},
      {0, Hi(0, 1, 0, 0), 3, "bar.l"},
      {0, Hi(3, 1, 0, 0), 1, ".l"},
      {0, Hi(3, 1, 0, 0), 2, "icinv"},
      {0, Hi(2, 1, 0, 0), 2, "sleep.s"},
      {0, Hi(2, 1, 0, 0), 0, "sleep.l"},
      {0, Hi(9, 0, 0, 0), 2, ""},
      {0, Hi(1, 3, 3, 0), 4, ""},
  });
}

// The source type starts at high bit 18 and the destination type at bit 14: equal types print mov
// and different ones cov. Bits 21 and 22 hold the source kind, with 1 a constant and 2 an
// immediate. The type decides how an immediate reads: 0x3C00 as f16 is h(1.000000), u32 prints
// hex, and 16-bit integers use the low half only, so 0x0001FFFE is 65534 and 0xFFFE as s16 is -2.
TEST(DisassemblerMove, MoveText) {
  // The multi-register forms pack four byte-sized fields into the low word. In 0x8B45241E they
  // are, from the bottom, 0x1E for r7.z, 0x24 for r9.x, 0x45 for r17.y and 0x8B for r34.w. Gat
  // lists them in that order as sources. Swz uses the third byte as its second destination, before
  // the sources from the first two. Sct prints the upper three as further destinations and the
  // lowest byte last, as the source. The constant flag touches the sources only.
  expectTexts(printMovInstruction, {
      {0x0000001E, 0x2004400D, 0, "mov.f32f32 r3.y, r7.z"},
      {0x0000001E, 0x20040008, 1, "cov.f32f16 hr2.x, r7.z"},
      {0x0000001E, 0x200440F0, 0, "movpc PCreg, r7.z"},
      {0x0000001E, 0x201100F4, 0, "mova a0.x, hr7.z"},
      {0x0000001E, 0x200440F8, 0, "mov.f32f32 p0.x, r7.z"},
      {0x0000001E, 0x200440C8, 0, "mov.f32f32 .x, r7.z"},
      {0x0000001E, 0x20064006, 0, "mov.f32f32 r<a0.x + 6>, r7.z"},
      {0x0000001E, 0x20064000, 0, "mov.f32f32 r<a0.x>, r7.z"},
      {0x00003C00, 0x20400004, 0, "mov.f16f16 hr1.x, h(1.000000)"},
      {0x3F800000, 0x20444004, 0, "mov.f32f32 r1.x, (1.000000)"},
      {0x12345678, 0x204CC004, 0, "mov.u32u32 r1.x, (0x12345678)"},
      {0x0000FFFE, 0x20510004, 0, "mov.s16s16 hr1.x, -2"},
      {0x0001FFFE, 0x20488004, 0, "mov.u16u16 hr1.x, 65534"},
      {0xFFFFFFFF, 0x20554004, 0, "mov.s32s32 r1.x, -1"},
      {0x00000015, 0x20244004, 0, "mov.f32f32 r1.x, c5.y"},
      {0x00000BFE, 0x20044004, 0, "mov.f32f32 r1.x, r<a0.x-2>"},
      {0x00000015, 0x20644004, 0, "mov.f32f32 r1.x,  5.y"},
      {0x00000015, 0x24004004, 0, ".f16f32 r1.x, hr5.y"},
      {0x00000015, 0x22804C04, 0, "movp (even)(sat)r1.x, (r)hr5.y"},
      {0x000000F8, 0x20044004, 0, "mov.f32f32 r1.x, r62.x"},
      {0x000000C9, 0x20044004, 2, "movs.f32f32 r1.x, sr50.y"},
      {0x000000C9, 0x20000004, 2, "movs.f16f16 hr1.x, hsr50.y"},
      {0x00000417, 0x20044004, 2, "mov.f32f32 r1.x, (last)r5.w"},
      {0x000000F0, 0x20044004, 2, "mov.f32f32 r1.x, MBreg"},
      {0x0000001E, 0x201100F5, 2, "mova1 a1.y, hr7.z"},
      {0x0000001E, 0x200440FC, 3, "invsr dr63.x, r7.z"},
      {0x0000001E, 0x200440F1, 2, "movpc MBreg, r7.z"},
      {0x000000C9, 0x20240004, 2, "movs.f32f16 hr1.x, c50.y"},
      {0x000000C9, 0x20244004, 2, "mov.f32f32 r1.x, c50.y"},
      {0x00000015, 0x202440C0, 2, "mov.f32f32 sr48.x, c5.y"},
      // Conversions that read or write 48-55 are movs too.
      {0x000000C0, 0x200C4003, 2, "movs.u32f32 r0.w, sr48.x"},
      {0x000000C0, 0x20100003, 2, "movs.s16f16 hr0.w, hsr48.x"},
      {0x00000005, 0x201CC0C0, 2, "movs.s8_32u32 sr48.x, r1.y"},
      {0x8B45241E, 0x2404400D, 2, "swz.f32f32 r3.y, r17.y, r7.z, r9.x"},
      {0x8B45241E, 0x2400010D, 2, "gat.f16f16 hr3.y, hr7.z, hr9.x, hr17.y, hr34.w"},
      {0x8B45241E, 0x2404420D, 3, "sct.f32f32 r3.y, r9.x, r17.y, r34.w, r7.z"},
      {0x8B45241E, 0x2424400D, 2, "swz.f32f32 r3.y, r17.y, c7.z, c9.x"},
      {0x0000001E, 0x2604430D, 2, "movmsk.w128 r3.y, r7.z"},
      {0x0000001E, 0x2604430D, 3, "movmsk.w128 r3.y"},
      {0x0000001E, 0x2104440D, 4, " (pos_infinity)(sat), "},
      {0x0000001E, 0x2604400D, 4, " "},
  });
}

// The NaN and infinity texts of a float move immediate are the C library's.
TEST(DisassemblerMove, FloatImmediateNaN) {
  // Unlike the half printer, this path keeps the sign of a NaN. The expected "-nan" therefore
  // relies on a C library that writes the sign for a pattern with bit 31 set.
  EXPECT_EQ(printMovSourceMk1(true, 2, 0, 0, 1, 0x7FC00000), "(nan)");
  EXPECT_EQ(printMovSourceMk3(true, 2, 0, 0, 1, 0xFFC00000), "(-nan)");
  EXPECT_EQ(printMovSourceMk1(true, 2, 0, 0, 1, 0xFF800000), "(-inf)");
}

TEST(DisassemblerTexture, TexText) {
  // Low bit 0 is the source width, the first register starts at bit 1 and the second at bit 9, so
  // 0x4C2B holds 0x15 for r5.y and 0x26 for r9.z. The same 0x26 prints as 38 when taken as an
  // immediate. Bits 21 to 24 give s#3 and the bits from 25 give t#7. In the high word, bits 8 to
  // 11 are the write mask: 9 prints (xOOw), and zero prints no mask at all. The type follows at
  // bit 12 and also decides whether the destination is hr.
  expectTexts(printTexInstruction, {
      {0x0E60002B, 0xA0C01F0B, 0, "sam (f32)(xyzw)r2.w, r5.y, s#3, t#7"},
      {0x0E60002A, 0xA0C0090B, 1, "sam (f16)(xOOw)hr2.w, hr5.y, s#3, t#7"},
      {0x0E604C2B, 0xA000100B, 2, "isam (f32)r2.w, r5.y, r9.z, s#3, t#7"},
      {0x0E604C2B, 0xA000100B, 0, "isam (f32)r2.w, r5.y, s#3, t#7"},
      {0x0E604C2B, 0xA0D0900B, 0, "sam.o (f32)r2.w, r5.y, c9.z, s#3, t#7"},
      {0x0E604C2B, 0xA0F0100B, 2, "sam.o (f32)r2.w, r5.y, 38, s#3, t#7"},
      {0x0E604C2B, 0xA222100B, 3, "conv.p2 (f32)r2.w, r5.y, r9.z, s#3, t#7"},
      {0x0E604C2B, 0xA201100B, 0, "conv.3d (f32)r2.w, r5.y, r9.z, s#3, t#7"},
      {0x0E66002B, 0xA0D7100B, 2,
       "sam.a.o.s.3d.clp (f32)r2.w, r5.y, r0.x, s#3, t#7"},
      {0x0E64002B, 0xA440100B, 3, "gather4g.l (f32)r2.w, r5.y, s#3, t#7"},
      {0x0E64002B, 0xA440100B, 2, "gather4g.clp (f32)r2.w, r5.y, s#3, t#7"},
      {0x0E60002B, 0xA280200B, 2, "getsize (u16)hr2.w, r5.y, t#7"},
      {0x0E604C2B, 0xA350200B, 0, "getinfo.o (u16)hr2.w, r9.z, t#7"},
      {0x0E60002B, 0xA600500B, 2, "dsxpp.5 r2.w, r5.y"},
      {0x0E60002B, 0xA380100B, 2, "dsx (f32)r2.w, r5.y"},
      {0x0E60002B, 0xA684100B, 2, "rgetpos.s (f32)r2.w, r5.y"},
      {0x0E60002B, 0xA6C0100B, 2, "rgetinfo (f32)r2.w"},
      {0x0E60002B, 0xA7001F0B, 3, "tcinv"},
      {0x0E624C2B, 0xA740100B, 2, "rbi.s34 (f32)r2.w, r5.y, r9.z, t#7"},
      {0x0E624C2B, 0xA100100B, 2,
       "samb.s34 (f32)r2.w, r5.y, r9.z, s#3, t#7"},
      {0x0E624C2B, 0xA100900B, 2, "samb (f32)r2.w, r5.y, c73.z, s#3, t#7"},
      {0x0E70442B, 0xA780100B, 3, "img.sad (f32)r2.w, r5.y, wt#34, s#3, t#7"},
      {0x0E68442B, 0xA780100B, 3, "img.pcmn (f32)r2.w, r5.y, s#3, t#7"},
      {0x0E70442B, 0xA780100B, 2, "img (f32)r2.w, r5.y, s#3, t#7"},
      {0x0E60002B, 0xA0C0700B, 2, "sam.rck r2.w, r5.y, s#3, t#7"},
      {0x0E60002B, 0xA0C0700B, 0, "sam ()r2.w, r5.y, s#3, t#7"},
      {0x0E60002B, 0xA0C010F9, 0, "sam (f32)p0.y, r5.y, s#3, t#7"},
      // A first source of register 62.
      {0x0E6001F3, 0xA0C0100B, 2, "sam (f32)r2.w, p0.y, s#3, t#7"},
      {0x0E60002B, 0xA0C2130B, 4, " (xyOO).w, , s#3, t#7"},
      {0x0E60002B, 0xA600600B, 4, ".6 .w, "},
      {0x0E60442B, 0xA780100B, 4, " .w, , wt#34, s#3, t#7"},
  });
}

TEST(DisassemblerTexture, TexS2enText) {
  // High bit 19 marks this form. The low-word bits that gave s#3 and t#7 now form one field, 7 *
  // 16 + 3 = 115, printed as register 28.w or as the number 115. The mode is in the low word's top
  // three bits and also picks hr or r. The base joins low bits 19 and 20 with high bit 15 as its
  // lowest bit: 2 * 2 + 1 is base5 in the third row.
  expectTexts(printTexInstructionS2en, {
      {0x0E60002B, 0xA0C8100B, 0, "sam.s2en (f32)r2.w, r5.y, hr28.w"},
      {0x0E60002B, 0xA0C8100B, 2, "sam.s2en.mode0 (f32)r2.w, r5.y, hr28.w"},
      {0x2E70002B, 0xA0C8900B, 2,
       "sam.s2en.mode1.base5 (f32)r2.w, r5.y, r28.w"},
      {0xAE78002B, 0xA0C8100B, 3,
       "sam.s2en.mode5.base6 (f32)r2.w, r5.y, r28.w"},
      {0x8E78002B, 0xA0C8100B, 3, "sam.s2en.mode4 (f32)r2.w, r5.y, hr28.w"},
      {0xCE60002B, 0xA0C8100B, 2, "sam.s2en.mode6.base0 (f32)r2.w, r5.y, 115"},
      {0x0E604C2B, 0xA008100B, 2, "isam.s2en.mode0 (f32)r2.w, r5.y, hr28.w"},
      {0x0E604C2B, 0xA108100B, 2,
       "samb.s2en.mode0 (f32)r2.w, r5.y, r9.z, hr28.w"},
      {0x0E604C2B, 0xA0F8100B, 2,
       "sam.o.s2en.mode0 (f32)r2.w, r5.y, 38, hr28.w"},
      {0xAE70442B, 0xA788100B, 3, "img.s2en.mode0.sad (f32)r2.w, r5.y, hr28.w"},
      {0x0E60002B, 0xA688100B, 2, "rgetpos.s2en.mode0 (f32)r2.w"},
      {0x0E60002B, 0xA2C8100B, 2, "getbuf.s2en.mode0 (f32)r2.w, hr28.w"},
      {0x0E60002B, 0xA0C9100B, 2, "sam.3D.s2en.mode0 (f32)r2.w, r5.y, hr28.w"},
      {0x0E60002B, 0xA648500B, 2, "dsypp.s2en.mode0 (s32)r2.w, r5.y"},
      {0x0E60002B, 0xA0C8700B, 2, "sam.s2en.mode0.rck r2.w, r5.y, hr28.w"},
      {0x0E60002B, 0xA108100B, 4, " .w, , , "},
  });
}

// Load/store words of the Mk1 examples: type f32 unless given, destination
// field 0x05, source 0x0B, third operand 0x10, fourth 0x00.
uint32_t lsHi(uint32_t Op, uint32_t Type = 1, uint32_t Extra = 0,
              uint32_t Dst = 0x05) {
  // The opcode starts at bit 22 and the type at bit 17. The type default of 1 is f32, and the
  // default destination field 0x05 prints as r1.y or, where an immediate is expected, as 5.
  return cat(6) | Op << 22 | Type << 17 | Dst | Extra;
}
// The source starts at bit 1 because bit 0 is a separate flag, which some rows set to add a base
// register. The fields read as r2.w and r4.x.
constexpr uint32_t LsLo = 0x0B << 1 | 0x10u << 24;

TEST(DisassemblerLoadStore, Mk1Text) {
  // A store offset is split: its low eight bits sit in the destination field and the upper five at
  // low bits 9 to 13. So 0x10 with 0 is 4096, read as -4096 in 13 signed bits, and 0x0F with 0xFF
  // is +4095. As an absolute address the same 13 bits are unsigned, up to 8191. The selector at
  // bits 30 and 31 overlaps the third operand: 2 << 30 turns field 0x10 into 0x90, printed r36.x.
  // The mask 0xFFFFFF clears that operand first, leaving 0x80, r32.x.
  expectTexts(printLoadStoreInstructionMk1, {
      {LsLo, lsHi(0), 0, "ldg.f32 r1.y,g[r2.w], r4.x"},
      {LsLo, lsHi(3), 1, "stg.f32 g[r1.y],r2.w, r4.x"},
      {LsLo, lsHi(6), 0, "sti.f32 hr1.y,r2.w, hr4.x"},
      {LsLo, lsHi(7), 0, "g2l.f32 l[r1.y],g[r2.w], r4.x"},
      {LsLo, lsHi(9), 0, "prefetch g[r2.w], r4.x"},
      {LsLo, lsHi(12), 0, ".f32 r1.y,r2.w, r4.x"},
      {LsLo, lsHi(14), 0, "resfmt.f32.1d r1.y,r0.x"},
      {LsLo, lsHi(16), 0, "atomic.add.l.f32 r1.y,l[r2.w], r4.x"},
      {LsLo, lsHi(19), 0, "atomic.inc.l.f32 r1.y,l[r2.w]"},
      {LsLo, lsHi(27), 0, "ldgb.untyped.1d.f32.1 r1.y,g[r2.w], r4.x, r0.x"},
      {LsLo, lsHi(28), 0, "stgb.1d.1 g[r1.y],r2.w, r4.x, r0.x"},
      {LsLo, lsHi(29), 0, "stib.f32.1d.1 g[r1.y],r2.w, r4.x, 0"},
      {LsLo, lsHi(30), 0, "ldc.1 r1.y,g[r2.w], r4.x, r0.x"},
      {LsLo, lsHi(31), 0, "ldlv r1.y,l[r2.w], r4.x"},
      {LsLo, lsHi(0, 0), 0, "ldg.f16 hr1.y,g[r2.w], r4.x"},
      {LsLo, lsHi(3, 0), 0, "stg.f16 g[r1.y],hr2.w, hr4.x"},
      // Destination offsets: 13 bits signed, unsigned 8 bits for l2g.
      {LsLo | 0x10 << 9, lsHi(3, 1, 1 << 8 | 0x0D << 9, 0), 0,
       "stg.f32 g[r3.y-4096],r2.w, r4.x"},
      {LsLo | 0x1F << 9, lsHi(3, 1, 1 << 8 | 0x0D << 9, 0xFF), 0,
       "stg.f32 g[r3.y-1],r2.w, r4.x"},
      {LsLo | 0x0F << 9, lsHi(3, 1, 1 << 8 | 0x0D << 9, 0xFF), 0,
       "stg.f32 g[r3.y+4095],r2.w, r4.x"},
      {LsLo | 0x1F << 9, lsHi(8, 1, 1 << 8 | 0x0D << 9, 0), 0,
       "l2g.f32 g[r3.y],l[r2.w], r4.x"},
      {LsLo, lsHi(8, 1, 1 << 8 | 0x0D << 9, 0xFF), 0,
       "l2g.f32 g[r3.y+255],l[r2.w], r4.x"},
      // Immediate addresses.
      {LsLo | 0x1F << 9, lsHi(3, 1, 1 << 20, 0xFF), 0,
       "stg.f32 g[8191],r2.w, r4.x"},
      {LsLo, lsHi(0, 1, 1 << 20), 0, "ldg.f32 5,g[r2.w], r4.x"},
      {LsLo, lsHi(16, 1, 1 << 20), 0, "atomic.add.g.f32 r1.y,g[r2.w], r4.x"},
      {LsLo | 1 | 1 << 22 | 0x0E << 14, lsHi(0), 0,
       "ldg.f32 r1.y,g[14+11], r4.x"},
      {0x3FFE | 1 << 22 | 0x10u << 24, lsHi(0), 0,
       "ldg.f32 r1.y,g[8191], r4.x"},
      {LsLo | 1 << 22, lsHi(16), 0, "atomic.add.l.f32 r1.y,l[11], r4.x"},
      // Unsigned source offsets of g2l, ldgb and ldc.
      {0x100 << 1 | 1 | 0x0E << 14 | 0x10u << 24, lsHi(7), 0,
       "g2l.f32 l[r1.y],g[r3.z], r4.x"},
      {0x1FF << 1 | 1 | 0x0E << 14 | 0x10u << 24, lsHi(30), 0,
       "ldc.1 r1.y,g[r3.z+255], r4.x, r0.x"},
      // Selector bits feed the mnemonic and the third operand.
      {LsLo | 2u << 30, lsHi(0), 0, "ldx.f32 r1.y,g[r2.w], r36.x"},
      {(LsLo & 0xFFFFFF) | 2u << 30, lsHi(0), 0, "ldx.f32 r1.y,g[r2.w], r32.x"},
      {LsLo | 1u << 30, lsHi(3), 0, "stthr.f32 g[r1.y],r2.w, r20.x"},
      {LsLo, lsHi(0, 1, 0, 0xFA), 0,
       "ldg.f32 p0.z,g[r2.w], r4.x"},
      {0xF8 << 1 | 0xF8u << 24, lsHi(6), 0, "sti.f32 hr1.y,r62.x, hr62.x"},
      {LsLo, lsHi(15, 3, 1 << 21 | 0xFF << 9), 0, "resinfo.u32.1d r1.y,255"},
  });
  // Codes 0 and 1 print the same text.
  for (uint32_t Op = 0; Op != 32; ++Op)
    EXPECT_EQ(printLoadStoreInstructionMk1(LsLo, lsHi(Op), 0),
              printLoadStoreInstructionMk1(LsLo, lsHi(Op), 1));
}

// Mk3 example words: also the address field 0x0E (low bits 14-21) and the
// fourth operand 0x0D.
constexpr uint32_t Ls3Lo = LsLo | 0x0E << 14;
// Adds the fourth operand at bit 9, where 0x0D prints as r3.y or as the immediate 13. Rows that
// need those bits for something else, such as the shuffle mode, call lsHi directly.
uint32_t ls3Hi(uint32_t Op, uint32_t Type = 1, uint32_t Extra = 0) {
  return lsHi(Op, Type, 0x0D << 9 | Extra);
}

TEST(DisassemblerLoadStore, Mk3Text) {
  // Mode and base reuse the source field: 0x0B has zero in its top three bits and 3 in its lowest
  // three, giving mode0.base3, and 0xC9 gives mode6.base1. Setting low bit 6 therefore raises the
  // mode to 1, which turns the immediate 13 back into r3.y. In a scaled address, bit 12 is an
  // inner shift, bits from 9 are an added constant, and the outer <<2 belongs to the f32 type; the
  // u8 rows have none. Unused shuffle modes and widths print no suffix.
  expectTexts(printLoadStoreInstructionMk3, {
      {Ls3Lo, ls3Hi(0), 2, "ldg.f32 r1.y, g[r2.w], r4.x"},
      {Ls3Lo, ls3Hi(3), 2, "stg.f32 g[r1.y], r2.w, r4.x"},
      {Ls3Lo, ls3Hi(6), 2, "ldib.f32.1d.1 r1.y, g[r3.z+11], r4.x, r3.y"},
      {Ls3Lo, ls3Hi(12), 2, "ldgen.f32 r1.y, glp[r2.w], r4.x"},
      {Ls3Lo, ls3Hi(14), 2, "resfmt.f32.1d r1.y, r3.y"},
      {Ls3Lo, ls3Hi(19), 2, "atomic.inc.ln.l.f32 r1.y, l[r2.w]"},
      {Ls3Lo, ls3Hi(27), 2,
       "ldgb.a.untyped.1d.f32.1 r1.y, g[r3.z+11], r4.x, r3.y"},
      {Ls3Lo, ls3Hi(28), 2, "stgb.untyped.1d.1 g[r1.y], r2.w, r4.x, r3.y"},
      {Ls3Lo, ls3Hi(30), 2, "ldc.a.1 r1.y, g[r3.z+11], r4.x, r3.y"},
      {Ls3Lo, ls3Hi(31), 2, "ldlv.f32 r1.y, l[r2.w], r4.x"},
      {Ls3Lo, ls3Hi(6), 3, "ldib.f32.1d.1.mode0.base3 r1.y, g[r2.w], r4.x, r3.y"},
      {Ls3Lo, ls3Hi(14), 3, "shfl.f32 r1.y, "},
      {Ls3Lo, ls3Hi(15), 3, "resinfo.f32 r1.y, r3.y"},
      {Ls3Lo, ls3Hi(27), 3, "shfl.f32 r1.y, r2.w, r4.x"},
      {Ls3Lo, ls3Hi(28), 3, "stc c[5], r2.w, r4.x"},
      {Ls3Lo, ls3Hi(29), 3, "stib.f32.1d.1.mode0.base3 r1.y, r2.w, r4.x, r3.y"},
      {Ls3Lo, ls3Hi(30), 3, "ldc.1.mode0.base3 r1.y, r2.w, r4.x, r3.y"},
      // Memory spaces of the atomics at code 3.
      {Ls3Lo, ls3Hi(16, 1, 1 << 21), 3,
       "atomic.add.gen.f32 r1.y, gen[r2.w], r4.x"},
      {Ls3Lo, ls3Hi(16, 1, 1 << 20), 3, "atomic.add.g.f32 r1.y, g[r2.w], r4.x"},
      {Ls3Lo, ls3Hi(16, 6, 1 << 20), 3, "atomic.add.g.u64 hr1.y, g[r2.w], r4.x"},
      // Scaled addresses.
      {Ls3Lo | 1 | 1 << 22, ls3Hi(0), 2,
       "ldg.a.f32 r1.y, g[r3.z+(r2.w<<2)], r4.x"},
      {Ls3Lo | 1 | 1 << 22 | 1 << 12 | 3 << 9, ls3Hi(0), 2,
       "ldg.a.f32 r1.y, g[r3.z+(((r2.w<<1)+3)<<2)], r4.x"},
      {Ls3Lo | 1 | 1 << 22, ls3Hi(0, 6), 3,
       "ldg.a.u8 hr1.y, g[r3.z+r2.w], r4.x"},
      {Ls3Lo | 1 | 1 << 22 | 1 << 9, ls3Hi(0, 6), 3,
       "ldg.a.u8 hr1.y, g[r3.z+(r2.w+1)], r4.x"},
      {Ls3Lo | 1 | 1 << 22, ls3Hi(1), 2, "ldl.f32 r1.y, l[14+11], r4.x"},
      {Ls3Lo, ls3Hi(3, 1, 1 << 20 | 1 << 8), 2,
       "stg.a.f32 g[r3.y+(r1.y<<2)], r2.w, r4.x"},
      {Ls3Lo, ls3Hi(3, 1, 1 << 20), 2, "stg.a.f32 g[5], r2.w, r4.x"},
      // The third operand of ldg, stg and stc.
      {Ls3Lo | 1 << 29 | 0x30u << 24, ls3Hi(0), 2,
       "ldg.f32 r1.y, g[r2.w], (nSH)r12.x"},
      {Ls3Lo | 1 << 23, ls3Hi(0), 2, "ldg.f32 r1.y, g[r2.w], 0"},
      {Ls3Lo | 1 << 23, ls3Hi(1), 2, "ldl.f32 r1.y, l[r2.w], 16"},
      {(Ls3Lo & 0xFFFFFF) | 0xFFu << 24 | 1 << 23, ls3Hi(19), 2,
       "atomic.inc.rg.l.f32 r1.y, l[r2.w], r63.w"},
      // The fourth operand: H makes it an immediate unless the mode bits
      // ask for a register.
      {Ls3Lo, ls3Hi(15, 1, 1 << 21), 3, "resinfo.f32 r1.y, 13"},
      {Ls3Lo | 1 << 6, ls3Hi(15, 1, 1 << 21), 3, "resinfo.f32 r1.y, r3.y"},
      {Ls3Lo | 2 << 6, ls3Hi(14, 1, 1 << 21), 2, "resfmt.f32.1d r1.y, r3.y"},
      // ...but not those of a code-2 buffer form, where they are part of its
      // value register (here r8.y) or offset.
      {(Ls3Lo & ~(0xFFu << 1)) | 0x21 << 1, ls3Hi(28, 1, 1 << 21), 2,
       "stgb.untyped.1d.1 g[r1.y], r8.y, r4.x, 13"},
      // stc's destinations.
      {Ls3Lo, ls3Hi(28, 1, 1 << 8), 3, "stc c[a1.x+5], r2.w, r4.x"},
      {Ls3Lo, ls3Hi(28, 1, 1 << 8) & ~0xFFu, 3, "stc c[a1.x], r2.w, r4.x"},
      {Ls3Lo, ls3Hi(28, 1, 1 << 20), 3, "stc 5, r2.w, r4.x"},
      // ".a" of code 2's ldgb/ldc (bit 0 clear) and stgb/stib (set).
      {Ls3Lo | 1, ls3Hi(27), 2,
       "ldgb.untyped.1d.f32.1 r1.y, g[r3.z+11], r4.x, r3.y"},
      {Ls3Lo | 1 | 3 << 9, ls3Hi(28), 2,
       "stgb.a.untyped.1dtype.1 g[r1.y], r2.w, r4.x, r3.y"},
      {Ls3Lo | 3 << 9, ls3Hi(27), 2,
       "ldgb.a.untyped.1dtype.f32.1 r1.y, g[r3.z+11], r4.x, r3.y"},
      {Ls3Lo, ls3Hi(3, 0), 2, "stg.f16 g[hr1.y], hr2.w, hr4.x"},
      {Ls3Lo, ls3Hi(0, 0), 2, "ldg.f16 hr1.y, g[r2.w], r4.x"},
      {0xC9 << 1 | 0xC9u << 24, lsHi(1, 1, 0, 0xC9), 3,
       "ldl.f32 sr50.y, l[sr50.y], sr50.y"},
      {0xF8 << 1 | 0xF8u << 24, lsHi(1, 0, 0, 0xFA), 2,
       "ldl.f16 p0.z, l[r62.x], r62.x"},
      {0xC9 << 1 | 0xC9u << 24, lsHi(6, 0), 3,
       "ldib.f16.1d.1.mode6.base1 hr1.y, g[sr50.y], sr50.y, r0.x"},
      // Shuffle modes and widths.
      {Ls3Lo, lsHi(27, 1, 3 << 13 | 2 << 9 | 1 << 8), 3,
       "shfl.down.w8.f32.rck r1.y, r2.w, r4.x"},
      {Ls3Lo, lsHi(27, 1, 5 << 13 | 3 << 9), 3, "shfl.f32 r1.y, r2.w, r4.x"},
      {Ls3Lo | 3u << 30, ls3Hi(0), 3, ".f32 r1.y, g[r2.w], sr52.x"},
  });
}

// Extended-opcode words: E (low bit 22, high bit 21) with x in low bits
// 14-20, source field 0x0B (mode 0, base 3), third 0x10, fourth 0x0D.
uint32_t extLo(uint32_t X, uint32_t Extra = 0) {
  // The extended opcode occupies bits where an ordinary word holds its address register, so x = 14
  // here is the same pattern as the address field 0x0E. It is the bit 22 set here, together with
  // bit 21 from extHi, that makes the printer read it as an opcode.
  return 0x0B << 1 | X << 14 | 1 << 22 | 0x10u << 24 | Extra;
}
// Supplies the other half of the marker. A word built with extLo but without this bit would print
// as an ordinary load or store.
uint32_t extHi(uint32_t Op, uint32_t Extra = 0) {
  return lsHi(Op, 1, 0x0D << 9 | 1 << 21 | Extra);
}

TEST(DisassemblerExtended, AtomicBAndExtendedForms) {
  // With both marker bits set, x names the operation and the ordinary opcode is 0 in nearly all
  // rows; the row with opcode 16 shows that x = 14 then gets no mnemonic. Low bit 21 switches the
  // atomics from a g[11] address to the form with the fourth operand. High bit 8 makes that
  // operand r3.y instead of 13 for the atomics, but for pipr and pipc it makes the destination an
  // address, r3.y+5. Without low bit 11, ldib and stib print .untyped.
  expectTexts(printLoadStoreInstructionMk3, {
      {Ls3Lo | 1, ls3Hi(16, 1, 1 << 21), 2,
       "atomic.b.a.add.l.f32.1d.1 r1.y,r2.w,Src0AR[r3.z],r4.x,13"},
      {Ls3Lo, ls3Hi(16, 1, 1 << 21), 2,
       "atomic.b.add.l.f32.1d.1 r1.y,r2.w,Src0AR[r3.z],r4.x,13"},
      {Ls3Lo | 1 | 1 << 22, ls3Hi(16, 1, 1 << 21), 2,
       "atomic.b.a.add.l.f32.1d.1 r1.y,11,Src0AR[14],r4.x,13"},
      {Ls3Lo | 1, ls3Hi(16, 1, 1 << 21 | 1 << 8), 2,
       "atomic.b.a.add.l.f32.1d.1 r1.y,r2.w,Src0AR[r3.z],r4.x,r3.y"},
      {Ls3Lo | 1 << 23, ls3Hi(20, 1, 1 << 21 | 1 << 20), 2,
       "atomic.b.dec.rg.g.f32.1d.1 r1.y,r2.w,Src0AR[r3.z],r4.x,13"},
      {extLo(16, 1 << 21), extHi(0), 3,
       "atomic.b.add.g.f32.1d.mode0.base3 r1.y,r4.x,13"},
      {extLo(16), extHi(0), 3,
       "atomic.b.add.f32.1d.mode0.base3 r1.y, g[11], r4.x"},
      {extLo(14), extHi(16), 3, ".g.f32.1d.mode0.base3 r1.y,r4.x,13"},
      {extLo(19, 1 << 21 | 1 << 23), extHi(0, 1 << 8), 3,
       "atomic.b.inc.rg.g.f32.1d.rck.mode0.base3 r1.y,r4.x,r3.y"},
      {extLo(34), extHi(0), 2, "emit"},
      {extLo(35), extHi(0), 3, "endls"},
      {extLo(36), extHi(0), 2, "GetSPID.f32 r1.y"},
      {extLo(37), extHi(0), 3, "Getwid.f32 r1.y"},
      {extLo(30), extHi(0, 1 << 20), 3, "ldc.6.k.mode0.base3 c[a1.x], r4.x, 13"},
      {extLo(30, 1 << 11), extHi(0), 3, "ldc.u.1.mode0.base3 r1.y, r4.x, 13"},
      {extLo(6), extHi(0), 3,
       "ldib.untyped.f32.1d.1.mode0.base3 r1.y, r4.x, 13"},
      {extLo(6, 1 << 11 | 1 << 6), extHi(0), 3,
       "ldib.f32.1d.1.mode1.base3 r1.y, r4.x, r3.y"},
      {extLo(29, 1 << 6), extHi(0), 3,
       "stib.untyped.f32.1d.1.mode1.base3 r1.y, r4.x, r3.y"},
      {extLo(14), extHi(0), 3, "resfmt.f32.1d.mode0.base3 r1.y, "},
      {extLo(15, 1 << 6), extHi(0), 3, "resinfo.f32.1d.mode1.base3 r1.y, r3.y"},
      {extLo(32, 1 << 1 | 1 << 2), extHi(0), 2, "pipr.r  r1.y, c2.w, r4.x"},
      {extLo(33), extHi(0), 3, "pipc.r  c2.w"},
      {extLo(32), extHi(0, 1 << 20), 3, "pipr.w  r1.y, c2.w, r4.x"},
      {extLo(32), extHi(0, 1 << 8), 2, "pipr.r  r3.y+5, c2.w, r4.x"},
      {extLo(33), extHi(0, 1 << 8), 2, "pipc.r  r3.y+5c2.w"},
      // x = 6 is no extended opcode of code 2: the ordinary form.
      {extLo(6), extHi(0), 2, "ldg.a.f32 r1.y, g[11], r4.x"},
  });
  // The first argument is the opcode: 6 takes a suffix, while 31 has none and must give an empty
  // string, not a partial one.
  EXPECT_EQ(getModeBaseSuffix(6, 1, 3), ".mode1.base3");
  EXPECT_EQ(getModeBaseSuffix(31, 1, 3), "");
  // A first argument of 1 puts the letter r before the number, and 2 leaves the number bare.
  EXPECT_EQ(printConstOrRegOperand(1, 7, 2), "r7.z");
  EXPECT_EQ(printConstOrRegOperand(2, 7, 2), "7.z");
  // Opcode 26 is followed by one without a name, so 27 checks that the lookup returns empty text
  // past its last entry.
  EXPECT_EQ(getAtomicBMnemonic(26, true), "atomic.b.a.xor");
  EXPECT_EQ(getAtomicBMnemonic(27, false), "");
}

// Kept as they are: flow offsets read at 16 bits at code 3 (the encoder
// stores 32), and codes 4 and above print skeletons.
TEST(DisassemblerKnownQuirks, Code3FlowOffsetsAndSkeletons) {
  // With bit 15 set, the printed value follows the sign of the low half, 0x8000, whatever the
  // upper half holds.
  EXPECT_EQ(printFlowInstruction(0xFFFE8000, flowHi(2), 3), "jump #-32768");
  // With bit 15 clear, the upper half stays in the value, so 0x00010000 prints as 65536.
  EXPECT_EQ(printFlowInstruction(0x00010000, flowHi(2), 3), "jump #65536");
  // At code 5 the mnemonic, the component and the separators remain while register names and
  // sources are blank. The frame still adds its semicolon.
  EXPECT_EQ(disassembleInstruction(alu2Lo(reg(2, 1), 0, 0, reg(5, 0), 1, 0),
                                   alu2Hi(0, true, reg(1, 0)), 5),
            "add.f .x, , ;");
  // The write mask and the s# and t# numbers still print at code 4, as they do not go through the
  // register printers.
  EXPECT_EQ(disassembleInstruction(0x0E60002B, 0xA0C2130B, 4),
            " (xyOO).w, , s#3, t#7;");
}

} // namespace
