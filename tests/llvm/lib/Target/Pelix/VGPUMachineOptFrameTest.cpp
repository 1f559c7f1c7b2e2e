//===- VGPUMachineOptFrameTest.cpp - Verifier, dead code, converter -------===//
//
// The pre-allocation verifier's messages and exclusions, the simple
// dead-code elimination, and the machine-IR converter's record and answer.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIRTestSupport.h"

#include "VGPUInstrInfo.h"
#include "VGPUMachineIRConverter.h"
#include "VGPUPreRAMIRVerifier.h"

#include "llvm/IR/LegacyPassManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <functional>
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vglc_test;

namespace {

// The verifier's message for Blocks under Mask, or "" when it passes.
// Edit changes the parsed function first (the parser's own verifier takes
// only well-formed input).
std::string verifyText(const std::string &Blocks, uint32_t Mask,
                       unsigned Kind = 0,
                       std::function<void(MachineFunction &)> Edit = nullptr) {
  MIRFixture F;
  EXPECT_TRUE(F.read(mirModule(Blocks, 0, Kind)));
  if (Edit)
    Edit(F.mf());
  try {
    verifyPreRAMachineIR(makePreRAMIRVerifier(F.mf(), Mask));
  } catch (const vgpu::FatalError &E) {
    return E.what();
  }
  return "";
}

TEST(PreRAMIRVerifier, MessagesAndExclusions) {
  std::string Twice = "%0 = FMOVri 1, 1\n%0 = FMOVri 2, 1\nEND 0\n";
  EXPECT_NE(verifyText(Twice, 31).find("%vreg0 has multiple definitions."),
            std::string::npos);
  // The rewriter's mask has no double-definition check.
  EXPECT_EQ(verifyText(Twice, 28), "");
  // Kind 1 is never verified; kind 15 is.
  EXPECT_EQ(verifyText(Twice, 31, 1), "");
  EXPECT_NE(verifyText(Twice, 31, 15), "");
  // A use without a definition.
  auto EraseFirst = [](MachineFunction &MF) {
    MF.front().front().eraseFromParent();
  };
  EXPECT_NE(verifyText("%0 = FMOVri 1, 1\n%1 = FADDrr %0, %0, 1\nEND 0\n", 31,
                       0, EraseFirst)
                .find("%vreg0 use has no definition."),
            std::string::npos);
  // Both arms of an if define the value read in the join; the PHI's
  // values come from their blocks.
  std::string Diamond = "bb.0:\n  successors: %bb.1, %bb.2\n"
                        "  liveins: $p0_a\n"
                        "  BRANCH $p0_a, %bb.2, 0\n"
                        "bb.1:\n  successors: %bb.3\n"
                        "  %0 = FMOVri 1, 1\n  JUMP %bb.3, 0\n"
                        "bb.2:\n  successors: %bb.3\n"
                        "  %1 = FMOVri 2, 1\n"
                        "bb.3:\n  %2 = PHI %0, %bb.1, %1, %bb.2\n  END 0\n";
  EXPECT_EQ(verifyText(Diamond, 31), "");
  // A PHI value not defined at the end of its block.
  std::string BadPhi = "bb.0:\n  successors: %bb.1, %bb.2\n"
                       "  liveins: $p0_a\n"
                       "  BRANCH $p0_a, %bb.2, 0\n"
                       "bb.1:\n  successors: %bb.3\n"
                       "  %0 = FMOVri 1, 1\n  JUMP %bb.3, 0\n"
                       "bb.2:\n  successors: %bb.3\n"
                       "  %1 = FMOVri 2, 1\n"
                       "bb.3:\n  %2 = PHI %0, %bb.1, %1, %bb.2\n  END 0\n";
  // The value for bb.2 becomes %0, which only bb.1 defines.
  auto Rename = [](MachineFunction &MF) {
    MachineInstr &Phi = MF.back().front();
    Phi.getOperand(3).setReg(Phi.getOperand(1).getReg());
  };
  EXPECT_NE(verifyText(BadPhi, 31, 0, Rename)
                .find("%vreg0 use has no definition."),
            std::string::npos);
  // A loop body's definition is no second definition.
  std::string Loop = "bb.0:\n  successors: %bb.1\n  liveins: $p0_a\n"
                     "bb.1:\n  successors: %bb.1, %bb.2\n  liveins: $p0_a\n"
                     "  %0 = FMOVri 1, 1\n  BRANCH $p0_a, %bb.1, 0\n"
                     "bb.2:\n  END 0\n";
  EXPECT_EQ(verifyText(Loop, 31), "");
}

std::string dce(const std::string &Blocks, unsigned Kind, MIRFixture &F,
                const std::string &Extra = "") {
  EXPECT_TRUE(F.read(mirModule(Blocks, 0, Kind, Extra)));
  F.run("VGPUSimpleDCE");
  return F.body();
}

TEST(SimpleDCE, DeletesUnreadChainsBottomUp) {
  std::string Chain = "%0 = FMOVri 1, 1\n%1 = FADDrr %0, %0, 1\n"
                      "%2 = FMULrr %1, %1, 1\n"
                      "FSTOREp $r9_a, 0, %0, %0, %0, %0, 4, 1\nEND 0\n";
  {
    MIRFixture F;
    std::string B = dce("liveins: $r9_a\n" + Chain, 1, F);
    EXPECT_EQ(B.find("FADDrr"), std::string::npos) << B;
    EXPECT_EQ(B.find("FMULrr"), std::string::npos);
    EXPECT_NE(B.find("FSTOREp"), std::string::npos);
    EXPECT_NE(B.find("FMOVri"), std::string::npos);
  }
  // Other kinds stay as they are.
  {
    MIRFixture F;
    std::string B = dce("liveins: $r9_a\n" + Chain, 0, F);
    EXPECT_NE(B.find("FMULrr"), std::string::npos);
  }
}

TEST(SimpleDCE, KeepsARunWithAReadMember) {
  // %1 and %2 form a run (kind 3); %2 is read, so %1 stays. The run
  // %3-%4 is unread: both go and %3 loses its hint.
  std::string Hints = "  regHints: '%1 3 1;%2 3 256;%3 3 1;%4 3 256'\n";
  std::string B0 = "liveins: $r9_a\n"
                   "%1 = FMOVri 1, 1\n%2 = FMOVri 2, 1\n"
                   "%3 = FMOVri 3, 1\n%4 = FMOVri 4, 1\n"
                   "FSTOREp $r9_a, 0, %2, %2, %2, %2, 4, 1\nEND 0\n";
  MIRFixture F;
  std::string B = dce(B0, 15, F, Hints);
  EXPECT_NE(B.find("%1:fullrc = FMOVri 1"), std::string::npos) << B;
  EXPECT_NE(B.find("%2:fullrc = FMOVri 2"), std::string::npos);
  EXPECT_EQ(B.find("FMOVri 3"), std::string::npos);
  EXPECT_EQ(B.find("FMOVri 4"), std::string::npos);
  EXPECT_EQ(VGPUInstrInfo::getRegHint(F.mf(), Register::index2VirtReg(3)).Kind,
            0u);
  EXPECT_EQ(VGPUInstrInfo::getRegHint(F.mf(), Register::index2VirtReg(1)).Kind,
            3u);
}

TEST(SimpleDCE, BaryFlagClearedWhenEveryBaryGoes) {
  for (bool KeepOne : {false, true}) {
    std::string B = "liveins: $r9_a, $r1_a, $r1_b\n"
                    "%0 = BARYi 0, $r1_a, 262145\n%1 = BARYi 1, $r1_a, 262145\n";
    B += KeepOne ? "FSTOREp $r9_a, 0, %0, %0, %0, %0, 4, 1\n" : "";
    B += "END 0\n";
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule(B, 0, 1)));
    F.TM->setInterpolationUsed(true);
    F.run("VGPUSimpleDCE");
    EXPECT_EQ(F.TM->getInterpolationUsed(), KeepOne);
  }
}

struct TestConsumer : MachineIRConsumer {
  std::vector<MachineIRConversionRecord> Seen;
  uint32_t Answer = 1;
  uint32_t convert(MachineIRConversionRecord &R) override {
    Seen.push_back(R);
    return Answer;
  }
};

TEST(MachineIRConverter, RecordAndAnswer) {
  for (auto [Triple, Flag] :
       {std::pair<const char *, uint8_t>("mk2av1-unknown-unknown", 1),
        std::pair<const char *, uint8_t>("mk3av1-unknown-unknown", 1),
        std::pair<const char *, uint8_t>("mk1av1-unknown-unknown", 0)}) {
    SCOPED_TRACE(Triple);
    MIRFixture F;
    if (!F.read(mirModule("END 0\n", 0, 1, "", Triple)))
      continue;
    TestConsumer C;
    for (uint32_t Answer : {1u, 0u}) {
      C.Answer = Answer;
      VGPUMachineIRConverter P(F.TM.get(), &C);
      EXPECT_EQ(P.runOnMachineFunction(F.mf()), Answer != 0);
      ASSERT_TRUE(P.getLastRecord());
      const MachineIRConversionRecord &R = C.Seen.back();
      EXPECT_EQ(R.TM, F.TM.get());
      EXPECT_EQ(R.MF, &F.mf());
      EXPECT_EQ(R.TII, F.TM->getInstrInfo());
      EXPECT_EQ(R.MRI, &F.mf().getRegInfo());
      EXPECT_EQ(R.ChipGen4OrLater, Flag);
      EXPECT_EQ(R.Words[0], 0u);
      EXPECT_EQ(R.Words[3], 3u);
    }
  }
}

TEST(MachineIRConverter, NoConsumer) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("END 0\n", 0, 1)));
  legacy::PassManager PM;
  EXPECT_TRUE(F.TM->addMachineIRConverterPass(PM, nullptr));
  VGPUMachineIRConverter P(F.TM.get(), nullptr);
  EXPECT_THROW(P.runOnMachineFunction(F.mf()), vgpu::FatalError);
}

} // namespace
