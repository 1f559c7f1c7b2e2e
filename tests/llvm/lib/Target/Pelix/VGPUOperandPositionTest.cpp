//===- VGPUOperandPositionTest.cpp - Special operands and component counts ===//

#include "VGPUTestMachineFunction.h"

#include "gtest/gtest.h"

#include <vector>

using namespace llvm;
using vgpu_test::Op;
using TII = VGPUInstrInfo;

namespace {

using VGPUOperandPosition = vgpu_test::MachineInstrTest;

// An instruction whose operands are the given registers and immediates, padded
// with immediates up to the descriptor's operand count.
class Builder {
public:
  // Binds the builder to the fixture whose machine function will create the instruction. The
  // opcode is fixed here, because done() takes both the descriptor and the padding length from it.
  Builder(vgpu_test::MachineInstrTest &T, unsigned Opc) : T(T), Opc(Opc) {}
  // Operands are appended strictly in call order, so the n-th call fills machine operand n,
  // counting from 0. Returning the builder by reference lets the tests chain calls on a temporary.
  Builder &reg(unsigned R) { Ops.push_back(Op::reg(R)); return *this; }
  Builder &imm(int64_t V) { Ops.push_back(Op::imm(V)); return *this; }
  // The instruction is created in the fixture's machine function and outlives the builder, so
  // tests may dereference the result of a temporary Builder. It isn't inserted into a basic block.
  MachineInstr *done() {
    unsigned N = TII::getOpcodeDesc(Opc).getNumOperands();
    // Padding never truncates: operands given beyond the descriptor's count are kept. Zero
    // immediates also fill the slots where real code would have registers, which is enough for
    // queries that go by position.
    while (Ops.size() < N)
      Ops.push_back(Op::imm(0));
    // The final true leaves out the descriptor's implicit operands, so the operand list holds just
    // what the loop below adds.
    MachineInstr *MI = T.MF->CreateMachineInstr(TII::getOpcodeDesc(Opc),
                                                DebugLoc(), true);
    for (const Op &O : Ops)
      MI->addOperand(*T.MF, vgpu_test::MachineInstrTest::operand(O));
    return MI;
  }

private:
  // Held by reference, so a Builder mustn't outlive the fixture object that made it.
  vgpu_test::MachineInstrTest &T;
  unsigned Opc;
  std::vector<Op> Ops;
};

TEST_F(VGPUOperandPosition, ComponentCounts) {
  // With zero immediates alone, these four results come from the opcode: fixed counts for the
  // first three, and 0 for an ALU instruction that accesses no memory.
  EXPECT_EQ(TII::getMemNumComponents(*Builder(*this, VGPU::FLDL_BLK).done()), 32u);
  EXPECT_EQ(TII::getMemNumComponents(*Builder(*this, VGPU::GETWID).done()), 1u);
  EXPECT_EQ(TII::getMemNumComponents(*Builder(*this, VGPU::RESINFOi).done()), 3u);
  EXPECT_EQ(TII::getMemNumComponents(*Builder(*this, VGPU::FADDrr).done()), 0u);
  // A load's count immediate sits before the flags operand.
  MachineInstr *Load = Builder(*this, VGPU::FLOADg).reg(VGPU::R0_a).reg(VGPU::R1_a)
                           .imm(0).imm(3).imm(0).done();
  EXPECT_EQ(TII::getMemNumComponents(*Load), 3u);
  // The destination takes its width from the same count immediate, 3, while the address register
  // stays a single component.
  EXPECT_EQ(TII::getOperandNumComponents(*Load, 0), 3u);
  EXPECT_EQ(TII::getOperandNumComponents(*Load, 1), 1u); // the address
  // An ALU instruction with repeat 3.
  MachineInstr *Add = Builder(*this, VGPU::FADDrr).reg(VGPU::R0_a).reg(VGPU::R1_a)
                          .reg(VGPU::R2_a).imm(3 << 14).done();
  // The repeat field starts at bit 14 of the flags and counts extra executions: 3 << 14 means 3 +
  // 1 = 4 components for the destination and both sources. Operand 3, the flags themselves, has
  // none.
  for (unsigned K = 0; K != 3; ++K)
    EXPECT_EQ(TII::getOperandNumComponents(*Add, K), 4u) << K;
  EXPECT_EQ(TII::getOperandNumComponents(*Add, 3), 0u);
  // A texture source of count 4 whose registers break after two.
  Builder Sam(*this, VGPU::FSAMi);
  // The query index used below counts operand groups, not machine operands: group 0 is these four
  // destination registers, group 1 the five from R2_a, group 2 the four from R4_a.
  Sam.reg(VGPU::R0_a).reg(VGPU::R0_b).reg(VGPU::R0_c).reg(VGPU::R0_d);
  for (unsigned I = 0; I != 5; ++I)
    Sam.reg(VGPU::R2_a + I);
  // R4_c is left out, so the run of consecutive registers ends after R4_a and R4_b, and group 2
  // reports 2 although four registers are present.
  Sam.reg(VGPU::R4_a).reg(VGPU::R4_b).reg(VGPU::R4_d).reg(VGPU::R5_a);
  MachineInstr *S = Sam.done();
  EXPECT_EQ(TII::getOperandNumComponents(*S, 2), 2u);
  EXPECT_EQ(TII::getOperandNumComponents(*S, 1), 5u);
  EXPECT_EQ(TII::getOperandNumComponents(*S, 0), 4u);
  EXPECT_EQ(TII::getOperandNumComponents(*S, 3), 1u); // an immediate
  // An index past the instruction's groups yields 0, not an error.
  EXPECT_EQ(TII::getOperandNumComponents(*S, 7), 0u);
  EXPECT_EQ(TII::getTexFormCounts(16)[5], 3u);
  EXPECT_EQ(TII::getTexFormCounts(30), TII::getTexFormCounts(0));
}

TEST_F(VGPUOperandPosition, TextureResources) {
  MachineInstr *GetSize = Builder(*this, VGPU::GETSIZEi).done();
  // Positions are counted back from the last explicit operand, since the trailing operands are
  // laid out alike while the number of leading registers differs by opcode.
  int N = int(GetSize->getNumExplicitOperands());
  EXPECT_EQ(TII::getTexResourceOperand0(*GetSize), nullptr);
  // Comparing addresses proves that the accessor returns the instruction's own operand, which a
  // caller can then modify, and not an equal one elsewhere.
  EXPECT_EQ(TII::getTexResourceOperand1(*GetSize), &GetSize->getOperand(N - 3));
  // ISAMO resources sit one position earlier than the other samples'.
  MachineInstr *Sam = Builder(*this, VGPU::FSAMi).done();
  MachineInstr *IsamO = Builder(*this, VGPU::FISAMOi).done();
  int NS = int(Sam->getNumExplicitOperands()), NO = int(IsamO->getNumExplicitOperands());
  // Operand 1 is sixth from the end and operand 0 directly before it; the pair is adjacent, so a
  // layout change has to move both.
  EXPECT_EQ(TII::getTexResourceOperand1(*Sam), &Sam->getOperand(NS - 3 - 3));
  EXPECT_EQ(TII::getTexResourceOperand0(*Sam), &Sam->getOperand(NS - 3 - 4));
  EXPECT_EQ(TII::getTexResourceOperand1(*IsamO), &IsamO->getOperand(NO - 3 - 4));
  // Neither a derivative nor an ALU instruction carries resources. Callers get a null pointer here
  // and must check it before use.
  EXPECT_EQ(TII::getTexResourceOperand0(*Builder(*this, VGPU::FDSX2D).done()), nullptr);
  EXPECT_EQ(TII::getTexResourceOperand0(*Builder(*this, VGPU::FADDrr).done()), nullptr);
  MachineInstr *Hof = Builder(*this, VGPU::IMGhof).done();
  int NH = int(Hof->getNumExplicitOperands());
  // In this image instruction the extra operand directly follows the resource, at NH - 3 after NH
  // - 4.
  EXPECT_EQ(TII::getTexResourceOperand1(*Hof), &Hof->getOperand(NH - 4));
  EXPECT_EQ(TII::getImgExtraOperand(*Hof), &Hof->getOperand(NH - 3));
  EXPECT_EQ(TII::getImgExtraOperand(*Sam), nullptr);
  MachineInstr *Conv = Builder(*this, VGPU::CONVi).done();
  int NC = int(Conv->getNumExplicitOperands());
  EXPECT_EQ(TII::getTexModeOperand(*Conv), &Conv->getOperand(NC - 3));
  EXPECT_EQ(TII::getTexModeOperand(*Sam), nullptr);
}

TEST_F(VGPUOperandPosition, FixedPositionsAndSources3) {
  MachineInstr *Ld = Builder(*this, VGPU::FLDIBOi).done();
  int N = int(Ld->getNumExplicitOperands());
  // The flags are the last explicit operand, N - 1, so the one before them is N - 2.
  EXPECT_EQ(TII::getOperandBeforeFlags(*Ld), &Ld->getOperand(N - 2));
  EXPECT_EQ(TII::getSixthFromLastOperand(*Ld), &Ld->getOperand(N - 6));
  // Unlike the accessors above, this one returns an index and not a pointer.
  EXPECT_EQ(TII::getOperandBeforeResourcesIndex(*Ld), N - 4);
  EXPECT_EQ(TII::getSrc3OperandIndex(VGPU::FLDIBOi), 11);
  // ISAMO's offset is its source 3, after the sampler and texture.
  EXPECT_EQ(TII::getIsamOffsetOperandIndex(VGPU::FISAMOi), 15);
  // Asking for an operand that the opcode lacks is a fatal error, not a null result. It surfaces
  // here as a C++ exception, which lets the test observe it.
  EXPECT_THROW(TII::getSrc3OperandIndex(VGPU::FLDIBi), vgpu::FatalError);
  EXPECT_THROW(TII::getIsamOffsetOperandIndex(VGPU::FSAMi), vgpu::FatalError);
  // The offset immediate of a texture instruction with resources.
  Builder B(*this, VGPU::FSAMi);
  MachineInstr *S = B.done();
  int NS = int(S->getNumExplicitOperands());
  // The offset immediate follows the two resources, which sit at NS - 7 and NS - 6 for this
  // opcode.
  S->getOperand(NS - 5).setImm(12);
  EXPECT_EQ(TII::getOffsetImm(*S), 12);
  EXPECT_EQ(TII::getOffsetImm(*Builder(*this, VGPU::GETBUFi).done()), 0);
  // Output-register moves.
  MachineInstr *G = Builder(*this, VGPU::OREGMOVr).reg(VGPU::R0_a).reg(VGPU::R1_a).done();
  EXPECT_EQ(TII::getOutRegImm(*G), 0);
  EXPECT_THROW(TII::getOutRegImm(*Builder(*this, VGPU::FMOVrr).done()), vgpu::FatalError);
  EXPECT_THROW(TII::getOutRegImm3(*Builder(*this, VGPU::OREGSMOVar).done()), vgpu::FatalError);
  // An instruction that isn't a multi-component copy answers with its own opcode.
  EXPECT_EQ(TII::getComponentMoveOpcode(*Builder(*this, VGPU::FADDrr).done()),
            unsigned(VGPU::FADDrr));
  MachineInstr *Multi = Builder(*this, VGPU::MULTICOPY2rr).done();
  // A multi-copy pseudo stores the opcode of its per-component move as an immediate just before
  // the flags, so the result is read from the instruction and can't be derived from its opcode.
  Multi->getOperand(int(Multi->getNumExplicitOperands()) - 2).setImm(VGPU::FMOVrr);
  EXPECT_EQ(TII::getComponentMoveOpcode(*Multi), unsigned(VGPU::FMOVrr));
}

TEST_F(VGPUOperandPosition, ImageDimensionAndFourthComponent) {
  // LDGB: source 1 is the coordinate list; kind 0 gives count - 1.
  auto ldgb = [&](unsigned Second, int64_t Kind) {
    MachineInstr *MI = Builder(*this, VGPU::FLDGBi).reg(VGPU::R0_a).reg(VGPU::R0_b)
                           .reg(VGPU::R0_c).reg(VGPU::R0_d).reg(VGPU::R1_a).imm(0)
                           .reg(VGPU::R2_a).reg(Second).reg(VGPU::HW_NULL1).done();
    int N = int(MI->getNumExplicitOperands());
    // The kind is set after building because its place, fifth from the end, lies in the padding
    // and depends on the operand count.
    MI->getOperand(N - 5).setImm(Kind);
    return MI;
  };
  EXPECT_EQ(TII::getImageAccessDim(*ldgb(VGPU::HW_NULL0, 0)), 0u);
  EXPECT_EQ(TII::getImageAccessDim(*ldgb(VGPU::R2_b, 0)), 1u);
  EXPECT_EQ(TII::getImageAccessDim(*ldgb(VGPU::R2_b, 2)), 1u);
  // Kind 5 makes getImageAccessDim return 0, the same value as a one-coordinate access of kind 0.
  // getImageAccessDimOrKind returns 3 instead, which keeps the two apart.
  EXPECT_EQ(TII::getImageAccessDim(*ldgb(VGPU::R2_b, 5)), 0u);
  EXPECT_EQ(TII::getImageAccessDimOrKind(*ldgb(VGPU::R2_b, 5)), 3u);
  // The buffer element code: 3 for any nonzero kind (2 too), else the
  // coordinate count - 1; RESINFO, whose source 1 is no register list,
  // gives its kind.
  EXPECT_EQ(TII::getBufferElementCode(*ldgb(VGPU::R2_b, 5)), 3u);
  EXPECT_EQ(TII::getBufferElementCode(*ldgb(VGPU::R2_b, 2)), 3u);
  EXPECT_EQ(TII::getBufferElementCode(*ldgb(VGPU::HW_NULL0, 0)), 0u);
  EXPECT_EQ(TII::getBufferElementCode(*ldgb(VGPU::R2_b, 0)), 1u);
  MachineInstr *Res = Builder(*this, VGPU::RESINFOi).done();
  Res->getOperand(int(Res->getNumExplicitOperands()) - 3).setImm(2);
  EXPECT_EQ(TII::getImageAccessDim(*Res), 2u);
  // Kind 2 came back unchanged as a dimension, but 7 falls outside the dimensions and gives 0. The
  // two queries below still hand back the raw 7.
  Res->getOperand(int(Res->getNumExplicitOperands()) - 3).setImm(7);
  EXPECT_EQ(TII::getImageAccessDim(*Res), 0u);
  EXPECT_EQ(TII::getImageAccessDimOrKind(*Res), 7u);
  EXPECT_EQ(TII::getBufferElementCode(*Res), 7u);

  MachineInstr *Sam = Builder(*this, VGPU::FSAMi).reg(VGPU::R0_a).done();
  VGPUOperandDesc D;
  TII::getDstOperandInfo(D, *Sam, 0);
  // For a plain sample the fourth component exists when mask bit 3 is set: 0b1000 has it, 0b0111
  // doesn't. A third argument of -1 or a fourth argument of 3 rules it out even with that bit set.
  EXPECT_TRUE(TII::hasTexFourthComponent(D, 0b1000, 0, 1));
  EXPECT_FALSE(TII::hasTexFourthComponent(D, 0b0111, 0, 1));
  EXPECT_FALSE(TII::hasTexFourthComponent(D, 0b1000, -1, 1));
  EXPECT_FALSE(TII::hasTexFourthComponent(D, 0b1000, 0, 3));
  MachineInstr *G4 = Builder(*this, VGPU::FGATHER4Ri).reg(VGPU::R0_a).done();
  TII::getDstOperandInfo(D, *G4, 0);
  // For this gather the mask has no say. Bit 14 of the third argument decides, so mask 0 passes
  // with the bit set and mask 0b1111 fails without it.
  EXPECT_TRUE(TII::hasTexFourthComponent(D, 0, 1 << 14, 1));
  EXPECT_FALSE(TII::hasTexFourthComponent(D, 0b1111, 0, 1));
}

} // namespace
