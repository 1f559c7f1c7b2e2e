//===- VGPURegisterUtilsTest.cpp - Runs, overlaps, blocks, classes --------===//

#include "VGPUTestMachineFunction.h"

#include "VGPURegisterInfo.h"
#include "VGPUSHPEReach.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vgpu_test;
using TII = VGPUInstrInfo;
using RI = VGPURegisterInfo;

namespace {

class VGPURegisterUtils : public MachineInstrTest {
public:
  MachineRegisterInfo &mri() { return MF->getRegInfo(); }
  VGPURegHint hint(Register R) { return TII::getRegHint(*MF, R); }
  static uint32_t word(unsigned Remaining, unsigned Pos, unsigned Kind) {
    return Remaining | Pos << 8 | Kind << 16;
  }
  MachineBasicBlock *block() {
    MachineBasicBlock *B = MF->CreateMachineBasicBlock();
    MF->push_back(B);
    return B;
  }
};

TEST_F(VGPURegisterUtils, RegisterRuns) {
  Register V[5];
  for (Register &R : V)
    R = mri().createVirtualRegister(&VGPU::FullRCRegClass);
  VGPUTargetMachine &T = *TM;
  T.assignVRegRun(*MF, V[0], 2, 0, 5); // length 0: nothing
  EXPECT_EQ(hint(V[0]).Kind, 0u);
  T.assignVRegRun(*MF, V[0], 2, 3, 5);
  for (unsigned I = 0; I < 3; ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(hint(V[I]).Kind, 2u);
    EXPECT_EQ(hint(V[I]).Word, word(2 - I, I, 5));
  }
  EXPECT_EQ(hint(V[3]).Kind, 0u);
  T.assignVRegRun(*MF, V[0], 4, 2, 1); // already a run: kept
  EXPECT_EQ(hint(V[1]).Word, word(1, 1, 5));
  EXPECT_THROW(T.assignVRegRun(*MF, Register(VGPU::R1_a), 2, 2, 0), vgpu::FatalError);
  EXPECT_THROW(T.assignVRegRun(*MF, V[3], 2, 3, 0), vgpu::FatalError); // past the last

  // Copying a run hint: only onto an unassigned (0 or 6) register.
  EXPECT_TRUE(T.copyVRegRunHint(V[1], V[3], *MF));
  EXPECT_EQ(hint(V[3]).Word, word(1, 1, 5));
  TII::setRegHint(*MF, V[4], {3, 0});
  EXPECT_TRUE(T.copyVRegRunHint(V[1], V[4], *MF));
  EXPECT_EQ(hint(V[4]).Kind, 3u);
  TII::setRegHint(*MF, V[4], {6, 0});
  EXPECT_TRUE(T.copyVRegRunHint(V[1], V[4], *MF));
  EXPECT_EQ(hint(V[4]).Kind, 2u);
  T.clearVRegRun(*MF, V[3], 2);
  EXPECT_EQ(hint(V[3]).Kind, 0u);
  EXPECT_EQ(hint(V[4]).Word, 0u);
  EXPECT_TRUE(T.copyVRegRunHint(V[3], V[4], *MF)); // no run: whether it is 0
  TII::setRegHint(*MF, V[3], {1, 0});
  EXPECT_FALSE(T.copyVRegRunHint(V[3], V[4], *MF));
  EXPECT_EQ(hint(V[4]).Kind, 0u);

  // A run is released once none of its registers has a real use.
  Register D = mri().createVirtualRegister(&VGPU::FullRCRegClass);
  MachineInstr *Use = append(VGPU::FMOVrr, {Op::def(D), Op::reg(V[2]), Op::imm(15)});
  EXPECT_FALSE(T.releaseDeadVRegRun(hint(V[1]).Word, V[1], *MF));
  EXPECT_EQ(hint(V[0]).Kind, 2u);
  Use->getOperand(1).setImplicit();
  EXPECT_TRUE(T.releaseDeadVRegRun(hint(V[1]).Word, V[1], *MF));
  EXPECT_EQ(hint(V[0]).Kind, 0u);
  EXPECT_EQ(hint(V[1]).Kind, 2u); // only the first register is cleared
}

TEST_F(VGPURegisterUtils, SHPEAndEndBlocks) {
  MachineBasicBlock *B0 = MBB, *B1 = block(), *B2 = block();
  B0->addSuccessor(B1);
  B1->addSuccessor(B2);
  EXPECT_EQ(VGPUTargetMachine::findSHPEBlock(*MF), nullptr);
  EXPECT_EQ(VGPUTargetMachine::findSHPESuccessor(*MF), B0);
  auto Reaching = [&] {
    SmallPtrSet<const MachineBasicBlock *, 8> Out;
    findBlocksReachingSHPE(*MF, Out);
    return Out;
  };
  EXPECT_TRUE(Reaching().empty());
  MachineInstr *Shpe = build(VGPU::SHPE, {Op::imm(0)});
  B1->insert(B1->end(), Shpe);
  EXPECT_EQ(VGPUTargetMachine::findSHPEBlock(*MF), B1);
  EXPECT_EQ(VGPUTargetMachine::findSHPESuccessor(*MF), B2);
  EXPECT_TRUE(Reaching().count(B0));
  EXPECT_TRUE(Reaching().count(B1));
  EXPECT_FALSE(Reaching().count(B2));
  B2->addSuccessor(B2); // a self loop ends the walk
  EXPECT_FALSE(Reaching().count(B2));
  B2->addSuccessor(B0);
  EXPECT_TRUE(Reaching().count(B2));
  B1->addSuccessor(B0);
  EXPECT_THROW(VGPUTargetMachine::findSHPESuccessor(*MF), vgpu::FatalError);
  EXPECT_FALSE(VGPUTargetMachine::hasEndInstr(*B2));
  // Of two SHPE blocks the last is the one.
  B2->insert(B2->end(), build(VGPU::SHPE, {Op::imm(0)}));
  EXPECT_EQ(VGPUTargetMachine::findSHPEBlock(*MF), B2);
  B2->back().eraseFromParent();
  B2->insert(B2->end(), build(VGPU::END, {Op::imm(1)}));
  EXPECT_TRUE(VGPUTargetMachine::hasEndInstr(*B2));
}

TEST_F(VGPURegisterUtils, ClassUtilities) {
  struct Case {
    const TargetRegisterClass *RC;
    bool GPROrByte;
    unsigned Mask;
  } Cases[] = {
      {&VGPU::FullRCRegClass, true, 1},   {&VGPU::FullFRCRegClass, true, 1},
      {&VGPU::HalfRCRegClass, true, 1},   {&VGPU::HalfFRCRegClass, true, 1},
      {&VGPU::ByteRCRegClass, true, 15},  {&VGPU::FullCCRegClass, false, 1},
      {&VGPU::HalfCCRegClass, false, 1},  {&VGPU::SGPRCRegClass, false, 15},
      {&VGPU::UGPRCRegClass, false, 15},  {&VGPU::PredRCRegClass, false, 15},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(TM->getRegisterInfo()->getRegClassName(C.RC));
    EXPECT_EQ(VGPUTargetMachine::isGPROrByteClass(C.RC), C.GPROrByte);
    EXPECT_EQ(VGPUTargetMachine::getClassWriteMask(C.RC), C.Mask);
  }
  EXPECT_EQ(VGPUTargetMachine::getClassRegister(&VGPU::FullCCRegClass, 1793), 0x20000701u);
  EXPECT_EQ(VGPUTargetMachine::getClassRegister(&VGPU::HalfCCRegClass, 2), 0x30000002u);
  EXPECT_EQ(VGPUTargetMachine::getClassRegister(&VGPU::FullRCRegClass, 0),
            RI::toArchReg(MCRegister(VGPU::FullRCRegClass.getRegister(0))));
  EXPECT_THROW(VGPUTargetMachine::getClassRegister(&VGPU::FullRCRegClass, 100000),
               vgpu::FatalError);
  EXPECT_EQ(VGPUTargetMachine::getFullClassRegisterCount(), VGPU::FullRCRegClass.getNumRegs());
  EXPECT_EQ(VGPUTargetMachine::getComponentMaskBit(0), 1u);
  EXPECT_EQ(VGPUTargetMachine::getComponentMaskBit(7), 8u);
  EXPECT_EQ(VGPUTargetMachine::getComponentMaskBit(8), 0u);
}

TEST_F(VGPURegisterUtils, OverlapListsAndCrossFileTest) {
  VGPUTargetMachine &T = *TM;
  VGPUCompileFlags &CF = T.getCompileFlags();
  CF.SGPRVertexAttributes = CF.PreallocatedRegMode = 0;
  SmallVector<uint16_t, 8> L;
  T.getOverlapList(VGPU::R1_a, L);
  ASSERT_FALSE(L.empty());
  EXPECT_EQ(L[0], uint16_t(VGPU::SR0_a + 4)); // R1.X is the fifth full register
  SmallVector<uint16_t, 8> WithSelf;
  T.getOverlapListWithSelf(WithSelf, VGPU::R1_a, false);
  ASSERT_EQ(WithSelf.size(), L.size() + 1);
  EXPECT_EQ(WithSelf[0], uint16_t(VGPU::R1_a));
  EXPECT_EQ(WithSelf[1], L[0]);

  // Both switches off: never.
  EXPECT_FALSE(RI::regsOverlap(T, VGPU::SR0_a + 4, VGPU::R1_a));
  CF.SGPRVertexAttributes = 1;
  EXPECT_TRUE(RI::regsOverlap(T, VGPU::SR0_a + 4, VGPU::R1_a));
  EXPECT_FALSE(RI::regsOverlap(T, VGPU::R1_a, VGPU::R1_a));
  EXPECT_FALSE(RI::regsOverlap(T, VGPU::SR0_a + 5, VGPU::R1_a));
  EXPECT_FALSE(RI::regsOverlap(T, VGPU::SR0_a, VGPU::P0_a)); // not a register file class
  CF.SGPRVertexAttributes = 0;
  CF.PreallocatedRegMode = 2;
  EXPECT_TRUE(RI::regsOverlap(T, VGPU::SR0_a + 4, VGPU::R1_a));

  SmallVector<unsigned, 8> Out;
  RI::addOverlappingRegsIfRegFile(false, Out, *T.getSubtargetImpl(), VGPU::R1_a, false,
                                  &VGPU::FullRCRegClass);
  EXPECT_TRUE(Out.empty());
  RI::addOverlappingRegsIfRegFile(true, Out, *T.getSubtargetImpl(), VGPU::P0_a, false,
                                  &VGPU::PredRCRegClass);
  EXPECT_TRUE(Out.empty());
  RI::addOverlappingRegsIfRegFile(true, Out, *T.getSubtargetImpl(), VGPU::R1_a, false,
                                  &VGPU::FullRCRegClass);
  EXPECT_EQ(Out.size(), L.size());

  // A chip without scalar registers or generic addresses: never.
  setUpFor("mk2av1-mobile-win32");
  TM->getCompileFlags().SGPRVertexAttributes = 1;
  EXPECT_FALSE(RI::regsOverlap(*TM, VGPU::SR0_a + 4, VGPU::R1_a));
}

TEST_F(VGPURegisterUtils, RepeatInfo) {
  struct Case {
    unsigned Opc;
    uint64_t Flags;
    unsigned Repeat;
    uint8_t Inc[3];
  } Cases[] = {
      {VGPU::FADDrr, 3u << 14 | 1u << 17 | 1u << 19, 3, {1, 0, 1}},
      {VGPU::FADDrr, 7u << 14 | 1u << 18, 7, {0, 1, 0}},
      {VGPU::FADDrr, 1u << 17, 0, {0, 0, 0}}, // no repeat: no increments (the nop count)
      {VGPU::MSADrr, 1u << 14, 1, {0, 0, 1}}, // source 2 of MSAD always advances
      {VGPU::MSADrr, 0, 0, {0, 0, 0}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(TII::getOpcodeName(C.Opc)) + " " + std::to_string(C.Flags));
    MachineInstr *MI = append(C.Opc, {Op::def(VGPU::R1_a), Op::reg(VGPU::R2_a),
                                      Op::reg(VGPU::R3_a), Op::imm(int64_t(C.Flags))});
    uint8_t Inc[3] = {9, 9, 9};
    EXPECT_EQ(RI::getRepeatInfo(*MI, Inc), C.Repeat);
    EXPECT_EQ(Inc[0], C.Inc[0]);
    EXPECT_EQ(Inc[1], C.Inc[1]);
    EXPECT_EQ(Inc[2], C.Inc[2]);
    EXPECT_EQ(RI::getRepeatInfo(*MI, nullptr), C.Repeat);
  }
  // An instruction whose descriptor has no flags operand never repeats, even
  // with the bits set in its last immediate.
  MachineInstr *End = append(VGPU::END, {Op::imm(3 << 14)});
  EXPECT_EQ(RI::getRepeatInfo(*End, nullptr), 0u);
}

TEST_F(VGPURegisterUtils, RequiredWorkGroupSizeIsLoaded) {
  SMDiagnostic Err;
  std::unique_ptr<Module> Mod = parseAssemblyString(
      "define void @k() { ret void }\n"
      "define void @calculate_prtuavoffset_1() { ret void }\n"
      "define void @__vorx_preallocRegisterFunc() { ret void }\n"
      "declare void @ext()\n",
      Err, Ctx);
  ASSERT_TRUE(Mod);
  MachineModuleInfo MMI2(TM.get());
  Function *K = Mod->getFunction("k");
  MachineFunction &KMF = MMI2.getOrCreateMachineFunction(*K);
  MachineFunction &CMF =
      MMI2.getOrCreateMachineFunction(*Mod->getFunction("calculate_prtuavoffset_1"));
  TM->setRequiredWorkGroupSize(KMF, 8, 4, 2);
  TM->setRequiredWorkGroupSize(CMF, 64, 1, 1); // skipped by name
  TM->loadRequiredWorkGroupSize(*Mod);
  const uint32_t *WG = TM->getRequestedWorkGroupSize();
  EXPECT_EQ(WG[0], 8u);
  EXPECT_EQ(WG[1], 4u);
  EXPECT_EQ(WG[2], 2u);
  // A later defined function without a size leaves three zeros.
  Function::Create(K->getFunctionType(), GlobalValue::ExternalLinkage, "late", *Mod);
  BasicBlock *BB = BasicBlock::Create(Ctx, "", Mod->getFunction("late"));
  ReturnInst::Create(Ctx, BB);
  TM->loadRequiredWorkGroupSize(*Mod);
  EXPECT_EQ(WG[0] + WG[1] + WG[2], 0u);
}

} // namespace
