//===- VGPUSelectArithTest.cpp - ALU, compare and select selectors -------===//
//
// The .ll fixtures of the two-source ALU selectors, the logic and shift
// selectors, the float extension and the compares and selects, through
// vgpu-llc, FileCheck and the machine verifier; the modifier rules the
// selectors fold by, per generation; what the selectors refuse.
//
//===----------------------------------------------------------------------===//
#include "VGPUIselFixture.h"
#include "VGPUSelectorTestSupport.h"

#include "VGPUInstructionValidator.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

TEST(SelectALUFixtures, Immediates) {
  runIselFixture("isel-alu-immediates.ll");
}
TEST(SelectALUFixtures, LogicAndShifts) { runIselFixture("isel-alu-logic.ll"); }
TEST(SelectALUFixtures, FloatExtension) {
  runIselFixture("isel-alu-conversion.ll");
}

TEST(SelectCompareFixtures, Compares) { runIselFixture("isel-compare.ll"); }

// The modifier rules by generation group: Mk1 and Mk2, Mk3, Mk4 and later.
TEST(SelectALUOperandRules, RulesByGeneration) {
  struct Case {
    bool ALU3;
    unsigned Sub, Src;
    bool Dst;
    unsigned Mk1, Mk2, Mk3, Mk4, Mk5;
  } Cases[] = {
      {false, 4, 1, false, 0, 0, 3, 3, 3},  // FSGN, source 1
      {false, 4, 0, false, 3, 3, 3, 3, 3},  // FSGN, source 0
      {false, 0, 0, true, 3, 3, 3, 3, 3},   // FADD, destination
      {false, 23, 0, true, 0, 0, 2, 2, 2},  // IMIN: conversion, no saturate
      {false, 28, 0, true, 1, 1, 3, 3, 3},  // AND
      {false, 54, 1, false, 0, 0, 0, 1, 1}, // ISHL, source 1
      {false, 11, 1, false, 3, 3, 0, 0, 0}, // FRNDNE, source 1
      {false, 5, 2, false, 0, 0, 0, 0, 0},  // a third source of a compare
      {false, 64, 0, true, 0, 0, 0, 0, 0},  // beyond the table
      {true, 9, 0, false, 0, 0, 0, 1, 1},   // BSELECT, source 0
      {true, 13, 1, false, 1, 1, 1, 1, 1},  // FSELECT, source 1
      {true, 16, 2, false, 0, 0, 0, 1, 1},  // UMAD32
      {true, 28, 0, true, 0, 0, 1, 1, 1},   // row without opcodes
      {true, 31, 0, true, 0, 0, 0, 0, 0},   // beyond the table
  };
  const char *Triples[] = {"mk1av1-unknown-unknown", "mk2av1-unknown-unknown",
                           "mk3av1-unknown-unknown", "mk4kv1-unknown-unknown",
                           "mk5av1-unknown-unknown"};
  for (unsigned T = 0; T != 5; ++T) {
    SelectorFixture F(Triples[T]);
    for (const Case &K : Cases) {
      unsigned Want[] = {K.Mk1, K.Mk2, K.Mk3, K.Mk4, K.Mk5};
      unsigned Got = K.ALU3 ? VGPUInstructionValidator::getALU3OperandRule(
                                  *F.TM, K.Sub, K.Src, K.Dst)
                            : VGPUInstructionValidator::getALU2OperandRule(
                                  *F.TM, K.Sub, K.Src, K.Dst);
      EXPECT_EQ(Got, Want[T]) << Triples[T] << (K.ALU3 ? " ALU3 " : " ALU2 ")
                              << K.Sub << " source " << K.Src;
    }
  }
}

// Modifier folding follows the rule of the operation: an absolute value
// folds into a float addition (rule 3) but not into a float select on the
// true value (rule 1, negate only), whose fabs call keeps its own code.
TEST(SelectALUOperandRules, FoldingFollowsTheRule) {
  OptionScope KeepGoing("vgpu-isel-keep-going", true);
  SelectorFixture F;
  ASSERT_TRUE(F.parse("declare float @llvm.fabs.f32(float)\n"
                      "declare float @gf()\n"
                      "declare i1 @gc()\n"
                      "define float @main() {\n"
                      "  %x = call float @gf()\n"
                      "  %c = call i1 @gc()\n"
                      "  %f = call float @llvm.fabs.f32(float %x)\n"
                      "  %a = fadd float %x, %f\n"
                      "  %s = select nsz i1 %c, float %f, float %a\n"
                      "  ret float %s\n}\n"));
  F.select();
  EXPECT_TRUE(F.machineVerified());
  // FADDrr with the second source absolute (bits 6-7 = 2): 1 | 128.
  expectChecks(F.mir(), {"FADDrr %", ", 129", "BSELECTrrr"}, "rules");
}

TEST(SelectALUOperandRules, DestinationConversionOfInterpolation) {
  // Mode 0 converts only in kind 15 on Mk2 and Mk3.
  struct Case {
    const char *Triple;
    unsigned Kind;
    bool Mode0;
  } Cases[] = {{"mk1av1-unknown-unknown", 15, false},
               {"mk2av1-unknown-unknown", 15, true},
               {"mk3av1-unknown-unknown", 15, true},
               {"mk3av1-unknown-unknown", 0, false},
               {"mk4kv1-unknown-unknown", 15, false}};
  for (const Case &K : Cases) {
    SelectorFixture F(K.Triple);
    ASSERT_TRUE(
        F.parse("declare half @llvm.vgpu.interpolate(i32, i32)\n"
                "define void @main() {\n"
                "  %a = call half @llvm.vgpu.interpolate(i32 0, i32 1)\n"
                "  %b = call half @llvm.vgpu.interpolate(i32 2, i32 1)\n"
                "  %c = fmul half %a, %b\n"
                "  %d = fsub half %a, %b\n"
                "  ret void\n}\n",
                K.Kind));
    VGPUFastISel &S = F.selector();
    EXPECT_EQ(S.supportsDestinationConversion(F.inst("a")), K.Mode0)
        << K.Triple << " kind " << K.Kind;
    EXPECT_TRUE(S.supportsDestinationConversion(F.inst("b")));
    EXPECT_TRUE(S.supportsDestinationConversion(F.inst("c")));
    EXPECT_FALSE(S.supportsDestinationConversion(F.inst("d")));
  }
}

// An ALU instruction reads at most one constant register: with both
// operands in the constant file the second is moved first; the register
// operand of an immediate form is copied out on chips without the flag for
// constant sources (every chip of the table).
TEST(SelectALUConstantRegisters, SecondConstantRegisterIsMoved) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main(float %a, float %b, i32 %i) {\n"
                      "  %c = fadd float %a, %b\n"
                      "  %d = fadd float %a, 0.5\n"
                      "  %e = icmp slt i32 %i, %i\n"
                      "  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  MachineRegisterInfo &MRI = F.MF->getRegInfo();
  Function &Fn = *F.M->getFunction("main");
  Register A = MRI.createVirtualRegister(&VGPU::FullCCRegClass);
  Register B = MRI.createVirtualRegister(&VGPU::FullCCRegClass);
  Register I = MRI.createVirtualRegister(&VGPU::FullCCRegClass);
  S.updateValueMap(Fn.getArg(0), A);
  S.updateValueMap(Fn.getArg(1), B);
  S.updateValueMap(Fn.getArg(2), I);
  static const unsigned FADD[] = VGPU_ALU2_FAMILY(FADD);
  for (const char *Name : {"c", "d"}) {
    uint64_t Flags = 1;
    Register R = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    EXPECT_TRUE(S.emitBinaryOp(F.inst(Name), FADD, R, Flags));
  }
  Register P = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  S.emitCompare(F.inst("e"), CmpInst::ICMP_SLT, P, Fn.getArg(2), Fn.getArg(2),
                MVT::i32, true);
  std::vector<std::string> Got;
  for (const MachineInstr &MI : F.MF->front())
    Got.push_back(F.TM->getInstrInfo()->getName(MI.getOpcode()).str());
  std::vector<std::string> Want = {"FMOVrr", "FADDrr", "FMOVrr",
                                   "FADDri", "IMOVrr", "ICMP32rr"};
  EXPECT_EQ(Got, Want);
  const MachineInstr &Add = *std::next(F.MF->front().begin());
  EXPECT_EQ(Add.getOperand(1).getReg(), A);
  EXPECT_NE(Add.getOperand(2).getReg(), B);
}

// What the selectors refuse, with the message that ends the request: 64-bit
// integer operations (emulated on every other route) name their type, and
// the constant compares that earlier passes fold.
TEST(SelectALURefusals, WideIntegersAndConstantComparesEndTheRequest) {
  struct Case {
    const char *Body;
    const char *Message;
  } Cases[] = {
      {"  %a = add i64 %x, 1\n", "cannot select: add i64"},
      {"  %a = sub i64 %x, 1\n", "cannot select: sub i64"},
      {"  %a = and i64 %x, 1\n", "cannot select: and i64"},
      {"  %a = lshr i64 %x, 1\n", "cannot select: lshr i64"},
      {"  %a = fcmp true float %f, 1.0\n"
       "  %b = select i1 %a, float %f, float %f\n",
       "cannot select: fcmp true"},
      {"  %a = fcmp false float %f, 1.0\n"
       "  %b = select i1 %a, float %f, float %f\n",
       "cannot select: fcmp false"},
  };
  for (const Case &K : Cases) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse(std::string("define void @main() {\n"
                                    "  %x = add i64 0, 0\n"
                                    "  %f = fadd float 0.0, 0.0\n") +
                        K.Body + "  ret void\n}\n"));
    expectSelectionEndsWith(F, K.Message);
  }
}

} // namespace
