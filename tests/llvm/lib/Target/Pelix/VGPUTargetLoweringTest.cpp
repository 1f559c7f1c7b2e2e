//===- VGPUTargetLoweringTest.cpp - The target lowering of the DAG route --===//

#include "VGPUDAGTestSupport.h"

#include "llvm/ADT/APFloat.h"

using namespace llvm;
using namespace vglc_test;

// Checks the target lowering used on the SelectionDAG route: which floating immediates are legal,
// how target nodes are named, and which nodes LowerOperation builds. The first two tests need just
// the lowering object from DAGFixture. The others open an empty function to get a live DAG, create
// a node on fresh register values, pass it straight to LowerOperation and inspect the opcodes,
// types and operands of the result.
TEST(TargetLowering, FloatingImmediates) {
  DAGFixture F;
  const VGPUTargetLowering &TL = F.lowering();
  // Legality depends on both value and type: 1.0 is refused as f64. The half values are given by
  // their bits; 0x3DC4 is 1 + 452/1024, about 1.4414, and 0x4200 is 3.0, refused just as it is for
  // f32.
  struct Case {
    APFloat V;
    MVT VT;
    bool Legal;
  } Cases[] = {
      {APFloat(-2.0f), MVT::f32, true},
      {APFloat(0.5f), MVT::f32, true},
      {APFloat(3.0f), MVT::f32, false},
      {APFloat(APFloat::IEEEhalf(), APInt(16, 0x3DC4)), MVT::f16, true},
      {APFloat(APFloat::IEEEhalf(), APInt(16, 0xBDC5)), MVT::f16, true},
      {APFloat(APFloat::IEEEhalf(), APInt(16, 0x4200)), MVT::f16, false},
      {APFloat(1.0), MVT::f64, false},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(TL.isFPImmLegal(C.V, C.VT), C.Legal)
        << C.V.convertToDouble() << " as " << EVT(C.VT).getEVTString();
}

TEST(TargetLowering, NodeNamesAndResultTypes) {
  DAGFixture F;
  const VGPUTargetLowering &TL = F.lowering();
  std::vector<std::string> Named;
  // Codes inside the range that have no name of their own share a placeholder string. LAST_NUMBER
  // yields that placeholder, which lets the loop below filter it out. Beyond the range the answer
  // is null instead.
  const std::string Unknown = TL.getTargetNodeName(VGPUISD::LAST_NUMBER);
  for (unsigned Opc = VGPUISD::FIRST_NUMBER; Opc <= VGPUISD::LAST_NUMBER; ++Opc)
    if (const char *N = TL.getTargetNodeName(Opc); N && N != Unknown)
      Named.push_back(N);
  ASSERT_EQ(Named.size(), 57u);
  EXPECT_EQ(Named.front(), "VGPU::jump");
  // Checking an entry in the middle as well as both ends catches names that shift while the count
  // stays at 57.
  EXPECT_EQ(Named[36], "VGPU::move");
  EXPECT_EQ(Named.back(), "VGPU::storei");
  EXPECT_STREQ(TL.getTargetNodeName(VGPUISD::FIRST_NUMBER), "VGPU::jump");
  EXPECT_EQ(TL.getTargetNodeName(VGPUISD::LAST_NUMBER + 1), nullptr);
  EXPECT_EQ(TL.getTargetNodeName(ISD::ADD), nullptr);
  EXPECT_EQ(TL.getSetCCResultType(F.TM->createDataLayout(), F.Ctx, MVT::f32),
            EVT(MVT::i32));
  EXPECT_EQ(TL.getConstraintType("r"), TargetLowering::C_RegisterClass);
  EXPECT_EQ(TL.getConstraintType("f"), TargetLowering::C_RegisterClass);
  // A memory constraint must not be treated as a register class.
  EXPECT_NE(TL.getConstraintType("m"), TargetLowering::C_RegisterClass);
}

class TargetLoweringOps : public ::testing::Test {
protected:
  DAGFixture F;
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use F.DAG and F.MF
    // without checking them.
    ASSERT_TRUE(F.open("define void @main() {\n  ret void\n}\n", "main"));
  }
  // A fresh register value of type VT.
  SDValue reg(MVT VT, unsigned = 0) {
    // A new virtual register per call keeps two operands of the same type distinct, since the DAG
    // merges identical nodes. A register value also gives getNode no constant to fold.
    return F.DAG->getCopyFromReg(F.DAG->getEntryNode(), SDLoc(),
                                 F.MF->getRegInfo().createVirtualRegister(
                                     F.lowering().getRegClassFor(VT)),
                                 VT);
  }
  // Calls the hook directly, without the legalizer, so the returned node is exactly what
  // LowerOperation built.
  SDValue lower(unsigned Opc, MVT VT, SDValue A, SDValue B) {
    return F.lowering().LowerOperation(
        F.DAG->getNode(Opc, SDLoc(), VT, A, B), *F.DAG);
  }
  // Tests the convention that a lowered arithmetic node ends with a flags operand: a 64-bit target
  // constant equal to 1.
  static bool hasFlags(SDValue N) {
    auto *C = dyn_cast<ConstantSDNode>(N->getOperand(N->getNumOperands() - 1));
    return C && C->getOpcode() == ISD::TargetConstant &&
           C->getValueType(0) == MVT::i64 && C->getZExtValue() == 1;
  }
};

TEST_F(TargetLoweringOps, FloatSubtractionIsAnAddOfTheNegation) {
  SDValue A = reg(MVT::f32, 0), B = reg(MVT::f32, 1);
  SDValue R = lower(ISD::SUB, MVT::f32, A, B);
  // Fatal, because the operand checks below make sense only for this opcode.
  ASSERT_EQ(R.getOpcode(), unsigned(VGPUISD::FADD));
  EXPECT_TRUE(hasFlags(R));
  EXPECT_EQ(R.getOperand(0), A);
  SDValue Neg = R.getOperand(1);
  EXPECT_EQ(Neg.getOpcode(), unsigned(VGPUISD::FNEG));
  EXPECT_EQ(Neg.getValueType(), EVT(MVT::f32));
  EXPECT_EQ(Neg.getOperand(0), B);
  // Integers negate with the integer node.
  SDValue I = lower(ISD::SUB, MVT::i32, reg(MVT::i32, 0), reg(MVT::i32, 1));
  // The request was the same ISD::SUB as above; the value type selects the integer pair IADD and
  // INEG.
  EXPECT_EQ(I.getOpcode(), unsigned(VGPUISD::IADD));
  EXPECT_EQ(I.getOperand(1).getOpcode(), unsigned(VGPUISD::INEG));
}

TEST_F(TargetLoweringOps, HalfMultiplyGoesThroughFloat) {
  SDValue A = reg(MVT::i16, 0), B = reg(MVT::i16, 1);
  SDValue R = lower(ISD::MUL, MVT::i16, A, B);
  ASSERT_EQ(R.getOpcode(), unsigned(VGPUISD::F2I));
  EXPECT_EQ(R.getValueType(), EVT(MVT::i16));
  SDValue P = R.getOperand(0);
  ASSERT_EQ(P.getOpcode(), unsigned(VGPUISD::FMUL));
  EXPECT_EQ(P.getValueType(), EVT(MVT::f32));
  for (unsigned K = 0; K != 2; ++K) {
    EXPECT_EQ(P.getOperand(K).getOpcode(), unsigned(VGPUISD::I2F));
    // Operand order must survive the conversions: A on the left, B on the right.
    EXPECT_EQ(P.getOperand(K).getOperand(0), K ? B : A);
  }
  EXPECT_TRUE(hasFlags(R) && hasFlags(P));
}

TEST_F(TargetLoweringOps, ConstantsAndDivisionAndUnlistedNodes) {
  SDValue C = F.lowering().LowerOperation(
      F.DAG->getConstant(-3, SDLoc(), MVT::i16), *F.DAG);
  ASSERT_EQ(C.getOpcode(), unsigned(VGPUISD::MOVE_I16));
  EXPECT_EQ(cast<ConstantSDNode>(C.getOperand(0))->getSExtValue(), -3);
  // A target constant is left alone by instruction selection; an ordinary constant under the move
  // would ask to be lowered again.
  EXPECT_EQ(C.getOperand(0).getOpcode(), unsigned(ISD::TargetConstant));
  // A quotient is the product with the reciprocal, converted back.
  SDValue Q = lower(ISD::SDIV, MVT::i32, reg(MVT::i32, 0), reg(MVT::i32, 1));
  ASSERT_EQ(Q.getOpcode(), unsigned(VGPUISD::F2I));
  // Operand 0 of the conversion is the product, and the product's operand 1 is the reciprocal of
  // the divisor.
  EXPECT_EQ(Q.getOperand(0).getOperand(1).getOpcode(), unsigned(VGPUISD::RCP));
  // An unlisted node ends the request; nothing goes to standard output.
  testing::internal::CaptureStdout();
  // fatalMessage runs the request and hands back the text of the fatal error, so the test
  // continues after it.
  std::string Msg = fatalMessage([&] {
    lower(ISD::ROTL, MVT::i32, reg(MVT::i32, 0), reg(MVT::i32, 1));
  });
  // Fetching the text also ends the capture started above.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Msg, "Custom lowering code for this instruction is not "
                 "implemented yet: " +
                     std::to_string(unsigned(ISD::ROTL)));
}
