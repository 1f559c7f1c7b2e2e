//===- VGPUSelectDivRemTest.cpp - Multiply, division and conversions ------===//
//
// The .ll fixtures of the multiply, division, remainder and conversion
// selectors through vgpu-llc and FileCheck, the fixed lists as the selector
// emits them under each condition, the multiply pseudo-instruction's
// switch, the refusal of 64-bit operands, and the modifier move of a
// truncated constant.
//
//===----------------------------------------------------------------------===//
#include "VGPUIselFixture.h"
#include "VGPUMIInterpreter.h"

#include "VGPUArithSequences.h"

#include "llvm/VGPU/VGPUAssert.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

TEST(SelectDivRem, Fixture) { runIselFixture("isel-divrem.ll"); }
TEST(SelectConversion, Fixture) { runIselFixture("isel-conversions.ll"); }

std::string binaryBody(const char *Op, const char *Ty) {
  return std::string("define ") + Ty + " @main(" + Ty + " %a, " + Ty +
         " %b) {\n  %r = " + Op + " " + Ty + " %a, %b\n  ret " + Ty +
         " %r\n}\n";
}

// The opcodes of the entry block, and those of the steps of Lists that run
// under Have (copy-out steps emit nothing for general registers).
std::vector<unsigned> emitted(const MachineFunction &MF) {
  std::vector<unsigned> V;
  for (const MachineInstr &MI : MF.front())
    if (!MI.isImplicitDef())
      V.push_back(MI.getOpcode());
  return V;
}
std::vector<unsigned>
listed(std::initializer_list<ArrayRef<VGPUSeq::Step>> Lists, unsigned Have) {
  std::vector<unsigned> V;
  for (ArrayRef<VGPUSeq::Step> L : Lists)
    for (const VGPUSeq::Step &S : L)
      if (VGPUSeq::runs(S, Have) && S.Opcode != VGPUSeq::OpCopyToGPR &&
          S.Opcode != VGPUSeq::OpConstToGPR)
        V.push_back(S.Opcode);
  return V;
}

// Each operation emits exactly the steps of its lists that its conditions
// select: the unsigned or signed core, the zero-divisor steps of the
// mid-set kinds, the quotient's or the remainder's tail.
TEST(SelectDivRem, EmitsTheListedStepsUnderEachCondition) {
  using namespace VGPUSeq;
  const char *Mk4 = "mk4kv1-unknown-unknown", *Mk1 = "mk1av1-unknown-unknown";
  struct Case {
    const char *Op, *Ty, *Triple;
    unsigned Kind;
    std::vector<unsigned> Want;
  };
  auto Quot = [](bool S, bool Z) {
    return (Z ? ZeroDiv : NoZeroDiv) | (S ? Signed : Unsigned) | ToResult;
  };
  auto Rem = [](bool S, bool Z) {
    return (Z ? ZeroDiv : NoZeroDiv) | (S ? Signed : Unsigned) | ForRem;
  };
  auto RemTail = [](bool S, bool Z) {
    return (Z ? ZeroDiv : NoZeroDiv) | (S ? Signed : Unsigned) | ToResult;
  };
  std::vector<Case> Cases;
  for (unsigned Kind : {1u, 4u}) {
    bool Z = Kind == 4;
    for (bool S : {false, true}) {
      Cases.push_back({S ? "sdiv" : "udiv", "i32", Mk4, Kind,
                       listed({div32Steps()}, Quot(S, Z))});
      Cases.push_back({S ? "srem" : "urem", "i32", Mk4, Kind,
                       listed({div32Steps(), rem32Steps()}, Rem(S, Z))});
      Cases.push_back(
          {S ? "sdiv" : "udiv", "i16", Mk4, Kind,
           listed({S ? sdiv16Steps() : udiv16Steps()}, Quot(S, Z))});
      Cases.push_back({S ? "sdiv" : "udiv", "i16", Mk1, Kind,
                       listed({divGeneralSteps(false, S)}, Quot(S, Z))});
      Cases.push_back({S ? "sdiv" : "udiv", "i8", Mk4, Kind,
                       listed({divGeneralSteps(true, S)}, Quot(S, Z))});
      for (const char *Triple : {Mk4, Mk1})
        Cases.push_back({S ? "srem" : "urem", "i16", Triple, Kind,
                         listed({rem16Steps(false, S)}, RemTail(S, Z))});
      Cases.push_back({S ? "srem" : "urem", "i8", Mk4, Kind,
                       listed({rem16Steps(true, S)}, RemTail(S, Z))});
    }
  }
  Cases.push_back({"fdiv", "float", Mk4, 1, listed({fdivSteps(false)}, 0)});
  Cases.push_back({"fdiv", "half", Mk4, 1, listed({fdivSteps(true)}, 0)});
  Cases.push_back({"frem", "float", Mk4, 1, listed({fremSteps(false)}, 0)});
  Cases.push_back({"frem", "half", Mk4, 1, listed({fremSteps(true)}, 0)});
  Cases.push_back({"mul", "i32", Mk4, 1, listed({mul32Steps(false)}, 0)});
  for (const Case &C : Cases) {
    SelectedInstruction S(C.Triple, C.Kind, binaryBody(C.Op, C.Ty));
    ASSERT_TRUE(S.ok()) << C.Op << " " << C.Ty;
    EXPECT_EQ(emitted(*S.F.MF), C.Want)
        << C.Op << " " << C.Ty << " on " << C.Triple << ", kind " << C.Kind
        << "\n"
        << S.F.mir();
  }
  // The unsigned quotient: 25 instructions, 27 with the zero divisor's.
  EXPECT_EQ(listed({div32Steps()}, Quot(false, false)).size(), 25u);
  EXPECT_EQ(listed({div32Steps()}, Quot(false, true)).size(), 27u);
}

// A saturating quotient (a clamp folded into it) saturates the last step
// of the list only.
TEST(SelectDivRem, SaturationMarksTheQuotientsLastStepOnly) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse(binaryBody("udiv", "i32")));
  Instruction *I = F.inst("r");
  VGPUFastISel &S = F.selector("main");
  S.getRecord(I)->Word0 |= 1u << 16;
  for (Argument &A : F.M->getFunction("main")->args())
    S.updateValueMap(
        &A, F.MF->getRegInfo().createVirtualRegister(&VGPU::FullRCRegClass));
  ASSERT_TRUE(S.selectInstruction(I));
  unsigned Saturated = 0;
  const MachineInstr *Last = nullptr;
  for (const MachineInstr &MI : F.MF->front()) {
    Last = &MI;
    Saturated += (VGPUInstrInfo::getInstrFlagsImm(MI) >> 11) & 1;
  }
  ASSERT_TRUE(Last);
  EXPECT_EQ(Saturated, 1u) << F.mir();
  EXPECT_EQ(Last->getOpcode(), unsigned(VGPU::IADDrr));
  EXPECT_EQ(VGPUInstrInfo::getInstrFlagsImm(*Last), 0x801u);
}

// PSEUDOI32MUL only while the target machine asks for it; otherwise the
// multiply-add expansion.
TEST(SelectDivRem, PseudoMultiplyFollowsTheTargetMachineByte) {
  for (bool Pseudo : {false, true}) {
    SelectedInstruction S("mk4kv1-unknown-unknown", 1, binaryBody("mul", "i32"),
                          Pseudo);
    ASSERT_TRUE(S.ok());
    std::vector<unsigned> Ops = emitted(*S.F.MF);
    std::vector<unsigned> Want =
        Pseudo ? std::vector<unsigned>{VGPU::PSEUDOI32MUL}
               : std::vector<unsigned>{VGPU::UMULLrr, VGPU::IMADSH16rrr,
                                       VGPU::IMADSH16rrr};
    EXPECT_EQ(Ops, Want) << S.F.mir();
  }
}

// A 64-bit operand of the multiply, division and remainder selectors (which
// the emulation removes before selection on every route but kind 15) is a
// refusal naming the type, never a 32- or 16-bit guess.
TEST(SelectDivRem, WideIntegerOperandsAreRefusedNamingTheType) {
  for (const char *Op : {"mul", "udiv", "sdiv", "urem", "srem"}) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse(std::string("define i64 @main() {\n  %r = ") + Op +
                        " i64 12345678901, 7\n  ret i64 %r\n}\n"));
    try {
      F.select();
      ADD_FAILURE() << "no fatal error for " << Op;
    } catch (const vgpu::FatalError &E) {
      EXPECT_EQ(E.message(), std::string("cannot select: ") + Op + " i64");
    }
  }
  OptionScope KeepGoing("vgpu-isel-keep-going", true);
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define i32 @main() {\n"
                      "  %r = mul i64 12345678901, 3\n"
                      "  %t = trunc i64 %r to i32\n  ret i32 %t\n}\n"));
  F.select();
  EXPECT_EQ(F.TM->getSelectionRefusals().at("mul i64"), 1u);
  // The truncation of the refused value is its low register.
  EXPECT_TRUE(F.machineVerified()) << F.mir();
  EXPECT_NE(F.mir().find("IMOVrr"), std::string::npos) << F.mir();
}

// A zero extension from 32 bits exists only with 64-bit addresses.
TEST(SelectConversion, ZeroExtensionFromThirtyTwoBitsNeedsA64BitBuild) {
  const char *Body = "define i64 @main(i32 %a) {\n  %r = zext i32 %a to i64\n"
                     "  ret i64 %r\n}\n";
  SelectorFixture F32("mk4kv1-unknown-unknown");
  ASSERT_TRUE(F32.parse(Body, 1));
  VGPUFastISel &S32 = F32.selector("main");
  S32.updateValueMap(
      F32.M->getFunction("main")->getArg(0),
      F32.MF->getRegInfo().createVirtualRegister(&VGPU::FullRCRegClass));
  EXPECT_THROW(S32.selectInstruction(F32.inst("r")), vgpu::FatalError);

  SelectedInstruction S64("mk4kv1_64-unknown-unknown", 1, Body);
  ASSERT_TRUE(S64.ok());
  EXPECT_EQ(emitted(*S64.F.MF),
            (std::vector<unsigned>{VGPU::IMOVrr, VGPU::IMOVri}));
}

// The truncation of an absolute value or negation of a constant register
// is one half modifier move: mode 0 the absolute value (0x21), 1 the
// negation (0x11), 2 both (0x31); any other mode is an internal error.
TEST(SelectConversion, TruncatedAbsNegOfAConstantIsOneModifierMove) {
  for (unsigned Mode : {0u, 1u, 2u, 3u}) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse("declare float @llvm.vgpu.absneg.f32(float, i32)\n"
                        "define half @main(float %c) {\n"
                        "  %n = call float @llvm.vgpu.absneg.f32(float %c, "
                        "i32 " +
                        std::to_string(Mode) +
                        ")\n  %r = fptrunc float %n to half\n"
                        "  ret half %r\n}\n"));
    VGPUFastISel &S = F.selector("main");
    S.updateValueMap(F.M->getFunction("main")->getArg(0),
                     VGPUFastISel::getPhysRegOfClass(&VGPU::FullCCRegClass, 9));
    if (Mode == 3) {
      EXPECT_THROW(S.selectInstruction(F.inst("r")), vgpu::FatalError);
      continue;
    }
    ASSERT_TRUE(S.selectInstruction(F.inst("r")));
    const MachineInstr &MI = F.MF->front().front();
    ASSERT_EQ(MI.getOpcode(), unsigned(VGPU::HFABSNEGr)) << F.mir();
    static const int64_t Flags[] = {0x21, 0x11, 0x31};
    EXPECT_EQ(MI.getOperand(2).getImm(), Flags[Mode]);
    EXPECT_EQ(std::next(MI.getIterator()), F.MF->front().end());
  }
}

} // namespace
