//===- VGPUAsmParserTest.cpp - Assembly parser, lexer, matcher, round trip ===//

#include "VGPUMCTestSupport.h"

#include "AsmParser/VGPUAsmMatcher.h"
#include "VGPUInstrInfo.h"
#include "VGPUTargetDesc.h"

#include "llvm/MC/MCParser/AsmLexer.h"
#include "llvm/MC/MCParser/MCAsmParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <tuple>
#include <set>

using namespace llvm;
using namespace vgpu_test;

namespace {

uint64_t B_flags(const MCInst &I, int K) {
  return uint64_t(I.getOperand(K).getImm());
}

uint64_t flagsOf(const MCInst &I) {
  uint64_t F = 0;
  getVGPUMCInstFlags(I, F);
  return F;
}

TEST(VGPUAsmParser, PrefixesAndFlags) {
  MCFixture F;
  auto R = F.assemble("(sy)(ss) add.f r0.x, r1.x, r2.x\nadd.f r0.x, r1.x, r2.x\n"
                      "(rpt3) add.f r0.x, r1.x, r2.x\n(rpt2) nop\n");
  ASSERT_FALSE(R.Failed);
  ASSERT_EQ(R.Insts.size(), 4u);
  EXPECT_EQ(R.Insts[0].getOpcode(), unsigned(VGPU::FADDrr));
  EXPECT_EQ(flagsOf(R.Insts[0]), 1u | (1u << 12) | (1u << 13));
  EXPECT_EQ(flagsOf(R.Insts[1]), 1u);
  EXPECT_EQ((flagsOf(R.Insts[2]) >> 14) & 7, 3u);
  EXPECT_EQ(R.Insts[3].getOpcode(), unsigned(VGPU::NOP));
  EXPECT_EQ(R.Insts[3].getOperand(0).getImm(), 2);
  EXPECT_EQ((flagsOf(R.Insts[3]) >> 14) & 7, 0u);
}

TEST(VGPUAsmParser, MessagesAtTheirLocations) {
  MCFixture F;
  struct Case {
    const char *Text;
    const char *Error;
  } Cases[] = {
      {"(rpt8) nop", "1:6: Repeat or nop number too high."},
      {"(nop4) nop", "1:6: Repeat or nop number too high."},
      {"(rptx) nop", "1:6: Number required for this modifier"},
      {"(rpt) nop", "1:5: Number required for this modifier"},
      {"(sy nop", "1:5: Incorrectly formatted instruction modifier"},
      {"(sy)(foo) nop", "1:9: Unknown modifier"},
      {"(eq) add.f r0.x, r1.x, r2.x", "1:6: (eq) is a modifier of nop only"},
      {"cov.f32f32 hr0.x, r1.x", "1:1: invalid operand for instruction"},
      {"cmps.s.eq p0.x, hr0.x, r1.x", "1:1: invalid operand for instruction"},
      {"max.f r0.y, r0.y, (neg)(1.0", "1:28: Missing closing parenthesis on "
                                      "operand"},
      {"add.f r0.x, r1.x, r2.x r3.x", "1:24: unexpected token in argument list"},
      {"add.f r0.x, -1, r2.x", "1:13: an integer is no floating-point "
                               "operand: write a real number, or #N for its "
                               "bits"},
      {"add.f r0.x, r1.x, 3", "1:19: an integer is no floating-point operand: "
                              "write a real number, or #N for its bits"},
      {"add.u r0.x, r1.x, 1.0", "1:19: a real number is no operand of this "
                                "instruction"},
      {"add.f r0.x, r1.x, (1e40)", "1:20: real number out of the range of "
                                   "the operand"},
      {"add.f r0.x, r1.x, h(1.5)", "1:19: h(...) is no operand of a 32-bit "
                                   "floating-point instruction"},
      {"add.u r0.x, r1.x, (pi)", "1:20: a real number is no operand of this "
                                 "instruction"},
      {"add.f r0.x, r1.x, 1.5 r2", "1:23: a real number cannot be part of an "
                                   "expression"},
      {"add.f r0.x, r1.x, (1.0+2)", "1:23: unexpected token in operand"},
      {"add.f r0.x, - r2.x", "1:13: unexpected token in operand"},
      {"add.f r0.x, (r0.x), r2.x", "1:18: Unknown modifier"},
      {"add.f r0.x, (1+2, r2.x", "1:17: Missing closing parenthesis on operand"},
      {"add.f r0.x, (abs r1.x, r2.x", "1:18: Incorrectly formatted operand modifier"},
      {"add.f r0.x, foo, r2.x", "1:1: invalid operand for instruction"},
      {"add.f r0.x, hr1.x, r2.x", "1:1: invalid operand for instruction"},
      {"frob r0.x", "1:1: invalid instruction"},
      {"add.f (abs)r0.x, r1.x, r2.x", "1:12: Invalid dst modifiers specified."},
      {"add.f r0.x, (sat)r1.x, r2.x", "1:18: Invalid src modifiers specified."},
      {"add.f r0.x, r1.x, h(pi)", "1:19: h(...) is no operand of a 32-bit "
                                  "floating-point instruction"},
      {"add.f hr0.x, hr1.x, (1/pi)", "1:22: a named constant is no "
                                     "half-precision operand"},
      {"add.f r0.x, r1.x, (1/pi)+1", "1:25: unexpected token in argument list"},
      {"mov.f32f32 r1.x, r<a0.y>", "1:20: expected a0.x in a relative operand"},
      {"mov.f32f32 r1.x, r<a0.x", "1:24: expected '>' after a relative operand"},
      {"mov.f32f32 r1.x, r<a0.x + r1.x>", "1:27: expected the offset of a "
                                          "relative operand"},
      {"mov.f32f32 r1.x, r<a0.x + 512>", "1:27: relative offset out of range"},
      {"mov.f32f32 r1.x, r<a0.x-513>", "1:25: relative offset out of range"},
      {"mov.f32f32 r<a0.x-1>, r1.x", "1:19: relative offset out of range"},
      {"mov.f32f32 r<a0.x + 256>, r1.x", "1:21: relative offset out of range"},
      {"mov.f32f32 r1.x, hr<a0.x>", "1:1: invalid operand for instruction"},
      {"add.f r0.x, r1.x, r2.x, r3.x, r4.x, r5.x, r6.x, r7.x, r8.x, r9.x, "
       "r10.x, r11.x, r12.x, r13.x, r14.x, r15.x, r16.x",
       "1:1: invalid operand for instruction"},
  };
  for (const Case &C : Cases) {
    auto R = F.assemble(std::string("\n") + C.Text);
    EXPECT_TRUE(R.Failed) << C.Text;
    ASSERT_EQ(R.Errors.size(), 1u) << C.Text;
    // The text is on line 2.
    std::string Want = C.Error;
    Want[0] = '2';
    EXPECT_EQ(R.Errors[0], Want) << C.Text;
    EXPECT_TRUE(R.Insts.empty()) << C.Text;
  }
}

// A message at the end of the input (an unclosed .if) stays at the end of
// its line, whether or not the input ends in a newline.
TEST(VGPUAsmParser, EndOfInputMessagesStayOnTheirLine) {
  MCFixture F;
  for (const char *Text : {"add.f r0.x, r1.x, r2.x\n.if ]",
                           "add.f r0.x, r1.x, r2.x\n.if ]\n"}) {
    auto R = F.assemble(Text);
    EXPECT_TRUE(R.Failed);
    EXPECT_EQ(R.Errors, (std::vector<std::string>{
                            "2:5: unknown token in expression",
                            "2:6: unmatched .ifs or .elses"}))
        << Text;
  }
}

TEST(VGPUAsmParser, FailedStatementDoesNotLeakModifiers) {
  MCFixture F;
  auto R = F.assemble("(sy) frob r0.x\nadd.f r0.x, r1.x, r2.x\n");
  ASSERT_EQ(R.Insts.size(), 1u);
  EXPECT_EQ(flagsOf(R.Insts[0]), 1u);
}

TEST(VGPUAsmParser, OperandsAndModifiers) {
  MCFixture F;
  auto R = F.assemble(
      "add.f hr0.x, hr1.x, hr2.x\n"
      "add.f R0.x, r1.X, c1.x\n"
      "cmps.f.LT p0.x, r1.x, r2.x\n"
      "cov.f32f16 r0.x, r1.x\n"
      "add.f r0.x, (abs)(neg)r1.x, (last)r2.x\n"
      "add.f (sat)(shr)(even)r0.x, !r1.x, r2.x\n"
      "add.f hr0.x, hc2.z, hr2.x\n");
  ASSERT_FALSE(R.Failed) << (R.Errors.empty() ? "" : R.Errors[0]);
  ASSERT_EQ(R.Insts.size(), 7u);

  EXPECT_EQ(R.Insts[0].getOpcode(), unsigned(VGPU::HFADDrr));
  EXPECT_EQ(R.Insts[1].getOperand(2).getReg(), 0x20000004u);
  EXPECT_EQ(R.Insts[1].getOperand(0).getReg(), unsigned(VGPU::R0_a));
  // The predicate destination picks a predicate form.
  EXPECT_TRUE(StringRef(VGPUInstrInfo::getOpcodeName(R.Insts[2].getOpcode()))
                  .ends_with("prr"));
  EXPECT_EQ(R.Insts[2].getOperand(3).getImm(), 0);
  EXPECT_EQ(R.Insts[3].getOpcode(), unsigned(VGPU::CVTr));
  EXPECT_EQ(R.Insts[3].getOperand(2).getImm(), 256);
  uint64_t M = flagsOf(R.Insts[4]);
  EXPECT_EQ((M >> 4) & 3, 1u);  // the later "neg" wins
  EXPECT_EQ((M >> 39) & 1, 1u); // last on source 1
  uint64_t D = flagsOf(R.Insts[5]);
  EXPECT_EQ((D >> 11) & 1, 1u);
  EXPECT_EQ((D >> 10) & 1, 1u);
  EXPECT_EQ((D >> 25) & 3, 1u);
  EXPECT_EQ((D >> 4) & 3, 1u);
  EXPECT_EQ(R.Insts[6].getOperand(1).getReg(), 0x3000000Au);
  // c0.x is the constant register class, no encoding.
  auto C0 = F.assemble("add.f r0.x, c0.x, r2.x\n");
  EXPECT_TRUE(C0.Failed);
  auto NotRegs = F.assemble("add.f r0.x, c1024.x, r2.x\nadd.f r0.x, c5, r2.x\n");
  EXPECT_EQ(NotRegs.Insts.size(), 0u);
  EXPECT_EQ(NotRegs.Errors.size(), 2u);
}

TEST(VGPUAsmParser, Immediates) {
  MCFixture F;
  auto R = F.assemble("add.f hr0.x, hr1.x, #-0\nadd.f hr0.x, hr1.x, #0\n"
                      "add.f hr0.x, hr1.x, 0\nadd.f hr0.x, hr1.x, #-1\n"
                      "add.u r0.x, r1.x, (1+2)\n");
  ASSERT_FALSE(R.Failed) << (R.Errors.empty() ? "" : R.Errors[0]);
  ASSERT_EQ(R.Insts.size(), 5u);
  EXPECT_EQ(R.Insts[0].getOperand(2).getImm(), -2147483648LL);
  EXPECT_EQ(R.Insts[1].getOperand(2).getImm(), 0);
  EXPECT_EQ(R.Insts[2].getOperand(2).getImm(), 0);
  EXPECT_EQ(R.Insts[3].getOperand(2).getImm(), -1);
  EXPECT_EQ(R.Insts[4].getOperand(2).getImm(), 3);
  EXPECT_EQ(R.Insts[0].getOpcode(), unsigned(VGPU::HFADDri));
  // Real numbers and named constants take the bits of the instruction's
  // float type; plain negative integers read as written.
  auto T = F.assemble("add.f r0.x, r1.x, (1.0)\nadd.f r0.x, r1.x, 1.5\n"
                      "add.f r0.x, r1.x, (-2.25)\nadd.f r0.x, r1.x, (pi)\n"
                      "add.f r0.x, r1.x, (e)\nadd.f hr0.x, hr1.x, h(0.5)\n"
                      "add.f hr0.x, hr1.x, (-1.0)\nadd.u r0.x, r1.x, -3\n"
                      "add.u r0.x, r1.x, (-3)\n");
  ASSERT_FALSE(T.Failed) << (T.Errors.empty() ? "" : T.Errors[0]);
  ASSERT_EQ(T.Insts.size(), 9u);
  const int64_t Want[] = {0x3F800000, 0x3FC00000, 0xC0100000, 0x40490FDB,
                          0x402DF854, 0x3800,     0xBC00,     -3, -3};
  for (unsigned I = 0; I != 9; ++I)
    EXPECT_EQ(T.Insts[I].getOperand(2).getImm(), Want[I]) << I;
}

// Forms the disassembler lists that the backend's instructions hold
// outside their table classes or with modifiers of their own: each reads
// back to the instruction the word was made from.
TEST(VGPUAsmParser, ListedForms) {
  MCFixture F;
  auto R = F.assemble("(rpt5)(eq)nop\n"
                      "max.f r0.y, r0.y, (neg)(1.0)\n"
                      "add.f r0.x, (abs)(pi), r1.x\n"
                      "cov.s32s16 hr0.w, r0.y\n"
                      "cov.s16f32 r1.w, hc2.x\n"
                      "cmps.s.eq p0.x, hr0.x, h(1)\n"
                      "cmps.s.gt hr0.x, hr1.x, h(-1)\n"
                      "cmps.s.eq p0.x, r0.x, 1\n"
                      "absneg.s r0.x, 1\n"
                      "cmps.u.gt hr0.z, hr0.y, h(-9)\n");
  ASSERT_FALSE(R.Failed) << (R.Errors.empty() ? "" : R.Errors[0]);
  ASSERT_EQ(R.Insts.size(), 10u);
  EXPECT_EQ(R.Insts[0].getOpcode(), unsigned(VGPU::NOP));
  EXPECT_EQ(R.Insts[0].getOperand(0).getImm(), 5);
  EXPECT_EQ((flagsOf(R.Insts[0]) >> 28) & 1, 1u);
  // A modifier list before a parenthesised value or a named constant.
  EXPECT_EQ(R.Insts[1].getOperand(2).getImm(), 0x3F800000);
  EXPECT_EQ((flagsOf(R.Insts[1]) >> 6) & 3, 1u);
  EXPECT_EQ(R.Insts[2].getOperand(1).getImm(), 0x40490FDB);
  EXPECT_EQ((flagsOf(R.Insts[2]) >> 4) & 3, 2u);
  // Conversions take half registers where their type is 16-bit.
  EXPECT_EQ(R.Insts[3].getOpcode(), unsigned(VGPU::CVTr));
  EXPECT_EQ(R.Insts[3].getOperand(0).getReg(), unsigned(VGPU::HR0_d));
  EXPECT_EQ(R.Insts[3].getOperand(2).getImm(), 5 * 256 + 4);
  EXPECT_EQ(R.Insts[4].getOperand(1).getReg(), 0x30000008u);
  // 16-bit compares take half registers and h(N).
  for (unsigned I : {5u, 6u}) {
    StringRef N = VGPUInstrInfo::getOpcodeName(R.Insts[I].getOpcode());
    EXPECT_TRUE(N.starts_with("ICMP16")) << N.str();
  }
  EXPECT_EQ(R.Insts[5].getOperand(2).getImm(), 1);
  EXPECT_EQ(R.Insts[6].getOperand(2).getImm(), -1);
  EXPECT_EQ(R.Insts[7].getOperand(1).getReg(), unsigned(VGPU::R0_a));
  // A row that fits by its own classes keeps the statement: the full
  // destination does not make the half row a conversion.
  EXPECT_EQ(R.Insts[8].getOpcode(), unsigned(VGPU::IABSNEGi));
  // h(N) of an unsigned 16-bit compare is the 11-bit signed field.
  EXPECT_EQ(R.Insts[9].getOperand(2).getImm(), -9);

  // A destination of the other width, and the half sources of a 16-bit
  // row, whose float immediates are then halves.
  auto W = F.assemble("add.f hr0.z, c13.w, (neg)r0.x\n"
                      "mad.f16 r0.z, hc13.x, hr0.z, hc13.x\n"
                      "cmps.f.lt hr0.y, hr0.y, h(0.5)\n");
  ASSERT_FALSE(W.Failed) << (W.Errors.empty() ? "" : W.Errors[0]);
  ASSERT_EQ(W.Insts.size(), 3u);
  EXPECT_EQ(W.Insts[0].getOpcode(), unsigned(VGPU::FADDrr));
  EXPECT_EQ(W.Insts[0].getOperand(0).getReg(), unsigned(VGPU::HR0_c));
  EXPECT_EQ(W.Insts[1].getOpcode(), unsigned(VGPU::FMAD16rrr));
  EXPECT_EQ(W.Insts[2].getOperand(2).getImm(), 0x3800);
  // Mixed source widths still fit no row.
  EXPECT_TRUE(F.assemble("mad.f16 r0.z, hc13.x, r0.z, hc13.x\n").Failed);
}

// The disassembler's relative operands and address register read back as
// the relatively addressed rows: base register 0 of the file, a0 and the
// offset; a destination written "r" takes the width of its row.
TEST(VGPUAsmParser, RelativeOperandsAndTheAddressRegister) {
  MCFixture F;
  const unsigned R0 = VGPU::R0_a, HR0 = VGPU::HR0_a, A0 = VGPU::HW_A0;
  struct Case {
    const char *Text;
    unsigned Opcode;
    unsigned Base; // machine operand of the base register
    unsigned BaseReg;
    int64_t Offset;
  } Cases[] = {
      {"mov.f32f32 r1.y, r<a0.x>", VGPU::FMOVra, 1, R0, 0},
      {"mov.f32f32 r1.x, r<a0.x-2>", VGPU::FMOVra, 1, R0, -2},
      {"mov.f32f32 r1.x, R<A0.X + 511>", VGPU::FMOVra, 1, R0, 511},
      {"mov.f32f32 r1.x, c<a0.x-512>", VGPU::FMOVra, 1, 0x20000000, -512},
      {"mov.f16f16 hr1.x, hc<a0.x + 3>", VGPU::HFMOVra, 1, 0x30000000, 3},
      {"mov.f32f32 r<a0.x + 6>, r7.z", VGPU::FMOVar, 0, R0, 6},
      {"mov.f16f16 r<a0.x + 255>, hr4.w", VGPU::HFMOVar, 0, HR0, 255},
      {"add.f r0.x, r2.y, r<a0.x + 15>", VGPU::FADDra, 2, R0, 15},
      {"add.f hr0.x, hr<a0.x + 10>, hr5.x", VGPU::HFADDar, 1, HR0, 10},
  };
  for (const Case &C : Cases) {
    auto R = F.assemble(std::string(C.Text) + "\n");
    ASSERT_FALSE(R.Failed) << C.Text << ": "
                           << (R.Errors.empty() ? "" : R.Errors[0]);
    ASSERT_EQ(R.Insts.size(), 1u) << C.Text;
    const MCInst &I = R.Insts[0];
    EXPECT_EQ(I.getOpcode(), C.Opcode) << C.Text;
    ASSERT_GT(I.getNumOperands(), C.Base + 2) << C.Text;
    EXPECT_EQ(I.getOperand(C.Base).getReg(), C.BaseReg) << C.Text;
    EXPECT_EQ(I.getOperand(C.Base + 1).getReg(), A0) << C.Text;
    EXPECT_EQ(I.getOperand(C.Base + 2).getImm(), C.Offset) << C.Text;
  }
  // A modifier belongs to the relative source; "a0.x" is the address
  // register, and the load takes a half source.
  auto M = F.assemble("mov.f32f32 r1.x, (neg)r<a0.x + 3>\n"
                      "mova a0.x, hr7.z\n");
  ASSERT_FALSE(M.Failed) << (M.Errors.empty() ? "" : M.Errors[0]);
  ASSERT_EQ(M.Insts.size(), 2u);
  EXPECT_EQ((flagsOf(M.Insts[0]) >> 4) & 3, 1u);
  EXPECT_EQ(M.Insts[1].getOpcode(), unsigned(VGPU::IMOVAr));
  EXPECT_EQ(M.Insts[1].getOperand(0).getReg(), A0);
  EXPECT_EQ(M.Insts[1].getOperand(1).getReg(), unsigned(VGPU::HR7_c));
}

// Registers 48 to 55 as the disassembler spells them (srN/hsrN, and rN/hrN
// before Mk3) are the scalar and half uniform registers of those fields;
// r63.x is register 63, and a1.y the second address register, which only
// its own load writes.
TEST(VGPUAsmParser, SpecialRegistersAndTheSecondAddressRegister) {
  MCFixture F;
  struct Case {
    const char *Text;
    unsigned Opcode;
    unsigned Operand;
    unsigned Reg;
  } Cases[] = {
      {"mov.f32f32 r0.z, sr51.w", VGPU::FMOVrr, 1, VGPU::SR3_d},
      {"mov.f32f32 r0.z, SR48.X", VGPU::FMOVrr, 1, VGPU::SR0_a},
      {"mov.f32f32 r0.z, r55.w", VGPU::FMOVrr, 1, VGPU::SR7_d},
      {"mov.f32f32 sr49.y, r1.x", VGPU::FMOVrr, 0, VGPU::SR1_b},
      {"mov.f16f16 hr0.x, hsr49.y", VGPU::HFMOVrr, 1, VGPU::HUR1_b},
      {"mov.f16f16 hr0.x, hr54.z", VGPU::HFMOVrr, 1, VGPU::HUR6_c},
      {"add.f r0.x, r63.x, r1.x", VGPU::FADDrr, 1, VGPU::HW_R63},
      {"mova a1.y, hr1.x", VGPU::IMOVA1r, 0, VGPU::HW_A1},
      {"mova a1.y, hr1.x", VGPU::IMOVA1r, 1, VGPU::HR1_a},
      {"mova a0.x, hr1.x", VGPU::IMOVAr, 0, VGPU::HW_A0},
  };
  for (const Case &C : Cases) {
    auto R = F.assemble(std::string(C.Text) + "\n");
    ASSERT_FALSE(R.Failed) << C.Text << ": "
                           << (R.Errors.empty() ? "" : R.Errors[0]);
    ASSERT_EQ(R.Insts.size(), 1u) << C.Text;
    const MCInst &I = R.Insts[0];
    EXPECT_EQ(I.getOpcode(), C.Opcode) << C.Text;
    ASSERT_GT(I.getNumOperands(), C.Operand) << C.Text;
    EXPECT_EQ(I.getOperand(C.Operand).getReg(), C.Reg) << C.Text;
  }
  // Numbers outside 48-55 name no special register, and A1 is no source.
  for (const char *Bad : {"mov.f32f32 r0.x, sr47.x", "mov.f32f32 r0.x, sr56.x",
                          "mov.f32f32 r0.x, hsr51", "mov.f32f32 r0.x, a1.y"}) {
    auto R = F.assemble(std::string(Bad) + "\n");
    EXPECT_TRUE(R.Failed) << Bad;
    EXPECT_TRUE(R.Insts.empty()) << Bad;
  }
}

// The built-in constants the disassembler names read back as their bits,
// single or, after "h", half.
TEST(VGPUAsmParser, NamedConstants) {
  MCFixture F;
  struct Case {
    const char *Text;
    unsigned Opcode;
    int64_t Bits;
    unsigned SrcMod; // of the constant's source
  } Cases[] = {
      {"mul.f r6.y, r6.y, (1/pi)", VGPU::FMULri, 0x3EA2F983, 0},
      {"add.f r0.x, r1.x, (1/log2(e))", VGPU::FADDri, 0x3F317218, 0},
      {"add.f r0.x, r1.x, (log2(e))", VGPU::FADDri, 0x3FB8AA3B, 0},
      {"add.f r0.x, r1.x, (1/log2(10))", VGPU::FADDri, 0x3E9A209B, 0},
      {"add.f r0.x, r1.x, (log2(10)) ", VGPU::FADDri, 0x40549A78, 0},
      {"add.f r0.x, r1.x, (neg)(e)", VGPU::FADDri, 0x402DF854, 1},
      {"add.f hr0.x, hr1.x, h(pi)", VGPU::HFADDri, 0x4248, 0},
      {"mul.f hr0.x, hr1.x, h(1/log2(e))", VGPU::HFMULri, 0x398C, 0},
      {"add.f hr0.x, hr1.x, (abs)h(log2(e))", VGPU::HFADDri, 0x3DC5, 2},
  };
  for (const Case &C : Cases) {
    auto R = F.assemble(std::string(C.Text) + "\n");
    ASSERT_FALSE(R.Failed) << C.Text << ": "
                           << (R.Errors.empty() ? "" : R.Errors[0]);
    ASSERT_EQ(R.Insts.size(), 1u) << C.Text;
    EXPECT_EQ(R.Insts[0].getOpcode(), C.Opcode) << C.Text;
    EXPECT_EQ(R.Insts[0].getOperand(2).getImm(), C.Bits) << C.Text;
    EXPECT_EQ((flagsOf(R.Insts[0]) >> 6) & 3, C.SrcMod) << C.Text;
  }
}

// An address operand has no syntax: the statement fails with a message at
// the operand's column, never silently.
TEST(VGPUAsmParser, AddressOperandsFailAtTheirColumn) {
  MCFixture F;
  auto R = F.assemble("ldg.u32 r0.x, g, r1.x\n");
  EXPECT_TRUE(R.Failed);
  ASSERT_EQ(R.Errors.size(), 1u);
  EXPECT_EQ(R.Errors[0], "1:18: address operands have no assembly syntax");
  EXPECT_TRUE(R.Insts.empty());
  // Where a mnemonic's suffix stands in the address's place, at the suffix.
  R = F.assemble("stib.untyped.f32.1d.1 r1.y, r4.x, r3.y\n");
  EXPECT_TRUE(R.Failed);
  ASSERT_EQ(R.Errors.size(), 1u);
  EXPECT_EQ(R.Errors[0], "1:17: address operands have no assembly syntax");
  EXPECT_TRUE(R.Insts.empty());
}

TEST(VGPUAsmParser, Lexer) {
  MCFixture F;
  VGPUAsmLexer L(*F.MRI, *F.MAI);
  AsmToken T = L.LexToken();
  EXPECT_TRUE(T.is(AsmToken::Error));
  EXPECT_EQ(L.getErr(), "No MCAsmLexer installed");
  AsmLexer Gen(*F.MAI);
  Gen.setBuffer("r0_a R0_a noreg R0.X");
  L.setLexer(&Gen);
  for (int I = 0; I != 4; ++I) {
    T = L.LexToken();
    EXPECT_TRUE(T.is(AsmToken::Identifier)) << I;
    EXPECT_EQ(T.getIntVal(), 0) << I;
  }
  struct Dialect1 : MCAsmInfo {
    Dialect1() { AssemblerDialect = 1; }
  } D1;
  VGPUAsmLexer L1(*F.MRI, D1);
  L1.setLexer(&Gen);
  T = L1.LexToken();
  EXPECT_TRUE(T.is(AsmToken::Error));
  EXPECT_EQ(L1.getErr(), "Unhandled dialect");
  Gen.setBuffer("\"open");
  T = L.LexToken();
  EXPECT_TRUE(T.is(AsmToken::Error));
  EXPECT_EQ(L.getErr(), Gen.getErr());
}

TEST(VGPUAsmMatcher, Tables) {
  using namespace VGPUAsm;
  const auto &Rows = getMatchTable();
  // One row per target opcode with an assembly string: all but the eight
  // fully variadic LDCK128/LDCK256 forms, which have no named operands.
  // Those eight are unreachable "ldc" rows that a matcher without the 8-bit
  // definition count would hold: 1,753 rows.
  EXPECT_EQ(Rows.size(), 1745u);
  unsigned Variadic = 0;
  for (unsigned Opc = 0; Opc != unsigned(VGPU::INSTRUCTION_LIST_END); ++Opc)
    Variadic += VGPUInstrInfo::isTargetOpcode(Opc) &&
                VGPUInstrInfo::getOpcodeNumDefs(Opc) > 255;
  EXPECT_EQ(Variadic, 8u);
  EXPECT_EQ(Rows.size() + Variadic, 1753u);
  std::set<std::string> Mnemonics;
  std::set<unsigned> ReachableOpcodes;
  for (const auto &R : Rows) {
    Mnemonics.insert(R.Mnemonic);
    if (R.Reachable)
      ReachableOpcodes.insert(R.Opcode);
  }
  EXPECT_EQ(Mnemonics.size(), 157u); // 156 and the "." of the STGB rows
  // 684 reachable rows; five of them are inferred forms that the printer's
  // families do not name (the p forms of the one-source NOT, ICHKPTri):
  // without them, 679.
  EXPECT_EQ(ReachableOpcodes.size(), 684u);
  unsigned Unnamed = 0;
  for (unsigned Opc : {VGPU::NOTpr, VGPU::NOTpi, VGPU::HNOTpr, VGPU::HNOTpi,
                       VGPU::ICHKPTri}) {
    EXPECT_TRUE(ReachableOpcodes.count(Opc)) << VGPUInstrInfo::getOpcodeName(Opc);
    EXPECT_TRUE(VGPUInstrInfo::getOpcodeRow(Opc)->Inferred)
        << VGPUInstrInfo::getOpcodeName(Opc);
    ++Unnamed;
  }
  EXPECT_EQ(ReachableOpcodes.size() - Unnamed, 679u);
  EXPECT_EQ(getCustomOperandTable().size(), 837u);
  const auto &Tokens = getTokenClassTexts();
  ASSERT_EQ(Tokens.size(), 69u);
  EXPECT_EQ(Tokens.front(), "#");
  EXPECT_EQ(Tokens[16], ".f");
  EXPECT_EQ(Tokens.back(), "x");
  // Token classes are numbered in byte order of their texts.
  for (unsigned I = 0; I != Tokens.size(); ++I) {
    EXPECT_EQ(getTokenClass(Tokens[I]), getTokenClass("#") + I) << Tokens[I];
    if (I) {
      EXPECT_LT(Tokens[I - 1], Tokens[I]);
    }
  }
  EXPECT_EQ(getTokenClass(".F"), 0u);
  for (const char *M : {".", "atomic", "g2l", "internal_inst;", "l2g", "ldc",
                        "ldg", "ldgb", "ldgen", "ldib", "ldlv", "ldlw", "movp",
                        "movpc", "movs", "prefetch", "shpsshps", "stc", "stg",
                        "stgen", "sti", "stl", "stlw", "stp"}) {
    unsigned First, Last;
    findMnemonicRows(M, First, Last);
    ASSERT_LT(First, Last) << M;
    for (unsigned I = First; I != Last; ++I)
      EXPECT_FALSE(Rows[I].Reachable) << M;
  }
  // Mnemonics keep their case.
  unsigned First, Last;
  findMnemonicRows("READ_REG", First, Last);
  EXPECT_EQ(Last - First, 1u);
  findMnemonicRows("read_reg", First, Last);
  EXPECT_EQ(First, Last);
  // Telling rows.
  auto rowOf = [&](unsigned Opc) -> const MatchRow * {
    for (const auto &R : Rows)
      if (R.Opcode == Opc)
        return &R;
    return nullptr;
  };
  auto cls = [](const char *Tok) { return uint8_t(getTokenClass(Tok)); };
  uint8_t Full = getRegisterClassClass(VGPU::FullRCRegClassID),
          Half = getRegisterClassClass(VGPU::HalfRCRegClassID),
          Imm = getOperandClass(Immediate);
  EXPECT_EQ(getRegisterClassClass(VGPU::ByteRCRegClassID), Half);
  const auto *Add = rowOf(VGPU::FADDrr);
  ASSERT_TRUE(Add);
  EXPECT_EQ(Add->Mnemonic, "add");
  EXPECT_EQ(Add->Classes, (std::vector<uint8_t>{cls(".f"), Full, Full, Full}));
  EXPECT_EQ(Add->Recipe, (std::vector<int>{2, 3, 4, -1}));
  const auto *HAdd = rowOf(VGPU::HFADDri);
  EXPECT_EQ(HAdd->Classes, (std::vector<uint8_t>{cls(".f"), Half, Half, Imm}));
  EXPECT_EQ(rowOf(VGPU::FCMP32rr)->Classes,
            (std::vector<uint8_t>{cls(".f"), uint8_t(getOperandClass(Condition)),
                                  Full, Full, Full}));
  EXPECT_EQ(rowOf(VGPU::FCMP32rr)->Recipe, (std::vector<int>{3, 4, 5, 2, -1}));
  EXPECT_EQ(rowOf(VGPU::CVTr)->Classes,
            (std::vector<uint8_t>{uint8_t(getOperandClass(TypePair)), Full, Full}));
  EXPECT_EQ(rowOf(VGPU::CVTr)->Recipe, (std::vector<int>{2, 3, 1, -1}));
  EXPECT_TRUE(rowOf(VGPU::NOP)->Classes.empty());
  EXPECT_EQ(rowOf(VGPU::AADDgs32)->Classes,
            (std::vector<uint8_t>{cls(".add"), cls(".g"), cls(".s32"), Full,
                                  cls("["), uint8_t(getOperandClass(Address)),
                                  cls("]"), Full}));
  EXPECT_EQ(rowOf(VGPU::STGBAr)->Mnemonic, ".");
  EXPECT_TRUE(rowOf(VGPU::LDCK256ii) == nullptr);
  EXPECT_TRUE(rowOf(VGPU::IBARY) != nullptr);
  // Register classes: c1.x passes the full-precision class and the full
  // class, r0.x only the full class, c0.x only the constant class.
  unsigned FullF = getRegisterClassClass(VGPU::FullFRCRegClassID);
  unsigned CC = getRegisterClassClass(VGPU::FullCCRegClassID);
  EXPECT_TRUE(registerPassesClass(0x20000004, FullF));
  EXPECT_TRUE(registerPassesClass(0x20000004, Full));
  EXPECT_FALSE(registerPassesClass(0x20000004, Half));
  EXPECT_TRUE(registerPassesClass(0x30000004, Half));
  EXPECT_FALSE(registerPassesClass(VGPU::R0_a, FullF));
  EXPECT_TRUE(registerPassesClass(VGPU::R0_a, Full));
  EXPECT_EQ(getRegisterOwnClass(VGPU::C0_a), CC);
  EXPECT_EQ(getRegisterOwnClass(VGPU::HW_A1), 0u);
}

// The custom-operand rows: per mnemonic and class, the number of rows with
// each position mask (the STGB rows' "." is their mnemonic, so their address
// stands at position 2).
TEST(VGPUAsmMatcher, CustomOperandRows) {
  using namespace VGPUAsm;
  const unsigned Addr = getOperandClass(Address),
                 RegAddr = getOperandClass(RegAddress),
                 Cond = getOperandClass(Condition),
                 Pair = getOperandClass(TypePair);
  struct Want {
    const char *Mnemonic;
    unsigned Class;
    uint32_t Mask;
    unsigned Rows;
  } Table[] = {
      {".", Addr, 1u << 2, 2},
      {"atomic", Addr, 1u << 5, 52},      {"atomic", Addr, 1u << 10, 44},
      {"atomic", Addr, 1u << 11, 8},      {"atomic", RegAddr, 1u << 5, 52},
      {"atomic", RegAddr, 1u << 6, 52},   {"cmps", Cond, 1u << 1, 54},
      {"cmpv", Cond, 1u << 1, 54},        {"cov", Pair, 1u << 0, 2},
      {"g2l", Addr, 1u << 2 | 1u << 6, 10}, {"l2g", Addr, 1u << 2 | 1u << 6, 10},
      {"ldc", Addr, 1u << 2, 8},          {"ldg", Addr, 1u << 3, 61},
      {"ldg", Addr, 1u << 4, 20},         {"ldgb", RegAddr, 1u << 1, 24},
      {"ldgb", Addr, 1u << 5, 12},        {"ldgb", Addr, 1u << 6, 12},
      {"ldgen", Addr, 1u << 3, 12},       {"ldgen", Addr, 1u << 4, 12},
      {"ldib", RegAddr, 1u << 1, 44},     {"ldib", Addr, 1u << 5, 36},
      {"ldib", Addr, 1u << 6, 8},         {"ldl", Addr, 1u << 3, 6},
      {"ldl", Addr, 1u << 4, 6},          {"ldlv", Addr, 1u << 2, 1},
      {"ldlw", Addr, 1u << 2, 12},        {"ldp", Addr, 1u << 3, 9},
      {"ldp", Addr, 1u << 4, 6},          {"prefetch", Addr, 1u << 1, 1},
      {"stg", Addr, 1u << 2, 1},          {"stg", Addr, 1u << 3, 41},
      {"stgen", Addr, 1u << 3, 12},       {"sti", Addr, 1u << 2, 12},
      {"stib", RegAddr, 1u << 2, 60},     {"stib", Addr, 1u << 5, 24},
      {"stib", Addr, 1u << 7, 36},        {"stl", Addr, 1u << 3, 6},
      {"stlw", Addr, 1u << 2, 6},         {"stp", Addr, 1u << 2, 3},
      {"stp", Addr, 1u << 3, 6},
  };
  std::map<std::tuple<std::string, unsigned, uint32_t>, unsigned> Found;
  for (const CustomRow &C : getCustomOperandTable())
    ++Found[{C.Mnemonic, C.Class, C.Positions}];
  unsigned Total = 0;
  for (const Want &W : Table) {
    EXPECT_EQ((Found[{W.Mnemonic, W.Class, W.Mask}]), W.Rows)
        << W.Mnemonic << " " << W.Class << " " << W.Mask;
    Total += W.Rows;
  }
  EXPECT_EQ(Total, 837u);
  EXPECT_EQ(getCustomOperandTable().size(), 837u);
  // Rows of one mnemonic stand together, in the table's order.
  const auto &Custom = getCustomOperandTable();
  for (unsigned I = 1; I < Custom.size(); ++I)
    EXPECT_LE(Custom[I - 1].Mnemonic, Custom[I].Mnemonic);
}

TEST(VGPUAsmMatcher, OperandIndexesAndTiedCopies) {
  MCFixture F;
  auto R = F.assemble("msad r0.x, r1.x, r2.x\n");
  ASSERT_EQ(R.Insts.size(), 1u);
  EXPECT_EQ(R.Insts[0].getOpcode(), unsigned(VGPU::MSADrr));
  // Mnemonic failure even when the operands would fit another mnemonic.
  EXPECT_FALSE(F.assemble("adx.f r0.x, r1.x, r2.x\n").Errors.empty());
}

// The matcher on a hand-made operand list: the conversion records each
// register and immediate operand's machine-operand index; tokens keep -1.
TEST(VGPUAsmMatcher, ConversionRecordsOperandIndexes) {
  MCFixture F;
  SourceMgr SM;
  SM.AddNewSourceBuffer(MemoryBuffer::getMemBuffer("\n"), SMLoc());
  MCContext Ctx(Triple(F.TripleText), F.MAI.get(), F.MRI.get(), F.STI.get(),
                &SM);
  VGPURecordingStreamer Out(Ctx);
  std::unique_ptr<MCAsmParser> P(createMCAsmParser(SM, Ctx, Out, *F.MAI));
  VGPUAsmParser TP(*F.STI, *P, *F.MII, MCTargetOptions());
  auto op = [](unsigned Kind, StringRef Tok, unsigned Reg, int64_t Imm) {
    auto O = std::make_unique<VGPUOperand>();
    O->Kind = Kind;
    O->Tok = Tok;
    O->RegNum = Reg;
    O->Imm = Imm;
    return O;
  };
  SmallVector<std::unique_ptr<MCParsedAsmOperand>, 8> Ops;
  Ops.push_back(op(VGPUOperand::Token, "cmps", 0, 0));
  Ops.push_back(op(VGPUOperand::Token, ".f", 0, 0));
  Ops.push_back(op(VGPUOperand::Condition, "", 0, 2));
  Ops.push_back(op(VGPUOperand::Register, "", VGPU::R0_a, 0));
  Ops.push_back(op(VGPUOperand::Register, "", VGPU::R1_a, 0));
  Ops.push_back(op(VGPUOperand::Register, "", 0x20000004, 0));
  MCInst I;
  ASSERT_EQ(TP.matchInstruction(Ops, I), unsigned(MCTargetAsmParser::Match_Success));
  // FCMP16rr's row comes first with the same classes.
  EXPECT_EQ(I.getOpcode(), unsigned(VGPU::FCMP16rr));
  auto index = [&](unsigned K) {
    return static_cast<VGPUOperand &>(*Ops[K]).InstOperandIndex;
  };
  EXPECT_EQ(index(0), -1);
  EXPECT_EQ(index(1), -1);
  EXPECT_EQ(index(2), 3); // the condition follows the three registers
  EXPECT_EQ(index(3), 0);
  EXPECT_EQ(index(4), 1);
  EXPECT_EQ(index(5), 2);
  EXPECT_EQ(I.getOperand(3).getImm(), 2);
  EXPECT_EQ(I.getOperand(2).getReg(), 0x20000004u);
  // hr1.x with r0.x fits no add row; an unknown head is a mnemonic failure.
  SmallVector<std::unique_ptr<MCParsedAsmOperand>, 8> Mixed;
  Mixed.push_back(op(VGPUOperand::Token, "add", 0, 0));
  Mixed.push_back(op(VGPUOperand::Token, ".f", 0, 0));
  Mixed.push_back(op(VGPUOperand::Register, "", VGPU::R0_a, 0));
  Mixed.push_back(op(VGPUOperand::Register, "", VGPU::HR1_a, 0));
  Mixed.push_back(op(VGPUOperand::Register, "", VGPU::R2_a, 0));
  EXPECT_EQ(TP.matchInstruction(Mixed, I),
            unsigned(MCTargetAsmParser::Match_InvalidOperand));
  static_cast<VGPUOperand &>(*Mixed[0]).Tok = "ADD";
  EXPECT_EQ(TP.matchInstruction(Mixed, I),
            unsigned(MCTargetAsmParser::Match_MnemonicFail));
}

// An instruction for a match row: registers of the operand's class (slots
// from c1.x on for the constant classes), non-negative integers, a valid
// condition and type pair where the row has them, and flags with (sy).
MCInst instructionFor(MCFixture &F, const VGPUAsm::MatchRow &Row) {
  using namespace VGPUAsm;
  const MCInstrDesc &D = F.MII->get(Row.Opcode);
  MCInst I;
  I.setOpcode(Row.Opcode);
  for (unsigned K = 0; K != D.getNumOperands(); ++K) {
    int RC = D.operands()[K].RegClass;
    if (RC >= 0) {
      const MCRegisterClass &C = F.MRI->getRegClass(RC);
      unsigned Reg = C.getNumRegs() > K ? C.getRegister(K) : C.getRegister(0);
      if (Reg >= 734)
        Reg = 0x20000004 + K;
      I.addOperand(reg(Reg));
      continue;
    }
    int64_t V = K;
    // The parsed operand this machine operand comes from, and its class.
    unsigned M = 0;
    for (unsigned J = 0; J != Row.Recipe.size(); ++J)
      if (J == K && Row.Recipe[J] > 0)
        M = Row.Classes[Row.Recipe[J] - 1];
    if (M == getOperandClass(Condition))
      V = K % 7;
    else if (M == getOperandClass(TypePair))
      V = (1 << 8) | 0; // f32f16
    I.addOperand(imm(V));
  }
  if (Row.FlagsOperand >= 0 && Row.FlagsOperand < int(I.getNumOperands()))
    I.getOperand(Row.FlagsOperand).setImm(1 | (1 << 12));
  return I;
}

// Texts the parser reads as something else: typed immediates print as
// floating-point numbers or h(...) in parentheses.
bool hasTypedImmediate(StringRef T) {
  for (const char *P : {"(0", "(1", "(2", "(3", "(4", "(5", "(6", "(7", "(8",
                        "(9", "(-", "h(", "(pi)", "(e)"})
    if (T.contains(P))
      return true;
  return false;
}

// print, parse, print over every row of the generated match table: every
// reachable row either comes back with the same text, opcode, operands and
// flags, or comes back with the same text as an earlier row of its mnemonic
// with the same operand classes (the first row that fits wins). Unreachable
// rows fail.
TEST(VGPURoundTrip, EveryReachableRow) {
  MCFixture F;
  const auto &Rows = VGPUAsm::getMatchTable();
  unsigned Reachable = 0, Same = 0, EarlierRow = 0, Typed = 0,
           TemplateUnreadable = 0;
  for (unsigned RowIdx = 0; RowIdx != Rows.size(); ++RowIdx) {
    const auto &Row = Rows[RowIdx];
    MCInst I = instructionFor(F, Row);
    const char *Name = VGPUInstrInfo::getOpcodeName(Row.Opcode);
    std::string Text = F.print(I);
    auto R = F.assemble(Text + "\n");
    if (!Row.Reachable) {
      if (R.Insts.empty()) {
        EXPECT_TRUE(R.Failed) << Text << Name;
      } else {
        EXPECT_NE(R.Insts[0].getOpcode(), Row.Opcode) << Text << Name;
      }
      continue;
    }
    ++Reachable;
    // Typed immediates ("(1.0)", "h(0.5)", "(pi)", "-1") read back as the
    // value they print, as every other operand does.
    if (hasTypedImmediate(Text))
      ++Typed;
    if (R.Insts.size() != 1) {
      // ISHB prints the flags inside the mnemonic, which no statement reads.
      EXPECT_EQ(Row.Opcode, unsigned(VGPU::ISHB))
          << Text << Name << (R.Errors.empty() ? "" : R.Errors[0]);
      ++TemplateUnreadable;
      continue;
    }
    const MCInst &Back = R.Insts[0];
    if (Back.getOpcode() != Row.Opcode) {
      // An earlier row of the mnemonic with the same classes took the
      // operands (ICMP16 before ICMP32, IADD before STACKADJUST, whose
      // "add.s " reads as "add.s").
      unsigned First, Last, Other = ~0u;
      VGPUAsm::findMnemonicRows(Row.Mnemonic, First, Last);
      for (unsigned J = First; J != Last; ++J)
        if (Rows[J].Opcode == Back.getOpcode())
          Other = J;
      ASSERT_LT(Other, RowIdx) << Text << Name;
      EXPECT_EQ(Rows[Other].Classes, Row.Classes) << Text << Name;
      ++EarlierRow;
      continue;
    }
    ++Same;
    EXPECT_EQ(F.print(Back), Text) << Name;
    // Rows without a flags operand get the flags appended.
    ASSERT_GE(Back.getNumOperands(), I.getNumOperands()) << Name;
    for (unsigned K = 0; K != I.getNumOperands(); ++K) {
      // Operands the text leaves out read back as immediate 0.
      if (K >= Row.Recipe.size() || Row.Recipe[K] < 0 ||
          int(K) == Row.FlagsOperand)
        continue;
      const MCOperand &A = I.getOperand(K), &B = Back.getOperand(K);
      ASSERT_EQ(A.isReg(), B.isReg()) << Text;
      if (A.isReg()) {
        EXPECT_EQ(A.getReg(), B.getReg()) << Text;
      } else {
        EXPECT_EQ(A.getImm(), B.getImm()) << Text;
      }
    }
    // The flags, on the bits the prefixes and modifiers carry.
    if (Row.FlagsOperand >= 0) {
      EXPECT_EQ(B_flags(Back, Row.FlagsOperand) & 0x3FFFF,
                B_flags(I, Row.FlagsOperand) & 0x3FFFF) << Text;
    }
  }
  EXPECT_EQ(Reachable, 684u);
  EXPECT_EQ(Same + EarlierRow + TemplateUnreadable, Reachable);
  EXPECT_EQ(TemplateUnreadable, 1u);
  std::printf("round trip: %u reachable rows: %u same (%u with typed "
              "immediates), %u as an earlier row, %u unreadable templates\n",
              Reachable, Same, Typed, EarlierRow, TemplateUnreadable);
}

TEST(VGPURoundTrip, WhatTheSyntaxCannotReadBack) {
  MCFixture F;
  // Floating-point immediates, the named constants, half immediates and
  // negative integers read back as the operand they print.
  const std::pair<unsigned, int64_t> Imms[] = {
      {VGPU::FADDri, 0x3F800000}, {VGPU::FADDri, 0x40490FDB},
      {VGPU::FADDri, 0xBE800000}, {VGPU::HFADDri, 0x3C00},
      {VGPU::HFADDri, 0xB800}};
  for (const auto &C : Imms) {
    bool Half = C.first == unsigned(VGPU::HFADDri);
    MCInst I = makeInst(C.first, {reg(Half ? VGPU::HR0_a : VGPU::R0_a),
                                  reg(Half ? VGPU::HR1_a : VGPU::R1_a),
                                  imm(C.second), imm(1)});
    std::string Text = F.print(I);
    auto R = F.assemble(Text + "\n");
    ASSERT_EQ(R.Insts.size(), 1u) << Text;
    EXPECT_EQ(R.Insts[0].getOperand(2).getImm(), C.second) << Text;
  }
  // A negated branch predicate keeps its "!".
  auto B = F.assemble("br !p0.x, 4\n");
  ASSERT_EQ(B.Insts.size(), 1u);
  EXPECT_EQ((flagsOf(B.Insts[0]) >> 4) & 3, 1u);
  EXPECT_NE(F.print(B.Insts[0]).find("!P0.X"), std::string::npos);
  MCInst N = makeInst(VGPU::BRANCH, {reg(VGPU::P0_a), imm(-1), imm(1)});
  std::string NText = F.print(N);
  EXPECT_NE(NText.find("-1"), std::string::npos) << NText;
  auto NR = F.assemble(NText + "\n");
  ASSERT_EQ(NR.Insts.size(), 1u) << NText;
  EXPECT_EQ(NR.Insts[0].getOperand(1).getImm(), -1);
  // c0.x to c0.w print from the slot encodings but read back as the
  // registers C0.X to C0.W, which no add row accepts.
  for (unsigned K = 0; K != 4; ++K) {
    MCInst C = makeInst(VGPU::FADDrr, {reg(VGPU::R0_a), reg(VGPU::R1_a),
                                       reg(0x20000000 + K), imm(1)});
    std::string CText = F.print(C);
    EXPECT_NE(CText.find(std::string("c0.") + "xyzw"[K]), std::string::npos);
    EXPECT_TRUE(F.assemble(CText + "\n").Failed) << CText;
  }
}

} // namespace

// An interpolation's location is an integer, also after (r), and (ei) on
// its destination is the end-of-input flag; (ei) on a source is refused.
TEST(VGPUAsmParser, InterpolationLocationsAndEndOfInput) {
  MCFixture F;
  auto R = F.assemble("bary.f (ei)r0.z, 0, r0.x\n(rpt1)bary.f r1.z, (r)4, r0.x\n");
  ASSERT_FALSE(R.Failed) << (R.Errors.empty() ? "" : R.Errors[0]);
  ASSERT_EQ(R.Insts.size(), 2u);
  for (const MCInst &I : R.Insts)
    EXPECT_EQ(I.getOpcode(), unsigned(VGPU::BARYi));
  EXPECT_EQ(R.Insts[0].getOperand(1).getImm(), 0);
  EXPECT_EQ(R.Insts[1].getOperand(1).getImm(), 4);
  EXPECT_EQ(flagsOf(R.Insts[0]) >> 57 & 1, 1u);
  EXPECT_EQ(flagsOf(R.Insts[1]) >> 57 & 1, 0u);
  EXPECT_TRUE(F.assemble("bary.f r0.z, (ei)0, r0.x\n").Failed);
  // Other float instructions still take no integer.
  EXPECT_TRUE(F.assemble("add.f r0.x, r1.x, 4\n").Failed);
}
