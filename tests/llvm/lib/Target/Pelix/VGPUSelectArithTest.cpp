//===- VGPUSelectArithTest.cpp - ALU, compare and select selectors -------===//
//
// The .ll fixtures of the two-source ALU selectors, the logic and shift
// selectors, the float extension and the compares and selects, through
// vgpu-llc, FileCheck and the machine verifier; the modifier rules the
// selectors fold by, per generation; what the selectors refuse.
//
//===----------------------------------------------------------------------===//
#include "VGPUIselFixture.h"
#include "VGPUMCTestSupport.h"
#include "VGPUSelectorTestSupport.h"

#include "VGPUCompareCodes.h"
#include "VGPUInstrFlagsWord.h"
#include "VGPUInstructionValidator.h"

#include "llvm/CodeGen/MachineInstrBuilder.h"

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
TEST(SelectCompareFixtures, SelectIntoAPredicate) {
  runIselFixture("isel-select-predicate.ll");
}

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
                      "  %g = and i32 %i, %i\n"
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
  EXPECT_TRUE(S.selectLogicOp(F.inst("g"), Instruction::And));
  std::vector<std::string> Got;
  for (const MachineInstr &MI : F.MF->front())
    Got.push_back(F.TM->getInstrInfo()->getName(MI.getOpcode()).str());
  std::vector<std::string> Want = {"FMOVrr", "FADDrr",   "FMOVrr", "FADDri",
                                   "IMOVrr", "ICMP32rr", "IMOVrr", "ANDrr"};
  EXPECT_EQ(Got, Want);
  const MachineInstr &Add = *std::next(F.MF->front().begin());
  EXPECT_EQ(Add.getOperand(1).getReg(), A);
  EXPECT_NE(Add.getOperand(2).getReg(), B);
  // The moved operand is a general register.
  const MachineInstr &And = F.MF->front().back();
  EXPECT_EQ(MRI.getRegClass(And.getOperand(2).getReg()), &VGPU::FullRCRegClass);
}

// The verifier's class checks where one operand takes several classes: a
// half ALU operand takes a half, byte or predicate register, never a full
// one; a converted float result either precision, never a constant.
TEST(SelectALUVerifier, OperandsOfSeveralClasses) {
  struct Case {
    unsigned Opc;
    const TargetRegisterClass *Dst, *Src0, *Src1;
    bool Valid;
  } Cases[] = {
      {VGPU::HIADDrr, &VGPU::HalfRCRegClass, &VGPU::ByteRCRegClass,
       &VGPU::HalfRCRegClass, true},
      {VGPU::HORrr, &VGPU::PredRCRegClass, &VGPU::HalfRCRegClass,
       &VGPU::HalfRCRegClass, true},
      {VGPU::HIADDrr, &VGPU::HalfRCRegClass, &VGPU::FullRCRegClass,
       &VGPU::HalfRCRegClass, false},
      {VGPU::HFADDrr, &VGPU::FullRCRegClass, &VGPU::HalfRCRegClass,
       &VGPU::HalfRCRegClass, true},
      {VGPU::HFADDrr, &VGPU::FullCCRegClass, &VGPU::HalfRCRegClass,
       &VGPU::HalfRCRegClass, false},
      {VGPU::IADDrr, &VGPU::HalfRCRegClass, &VGPU::FullRCRegClass,
       &VGPU::FullRCRegClass, false},
  };
  for (const Case &K : Cases) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse("define void @main() {\n  ret void\n}\n"));
    VGPUFastISel &S = F.selector();
    MachineRegisterInfo &MRI = F.MF->getRegInfo();
    Register A = MRI.createVirtualRegister(K.Src0);
    Register B = MRI.createVirtualRegister(K.Src1);
    for (Register R : {A, B})
      BuildMI(F.MF->front(), F.MF->front().end(), DebugLoc(),
              F.TM->getInstrInfo()->get(TargetOpcode::IMPLICIT_DEF), R);
    S.emitInst2(K.Opc, MRI.createVirtualRegister(K.Dst), A, B, 1);
    EXPECT_EQ(F.machineVerified(), K.Valid)
        << F.TM->getInstrInfo()->getName(K.Opc).str() << " case " << &K - Cases;
  }
}

// The fields of the flags word do not overlap, and the instruction printer
// shows each field that has a text when the field holds 1.
TEST(SelectALUFlagsWord, FieldsAndTheirPrintedText) {
  uint64_t Seen = 0;
  for (const VGPUFlagsWord::FieldRow &R : VGPUFlagsWord::Fields) {
    EXPECT_EQ(Seen & R.F.mask(), 0u) << R.Name;
    Seen |= R.F.mask();
  }
  vgpu_test::MCFixture F;
  for (const VGPUFlagsWord::FieldRow &R : VGPUFlagsWord::Fields) {
    if (!*R.Printed)
      continue;
    // A three-source select for the third source's mark.
    bool Third = R.F.Shift == VGPUFlagsWord::Src3Last.Shift;
    MCInst Add = vgpu_test::makeInst(Third ? VGPU::FSELECTrrr : VGPU::FADDrr,
                                     {vgpu_test::reg(VGPU::R0_a),
                                      vgpu_test::reg(VGPU::R1_a),
                                      vgpu_test::reg(VGPU::R2_a)});
    if (Third)
      Add.addOperand(vgpu_test::reg(VGPU::R3_a));
    Add.addOperand(vgpu_test::imm(int64_t(R.F(1))));
    EXPECT_NE(F.print(Add).find(R.Printed), std::string::npos)
        << R.Name << ": " << F.print(Add);
  }
}

// The condition codes are the relation of the predicate ("olt" is lt,
// "une" ne) under the printer's names, and each group is emitted as its
// form: the predicate's compare, the inverse predicate's compare with NOT
// and AND 1, or self-compares (eq for the ordered pair, ne for the
// unordered one) combined with the main compare by AND or OR.
TEST(SelectCompareCodes, EveryPredicateByItsGroup) {
  static const char *const CondNames[] = {"lt", "le", "gt", "ge", "eq", "ne"};
  OptionScope KeepGoing("vgpu-isel-keep-going", true);
  for (const VGPUCompare::PredicateRow &Row : VGPUCompare::Predicates) {
    std::string Name = CmpInst::getPredicateName(Row.P).str();
    if (Row.C != VGPUCompare::NoCode) {
      EXPECT_EQ(CondNames[Row.C], Name.substr(Name.size() - 2)) << Name;
    }
    if (Row.G == VGPUCompare::NoCodeGroup)
      continue;
    bool Float = CmpInst::isFPPredicate(Row.P);
    const char *T = Float ? "float" : "i32";
    SelectorFixture F;
    ASSERT_TRUE(F.parse(
        std::string("declare ") + T + " @get()\n" +
        "define i32 @main() {\n  %x = call " + T + " @get()\n  %y = call " + T +
        " @get()\n  %c = " + (Float ? "fcmp " : "icmp ") + Name + " " + T +
        " %x, %y\n  %r = zext i1 %c to i32\n" + "  ret i32 %r\n}\n"));
    // The compare's own code: opcode name and condition code in order.
    std::string Got;
    MachineFunction &MF = F.select();
    for (const MachineInstr &MI : MF.front()) {
      StringRef Opc = F.TM->getInstrInfo()->getName(MI.getOpcode());
      if (Opc.contains("CMP"))
        Got +=
            (Opc + ":" + std::to_string(MI.getOperand(3).getImm()) + " ").str();
      else if (Opc == "NOTr" || Opc == "ANDri" || Opc == "ANDrr" ||
               Opc == "ORrr")
        Got += (Opc + " ").str();
    }
    EXPECT_TRUE(F.machineVerified()) << Name;
    std::string Cmp =
        !Float ? (VGPUCompare::isSignedOrEquality(Row.P) ? "ICMP32rr:"
                                                         : "UCMP32rr:")
               : "FCMP32rr:";
    std::string Want;
    switch (Row.G) {
    case VGPUCompare::DirectGroup:
      Want = Cmp + std::to_string(Row.C) + " ";
      break;
    case VGPUCompare::InverseGroup: {
      auto Inv =
          VGPUCompare::findPredicate(CmpInst::getInversePredicate(Row.P));
      Want = Cmp + std::to_string(Inv->C) + " NOTr ANDri ";
      break;
    }
    case VGPUCompare::OrderedPairGroup:
    case VGPUCompare::UnorderedPairGroup: {
      bool Ordered = Row.G == VGPUCompare::OrderedPairGroup;
      std::string Self = Cmp + (Ordered ? "4 " : "5 ");
      std::string Combine = Ordered ? "ANDrr " : "ORrr ";
      Want = Self + Self + Combine;
      if (Row.C != VGPUCompare::NoCode)
        Want += Cmp + std::to_string(Row.C) + " " + Combine;
      break;
    }
    case VGPUCompare::NoCodeGroup:
      break;
    }
    EXPECT_EQ(Got, Want) << Name;
  }
}

// The vector form (intrinsic lowering's): the v opcodes, and an inverse
// predicate ends with NOT into the destination, without AND 1.
TEST(SelectCompareCodes, VectorFormOfTheEmitter) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main(float %a, float %b, i32 %i) {\n"
                      "  %c = fcmp ult float %a, %b\n"
                      "  %d = icmp ugt i32 %i, 7\n"
                      "  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  MachineRegisterInfo &MRI = F.MF->getRegInfo();
  Function &Fn = *F.M->getFunction("main");
  for (unsigned K = 0; K != 3; ++K)
    S.updateValueMap(Fn.getArg(K),
                     MRI.createVirtualRegister(&VGPU::FullRCRegClass));
  Register C = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  Register D = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  S.emitCompare(F.inst("c"), CmpInst::FCMP_ULT, C, Fn.getArg(0), Fn.getArg(1),
                MVT::f32, false);
  S.emitCompare(F.inst("d"), CmpInst::ICMP_UGT, D, Fn.getArg(2),
                F.inst("d")->getOperand(1), MVT::i32, false);
  std::vector<std::string> Got;
  // Each instruction with its condition code, -1 for none.
  for (const MachineInstr &MI : F.MF->front()) {
    bool HasCode = MI.getNumOperands() == 5 && MI.getOperand(3).isImm();
    Got.push_back(F.TM->getInstrInfo()->getName(MI.getOpcode()).str() + " " +
                  std::to_string(HasCode ? MI.getOperand(3).getImm() : -1));
  }
  // ULT: the inverse OGE (code 3), NOT into the destination.
  std::vector<std::string> Want = {"FCMPv32rr 3", "NOTr -1", "UCMPv32ri 2"};
  EXPECT_EQ(Got, Want);
  EXPECT_EQ(std::next(F.MF->front().begin())->getOperand(0).getReg(), C);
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
