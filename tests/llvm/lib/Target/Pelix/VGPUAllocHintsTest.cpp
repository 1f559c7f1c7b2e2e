//===- VGPUAllocHintsTest.cpp - Hint check, fast kill flags, constants ----===//

#include "VGPUMIRTestSupport.h"

#include "VGPUConstRegAlloc.h"
#include "VGPUGlobalRegAlloc.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vglc_test;

namespace {

void setBoolOption(const char *Name, bool V) {
  static_cast<cl::opt<bool> *>(cl::getRegisteredOptions()[Name])->setValue(V);
}

bool has(const std::string &S, const std::string &T) {
  return S.find(T) != std::string::npos;
}

uint32_t runWord(unsigned After, unsigned Pos) { return After | Pos << 8; }

Register vreg(unsigned I) { return Register::index2VirtReg(I); }

// The checker on a four-register store of %0..%3 (base %4) with the given
// hints: the error text (empty when it passes) and the standard error.
struct HintRun {
  std::string Error, Stderr;
  void run(const std::string &Data, std::vector<std::pair<unsigned, VGPURegHint>> Hints,
           unsigned Lang = 1, unsigned Kind = 15, const std::string &More = "") {
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule("%4 = IMOVri 0, 1\n%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n"
                                 "%2 = FMOVri 3, 1\n%3 = FMOVri 4, 1\n" + More +
                                 "FSTOREp %4, 0, " + Data + ", 4, 1\nEND 0",
                                 Lang, Kind)));
    for (auto &[I, H] : Hints)
      F.TM->setRegHint(F.mf(), vreg(I), H);
    setBoolOption("enable-hint-checker", true);
    testing::internal::CaptureStderr();
    try {
      F.run("VGPUVectorHintPass");
    } catch (const vgpu::FatalError &E) {
      Error = E.what();
    }
    Stderr = testing::internal::GetCapturedStderr();
    setBoolOption("enable-hint-checker", false);
  }
};

std::vector<std::pair<unsigned, VGPURegHint>> temps(unsigned Kind = 3) {
  return {{0, {Kind, runWord(3, 0)}}, {1, {Kind, runWord(2, 1)}},
          {2, {Kind, runWord(1, 2)}}, {3, {Kind, runWord(0, 3)}}};
}

// Each message at its instruction; the accepted shapes pass.
TEST(VectorHint, MessagesAtTheirInstruction) {
  auto Hw = temps();
  Hw[0].second = {2, VGPU::R0_a};
  Hw[1].second = {2, VGPU::R0_a + 2};
  auto Bad = temps();
  Bad[2].second = {3, runWord(0, 3)};
  struct Case {
    const char *Data;
    std::vector<std::pair<unsigned, VGPURegHint>> Hints;
    const char *Message; // empty: accepted
  };
  const Case Cases[] = {
      {"%0, %1, %2, %3", temps(), ""},
      {"%0, %0, %0, %0", {}, ""},
      {"%0, %1, %1, %2", temps(), "Invalid vector operand"},
      {"%0, %1, %2, %3", Hw, "Invalid register hardwire hint"},
      {"%0, %1, %2, %3", Bad, "Inconsistent hints on vector operand"},
      {"%0, %1, %2, %3", {}, "missing temp vector hint"},
  };
  for (const Case &C : Cases) {
    HintRun R;
    R.run(C.Data, C.Hints);
    if (!*C.Message) {
      EXPECT_EQ(R.Error, "") << C.Data;
      continue;
    }
    EXPECT_TRUE(has(R.Stderr, std::string("Register Error: ") + C.Message + ": \n"))
        << R.Stderr;
    EXPECT_TRUE(has(R.Stderr, "FSTOREp")) << R.Stderr;
    EXPECT_TRUE(has(R.Error, C.Message)) << R.Error;
  }
}

// Shader kinds outside 7, 14 and 15 are not checked.
TEST(VectorHint, OtherShaderKindsAreNotChecked) {
  HintRun R;
  R.run("%0, %1, %1, %2", temps(), /*Lang=*/0, /*Kind=*/1);
  EXPECT_EQ(R.Error, "");
}

// A vector hint that no vector operand needs is a warning when asked for.
TEST(VectorHint, RedundantHintWarning) {
  setBoolOption("enable-reg-hint-warning", true);
  auto H = temps();
  H.push_back({5, {3, runWord(0, 0)}});
  HintRun R;
  R.run("%0, %1, %2, %3", H, 1, 15, "%5 = FMOVri 5, 1\nEXTENDREGUSE %5, 1\n");
  setBoolOption("enable-reg-hint-warning", false);
  EXPECT_EQ(R.Error, "");
  EXPECT_TRUE(has(R.Stderr, "Register Warning: Redundant vector hint, type: 3, basereg: %5 , size: 1"))
      << R.Stderr;
  EXPECT_TRUE(has(R.Stderr, "Use instrs:\n    %5:fullrc = FMOVri")) << R.Stderr;
  EXPECT_GE(getNumRedundantHintOperands(), 2u);
}

// Kill flags for the combiner: the last read, when an ALU instruction makes
// it, and only for values that stay in their block.
TEST(FastLiveVariables, LastALUReads) {
  auto Run = [](const std::string &Text) {
    MIRFixture F;
    EXPECT_TRUE(F.read(Text));
    F.run("VGPUFastLiveVariables");
    return F.body();
  };
  // Two ALU reads: only the later one.
  std::string B = Run(mirModule("%0 = FMOVri 1, 1\n%1 = FADDrr %0, %0, 1\n"
                                "%2 = FMULrr %0, %1, 1\nEXTENDREGUSE %2, 1\nEND 0",
                                0, 1));
  EXPECT_TRUE(has(B, "FADDrr %0, %0, 1")) << B;
  EXPECT_TRUE(has(B, "FMULrr killed %0, killed %1")) << B;
  // A later store keeps the value alive: no kill at the ALU read.
  B = Run(mirModule("%0 = FMOVri 1, 1\n%1 = FADDrr %0, %0, 1\n%5 = IMOVri 0, 1\n"
                    "FSTOREp %5, 0, %0, %1, %1, %1, 4, 1\nEND 0",
                    0, 1));
  EXPECT_FALSE(has(B, "killed %0")) << B;
  // Language 7 kind 7: nothing.
  B = Run(mirModule("%0 = FMOVri 1, 1\n%1 = FADDrr %0, %0, 1\nEXTENDREGUSE %1, 1\nEND 0",
                    7, 7));
  EXPECT_FALSE(has(B, "killed")) << B;
  // One IR block, two machine blocks: flagged without the block tests.
  std::string Two = "bb.0:\nsuccessors: %bb.1\n%0 = FMOVri 1, 1\nJUMP %bb.1, 0\n"
                    "bb.1:\n%1 = FADDrr %0, %0, 1\nEXTENDREGUSE %1, 1\nEND 0";
  B = Run(mirModule(Two, 0, 1));
  EXPECT_TRUE(has(B, "FADDrr killed %0")) << B;
  // Two IR blocks: a value from another block is not flagged.
  std::string Text = mirModule(Two, 0, 1);
  size_t At = Text.find("    ret void");
  Text.replace(At, 12, "    br label %b\n  b:\n    ret void");
  B = Run(Text);
  EXPECT_FALSE(has(B, "killed %0")) << B;
}

// The constants' places: groups after what is placed, aligned to the chip's
// unit, the rounding gap, the own-register records, the rewrite.
struct ConstCase {
  const char *Triple;
  uint32_t ExpectHalf0, ExpectUsed, ExpectGap, ExpectMax;
};

TEST(ConstRegAlloc, GroupsAndRounding) {
  const ConstCase Cases[] = {
      {"mk4kv1-unknown-unknown", 0x30000006, 8, 3, 0x20000007},
      {"mk1av1-unknown-unknown", 0x30000006, 6, 1, 0x20000005},
  };
  for (const ConstCase &C : Cases) {
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule("%0 = FMOVri 1, 1\nEXTENDREGUSE %0, 1\nEND 0", 0, 1, "",
                                 C.Triple,
                                 "%1 fullcc;%2 fullcc;%3 fullcc;%4 halfcc;%5 halfcc;"
                                 "%6 halfcc")));
    VGPUValueRecord Full, Half;
    Full.V = F.M->getFunction("main");
    Full.ComponentCount = 3;
    Half = Full;
    Half.V = F.M->getNamedGlobal("__vorx_gShaderLang");
    F.TM->addRegRecord(vreg(1).id(), Full);
    F.TM->addRegRecord(vreg(4).id(), Half);
    F.run("VGPUConstRegAlloc");
    EXPECT_EQ(F.TM->getRegHint(F.mf(), vreg(1)).Word, 0x20000000u) << C.Triple;
    EXPECT_EQ(F.TM->getRegHint(F.mf(), vreg(3)).Word, 0x20000002u) << C.Triple;
    EXPECT_EQ(F.TM->getRegHint(F.mf(), vreg(4)).Word, C.ExpectHalf0) << C.Triple;
    EXPECT_EQ(F.TM->getRegHint(F.mf(), vreg(6)).Word, C.ExpectHalf0 + 2) << C.Triple;
    EXPECT_EQ(F.TM->getConstUsed(), C.ExpectUsed) << C.Triple;
    EXPECT_EQ(F.TM->getConstAllocState().RoundingGap, C.ExpectGap) << C.Triple;
    EXPECT_EQ(F.TM->getMaxRegUsed(), C.ExpectMax) << C.Triple;
    EXPECT_TRUE(F.TM->isConstRegAllocDone());
    // Done once per module.
    EXPECT_FALSE(allocateConstRegs(F.mf()));
  }
}

TEST(ConstRegAlloc, OwnRegistersAndKinds) {
  struct Case {
    const char *Triple;
    uint32_t First, Second;
  };
  for (Case C : {Case{"mk4kv1-unknown-unknown", 4, 8}, Case{"mk1av1-unknown-unknown", 2, 4}}) {
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule("END 0", 0, 1, "", C.Triple, "%1 fullcc;%2 fullcc")));
    F.TM->updateMaxRegUsed(0x20000000); // component 0 is taken
    VGPUValueRecord A, B;
    A.V = F.M->getFunction("main");
    A.OwnConstReg = 1;
    A.ComponentCount = 1;
    B = A;
    B.V = F.M->getNamedGlobal("__vorx_gShaderLang");
    F.TM->addRegRecord(vreg(1).id(), A);
    F.TM->addRegRecord(vreg(2).id(), B);
    F.run("VGPUConstRegAlloc");
    EXPECT_EQ(F.TM->getRegHint(F.mf(), vreg(1)).Word, 0x20000000u + C.First) << C.Triple;
    EXPECT_EQ(F.TM->getRegHint(F.mf(), vreg(2)).Word, 0x20000000u + C.Second) << C.Triple;
  }
  // A kind-1 group takes places without counting; the aligned flag starts
  // the first group where the file ends; a general-register hint is left.
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("%0 = FMOVri 1, 1\nEXTENDREGUSE %0, 1\nEND 0",
                               0, 1, "", "mk4kv1-unknown-unknown", "%1 fullcc;%2 fullcc")));
  F.TM->updateMaxRegUsed(0x20000002);
  F.TM->getConstAllocState().Aligned = true;
  F.TM->setConstUsed(3);
  VGPUValueRecord K1;
  K1.V = F.M->getFunction("main");
  K1.Kind = 1;
  K1.ComponentCount = 2;
  F.TM->addRegRecord(vreg(1).id(), K1);
  F.TM->setRegHint(F.mf(), vreg(0), {2, VGPU::R1_a});
  F.run("VGPUConstRegAlloc");
  EXPECT_EQ(F.TM->getRegHint(F.mf(), vreg(1)).Word, 0x20000003u);
  EXPECT_EQ(F.TM->getConstUsed(), 4u); // 3 rounded up, the group not counted
  EXPECT_TRUE(has(F.body(), "%0:fullrc = FMOVri")) << F.body();
}

// A literal whose slot selection fixed keeps it: its operands and the
// constant table name the same register; the next group goes after it.
TEST(ConstRegAlloc, FixedSlotsKept) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("%1 = IFAKEMOVri 2147483649, 0, 0\n"
                               "%2 = IFAKEMOVri 2147483650, 0, 0\n"
                               "%0 = FADDrr %1, %2, 1\nEXTENDREGUSE %0, 1\nEND 0",
                               1, 15, "", "mk4kv1-unknown-unknown",
                               "%1 fullcc;%2 fullcc")));
  const uint32_t Fixed = 0x20000030; // c12.x
  VGPUValueRecord Literal, Group;
  Literal.V = F.M->getFunction("main");
  Literal.ComponentCount = 1;
  Literal.HWReg = Fixed;
  Group = Literal;
  Group.V = F.M->getNamedGlobal("__vorx_gShaderLang");
  Group.HWReg = 0;
  F.TM->addRegRecord(vreg(1).id(), Literal);
  F.TM->addRegRecord(vreg(2).id(), Group);
  F.TM->setRegHint(F.mf(), vreg(1), {2, Fixed});
  F.TM->updateMaxRegUsed(Fixed);
  F.run("VGPUConstRegAlloc");
  EXPECT_EQ(F.TM->getRegHint(F.mf(), vreg(1)).Word, Fixed);
  EXPECT_EQ(F.TM->getRegHint(F.mf(), vreg(2)).Word, Fixed + 4);
  std::string B = F.body();
  EXPECT_TRUE(has(B, "FADDrr $cs48, $cs52")) << B;
}

// A constant register that a PHI reads stays virtual in every operand, the
// ones before the PHI and after it alike; another one takes its slot.
TEST(ConstRegAlloc, RegistersAPHIReadsStayVirtual) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("bb.0:\nsuccessors: %bb.1\n"
                               "%1 = IFAKEMOVri 2147483649, 0, 0\n"
                               "%2 = IFAKEMOVri 2147483650, 0, 0\n"
                               "%3 = FADDrr %1, %2, 1\nJUMP %bb.1, 0\n"
                               "bb.1:\n%4 = PHI %1, %bb.0\n"
                               "%5 = FADDrr %1, %4, 1\n%6 = FADDrr %5, %2, 1\n"
                               "%0 = FADDrr %6, %3, 1\nEXTENDREGUSE %0, 1\nEND 0",
                               1, 15, "", "mk4kv1-unknown-unknown",
                               "%1 fullcc;%2 fullcc;%4 fullcc")));
  VGPUValueRecord A, B;
  A.V = F.M->getFunction("main");
  A.ComponentCount = 1;
  B = A;
  B.V = F.M->getNamedGlobal("__vorx_gShaderLang");
  F.TM->addRegRecord(vreg(1).id(), A);
  F.TM->addRegRecord(vreg(2).id(), B);
  F.run("VGPUConstRegAlloc");
  std::string Body = F.body();
  EXPECT_TRUE(has(Body, "FADDrr %1, $cs")) << Body;
  EXPECT_TRUE(has(Body, "PHI %1, %bb.0")) << Body;
  EXPECT_TRUE(has(Body, "FADDrr %1, %4")) << Body;
  EXPECT_TRUE(has(Body, "FADDrr %5, $cs")) << Body;
}

// The hint table: a function remade at the address of an erased one starts
// without hints whatever the last look-up kept, and answers stay with each
// function as others are added; registers far past the function's count,
// physical ones and far ones the vector later grows over keep theirs.
TEST(RegHintTable, RemadeFunctionsAndFarRegisters) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("%0 = FMOVri 1, 1\nEND 0", 0, 1)));
  MachineFunction &Main = F.mf();
  Function &Fn = Main.getFunction();
  VGPUTargetMachine &TM = *F.TM;
  auto Make = [&](void *Mem, unsigned N) {
    return new (Mem) MachineFunction(Fn, TM, *TM.getSubtargetImpl(), N, *F.MMI);
  };

  alignas(MachineFunction) unsigned char Mem[sizeof(MachineFunction)];
  MachineFunction *A = Make(Mem, 100);
  TM.setRegHint(*A, vreg(0), {3, 7});
  TM.setRegHint(Main, vreg(0), {2, 5});
  EXPECT_EQ(TM.getRegHint(*A, vreg(0)).Word, 7u);
  uint64_t Epoch = TM.getRegHintEpoch();
  A->~MachineFunction();
  EXPECT_GT(TM.getRegHintEpoch(), Epoch);
  MachineFunction *B = Make(Mem, 101);
  ASSERT_EQ(A, B);
  EXPECT_EQ(TM.getRegHint(*B, vreg(0)).Kind, 0u) << "hints of the erased function";
  TM.setRegHint(*B, vreg(1), {4, 8});
  EXPECT_EQ(TM.getRegHint(*B, vreg(1)).Word, 8u);
  EXPECT_EQ(TM.getRegHint(*B, vreg(0)).Kind, 0u);
  EXPECT_EQ(TM.getRegHint(Main, vreg(0)).Word, 5u);
  B->~MachineFunction();
  EXPECT_EQ(TM.getRegHint(Main, vreg(0)).Word, 5u);

  // Enough functions to regrow the outer table between look-ups.
  std::vector<std::unique_ptr<MachineFunction>> More;
  for (unsigned I = 0; I != 100; ++I) {
    More.push_back(std::make_unique<MachineFunction>(Fn, TM, *TM.getSubtargetImpl(),
                                                     200 + I, *F.MMI));
    ASSERT_EQ(TM.getRegHint(Main, vreg(0)).Word, 5u) << I;
    TM.setRegHint(*More.back(), vreg(I), {1, I});
    ASSERT_EQ(TM.getRegHint(*More.front(), vreg(0)).Word, 0u) << I;
  }
  for (unsigned I = 0; I != 100; ++I) {
    ASSERT_EQ(TM.getRegHint(*More[I], vreg(I)).Kind, 1u) << I;
    ASSERT_EQ(TM.getRegHint(*More[I], vreg(I)).Word, I) << I;
    ASSERT_EQ(TM.getRegHint(*More[I], vreg(I + 1)).Kind, 0u) << I;
  }
  More.clear();
  EXPECT_EQ(TM.getRegHint(Main, vreg(0)).Word, 5u);

  const unsigned Far = 1u << 30;
  struct Case {
    Register R;
    VGPURegHint H;
  };
  const Case Cases[] = {{vreg(Far), {4, 9}},        {vreg(300), {5, 3}},
                        {Register(VGPU::R1_a), {7, 1}}, {Register(), {6, 2}}};
  for (const Case &C : Cases)
    TM.setRegHint(Main, C.R, C.H);
  // Registers enough that the vector then covers %300.
  MachineRegisterInfo &MRI = Main.getRegInfo();
  while (MRI.getNumVirtRegs() < 400)
    MRI.cloneVirtualRegister(vreg(0));
  TM.setRegHint(Main, vreg(350), {5, 4});
  for (const Case &C : Cases) {
    EXPECT_EQ(TM.getRegHint(Main, C.R).Kind, C.H.Kind) << C.R.id();
    EXPECT_EQ(TM.getRegHint(Main, C.R).Word, C.H.Word) << C.R.id();
  }
  EXPECT_EQ(TM.getRegHint(Main, vreg(350)).Word, 4u);
  for (Register R : {vreg(Far - 1), vreg(Far + 1), vreg(299), vreg(301), vreg(399),
                     Register(VGPU::R1_a + 1)})
    EXPECT_EQ(TM.getRegHint(Main, R).Kind, 0u) << R.id();
  TM.setRegHint(Main, vreg(300), {});
  EXPECT_EQ(TM.getRegHint(Main, vreg(300)).Kind, 0u);
  EXPECT_EQ(TM.getRegHint(Main, vreg(0)).Word, 5u);
}

} // namespace
