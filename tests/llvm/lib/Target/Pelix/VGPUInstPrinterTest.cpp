//===- VGPUInstPrinterTest.cpp - Instruction printer ----------------------===//

#include "VGPUMCTestSupport.h"

#include "VGPUInstrInfo.h"
#include "VGPUTargetDesc.h"

#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vgpu_test;

namespace {

// Checks the text printed for hand-built instructions against exact strings. A test usually builds
// an MCInst whose last operand is an immediate flags word and hands it to the fixture's printer;
// some call one operand printer on a string stream instead. The helpers here place values in that
// flags word, which supplies the prefixes, operand modifiers and repeat marks. Prefixes are
// printed between the first two tabs, so an instruction without any starts with two tabs in a row.
// The last two tests build longer operand lists in loops.
constexpr int64_t Sy = 1 << 12;
// The count starts at bit 14, so rpt(2) is 0x8000.
int64_t rpt(unsigned N) { return int64_t(N) << 14; }
// The count starts at bit 17, the same bits that hold the sources' relative marks when there is a
// repeat count.
int64_t nopc(unsigned N) { return int64_t(N) << 17; }

// The first target opcode of a category whose name ends in Form and whose
// type field (categories 2, 3) is Type.
unsigned opcodeWithType(unsigned Type, const char *Form) {
  // Only category 2 is searched, in opcode order, so the result depends on the order of the
  // instruction list.
  for (unsigned Opc = 0; Opc != unsigned(VGPU::INSTRUCTION_LIST_END); ++Opc) {
    if (!VGPUInstrInfo::isTargetOpcode(Opc) ||
        VGPUInstrInfo::getOpcodeCategory(Opc) != 2)
      continue;
    StringRef N = VGPUInstrInfo::getOpcodeName(Opc);
    if (N.ends_with(Form) && VGPUInstrInfo::getOpcodeTypeField(Opc) == Type)
      return Opc;
  }
  // 0 is a generic opcode, which the loop skips, so it can stand for "not found"; callers must
  // check for it.
  return 0;
}

TEST(VGPUInstPrinter, NopAndPrefixes) {
  MCFixture F;
  // A nop takes its repeat count from its own first operand, not from the flags word, which here
  // carries only (sy).
  EXPECT_EQ(F.print(makeInst(VGPU::NOP, {imm(3), imm(Sy)})),
            "\t(sy)(rpt3)\tnop;");
  EXPECT_EQ(F.print(makeInst(VGPU::NOP, {imm(0), imm(Sy)})), "\t(sy)\tnop;");
  // Nothing follows a nop, not even the annotation.
  EXPECT_EQ(F.print(makeInst(VGPU::NOP, {imm(0), imm(0)}), "note"), "\t\tnop;");

  // Operand 3 is the flags word; the registers stay the same so that the cases below differ only
  // in flags.
  auto add = [](int64_t Flags) {
    return makeInst(VGPU::FADDrr,
                    {reg(VGPU::R0_a), reg(VGPU::R1_a), reg(VGPU::R2_a), imm(Flags)});
  };
  EXPECT_EQ(F.print(add(0)), "\t\tadd.f\tR0.X, R1.X, R2.X;");
  // Bit 17 is also source 1's relative mark, shown under a repeat count.
  EXPECT_EQ(F.print(add(rpt(2) | nopc(1))),
            "\t(rpt2)\tadd.f\tR0.X, (r)R1.X, R2.X;");
  // The same bit 17 without a repeat count is read as a nop count: (nop1) appears and R1.X loses
  // its (r).
  EXPECT_EQ(F.print(add(nopc(1))), "\t(nop1)\tadd.f\tR0.X, R1.X, R2.X;");
  // Bits 12, 13, 20 and 21 give the four marks, printed in ascending bit order.
  EXPECT_EQ(F.print(add(Sy | (1 << 13) | (1 << 20) | (1 << 21))),
            "\t(sy)(ss)(ul)(jp)\tadd.f\tR0.X, R1.X, R2.X;");
  EXPECT_EQ(F.print(add(0), "hello"), "\t\tadd.f\tR0.X, R1.X, R2.X; ; hello");
  // A texture instruction shows no nop count.
  MCInst Sam = makeInst(VGPU::FSAMr, {});
  // Thirteen registers and four immediates fill operands 0 to 16, so that the flags word added
  // next is operand 17, the last one.
  for (unsigned I = 0; I != 17; ++I)
    Sam.addOperand(I < 13 ? reg(VGPU::R0_a) : imm(0));
  Sam.addOperand(imm(nopc(1)));
  // Only the absence of the nop prefix is checked; the rest of the text is left open.
  EXPECT_EQ(F.print(Sam).find("(nop"), std::string::npos);
}

TEST(VGPUInstPrinter, PrefixesFromTheOnlyImmediate) {
  MCFixture F;
  // BRANCH: predicate, target, then no flags: the last immediate counts.
  MCInst I = makeInst(VGPU::FCMP32rr, {reg(VGPU::P0_a), reg(VGPU::R1_a),
                                       reg(VGPU::R2_a), imm(Sy)});
  // The single immediate serves twice: as the last one it yields (sy), and in the condition slot
  // its value 4096 names no condition, so nothing follows "cmps.f.".
  EXPECT_EQ(F.print(I), "\t(sy)\tcmps.f.\tP0.X, R1.X, R2.X;");
}

TEST(VGPUInstPrinter, Immediates) {
  MCFixture F;
  // The type field decides how the raw bits are shown. 0xFFFFFFFF is 4294967295 for type 3 but -1
  // for type 5, and type 2 keeps the low 16 bits, so 0x1FFFF becomes 65535.
  struct Case {
    unsigned Type;
    int64_t Value;
    const char *Text;
  } Cases[] = {
      {1, 0x3F800000, "(1.0)"}, {1, 0x40490FDB, "(pi)"}, {1, 0x402DF854, "(e)"},
      {1, 0x3F000000, "(0.5)"}, {0, 0x3C00, "h(1.0)"},   {4, 0xFFFF, "h(-1)"},
      {2, 0x1FFFF, "65535"},    {3, 0xFFFFFFFF, "4294967295"},
      {5, 0xFFFFFFFF, "-1"},
  };
  for (const Case &C : Cases) {
    unsigned Opc = opcodeWithType(C.Type, "ri");
    // Stops the test here, because going on with 0 would build a generic instruction instead of a
    // typed one.
    ASSERT_NE(Opc, 0u) << C.Type;
    MCInst I = makeInst(Opc, {reg(VGPU::R0_a), reg(VGPU::R1_a), imm(C.Value),
                              imm(0)});
    // Types 0, 2 and 4 are the 16-bit ones, so the instruction is rebuilt with half registers
    // around the same immediate.
    if (C.Type == 0 || C.Type == 2 || C.Type == 4)
      I = makeInst(Opc, {reg(VGPU::HR0_a), reg(VGPU::HR1_a), imm(C.Value), imm(0)});
    std::string S;
    raw_string_ostream OS(S);
    // Prints operand 2 alone, which keeps mnemonic and prefixes out of the comparison.
    F.Printer->printOperand(&I, 2, OS);
    EXPECT_EQ(OS.str(), C.Text) << VGPUInstrInfo::getOpcodeName(Opc);
  }
}

TEST(VGPUInstPrinter, ConstantSlotsAndRegisters) {
  MCFixture F;
  // The top bits select the constant file (0x2 for c, 0x3 for hc) and the low bits count
  // components, four to a slot: 14 = 3 * 4 + 2 gives c3.z, and 7 = 1 * 4 + 3 gives hc1.w.
  MCInst I = makeInst(VGPU::FADDrr, {reg(0x2000000E), reg(0x30000007),
                                     reg(0x20000000), imm(0)});
  EXPECT_EQ(F.print(I), "\t\tadd.f\tc3.z, hc1.w, c0.x;");
  I = makeInst(VGPU::FADDrr, {reg(VGPU::R12_d), reg(VGPU::HW_A0),
                              reg(VGPU::UAV3), imm(0)});
  EXPECT_EQ(F.print(I), "\t\tadd.f\tR12.W, A0, UAV3;");
  EXPECT_EQ(VGPUInstPrinter::getRegisterName(VGPU::HR0_a), "HR0.X");
}

TEST(VGPUInstPrinter, OperandModifiers) {
  MCFixture F;
  // Bits 4-5 hold source 1's modifier and bits 6-7 source 2's (3 is absneg, 2 is abs), bits 38 and
  // 39 their (last) marks, bit 11 (sat), and bits 25-26 the destination's (neg). Bits 38 and 39
  // need the 64-bit casts, since they lie beyond an int.
  int64_t Flags = (3 << 4) | (int64_t(1) << 38) | (1 << 11) | (3 << 25) |
                  (2 << 6) | (int64_t(1) << 39);
  MCInst I = makeInst(VGPU::FADDrr, {reg(VGPU::R0_a), reg(VGPU::R1_a),
                                     reg(VGPU::R2_a), imm(Flags)});
  EXPECT_EQ(F.print(I),
            "\t\tadd.f\t(neg)(sat)R0.X, (absneg)(last)R1.X, (abs)(last)R2.X;");
  // Relative marks appear only with a repeat count.
  I.getOperand(3).setImm(rpt(1) | (1 << 17));
  // The new flags replace all the earlier modifiers. Only bit 17 is set beside the count, so R1.X
  // is marked and R2.X is not.
  EXPECT_EQ(F.print(I), "\t(rpt1)\tadd.f\tR0.X, (r)R1.X, R2.X;");
  // Branches have no destination: source 1's modifier is "!" for 1.
  MCInst B = makeInst(VGPU::BRANCH, {reg(VGPU::P0_a), imm(7), imm(1 << 4)});
  // Value 1 in bits 4-5 negates the predicate. With no destination, P0.X is source 1 although it
  // is operand 0.
  EXPECT_EQ(F.print(B), "\t\tbr\t!P0.X, 7;");
  // (sat) is dropped only where the word holds a width instead: the
  // three-source shifts of sub-operations 24-28, not max.u or and.b.
  MCInst Max = makeInst(VGPU::UMAXrr, {reg(VGPU::R0_a), reg(VGPU::R1_a),
                                       reg(VGPU::R2_a), imm(1 << 11)});
  EXPECT_EQ(F.print(Max), "\t\tmax.u\t(sat)R0.X, R1.X, R2.X;");
  // Carries the same bit 11 as the max.u above, but here it must not show up as (sat).
  MCInst Shift = makeInst(VGPU::SHRM32rrr,
                          {reg(VGPU::R0_a), reg(VGPU::R1_a), reg(VGPU::R2_a),
                           reg(VGPU::R3_a), imm(1 << 11)});
  EXPECT_EQ(F.print(Shift), "\t\tshrm.b32\tR0.X, R1.X, R2.X, R3.X;");
}

TEST(VGPUInstPrinter, OperandWithOffset) {
  MCFixture F;
  auto text = [&](int64_t Off) {
    // The offset is read from the operand after the register, so printing operand 1 also consumes
    // operand 2.
    MCInst I = makeInst(VGPU::LDCrr, {reg(VGPU::R1_a), reg(VGPU::R1_a),
                                      imm(Off), imm(0)});
    std::string S;
    raw_string_ostream OS(S);
    F.Printer->printOperandWithOffset(&I, 1, OS);
    return OS.str();
  };
  // A zero offset is left out, a negative one brings its own sign, and a positive one needs the
  // "+" added.
  EXPECT_EQ(text(0), "R1.X");
  EXPECT_EQ(text(-8), "R1.X-8");
  EXPECT_EQ(text(16), "R1.X+16");
}

TEST(VGPUInstPrinter, ImageDimensionConditionAndTypes) {
  MCFixture F;
  // Only the operand positions matter here, so FADDrr is just a carrier. Starting at index 4, the
  // printer looks at operands 4 and 5 for the null registers and at operand 7 for the typed mark.
  auto dim = [&](unsigned R4, unsigned R5, int64_t Typed) {
    MCInst I = makeInst(VGPU::FADDrr, {});
    for (unsigned K = 0; K != 4; ++K)
      I.addOperand(reg(VGPU::R0_a));
    I.addOperand(reg(R4));
    I.addOperand(reg(R5));
    I.addOperand(reg(VGPU::R3_a));
    I.addOperand(imm(Typed));
    I.addOperand(imm(0));
    I.addOperand(imm(0));
    std::string S;
    raw_string_ostream OS(S);
    F.Printer->printImageDimension(&I, 4, OS);
    return OS.str();
  };
  // HW_NULL0 in the first place means one dimension whatever the second holds; HW_NULL1 in the
  // second means two; with neither it is three.
  EXPECT_EQ(dim(VGPU::HW_NULL0, VGPU::R1_a, 0), "1d");
  EXPECT_EQ(dim(VGPU::R1_a, VGPU::HW_NULL1, 0), "2d");
  EXPECT_EQ(dim(VGPU::R1_a, VGPU::R2_a, 0), "3d");
  EXPECT_EQ(dim(VGPU::R1_a, VGPU::R2_a, 1), "3dtyped");

  MCInst C = makeInst(VGPU::FCMP32rr, {reg(VGPU::P0_a), reg(VGPU::R1_a),
                                       reg(VGPU::R2_a), imm(7), imm(0)});
  // Condition 7 has no name, so the mnemonic ends in its dot; condition 0 below adds "lt".
  EXPECT_EQ(F.print(C), "\t\tcmps.f.\tP0.X, R1.X, R2.X;");
  C.getOperand(3).setImm(0);
  EXPECT_EQ(F.print(C), "\t\tcmps.f.lt\tP0.X, R1.X, R2.X;");

  // The immediate packs two type codes, high byte first: 0x0102 is 1 (f32) followed by 2 (u16).
  MCInst V = makeInst(VGPU::CVTr, {reg(VGPU::R0_a), reg(VGPU::R1_a),
                                   imm(0x0102), imm(0)});
  EXPECT_EQ(F.print(V), "\t\tcov.f32u16\tR0.X, R1.X;");
  std::string S;
  raw_string_ostream OS(S);
  // Code 8 lies past the last named type and prints "invalid"; code 7 is still valid. Both go to
  // one stream, so the texts run together.
  VGPUInstPrinter::printDataType(8, OS);
  VGPUInstPrinter::printDataType(7, OS);
  EXPECT_EQ(OS.str(), "invalids8_32");
}

// One golden line per family, from registers R(k).X for register operands
// and k for immediates; quirks of the texts kept.
TEST(VGPUInstPrinter, GoldenFamilies) {
  MCFixture F;
  struct Case {
    unsigned Opc;
    const char *Text;
  } Cases[] = {
      // ALU immediates follow the opcode's type, offsets included.
      {VGPU::FADDar, "\t\tadd.f\tR0.X, R1.X[R2.X + (4.20389539E-45)], R4.X;"},
      {VGPU::FADDaa, "\t\tadd.f\tR0.X, R1.X[R2.X + (4.20389539E-45)], "
                     "R4.X[R5.X + (8.40779078E-45)];"},
      {VGPU::DP4ACCrrr, "\t\tdp2acc\tR0.X, R1.X, R2.X, R3.X;"},
      {VGPU::UMAD32rrr, "\t\tmad32.u16\tR0.X, R1.X, R2.X, R3.X;"},
      {VGPU::PREDT, "\t\tpredtpredt\tR0.X;"},
      {VGPU::SHPS, "\t\tshpsshps\tbb:0;"},
      {VGPU::FMOVSri, "\t\tmovs\t%dst, R1.X, (2.80259693E-45);"},
      {VGPU::IMOVpc, "\t\tmovpc\tPC, R1.X;"},
      {VGPU::CALLPC, "\t\tcall\tpc;"},
      {VGPU::FENCEgrgpu, "\t\tfence.g.r.gpu;"},
      {VGPU::ADJCALLSTACKDOWN, "\t\tinternal_inst; ADJCALLSTACKDOWN 0;"},
      // Loads and stores: the space letter, and no type on ldlw.
      {VGPU::FLOADg, "\t\tldg.f32\tR0.X, g[R1.X+2], 3;"},
      {VGPU::VLOADlw, "\t\tldlw\tR0.X, [R4.X+5], 6;"},
      {VGPU::BLOADS8lw, "\t\tldlw\tR0.X, [R1.X+2], 3;"},
      {VGPU::ISTOREg, "\t\tstg.u32\tg[R0.X+1], R2.X, 6;"},
      {VGPU::FSTORElw, "\t\tstlw.f\t[R0.X+1], R2.X, 6;"},
      {VGPU::USTI16i, "\t\tsti.s16\t[R0.X+1], R2.X, 6;"},
      {VGPU::G2L32, "\t\tg2l\tl[R0.X+1], g[R2.X+3], 4;"},
      {VGPU::ULDGA16, "\t\tldg.a.9\tR0.X, R4.X+R5.X, R6.X, 8;"},
      // Dimensions and fields in the mnemonic.
      {VGPU::AADDBs32i, "\t\tatomic.add.g.b.s32.3dtyped.9\tR0.X, [R1.X+2], "
                        "R7.X, R3.X, #6;"},
      {VGPU::AADDBAs32r, "\t\tatomic.add.g.b.a.s32.3dtyped.9\tR0.X, R1.X, R7.X, "
                         "R3.X, #R6.X;"},
      {VGPU::ULDIBAi, "\t\tldib.3dtyped.12\tR0.X, R4.X+R5.X, R7.X, #10;"},
      {VGPU::USTIBOi, "\t\tstib.u32.3dtyped.13.offset_11\tR0.X+R1.X, R3.X, R7.X, "
                      "10;"},
      {VGPU::ISHB, "\t\tshb.3\tR0.X, R1.X, R2.X;"},
      // Conditions, type pairs, sampling.
      {VGPU::FCMP32rr, "\t\tcmps.f.ge\tR0.X, R1.X, R2.X;"},
      {VGPU::CVTr, "\t\tcov.f16u16\tR0.X, R1.X;"},
      {VGPU::FSAMi, "\t\tsam\tR0.X, R4.X, R9.X, sample#13, texture#14;"},
      {VGPU::FSAMr, "\t\tsam\tR0.X, R4.X, R9.X, R13.X;"},
      // Moves and internal pseudos; the STGB text opens with its field.
      {VGPU::OREGMOV2r, "\t\tgmov.f32\tR0.X, R1.X, R2.X, R3.X;"},
      {VGPU::IBARY, "\t\tinternal_inst\tR0.X, R1.X, 4, 5;"},
      {VGPU::STGBAr, "\t\t.12, R3.X, R7.X, R10.X;"},
  };
  for (const Case &C : Cases) {
    // The descriptor gives the number and kind of operands, so a table row needs only the opcode
    // and the text.
    const MCInstrDesc &D = F.MII->get(C.Opc);
    MCInst I;
    I.setOpcode(C.Opc);
    for (unsigned K = 0; K != D.getNumOperands(); ++K) {
      // A register class of -1 marks an operand that is no register. Four enumerators make up one
      // register, so R0_a + 4 * K is R(K).X.
      if (D.operands()[K].RegClass >= 0)
        I.addOperand(reg(VGPU::R0_a + 4 * K));
      else
        I.addOperand(imm(K + 1 == D.getNumOperands() ? 0 : K));
    }
    EXPECT_EQ(F.print(I), C.Text) << VGPUInstrInfo::getOpcodeName(C.Opc);
  }
}

// The fully variadic LDCK256 forms have no assembly string: their text comes
// from the template, whose operands follow the 1,024 definitions.
TEST(VGPUInstPrinter, FullyVariadicFromTemplate) {
  MCFixture F;
  // Both the 128 and 256 forms lack an assembly string, while the smaller LDCK forms below have
  // one.
  for (unsigned Opc : {VGPU::LDCK128ii, VGPU::LDCK256rr})
    EXPECT_FALSE(F.Printer->hasAssemblyString(Opc))
        << VGPUInstrInfo::getOpcodeName(Opc);
  for (unsigned Opc : {VGPU::LDCKii, VGPU::LDCK4rr, VGPU::NOP, VGPU::FADDrr, VGPU::IBARY})
    EXPECT_TRUE(F.Printer->hasAssemblyString(Opc))
        << VGPUInstrInfo::getOpcodeName(Opc);
  EXPECT_FALSE(F.Printer->hasAssemblyString(TargetOpcode::COPY));
  MCInst I;
  I.setOpcode(VGPU::LDCK256rr);
  // The definitions must all be present, because the template finds its sources by position from
  // operand 1024 on.
  for (unsigned K = 0; K != 1024; ++K)
    I.addOperand(reg(VGPU::R0_a));
  for (MCOperand Op : {reg(VGPU::R1_a), reg(VGPU::R2_a), imm(7), imm(1 << 12)})
    I.addOperand(Op);
  // None of the 1,024 definitions is printed; the text starts with the first source, and the
  // trailing flags word still gives (sy).
  EXPECT_EQ(F.print(I), "\t(sy)\tldc\tR1.X, R2.X, 7;");
}

} // namespace
