//===- VGPUOperandDescTest.cpp - Operand descriptors and records ----------===//

#include "VGPUTestMachineFunction.h"

#include "llvm/CodeGen/MachineFrameInfo.h"

#include "gtest/gtest.h"

#include <vector>

using namespace llvm;
using vgpu_test::Op;
using TII = VGPUInstrInfo;
using Desc = VGPUOperandDesc;
using Rec = VGPUOperandRecord;

namespace {

using VGPUOperandDescriptor = vgpu_test::MachineInstrTest;

MachineInstr *padded(vgpu_test::MachineInstrTest &T, unsigned Opc,
                     std::vector<Op> Ops) {
  unsigned N = TII::getOpcodeDesc(Opc).getNumOperands();
  while (Ops.size() < N)
    Ops.push_back(Op::imm(0));
  MachineInstr *MI = T.MF->CreateMachineInstr(TII::getOpcodeDesc(Opc), DebugLoc(), true);
  for (const Op &O : Ops)
    MI->addOperand(*T.MF, vgpu_test::MachineInstrTest::operand(O));
  T.MBB->insert(T.MBB->end(), MI);
  return MI;
}

// Every field of two descriptors, the components past the count included.
void expectSameDesc(const Desc &A, const Desc &B) {
  EXPECT_EQ(A.Extra, B.Extra);
  for (unsigned K = 0; K != Desc::NumInline; ++K)
    EXPECT_EQ(A.Components[K], B.Components[K]) << "component " << K;
  EXPECT_EQ(A.Kind, B.Kind);
  EXPECT_EQ(A.Count, B.Count);
  EXPECT_EQ(A.Repeated, B.Repeated);
  EXPECT_EQ(A.Incremented, B.Incremented);
  EXPECT_EQ(A.FirstMO, B.FirstMO);
  EXPECT_EQ(A.Span, B.Span);
  EXPECT_EQ(A.FirstOp, B.FirstOp);
  EXPECT_EQ(A.RelOffset, B.RelOffset);
  EXPECT_EQ(A.Relative, B.Relative);
}

TEST_F(VGPUOperandDescriptor, RepeatedAluOperands) {
  uint64_t F = (2 << 14) | (1 << 18);
  MachineInstr *Add = padded(*this, VGPU::FADDrr, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                                   Op::reg(VGPU::R2_a), Op::imm(int64_t(F))});
  Desc D;
  TII::getDstOperandInfo(D, *Add, 0);
  EXPECT_EQ(D.Kind, Desc::RegList);
  EXPECT_EQ(D.Count, 3u);
  EXPECT_TRUE(D.Incremented);
  TII::getSrcOperandInfo(D, *Add, 0);
  EXPECT_EQ(D.Count, 3u);
  EXPECT_TRUE(D.Repeated);
  EXPECT_FALSE(D.Incremented);
  TII::getSrcOperandInfo(D, *Add, 1);
  EXPECT_EQ(D.Count, 3u);
  EXPECT_TRUE(D.Incremented);
  // Records: the repeated source counts 1, the destination R + 1.
  Rec R;
  TII::getSrcOperand(R, *Add, 0, true, true);
  EXPECT_EQ(R.Kind, Rec::Reg);
  EXPECT_EQ(R.reg(), unsigned(VGPU::R1_a));
  EXPECT_EQ(R.count(), 1u);
  EXPECT_EQ(R.HWReg, 4u);
  EXPECT_EQ(R.RC, &VGPU::FullRCRegClass);
  TII::getDstOperand(R, *Add, 0, false, false);
  EXPECT_EQ(R.count(), 3u);
  EXPECT_EQ(R.RelReg, ~0u);
  SmallVector<uint32_t, 8> Regs;
  TII::getDstRegisters(Regs, *Add);
  EXPECT_EQ(Regs, (SmallVector<uint32_t, 8>{VGPU::R0_a, VGPU::R0_b, VGPU::R0_c}));
  Regs.clear();
  TII::getSrcRegisters(Regs, *Add);
  EXPECT_EQ(Regs, (SmallVector<uint32_t, 8>{VGPU::R1_a, VGPU::R1_a, VGPU::R1_a,
                                            VGPU::R2_a, VGPU::R2_b, VGPU::R2_c}));
  SmallVector<Rec, 4> Comps;
  TII::getSrcComponentRecords(Comps, *Add, 1);
  ASSERT_EQ(Comps.size(), 3u);
  EXPECT_EQ(Comps[2].reg(), unsigned(VGPU::R2_c));
  EXPECT_EQ(Comps[2].HWReg, 8u + 2);
  TII::getSrcComponentRecords(Comps, *Add, 0);
  ASSERT_EQ(Comps.size(), 3u);
  EXPECT_EQ(Comps[2].reg(), unsigned(VGPU::R1_a));

  MachineInstr *Bary = padded(*this, VGPU::BARYi, {Op::def(VGPU::R0_a), Op::imm(0),
                                                   Op::reg(VGPU::R1_a), Op::imm(3 << 14)});
  TII::getSrcOperandInfo(D, *Bary, 1);
  EXPECT_EQ(D.Count, 2u);
  // An immediate source record is sign-extended.
  MachineInstr *AddI = padded(*this, VGPU::FADDri, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                                    Op::imm(0xFFFFFFFF), Op::imm(0)});
  TII::getSrcOperand(R, *AddI, 1, false, false);
  EXPECT_EQ(R.Kind, Rec::Imm);
  EXPECT_EQ(int64_t(R.Value), -1);
}

TEST_F(VGPUOperandDescriptor, RegisterLists) {
  // Source 1 of a sample: R2.X, R2.Y, then A0 and offset 5: relative.
  MachineInstr *Rel = padded(*this, VGPU::FSAMi,
                             {Op::def(VGPU::R0_a), Op::def(VGPU::R0_b), Op::def(VGPU::R0_c),
                              Op::def(VGPU::R0_d), Op::reg(VGPU::R1_a), Op::reg(VGPU::R1_b),
                              Op::reg(VGPU::R1_c), Op::reg(VGPU::R1_d), Op::reg(VGPU::R2_a),
                              Op::reg(VGPU::R3_a), Op::reg(VGPU::R3_b), Op::reg(VGPU::HW_A0),
                              Op::imm(5)});
  Desc D;
  TII::getSrcOperandInfo(D, *Rel, 1);
  EXPECT_TRUE(D.Relative);
  EXPECT_EQ(D.RelOffset, 5);
  EXPECT_EQ(D.Count, 2u);
  Rec R;
  TII::getSrcOperand(R, *Rel, 1, false, false);
  EXPECT_EQ(R.RelReg, unsigned(VGPU::HW_A0));
  EXPECT_EQ(R.Offset, 5);
  // Source 0: five consecutive components.
  TII::getSrcOperandInfo(D, *Rel, 0);
  EXPECT_EQ(D.Count, 5u);
  EXPECT_FALSE(D.Relative);

  Register A = MF->getRegInfo().createVirtualRegister(&VGPU::FullRCRegClass);
  Register B = MF->getRegInfo().createVirtualRegister(&VGPU::FullRCRegClass);
  MachineInstr *Virt = padded(*this, VGPU::FSAMi,
                              {Op::def(VGPU::R0_a), Op::def(VGPU::R0_b), Op::def(VGPU::R0_c),
                               Op::def(VGPU::R0_d), Op::reg(A), Op::reg(B), Op::reg(A),
                               Op::reg(B), Op::reg(B)});
  TII::getSrcOperandInfo(D, *Virt, 0);
  EXPECT_EQ(D.Count, 2u);
  EXPECT_EQ(D.get(1), B.id());
  // Leading null registers are skipped; a frame index counts as SP.
  MachineInstr *Null = padded(*this, VGPU::FSAMi,
                              {Op::def(VGPU::R0_a), Op::def(VGPU::R0_b), Op::def(VGPU::R0_c),
                               Op::def(VGPU::R0_d), Op::reg(VGPU::HW_NULL0),
                               Op::reg(VGPU::R3_a), Op::reg(VGPU::R3_b)});
  TII::getSrcOperandInfo(D, *Null, 0);
  EXPECT_EQ(D.get(0), unsigned(VGPU::R3_a));
  EXPECT_EQ(D.FirstMO, 5u);
  EXPECT_EQ(D.Count, 2u);
  int FI = MF->getFrameInfo().CreateStackObject(16, Align(4), false);
  MachineInstr *Frame = padded(*this, VGPU::FSAMi,
                               {Op::def(VGPU::R0_a), Op::def(VGPU::R0_b), Op::def(VGPU::R0_c),
                                Op::def(VGPU::R0_d), Op::frame(FI)});
  TII::getSrcOperandInfo(D, *Frame, 0);
  EXPECT_EQ(D.get(0), unsigned(VGPU::HW_SP));
  // Constant slots appear as architectural numbers.
  MachineInstr *Slot = padded(*this, VGPU::FADDrr, {Op::def(VGPU::R0_a), Op::reg(VGPU::CS11),
                                                    Op::reg(VGPU::R2_a), Op::imm(0)});
  TII::getSrcOperand(R, *Slot, 0, true, true);
  EXPECT_EQ(R.reg(), 0x2000000Bu);
  EXPECT_EQ(R.HWReg, 11u);
  EXPECT_EQ(R.RC, &VGPU::FullCCRegClass);
}

TEST_F(VGPUOperandDescriptor, MemoryAddresses) {
  int FI = MF->getFrameInfo().CreateStackObject(16, Align(4), false);
  MachineInstr *Load = padded(*this, VGPU::FLOADp, {Op::def(VGPU::R0_a), Op::frame(FI),
                                                    Op::imm(8), Op::imm(1), Op::imm(0)});
  Desc D;
  TII::getSrcOperandInfo(D, *Load, 0);
  EXPECT_EQ(D.Kind, Desc::Memory);
  EXPECT_EQ(D.get(Desc::MemBase), unsigned(VGPU::HW_FR));
  EXPECT_EQ(int64_t(D.get(Desc::MemFrameIndex)), FI);
  EXPECT_EQ(D.get(Desc::MemOffset), 8u);
  EXPECT_EQ(D.Span, 2u);
  EXPECT_EQ(TII::getOperandNumComponents(*Load, 0), 1u);
  // An atomic's address: base, index register, offset.
  MachineInstr *Atom = padded(*this, VGPU::AADDgs32,
                              {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a), Op::reg(VGPU::R1_b),
                               Op::imm(-4), Op::reg(VGPU::R2_a), Op::imm(0)});
  TII::getSrcOperandInfo(D, *Atom, 0);
  EXPECT_EQ(D.get(Desc::MemIndex), unsigned(VGPU::R1_b));
  EXPECT_EQ(D.get(Desc::MemHasIndex), 1u);
  Rec R;
  TII::getSrcOperand(R, *Atom, 0, false, true);
  EXPECT_EQ(R.Kind, Rec::Memory);
  EXPECT_EQ(R.count(), 2u);
  EXPECT_EQ(R.Offset, -4);
  EXPECT_EQ(R.FrameIndex, -1);
  EXPECT_EQ(R.BaseReg, 0u);
  // Store destinations keep their base, except X-form global stores.
  MachineInstr *St = padded(*this, VGPU::FSTOREg, {Op::reg(VGPU::R4_a), Op::imm(16)});
  TII::getDstOperand(R, *St, 0, false, false);
  EXPECT_EQ(R.Kind, Rec::Memory);
  EXPECT_EQ(R.BaseReg, unsigned(VGPU::R4_a));
  EXPECT_EQ(R.Offset, 16);
  MachineInstr *StX = padded(*this, VGPU::FSTOREXg, {Op::imm(0), Op::reg(VGPU::R4_a),
                                                     Op::imm(16)});
  TII::getDstOperand(R, *StX, 0, false, false);
  EXPECT_EQ(R.BaseReg, 0u);
}

TEST_F(VGPUOperandDescriptor, LdckDestinations) {
  std::vector<Op> Ops;
  for (unsigned K = 0; K != 1024; ++K)
    Ops.push_back(Op::def(VGPU::CS0 + K));
  MachineInstr *MI = padded(*this, VGPU::LDCK256ii, Ops);
  Desc D;
  TII::getDstOperandInfo(D, *MI, 0);
  EXPECT_EQ(D.Count, 1024u);
  EXPECT_EQ(D.Extra.size(), 1024u);
  EXPECT_EQ(D.get(9), 0x20000009u);
  EXPECT_EQ(D.get(1023), 0x200003FFu);
  EXPECT_EQ(TII::getOpcodeNumDefs(VGPU::LDCK256ii), 1024u);

  // A descriptor read again holds what a fresh one would: nothing of the
  // wide list stays behind a narrow read, and the wide list comes back.
  MachineInstr *Add = padded(*this, VGPU::FADDri, {Op::def(VGPU::R0_a), Op::reg(VGPU::R1_a),
                                                   Op::imm(7), Op::imm(2 << 14)});
  const std::pair<const MachineInstr *, int> Reads[] = {
      {Add, -1}, {Add, 0}, {Add, 1}, {MI, -1}, {Add, 2}, {MI, -1}};
  for (auto [I, Src] : Reads) {
    Desc Fresh;
    if (Src < 0) {
      TII::getDstOperandInfo(D, *I, 0);
      TII::getDstOperandInfo(Fresh, *I, 0);
    } else {
      TII::getSrcOperandInfo(D, *I, unsigned(Src));
      TII::getSrcOperandInfo(Fresh, *I, unsigned(Src));
    }
    SCOPED_TRACE(Src);
    expectSameDesc(D, Fresh);
  }
}

TEST_F(VGPUOperandDescriptor, DefUseOverlap) {
  // On Mk3 a full register and the sGPR of its position overlap.
  setUpFor("mk3lv1-unknown-unknown");
  MachineInstr *Def = padded(*this, VGPU::FMOVrr, {Op::def(VGPU::R0_b), Op::reg(VGPU::R5_a),
                                                   Op::imm(0)});
  MachineInstr *Use = padded(*this, VGPU::IMOVrr, {Op::def(VGPU::R9_a), Op::reg(VGPU::SR0_b),
                                                   Op::imm(0)});
  MachineInstr *Other = padded(*this, VGPU::IMOVrr, {Op::def(VGPU::R9_a), Op::reg(VGPU::SR1_a),
                                                     Op::imm(0)});
  EXPECT_TRUE(TII::hasDefUseOverlap({Def, Use}));
  EXPECT_FALSE(TII::hasDefUseOverlap({Def, Other}));
  EXPECT_THROW(TII::hasDefUseOverlap({}), vgpu::FatalError);
  const_cast<VGPUSubtarget *>(TM->getSubtargetImpl())->setSkipOverlapCheck(true);
  EXPECT_FALSE(TII::hasDefUseOverlap({Def, Use}));
  // From Mk4 on there is nothing to check.
  setUpFor("mk4kv1-unknown-unknown");
  Def = padded(*this, VGPU::FMOVrr, {Op::def(VGPU::R0_b), Op::reg(VGPU::R5_a), Op::imm(0)});
  Use = padded(*this, VGPU::IMOVrr, {Op::def(VGPU::R9_a), Op::reg(VGPU::SR0_b), Op::imm(0)});
  EXPECT_FALSE(TII::hasDefUseOverlap({Def, Use}));
}

} // namespace
