//===- VGPUInstrDescTest.cpp - Descriptor, layout and flags accessors -----===//

#include "VGPUTestMachineFunction.h"

#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace llvm;
using vgpu_test::Op;

namespace {

using VGPUInstrDesc = vgpu_test::MachineInstrTest;

// Checks the static queries on opcodes and the accessors that read or change a built instruction.
// The static tests ask for categories, type fields and operand ranges by opcode alone; the fixture
// tests build a MachineInstr and work on its trailing flags immediate. A range is half-open, from
// First up to but not including End, with -1 for an absent operand. In source ranges, kind 0 means
// absent, 1 an immediate and 2 registers. The flags word holds the repeat count from bit 14 and
// one increment bit per source from bit 17.
std::tuple<int, int, unsigned> srcRange(unsigned Opc, unsigned Src) {
  VGPUOperandRange R;
  VGPUInstrInfo::getSrcOperandRange(R, Opc, Src);
  return {R.First, R.End, R.Kind};
}

TEST(VGPUInstrDescStatic, CategoriesOfGenericOpcodes) {
  // The bound of 295 keeps the loop within the generic opcodes, of which BUNDLE alone falls into
  // category 0; the rest share category 8 with some of the target's pseudos.
  for (unsigned Opc = 0; Opc != 295; ++Opc)
    EXPECT_EQ(VGPUInstrInfo::getOpcodeCategory(Opc),
              Opc == TargetOpcode::BUNDLE ? 0u : 8u)
        << Opc;
  EXPECT_EQ(VGPUInstrInfo::getOpcodeCategory(VGPU::NOP), 0u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeCategory(VGPU::OREGSMOV3ar), 1u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeCategory(VGPU::FADDar), 2u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeCategory(VGPU::IMAD16ara), 3u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeCategory(VGPU::FRCPr), 4u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeCategory(VGPU::FSAMGPi), 5u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeCategory(VGPU::AADDBAs32i), 6u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeCategory(VGPU::FENCEwsoc), 7u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeCategory(VGPU::ZEROINIT_HIREG), 1u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeCategory(VGPU::FAKESTORE4), 8u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeCategory(VGPU::VECTORr), 9u);
  // Sub-opcodes, type fields and the ADJCALLSTACK pair's stack pointer.
  EXPECT_EQ(VGPUInstrInfo::getHwSubOpcodeOf(VGPU::FCMP32rr), 5u);
  EXPECT_EQ(VGPUInstrInfo::getHwSubOpcodeOf(VGPU::FWMM), 30u);
  EXPECT_EQ(VGPUInstrInfo::getDescHwSubOpcode(
                VGPUInstrInfo::getOpcodeDesc(VGPU::GETFIBERID)),
            38u);
  // The type field uses the same codes as the printer's immediates: 0 is f16 and 5 is s32.
  EXPECT_EQ(VGPUInstrInfo::getOpcodeTypeField(VGPU::HFADDri), 0u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeTypeField(VGPU::IADDrr), 5u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeMemDataType(VGPU::FLOADg), 1u);
  EXPECT_TRUE(VGPUInstrInfo::isVectorLoadOpcode(VGPU::VBLOADS8g));
  EXPECT_FALSE(VGPUInstrInfo::isVectorLoadOpcode(VGPU::BLOADS8g));
  const MCInstrDesc &Down = VGPUInstrInfo::getOpcodeDesc(VGPU::ADJCALLSTACKDOWN);
  // The size is asserted first because the next line reads element 0, which would be out of bounds
  // in an empty list.
  ASSERT_EQ(Down.implicit_uses().size(), 1u);
  EXPECT_EQ(unsigned(Down.implicit_uses()[0]), unsigned(VGPU::HW_SP));
  ASSERT_EQ(Down.implicit_defs().size(), 1u);
  EXPECT_TRUE(VGPUInstrInfo::getOpcodeDesc(VGPU::JUMP).isBranch());
  EXPECT_TRUE(VGPUInstrInfo::getOpcodeDesc(VGPU::RETn).isReturn());
  EXPECT_TRUE(VGPUInstrInfo::getOpcodeDesc(VGPU::CALL).isCall());
  EXPECT_TRUE(VGPUInstrInfo::getOpcodeDesc(VGPU::FLOADg).mayLoad());
  EXPECT_TRUE(VGPUInstrInfo::getOpcodeDesc(VGPU::FSTOREg).mayStore());
  EXPECT_TRUE(VGPUInstrInfo::getOpcodeDesc(VGPU::FAKESTORE).isPseudo());
}

TEST(VGPUInstrDescStatic, OperandRanges) {
  // COPY: registers although its descriptor says "unknown".
  EXPECT_EQ(srcRange(TargetOpcode::COPY, 0), std::make_tuple(1, 2, 2u));
  EXPECT_EQ(VGPUInstrInfo::getNumDstOperands(TargetOpcode::COPY), 1u);
  // RESFMTi: sources 0 and 1 absent, source 2 is machine operand 3.
  EXPECT_EQ(srcRange(VGPU::RESFMTi, 0), std::make_tuple(-1, -1, 0u));
  EXPECT_EQ(srcRange(VGPU::RESFMTi, 1), std::make_tuple(-1, -1, 0u));
  EXPECT_EQ(srcRange(VGPU::RESFMTi, 2), std::make_tuple(3, 4, 1u));
  EXPECT_EQ(srcRange(VGPU::RESFMTi, 3), std::make_tuple(-1, -1, 0u));
  // FADDar: source 0 is register, address register and offset.
  EXPECT_EQ(srcRange(VGPU::FADDar, 0), std::make_tuple(1, 4, 2u));
  // Source 0 takes up three machine operands, 1 to 3, which pushes source 1 from operand 2 to
  // operand 4.
  EXPECT_EQ(srcRange(VGPU::FADDar, 1), std::make_tuple(4, 5, 2u));
  EXPECT_EQ(srcRange(VGPU::FADDri, 1), std::make_tuple(2, 3, 1u));
  VGPUOperandRange R;
  // A store's logical destination is the memory address it writes to: operands 0 and 1, of kind 3.
  VGPUInstrInfo::getDstOperandRange(R, VGPU::FSTOREg, 0);
  EXPECT_EQ(std::make_tuple(R.First, R.End, R.Kind),
            std::make_tuple(int16_t(0), int16_t(2), 3u)); // an address
  // This index is not the one getLogicalOperandIndex returns: 3 selects source 0 here, whereas
  // that function calls it 1. The kind differs too, being 1 for the range that the source query
  // reports as 2.
  VGPUInstrInfo::getLogicalOperandRange(R, VGPU::FADDar, 3);
  EXPECT_EQ(std::make_tuple(R.First, R.End, R.Kind),
            std::make_tuple(int16_t(1), int16_t(4), 1u));
  VGPUInstrInfo::getLogicalOperandRange(R, VGPU::FADDar, 5);
  // An index without an operand yields -1, as for an absent source.
  EXPECT_EQ(R.First, -1);

  // Operands 1 to 3 share logical index 1 and only the first of them sets the flag; operand 5, the
  // flags word, counts as a logical operand of its own.
  struct Case {
    unsigned MO, Logical;
    bool First;
  } Cases[] = {{0, 0, true}, {1, 1, true}, {2, 1, false},
               {3, 1, false}, {4, 2, true}, {5, 3, false}};
  for (const Case &C : Cases) {
    // Starts with the opposite of the expected value, so a call that leaves the flag unwritten
    // fails the check.
    bool First = !C.First;
    EXPECT_EQ(VGPUInstrInfo::getLogicalOperandIndex(VGPU::FADDar, C.MO, &First),
              C.Logical)
        << C.MO;
    EXPECT_EQ(First, C.First) << C.MO;
  }
  // The constant loads with more definitions than a descriptor counts.
  EXPECT_EQ(VGPUInstrInfo::getOpcodeNumDefs(VGPU::LDCK256ii), 1024u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeNumDefs(VGPU::LDCK128rr), 512u);
  EXPECT_EQ(VGPUInstrInfo::getOpcodeNumDefs(VGPU::LDCK4ii), 16u);
  // Sources follow the definitions, so source 0 is operand 1024 and source 1 is operand 1025.
  EXPECT_EQ(srcRange(VGPU::LDCK256ir, 1), std::make_tuple(1025, 1026, 2u));
  EXPECT_EQ(srcRange(VGPU::LDCK256ir, 0), std::make_tuple(1024, 1025, 1u));
}

TEST(VGPUInstrDescStatic, RecordIsFilledOnce) {
  // Called explicitly so that the record is filled before it is read, whichever test runs first.
  initVGPUInstrInfoRecord();
  const VGPUInstrInfoRecord &R = getVGPUInstrInfoRecord();
  // Kept to compare at the end: the table pointer must be the same after more objects have been
  // constructed.
  const MCInstrInfo *Descs = R.Descs;
  EXPECT_EQ(R.NumOpcodes, 2048u);
  // Without a length table a name is found by its offset alone and ends at its terminating null,
  // as the next check reads it.
  EXPECT_EQ(R.NameLengths, nullptr);
  EXPECT_STREQ(R.NameText + R.NameIndex[VGPU::FENCEwsoc], "FENCEwsoc");
  {
    VGPUInstrInfo A, B; // constructions leave the record as it is
    // The register info must refer back to the object that owns it, not to another instance.
    EXPECT_EQ(&A.getRegisterInfo().getInstrInfo(), &A);
  }
  EXPECT_EQ(getVGPUInstrInfoRecord().Descs, Descs);
}

TEST_F(VGPUInstrDesc, FlagsOperand) {
  // FADDrr R0.X, R1.X, R2.X with repeat 2 and source 1 incrementing.
  uint64_t F = (uint64_t(2) << 14) | (uint64_t(1) << 18) | (1 << 12) |
               (1 << 13) | (1 << 21);
  MachineInstr *MI = build(VGPU::FADDrr, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                          Op::reg(VGPU::R2_a), Op::imm(int64_t(F))});
  EXPECT_TRUE(VGPUInstrInfo::hasInstrFlagsOperand(*MI));
  EXPECT_EQ(VGPUInstrInfo::getRepeatCount(*MI), 2u);
  // The increment bit is 17 plus the source index, so bit 18 belongs to source 1. Index 3 is past
  // the last source and answers false.
  EXPECT_TRUE(VGPUInstrInfo::hasSrcRepeatIncFlag(*MI, 1));
  EXPECT_FALSE(VGPUInstrInfo::hasSrcRepeatIncFlag(*MI, 0));
  EXPECT_FALSE(VGPUInstrInfo::hasSrcRepeatIncFlag(*MI, 3));
  // The mask covers bits 14 to 19, so the increment bits go together with the count.
  EXPECT_EQ(VGPUInstrInfo::getInstrFlagsNoRepeat(*MI),
            F & ~(uint64_t(0x3F) << 14));
  std::string S;
  raw_string_ostream OS(S);
  VGPUInstrInfo::printInstrFlags(OS, *MI);
  // The count comes first, then one increment bit for each of sources 0, 1 and 2.
  EXPECT_EQ(OS.str(), " rpt=2:0:1:0 (sy) (ss) (jp)");
  // One destination register plus two repeats makes three.
  EXPECT_EQ(VGPUInstrInfo::getNumDstMachineOperands(*MI), 3u);

  // The modifier is two bits wide: 7 is cut to 3, and source 0's neighbouring field stays 0.
  VGPUInstrInfo::setSrcModifier(*MI, 1, 7);
  EXPECT_EQ(VGPUInstrInfo::getSrcModifier(*MI, 1), 3u);
  EXPECT_EQ(VGPUInstrInfo::getSrcModifier(*MI, 0), 0u);
  // Setting a modifier on a source that does not exist is a fatal error, unlike the increment
  // query, which just returns false.
  EXPECT_THROW(VGPUInstrInfo::setSrcModifier(*MI, 3, 1), vgpu::FatalError);
  EXPECT_FALSE(VGPUInstrInfo::hasSaturate(*MI));
  VGPUInstrInfo::setUlFlag(*MI);
  uint64_t Now = VGPUInstrInfo::getInstrFlagsImm(*MI);
  // The bit queries take the flags as low and high 32-bit words; the jump point is bit 21, so 0
  // will do for the high word below.
  EXPECT_TRUE(VGPUInstrInfo::getUlBit(uint32_t(Now), uint32_t(Now >> 32)));
  EXPECT_TRUE(VGPUInstrInfo::getJumpPointBit(uint32_t(Now), 0));

  // Without a repeat, nothing is printed but the marks; below 15 nothing.
  MachineInstr *Plain = build(VGPU::FADDrr, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                             Op::reg(VGPU::R2_a), Op::imm(1 << 12)});
  // The stream appends to S, so the earlier text has to go before the next comparison.
  S.clear();
  VGPUInstrInfo::printInstrFlags(OS, *Plain);
  EXPECT_EQ(OS.str(), " (sy)");
}

TEST_F(VGPUInstrDesc, SetRepeat) {
  // A flags value of 0 stays 0.
  MachineInstr *Zero = build(VGPU::FADDrr, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                            Op::reg(VGPU::R2_a), Op::imm(0)});
  VGPUInstrInfo::setRepeat(*Zero, true, true, true, 3);
  // The request for 3 repeats and all three increments is dropped without an error, so callers
  // cannot count on it when the flags are 0.
  EXPECT_EQ(VGPUInstrInfo::getInstrFlagsImm(*Zero), 0u);
  // A global load repeats through its component count.
  MachineInstr *Load = build(VGPU::FLOADg, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                            Op::imm(0), Op::imm(1), Op::imm(0x1000)});
  VGPUInstrInfo::setRepeat(*Load, true, false, false, 3);
  // For 3 repeats the component count goes from 1 to 4, and the flags word keeps its 0x1000.
  EXPECT_EQ(Load->getOperand(3).getImm(), 4);
  EXPECT_EQ(VGPUInstrInfo::getInstrFlagsImm(*Load), 0x1000u);
  // Otherwise bits 14-19, keeping everything else; BARYi always source 1.
  MachineInstr *Add = build(VGPU::FADDrr, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                           Op::reg(VGPU::R2_a),
                                           Op::imm(int64_t(0x8000000000000001ULL))});
  // The three booleans map to bits 17, 18 and 19, so true, false, true sets 17 and 19. Bits 0 and
  // 63 check that both ends of the word survive.
  VGPUInstrInfo::setRepeat(*Add, true, false, true, 5);
  EXPECT_EQ(VGPUInstrInfo::getInstrFlagsImm(*Add),
            0x8000000000000001ULL | (5 << 14) | (1 << 17) | (1 << 19));
  MachineInstr *Bary = build(VGPU::BARYi, {Op::def(VGPU::R0_a), Op::imm(0),
                                           Op::reg(VGPU::R1_a), Op::imm(1)});
  // All three booleans are false, yet bit 18 is set, since BARYi steps its register source on
  // every repeat.
  VGPUInstrInfo::setRepeat(*Bary, false, false, false, 1);
  EXPECT_EQ(VGPUInstrInfo::getInstrFlagsImm(*Bary), 1u | (1 << 14) | (1 << 18));
}

TEST_F(VGPUInstrDesc, DestinationMachineOperands) {
  MachineInstr *Mov = build(VGPU::FMOVrr, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                           Op::imm(3 << 14)});
  // One destination plus the 3 repeats in the flags gives 4.
  EXPECT_EQ(VGPUInstrInfo::getNumDstMachineOperands(*Mov), 4u);
  // FSTOREg: the address is the logical destination, nothing is defined.
  MachineInstr *Store = build(VGPU::FSTOREg,
                              {Op::reg(VGPU::R0_a), Op::imm(0), Op::reg(VGPU::R1_a),
                               Op::reg(VGPU::R1_b), Op::reg(VGPU::R1_c),
                               Op::reg(VGPU::R1_d), Op::imm(4), Op::imm(0)});
  // The two address operands count as destination operands although the store defines no register,
  // so this number must not be taken for a count of definitions.
  EXPECT_EQ(VGPUInstrInfo::getNumDstMachineOperands(*Store), 2u);
  EXPECT_EQ(VGPUInstrInfo::getNumDefs(*Store), 0u);
  MachineInstr *Copy = build(TargetOpcode::COPY, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a)});
  EXPECT_EQ(VGPUInstrInfo::getNumDstMachineOperands(*Copy), 1u);
  EXPECT_FALSE(VGPUInstrInfo::hasInstrFlagsOperand(*Copy));
  // Pseudos and a CALL through an immediate have no flags operand.
  MachineInstr *Fake = build(VGPU::IFAKEMOVri, {Op::def(VGPU::R0_a), Op::imm(1)});
  // The last operand is an immediate, but it is the value to move; a trailing immediate alone does
  // not prove that there is a flags word.
  EXPECT_FALSE(VGPUInstrInfo::hasInstrFlagsOperand(*Fake));
  MachineInstr *Call = build(VGPU::CALL, {Op::imm(5), Op::imm(0)});
  EXPECT_FALSE(VGPUInstrInfo::hasInstrFlagsOperand(*Call));
  MachineInstr *Msad = build(VGPU::MSADrr, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                            Op::reg(VGPU::R2_a), Op::imm(1 << 14)});
  // Only the repeat count is set, not bit 19, and source 2 still counts as incrementing for this
  // opcode.
  EXPECT_TRUE(VGPUInstrInfo::hasSrcRepeatIncFlag(*Msad, 2));
  // The operand before Mov's flags is the register R1.X, and the setter changes only an immediate
  // there.
  VGPUInstrInfo::setOperandBeforeFlagsImm(*Mov, -1); // a register: unchanged
  EXPECT_TRUE(Mov->getOperand(1).isReg());
}

} // namespace
