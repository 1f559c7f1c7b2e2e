//===- VGPUInstrPredicateTest.cpp - The instruction predicates ------------===//

#include "VGPUTestMachineFunction.h"

#include "llvm/IR/IRBuilder.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace llvm;
using vgpu_test::Op;
using TII = VGPUInstrInfo;

namespace {

using VGPUInstrPredicate = vgpu_test::MachineInstrTest;

// Each instruction here is built with an empty operand list, so these predicates must decide from
// the opcode alone. A row can hold more than one true answer: FMOVrr is both a move and an ALU
// instruction. The INLINEASM, INLINEASM_BR, BUNDLE and VECTORr rows are all zero, which pins that
// isPseudoOrGeneric does not accept them although it accepts PHI and COPY.
TEST_F(VGPUInstrPredicate, CategoriesAndPseudos) {
  struct Case {
    // The initialisers are positional, so the order of these fields fixes the meaning of each 0
    // and 1 in the rows; a new category needs a value in every row.
    unsigned Opc;
    bool Move, ALU, SFU, Tex, Mem, Bar, PseudoOrGeneric;
  } Cases[] = {
      {VGPU::FMOVrr, 1, 1, 0, 0, 0, 0, 0},  {VGPU::FADDrr, 0, 1, 0, 0, 0, 0, 0},
      {VGPU::FMAD32rrr, 0, 1, 0, 0, 0, 0, 0}, {VGPU::FRCPr, 0, 0, 1, 0, 0, 0, 0},
      {VGPU::FSAMi, 0, 0, 0, 1, 0, 0, 0},   {VGPU::FLOADg, 0, 0, 0, 0, 1, 0, 0},
      {VGPU::FENCEg, 0, 0, 0, 0, 0, 1, 0},  {VGPU::ICONST, 0, 0, 0, 0, 0, 0, 1},
      {TargetOpcode::PHI, 0, 0, 0, 0, 0, 0, 1}, {TargetOpcode::COPY, 0, 0, 0, 0, 0, 0, 1},
      {TargetOpcode::INLINEASM, 0, 0, 0, 0, 0, 0, 0},
      {TargetOpcode::INLINEASM_BR, 0, 0, 0, 0, 0, 0, 0},
      {TargetOpcode::BUNDLE, 0, 0, 0, 0, 0, 0, 0},
      {VGPU::VECTORr, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case &C : Cases) {
    MachineInstr *MI = build(C.Opc, {});
    // The checks do not stop the loop, so the opcode name is streamed into each of them to tell
    // which row failed.
    const char *N = TII::getOpcodeName(C.Opc);
    EXPECT_EQ(TII::isMoveInstr(*MI), C.Move) << N;
    EXPECT_EQ(TII::isALUInstr(*MI), C.ALU) << N;
    EXPECT_EQ(TII::isSpecialFunctionInstr(*MI), C.SFU) << N;
    EXPECT_EQ(TII::isTextureInstr(*MI), C.Tex) << N;
    EXPECT_EQ(TII::isMemInstr(*MI), C.Mem) << N;
    EXPECT_EQ(TII::isBarrierInstr(*MI), C.Bar) << N;
    EXPECT_EQ(TII::isPseudoOrGeneric(*MI), C.PseudoOrGeneric) << N;
  }
  // This holds in one direction only: a target opcode of category CatPseudo must be accepted by
  // isPseudoOrGenericOpcode, but an accepted opcode need not have that category. isTargetOpcode
  // comes first so that the category is asked for target opcodes only.
  for (unsigned Opc = 0; Opc != VGPU::INSTRUCTION_LIST_END; ++Opc) {
    if (TII::isTargetOpcode(Opc) && TII::getOpcodeCategory(Opc) == CatPseudo) {
      EXPECT_TRUE(TII::isPseudoOrGenericOpcode(Opc)) << TII::getOpcodeName(Opc);
    }
  }
  EXPECT_EQ(TII::getIssueCategory(*build(VGPU::FMAD32rrr, {})), 2u);
  EXPECT_EQ(TII::getIssueCategory(*build(VGPU::ITEX, {})), 5u);
  // With 1 as the second argument the move FMOVrr passes and IMOVpc does not. A second argument of
  // 0 is refused with a FatalError, not answered with false.
  EXPECT_TRUE(TII::isALUInstrNotAddrMove(*build(VGPU::FMOVrr, {}), 1));
  EXPECT_FALSE(TII::isALUInstrNotAddrMove(*build(VGPU::IMOVpc, {}), 1));
  EXPECT_THROW(TII::isALUInstrNotAddrMove(*build(VGPU::FMOVrr, {}), 0), vgpu::FatalError);
  // VECTORr names its opcode three operands before the end.
  MachineInstr *Vec = build(VGPU::VECTORr, {Op::def(VGPU::R0_a), Op::imm(VGPU::FADDrr),
                                            Op::imm(0), Op::imm(0)});
  // With four operands, three before the end is index 1, which holds FADDrr as an immediate. The
  // vector instruction is therefore judged as the two-source FADDrr: true for the ALU2 question,
  // false for the ALU3 one.
  EXPECT_TRUE(TII::isALU2OrVectorALU2(*Vec));
  EXPECT_FALSE(TII::isALU3OrVectorALU3(*Vec));
}

// Each set is probed with members and, for several of them, with an opcode of a similar name that
// lies just outside, such as LDCUii for isLdck or OREGMOV3r for isOutRegCopy.
TEST_F(VGPUInstrPredicate, OpcodeSets) {
  // Wraps the predicates that take an instruction; the instruction has no operands, so membership
  // has to follow from the opcode. Predicates that take a bare opcode or return a number are
  // called directly further down.
  auto is = [&](bool (*P)(const MachineInstr &), unsigned Opc) {
    return P(*build(Opc, {}));
  };
  EXPECT_TRUE(is(TII::isShuffle, VGPU::USHFL16ii));
  EXPECT_TRUE(is(TII::isShuffle, VGPU::USHFL32rr));
  EXPECT_FALSE(is(TII::isShuffle, VGPU::USTI16i));
  EXPECT_TRUE(is(TII::isMultiCopy, VGPU::MULTICOPY2ar));
  EXPECT_TRUE(is(TII::isMultiCopy, VGPU::MULTICOPY4rr));
  EXPECT_TRUE(is(TII::isLdcInstr, VGPU::LDCAUii));
  EXPECT_TRUE(is(TII::isLdcInstr, VGPU::LDCrr));
  EXPECT_TRUE(is(TII::isLdck, VGPU::LDCK128ii));
  EXPECT_TRUE(is(TII::isLdck, VGPU::LDCKrr));
  EXPECT_FALSE(is(TII::isLdck, VGPU::LDCUii));
  EXPECT_TRUE(is(TII::isLdckMulti, VGPU::LDCK4rr));
  // LDCKii is in isLdck and isLdckImmImm but not in isLdckMulti, while LDCK4rr is, so the multi
  // set is narrower than the name prefix suggests.
  EXPECT_FALSE(is(TII::isLdckMulti, VGPU::LDCKii));
  EXPECT_TRUE(is(TII::isLdckImmImm, VGPU::LDCKii));
  EXPECT_TRUE(is(TII::isSamGatherP, VGPU::FSAMGPi));
  EXPECT_TRUE(is(TII::isSamGatherP, VGPU::USAMGQA1r));
  EXPECT_FALSE(is(TII::isSamGatherP, VGPU::FSAMi));
  EXPECT_TRUE(is(TII::isOutRegCopy, VGPU::OREGSCOPY3i));
  EXPECT_TRUE(is(TII::isOutRegCopy, VGPU::OREGCOPY2r));
  EXPECT_FALSE(is(TII::isOutRegCopy, VGPU::OREGMOV3r));
  EXPECT_TRUE(is(TII::isOutRegMove, VGPU::OREGMOV3r));
  unsigned Src3 = 0;
  // Adds up the boolean answer over the whole opcode list. Adding or removing an opcode with such
  // an operand changes the total, so the expected 36 has to change with the instruction table.
  for (unsigned Opc = 0; Opc != VGPU::INSTRUCTION_LIST_END; ++Opc)
    Src3 += TII::hasSrc3Operand(Opc);
  EXPECT_EQ(Src3, 36u);
  EXPECT_TRUE(TII::hasSrc3Operand(VGPU::FLDIBOi));
  EXPECT_TRUE(TII::hasSrc3Operand(VGPU::USTIBOPr));
  EXPECT_FALSE(TII::hasSrc3Operand(VGPU::FLDIBAi));
  EXPECT_TRUE(TII::isIsamO(VGPU::UISAMOr));
  // The result is an opcode, and 0 means that there is no zero-extending counterpart. LLVM numbers
  // PHI as 0, so the value cannot be confused with a real load. BLOADS8lw has a counterpart,
  // BLOADS8gen has none.
  EXPECT_EQ(TII::getZeroExtByteLoadOpcode(VGPU::BLOADS8lw), unsigned(VGPU::BLOADZ8lw));
  EXPECT_EQ(TII::getZeroExtByteLoadOpcode(VGPU::BLOADS8gen), 0u);
  EXPECT_EQ(TII::getCombineVecWidth(*build(VGPU::COMBINEVEC3, {})), 3u);
  // A width of 0 marks an instruction that is not a vector combine, so a caller can test the width
  // and the kind in one step.
  EXPECT_EQ(TII::getCombineVecWidth(*build(VGPU::FADDrr, {})), 0u);
  EXPECT_TRUE(TII::isBlockOrWmm(*build(VGPU::HFWMM, {})));
  // The same opcode is accepted by the first predicate and refused by the second, which leaves the
  // HUSTORE8 form out.
  EXPECT_TRUE(TII::isLocalWordStore(*build(VGPU::HUSTORE8lw, {})));
  EXPECT_FALSE(TII::isLocalWordStoreNoU8(*build(VGPU::HUSTORE8lw, {})));
  EXPECT_TRUE(TII::isVaryingReadOpcode(VGPU::LDLVm));
  EXPECT_TRUE(TII::isTexPseudo(VGPU::IBARY));
}

// Here the answer depends on operand values as well as on the opcode, so the instructions carry
// real operands, with the flags as the last immediate where the opcode has them.
TEST_F(VGPUInstrPredicate, OperandDependentSets) {
  EXPECT_TRUE(TII::isAndFF(*build(VGPU::ANDri, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                                Op::imm(255), Op::imm(0)})));
  // 254 also fits in eight bits but clears bit 0, so this AND is not a plain zero extension of a
  // byte. It fails isAndFF, and its conversion width is 0, the answer for no conversion. The
  // half-register AND with 255 below gives 8.
  MachineInstr *And254 = build(VGPU::ANDri, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                             Op::imm(254), Op::imm(0)});
  EXPECT_FALSE(TII::isAndFF(*And254));
  EXPECT_EQ(TII::getConvertBitWidth(*And254), 0u);
  EXPECT_EQ(TII::getConvertBitWidth(*build(VGPU::HANDri, {Op::def(VGPU::HR0_a),
                                                          Op::reg(VGPU::HR1_a),
                                                          Op::imm(255), Op::imm(0)})),
            8u);
  // The varied immediate is the operand at index 3, after the destination, the immediate 1 and the
  // register. The limit lies between 255, which is accepted, and 256, which is not.
  auto shlm = [&](int64_t Third) {
    return TII::isShiftMaskSmallImmOrUldga8(*build(
        VGPU::SHLM16iri, {Op::def(VGPU::R0_a), Op::imm(1), Op::reg(VGPU::R1_a),
                          Op::imm(Third), Op::imm(0)}));
  };
  EXPECT_TRUE(shlm(255));
  EXPECT_FALSE(shlm(256));
  // ULDGA8 is accepted without any operands, so its opcode must be recognised before an immediate
  // is looked for.
  EXPECT_TRUE(TII::isShiftMaskSmallImmOrUldga8(*build(VGPU::ULDGA8, {})));
  EXPECT_FALSE(TII::isShiftMaskSmallImmOrUldga8(*build(VGPU::SHLM16rrr, {})));
  // Both moves have the same opcode and the same immediate; only the destination register decides.
  EXPECT_TRUE(TII::isStackPointerSet(*build(VGPU::IMOVri, {Op::def(VGPU::HW_SP), Op::imm(4)})));
  EXPECT_FALSE(TII::isStackPointerSet(*build(VGPU::IMOVri, {Op::def(VGPU::R0_a), Op::imm(4)})));
  // Logic ops false; unshifted add/sub by flags bit 10 of the fourth operand.
  EXPECT_FALSE(TII::isNotLogicOrUnshiftedAddSub(*build(VGPU::XORrr, {})));
  // 1 << 10 is 1024, the flags value with just bit 10 set, which makes the add count as shifted
  // and the answer true. The same add with flags 0 gives false. XORrr and FADDrr have no operands
  // here, so they must be answered without reading flags.
  EXPECT_TRUE(TII::isNotLogicOrUnshiftedAddSub(
      *build(VGPU::IADDrr, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                            Op::reg(VGPU::R2_a), Op::imm(1 << 10)})));
  EXPECT_FALSE(TII::isNotLogicOrUnshiftedAddSub(
      *build(VGPU::IADDrr, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                            Op::reg(VGPU::R2_a), Op::imm(0)})));
  EXPECT_TRUE(TII::isNotLogicOrUnshiftedAddSub(*build(VGPU::FADDrr, {})));
}

TEST_F(VGPUInstrPredicate, MovesAndConversions) {
  // cov: destination type in the low byte, source type in the second.
  MachineInstr *F32ToF16 = build(VGPU::CVTr, {Op::def(VGPU::HR0_a), Op::reg(VGPU::R1_a),
                                              Op::imm(0x0100), Op::imm(0)});
  EXPECT_TRUE(TII::isConvert(*F32ToF16));
  EXPECT_TRUE(TII::isF32ToF16Convert(*F32ToF16));
  EXPECT_FALSE(TII::isIntToIntConvert(*F32ToF16));
  // For 0x0100 the low byte is 0, the destination type, and 0x0100 >> 8 is 1, the source type.
  // getALU1Type returns the former and getMovTypeHigh the latter.
  EXPECT_EQ(TII::getALU1Type(*F32ToF16), 0u);
  EXPECT_EQ(TII::getMovTypeHigh(*F32ToF16), 1u);
  EXPECT_TRUE(TII::isHalfFloatOp(*F32ToF16));
  MachineInstr *U8ToS32 = build(VGPU::CVTr, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                             Op::imm(0x0605), Op::imm(0)});
  EXPECT_TRUE(TII::isIntToIntConvert(*U8ToS32));
  // 0x0605 has destination type 5 and source type 6. The conversion width is that of the source, 8
  // bits, although the destination is a full register.
  EXPECT_EQ(TII::getConvertBitWidth(*U8ToS32), 8u);
  EXPECT_TRUE(TII::isSrcTypeS16U8S8(*U8ToS32));
  // Plain moves are built without a type operand, so type and width come from the opcode: 16 bits
  // for HIMOVrr and 32 for IMOVrr.
  MachineInstr *HMov = build(VGPU::HIMOVrr, {});
  EXPECT_EQ(TII::getALU1Type(*HMov), 4u);
  EXPECT_EQ(TII::getConvertBitWidth(*HMov), 16u);
  EXPECT_EQ(TII::getConvertBitWidth(*build(VGPU::IMOVrr, {})), 32u);
  // 9 is what an instruction outside the one-source group gets; getMemDataType gives the same
  // number for an instruction that does not access memory.
  EXPECT_EQ(TII::getALU1Type(*build(VGPU::FADDrr, {})), 9u);
  // The MCInst form keeps the conversion word at operand index 2, as the machine instruction does.
  // 0x0201 >> 8 is 2, the source type; the low byte 1 must not leak into the result.
  MCInst MC;
  MC.setOpcode(VGPU::CVTi);
  MC.addOperand(MCOperand::createReg(VGPU::R0_a));
  MC.addOperand(MCOperand::createImm(0));
  MC.addOperand(MCOperand::createImm(0x0201));
  EXPECT_EQ(TII::getMCMovTypeHigh(MC), 2u);
  // Relative addressing.
  EXPECT_TRUE(TII::usesAddressRegister(*build(VGPU::FMOVar, {})));
  EXPECT_TRUE(TII::usesAddressRegister(*build(VGPU::FADDra, {})));
  EXPECT_TRUE(TII::usesAddressRegister(*build(VGPU::IMAD16ara, {})));
  EXPECT_TRUE(TII::usesAddressRegister(*build(VGPU::IMOVA1i, {})));
  EXPECT_FALSE(TII::usesAddressRegister(*build(VGPU::FADDrr, {})));
  // Sources are counted from 0 without the destination. In FADDar only source 0 is relative, and
  // in FMAD32rra source 2 is.
  EXPECT_TRUE(TII::isALU2SrcRelative(*build(VGPU::FADDar, {}), 0));
  EXPECT_FALSE(TII::isALU2SrcRelative(*build(VGPU::FADDar, {}), 1));
  EXPECT_TRUE(TII::isALU3SrcRelative(*build(VGPU::FMAD32rra, {}), 2));
  // These predicates throw on an instruction of another category instead of returning false. A
  // caller has to establish the category first: FMOVrr has a single source, yet isUnaryALU2
  // refuses it, while FLOORr is accepted.
  EXPECT_THROW(TII::isALU2SrcRelative(*build(VGPU::FMAD32rra, {}), 0), vgpu::FatalError);
  EXPECT_THROW(TII::isUnaryALU2(*build(VGPU::FMOVrr, {})), vgpu::FatalError);
  EXPECT_TRUE(TII::isUnaryALU2(*build(VGPU::FLOORr, {})));
  EXPECT_TRUE(TII::isScalarFloatCompare(*build(VGPU::FCMP32rr, {})));
  EXPECT_FALSE(TII::isScalarFloatCompare(*build(VGPU::FCMPv32rr, {})));
  EXPECT_TRUE(TII::isIntMul(*build(VGPU::UMULLrr, {})));
  EXPECT_TRUE(TII::isMul24(*build(VGPU::IMUL24ri, {})));
  EXPECT_TRUE(TII::isShift(*build(VGPU::ASHRri, {})));
  EXPECT_TRUE(TII::isShiftMaskAlu3(*build(VGPU::SHLG32rrr, {}), true));
  EXPECT_FALSE(TII::isShiftMaskAlu3(*build(VGPU::FMAD32rrr, {}), false));
  EXPECT_TRUE(TII::isHalfFloatOp(*build(VGPU::HFADDrr, {})));
  EXPECT_FALSE(TII::isHalfFloatOp(*build(VGPU::FADDrr, {})));
  EXPECT_TRUE(TII::isHalfFloatOp(*build(VGPU::HFSELECTrrr, {})));
  EXPECT_TRUE(TII::isHalfPrecision(*build(VGPU::HIADDrr, {}), 0));
  EXPECT_FALSE(TII::isHalfPrecision(*build(VGPU::IADDrr, {}), 0));
  EXPECT_TRUE(TII::isStoreOpcode(VGPU::FSTOREg));
  EXPECT_FALSE(TII::isStoreOpcode(VGPU::FLOADg));
}

TEST_F(VGPUInstrPredicate, MemoryAndAddressSpaces) {
  struct Case {
    unsigned Opc;
    // The numbers follow the rows: 1 for local, 2 for global, 3 for generic, 4 for private, 5 for
    // constant and 0 for no memory space. Fences and barriers have a space but are neither load
    // nor store, and the atomic AADDgs32 counts as a load, not as a store.
    unsigned Space;
    bool Load, Store;
  } Cases[] = {{VGPU::FLOADg, 2, 1, 0},   {VGPU::FLOADl, 1, 1, 0},
               {VGPU::FLOADp, 4, 1, 0},   {VGPU::FLOADgen, 3, 1, 0},
               {VGPU::FSTOREc, 5, 0, 1},  {VGPU::ISTORElw, 1, 0, 1},
               {VGPU::AADDgs32, 2, 1, 0}, {VGPU::USHFL16rr, 1, 1, 0},
               {VGPU::FENCEg, 2, 0, 0},   {VGPU::BARl, 1, 0, 0},
               {VGPU::FENCE, 3, 0, 0},    {VGPU::FADDrr, 0, 0, 0}};
  for (const Case &C : Cases) {
    MachineInstr *MI = build(C.Opc, {});
    const char *N = TII::getOpcodeName(C.Opc);
    EXPECT_EQ(TII::getMemAddrSpace(*MI), C.Space) << N;
    EXPECT_EQ(TII::isMemLoad(*MI), C.Load) << N;
    EXPECT_EQ(TII::isMemStore(*MI), C.Store) << N;
  }
  EXPECT_TRUE(TII::isConstStore(*build(VGPU::HISTORE8c, {})));
  EXPECT_TRUE(TII::isConstantSpaceMem(*build(VGPU::FSTOREc, {})));
  // FENCE carries the generic space 3 and so passes an "or generic" question; FENCEl, being local,
  // does not.
  EXPECT_TRUE(TII::isPrivateOrGenericMem(*build(VGPU::FENCE, {})));
  EXPECT_FALSE(TII::isPrivateOrGenericMem(*build(VGPU::FENCEl, {})));
  EXPECT_TRUE(TII::isLocalOrGenericMem(*build(VGPU::BARl, {})));
  EXPECT_FALSE(TII::isLocalOrGenericMem(*build(VGPU::FENCEg, {})));
  // This predicate takes a pointer and accepts null, answering false, unlike its neighbours that
  // take a reference.
  EXPECT_TRUE(TII::isNonLocalMemAccess(build(VGPU::FSAMi, {})));
  EXPECT_FALSE(TII::isNonLocalMemAccess(nullptr));
  EXPECT_TRUE(TII::isGenericLoad(*build(VGPU::VLOADgen64, {})));
  EXPECT_FALSE(TII::isLocalOrGenericLoadNotWord(*build(VGPU::FLOADlw, {})));
  EXPECT_TRUE(TII::isLocalOrGenericStore(*build(VGPU::FSTOREl, {})));
  EXPECT_TRUE(TII::isXgLoad(*build(VGPU::FLOADXg, {})));
  EXPECT_TRUE(TII::isXgStore(*build(VGPU::FSTOREXg64, {})));
  EXPECT_TRUE(TII::isThrgLoad(*build(VGPU::ILOADTHRg, {})));
  EXPECT_TRUE(TII::isAtomicIncDec(*build(VGPU::AINClu32, {})));
  EXPECT_TRUE(TII::isAtomicBA(*build(VGPU::AADDBAs32i, {})));
  EXPECT_TRUE(TII::hasWideAddress(*build(VGPU::FLOADg64, {})));
  EXPECT_TRUE(TII::isStibP(*build(VGPU::FSTIBAPi, {})));
  EXPECT_TRUE(TII::isLdgb(*build(VGPU::FLDGBRCKAi, {})));
  EXPECT_TRUE(TII::isBlockTransfer(*build(VGPU::G2L32, {})));
  EXPECT_TRUE(TII::isMemByteStore(*build(VGPU::HISTORE8g, {})));
  EXPECT_TRUE(TII::isPipAccess(*build(VGPU::PIPCw, {})));
  EXPECT_FALSE(TII::isPlainMemAccess(*build(VGPU::PREFETCH, {})));
  EXPECT_TRUE(TII::isPlainMemAccess(*build(VGPU::FLOADg, {})));
  EXPECT_TRUE(TII::isResourceMemAccess(*build(VGPU::STGBi, {})));
  EXPECT_FALSE(TII::isResourceMemAccess(*build(VGPU::FSTOREc, {})));
  // Type 0 is the number that stands for the half float destination in the conversion test, so
  // memory types and conversion types agree here.
  EXPECT_EQ(TII::getMemDataType(*build(VGPU::HFLOADg, {})), 0u);
  EXPECT_EQ(TII::getMemDataType(*build(VGPU::FADDrr, {})), 9u);
  // An ALU instruction: false, and the out-parameter untouched.
  bool Global = true;
  EXPECT_FALSE(TII::isAtomicWithSpace(*build(VGPU::FADDrr, {}), Global));
  EXPECT_TRUE(Global);
  EXPECT_TRUE(TII::isAtomicWithSpace(*build(VGPU::AXORls32, {}), Global));
  // The flag was still true after the ALU instruction, so seeing false now proves that the call
  // wrote it: AXORls32 is an atomic, but not on global memory.
  EXPECT_FALSE(Global);
  EXPECT_TRUE(TII::usesResourceDescriptor(*build(VGPU::FLDIBi, {})));
  EXPECT_TRUE(TII::usesResourceDescriptor(*build(VGPU::FSAMr, {})));
  // The two kinds keep texture access (3) apart from the FLDIBi access (2), although both pass
  // usesResourceDescriptor.
  EXPECT_EQ(TII::getResourceOperandKind(*build(VGPU::FSAMr, {})), 3u);
  EXPECT_EQ(TII::getResourceOperandKind(*build(VGPU::FLDIBi, {})), 2u);
}

TEST_F(VGPUInstrPredicate, FencesAndBarriers) {
  // FENCEgr answers 3, the values 1 and 2 together, while FENCEgrgpu answers 1 and FENCEwsoc 2.
  // The shared letters in the names therefore do not give the access. A barrier answers 0.
  EXPECT_EQ(TII::getFenceAccess(*build(VGPU::FENCEgr, {})), 3u);
  EXPECT_EQ(TII::getFenceAccess(*build(VGPU::FENCEgrgpu, {})), 1u);
  EXPECT_EQ(TII::getFenceAccess(*build(VGPU::FENCEwsoc, {})), 2u);
  EXPECT_EQ(TII::getFenceAccess(*build(VGPU::BARg, {})), 0u);
  EXPECT_FALSE(TII::isNotSocScope(*build(VGPU::FENCEwsoc, {})));
  // The question is a negated one, so an instruction that is no fence at all also answers true; a
  // true result does not imply a fence.
  EXPECT_TRUE(TII::isNotSocScope(*build(VGPU::FADDrr, {})));
  EXPECT_TRUE(TII::isCacheMaintenance(*build(VGPU::DCINVall, {})));
  EXPECT_FALSE(TII::isNotSharedCacheOp(*build(VGPU::DCFLUshr, {})));
  EXPECT_TRUE(TII::isLongSleep(*build(VGPU::SLEEPl, {})));
  EXPECT_FALSE(TII::isLongSleep(*build(VGPU::SLEEPs, {})));
  EXPECT_TRUE(TII::isPlainLocalFence(*build(VGPU::FENCElw, {})));
  EXPECT_TRUE(TII::isUnscopedFence(*build(VGPU::FENCEgw, {})));
  EXPECT_FALSE(TII::isPlainFence(*build(VGPU::FENCEggpu, {})));
}

TEST_F(VGPUInstrPredicate, Registers) {
  Register V = MF->getRegInfo().createVirtualRegister(&VGPU::PredRCRegClass);
  // append places the instruction in the fixture's block, which lets the class of a virtual
  // register be looked up through its function. V is both defined and read, yet it is no physical
  // predicate, so only definesPredReg holds.
  MachineInstr *Virt = append(VGPU::PREDMOVE, {Op::def(V), Op::reg(V), Op::imm(0)});
  EXPECT_FALSE(TII::hasPhysPredOperand(*Virt));
  EXPECT_TRUE(TII::definesPredReg(*Virt));
  // The opposite case: the physical predicate is only read and the destination is a general
  // register. build leaves the instruction outside any block, which the class lookups below depend
  // on.
  MachineInstr *Phys = build(VGPU::PREDMOVE, {Op::def(VGPU::R0_a), Op::reg(VGPU::P0_b),
                                              Op::imm(0)});
  EXPECT_TRUE(TII::hasPhysPredOperand(*Phys));
  EXPECT_FALSE(TII::definesPredReg(*Phys));
  EXPECT_EQ(TII::getRegClassOf(*Virt, V), &VGPU::PredRCRegClass);
  // A physical register gets its class even from an instruction outside a block. A virtual one
  // needs the function's register info, and the empty register and a stack slot have no class, so
  // these three throw.
  EXPECT_EQ(TII::getRegClassOf(*Phys, VGPU::R3_c), &VGPU::FullRCRegClass);
  EXPECT_THROW(TII::getRegClassOf(*Phys, V), vgpu::FatalError); // not in a block
  EXPECT_THROW(TII::getRegClassOf(*Phys, Register()), vgpu::FatalError);
  EXPECT_THROW(TII::getRegClassOf(*Phys, Register::index2StackSlot(2)), vgpu::FatalError);
  MachineInstr *Add = build(VGPU::FADDrr, {Op::def(VGPU::R0_a), Op::reg(VGPU::HR1_a),
                                           Op::reg(VGPU::P0_a), Op::imm(0)});
  EXPECT_TRUE(TII::isRegClassGPR(Add, 0));
  // HR1_a is a half register and still counts as general; the predicate in operand 2 does not. An
  // operand that is no register, and a null instruction, both give false.
  EXPECT_TRUE(TII::isRegClassGPR(Add, 1));
  EXPECT_FALSE(TII::isRegClassGPR(Add, 2));
  EXPECT_FALSE(TII::isRegClassGPR(Add, 3)); // the flags operand
  EXPECT_FALSE(TII::isRegClassGPR(nullptr, 0));
  std::string S;
  raw_string_ostream OS(S);
  // Component d of the register is printed as W, not under the letter used in the enumerator.
  TII::getRegName(OS, *Add, VGPU::R12_d);
  EXPECT_EQ(OS.str(), "R12.W");
  // The result points at the operand inside the instruction, not at a copy. An instruction whose
  // registers are only read gives null, so callers must test for it.
  EXPECT_EQ(TII::getFirstDefOperand(*Add), &Add->getOperand(0));
  EXPECT_EQ(TII::getFirstDefOperand(*build(VGPU::FSTOREg, {Op::reg(VGPU::R0_a)})), nullptr);
  // The texture result type narrows for a half-precision destination.
  MachineInstr *Tex = build(VGPU::ISAMi, {Op::def(VGPU::HR0_a), Op::imm(0), Op::imm(0x1)});
  EXPECT_EQ(TII::getTexResultType(*Tex), 4u);
  // Bit 30 set in the immediate and a full destination register give type 7; the half destination
  // above gives 4.
  MachineInstr *Tex30 = build(VGPU::ISAMi, {Op::def(VGPU::R0_a), Op::imm(1 << 30)});
  EXPECT_EQ(TII::getTexResultType(*Tex30), 7u);
  // 0b0110 has bits 1 and 2 set, so the highest component is 2. An empty mask gives -1, which
  // stays distinct from component 0.
  EXPECT_EQ(TII::getHighestMaskComponent(0b0110), 2);
  EXPECT_EQ(TII::getHighestMaskComponent(0), -1);
}

TEST_F(VGPUInstrPredicate, FormTables) {
  // Form 55 is the last one in range and 56 is refused. The second argument is a source index, so
  // 2 is refused for a two-source instruction whatever the form.
  EXPECT_TRUE(TII::isAlu2SrcFormOk(55, 1));
  EXPECT_FALSE(TII::isAlu2SrcFormOk(56, 0));
  EXPECT_FALSE(TII::isAlu2SrcFormOk(0, 2));
  // The answer belongs to one source of a form: form 29 allows source 2 but not source 1.
  EXPECT_TRUE(TII::isAlu3SrcFormOk(29, 2));
  EXPECT_FALSE(TII::isAlu3SrcFormOk(29, 1));
  EXPECT_FALSE(TII::isAlu3SrcFormOk(3, 0));
  EXPECT_TRUE(TII::isSrcModifierAllowed(15, 0, 1));
  EXPECT_FALSE(TII::isSrcModifierAllowed(15, 0, 2));
  EXPECT_FALSE(TII::isSrcModifierAllowed(1, 2, 1));
  // The same form and source that refuse modifier 1 accept 0. Form 16 is outside the table and is
  // refused even with 0.
  EXPECT_TRUE(TII::isSrcModifierAllowed(1, 2, 0));
  EXPECT_FALSE(TII::isSrcModifierAllowed(16, 0, 0));
  EXPECT_TRUE(TII::isOperandPairAllowed(3, 5));
  EXPECT_FALSE(TII::isOperandPairAllowed(2, 5));
  EXPECT_FALSE(TII::isOperandPairAllowed(6, 2));
  EXPECT_TRUE(TII::isImmBelow1024(1023));
  // All bits set would be -1 and below 1024 if read as signed; the comparison has to be unsigned.
  EXPECT_FALSE(TII::isImmBelow1024(uint64_t(-1)));
  // The tested immediate is the one just before the last operand, index 1 of three here. 3 passes;
  // 4 is one of the two excluded values.
  EXPECT_TRUE(TII::isImmBeforeFlagsNot0Or4(*build(VGPU::FLOADg, {Op::def(VGPU::R0_a),
                                                                 Op::imm(3), Op::imm(0)})));
  EXPECT_FALSE(TII::isImmBeforeFlagsNot0Or4(*build(VGPU::FLOADg, {Op::def(VGPU::R0_a),
                                                                  Op::imm(4), Op::imm(0)})));
}

TEST_F(VGPUInstrPredicate, BlocksAndPreamble) {
  // The block is added to the function but stays empty at first, because the checks for an empty
  // block below need it that way. It also serves as the jump target.
  MachineBasicBlock *Other = MF->CreateMachineBasicBlock();
  MF->push_back(Other);
  MachineInstr *First = append(VGPU::FADDrr, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                              Op::reg(VGPU::R2_a), Op::imm(0)});
  MachineInstr *Bar = append(VGPU::BARg, {Op::imm(0)});
  MachineInstr *Jump = append(VGPU::JUMP, {Op::block(Other), Op::imm(0)});
  append(VGPU::NOP, {Op::imm(0), Op::imm(0)});
  EXPECT_TRUE(TII::isBeforeInBlock(First, Jump));
  EXPECT_FALSE(TII::isBeforeInBlock(Jump, First));
  // The order is strict: an instruction does not come before itself, and a null second argument
  // gives false.
  EXPECT_FALSE(TII::isBeforeInBlock(First, First));
  EXPECT_FALSE(TII::isBeforeInBlock(First, nullptr));
  EXPECT_TRUE(TII::hasBarrier(*MBB));
  EXPECT_FALSE(TII::hasBarrier(*Other));
  EXPECT_EQ(TII::getBranchTarget(*Jump), Other);
  EXPECT_EQ(TII::getBranchTarget(*Bar), nullptr);
  // The trailing NOP is skipped, so the jump is found. For a block with nothing to find the
  // iterator is end(), which must be checked before it is dereferenced.
  auto Last = TII::getLastNonNopInstr(*MBB);
  EXPECT_EQ(&*Last.first, Jump);
  EXPECT_FALSE(Last.second);
  EXPECT_EQ(TII::getLastNonNopInstr(*Other).first, Other->end());
  EXPECT_TRUE(TII::isFirstInstrOfStartBlock(*First));
  EXPECT_FALSE(TII::isFirstInstrOfStartBlock(*Bar));
  // SHPE goes into the other block only now; inserted earlier, it would have been found by the
  // check that expects end() for that block.
  MachineInstr *Shpe = build(VGPU::SHPE, {Op::imm(0)});
  Other->insert(Other->end(), Shpe);
  EXPECT_FALSE(TII::isTerminatedByShaderPhaseOp(*Other)); // SHPE is no terminator
  EXPECT_TRUE(TII::isAllowedInEarlyPreamble(*First));
  EXPECT_TRUE(TII::isAllowedInEarlyPreamble(*Shpe));
  EXPECT_TRUE(TII::isAllowedInEarlyPreamble(*build(VGPU::LDCK256ii, {})));
  // A store is not refused as such: the constant-space store is allowed, while the global one and
  // the barrier are not.
  EXPECT_TRUE(TII::isAllowedInEarlyPreamble(*build(VGPU::HUSTORE8c, {})));
  EXPECT_FALSE(TII::isAllowedInEarlyPreamble(*Bar));
  EXPECT_FALSE(TII::isAllowedInEarlyPreamble(*build(VGPU::FSTOREg, {})));
  // Three ways to the same answer: LDCKri by its opcode alone, FSAMi with the immediate 3 at index
  // 1, and FSTOREc only when its register operand is HW_A1.
  EXPECT_TRUE(TII::readsAddressRegA1(*build(VGPU::LDCKri, {})));
  EXPECT_TRUE(TII::readsAddressRegA1(*build(VGPU::FSAMi, {Op::def(VGPU::R0_a),
                                                          Op::imm(3), Op::imm(0)})));
  EXPECT_TRUE(TII::readsAddressRegA1(*build(VGPU::FSTOREc, {Op::reg(VGPU::HW_A1),
                                                            Op::imm(0)})));
  EXPECT_FALSE(TII::readsAddressRegA1(*build(VGPU::FSTOREc, {Op::reg(VGPU::R0_a),
                                                             Op::imm(0)})));
}

// Works on IR calls, not on machine instructions. The block gets no terminator, which is enough
// because the calls are only inspected, never verified or run. The function "g" also returns i32,
// so the result type cannot be what tells the two apart.
TEST_F(VGPUInstrPredicate, CalcPrtUavOffsetCall) {
  IRBuilder<> B(Ctx);
  BasicBlock *BB = BasicBlock::Create(Ctx, "", F);
  B.SetInsertPoint(BB);
  Type *I32 = B.getInt32Ty();
  FunctionCallee Calc = M->getOrInsertFunction(
      "llvm.vgpu.calculateprtuavoffset.i32.i32.i32.i32.i32.i32",
      FunctionType::get(I32, {I32, I32, I32, I32, I32}, false));
  FunctionCallee Other = M->getOrInsertFunction("g", FunctionType::get(I32, false));
  Value *Zero = B.getInt32(0);
  CallInst *C1 = B.CreateCall(Calc, {Zero, Zero, Zero, Zero, Zero});
  CallInst *C2 = B.CreateCall(Other);
  EXPECT_TRUE(TII::isCalcPrtUavOffsetCall(*C1));
  EXPECT_FALSE(TII::isCalcPrtUavOffsetCall(*C2));
}

} // namespace
