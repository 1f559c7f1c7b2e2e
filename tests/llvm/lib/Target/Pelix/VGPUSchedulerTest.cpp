// The list scheduler pass: regions, modes, scenarios and the check.

#include "VGPUSchedTestSupport.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace llvm::vgpusched;
using namespace vglc_test;

namespace {

const char *Chain = "%0 = FMOVri 1, 1\n"
                    "%1 = FMOVri 2, 1\n"
                    "%2 = FADDrr %0, %1, 1\n"
                    "%3 = FMOVri 3, 1\n"
                    "%4 = FMULrr %2, %3, 1\n"
                    "%5 = FMOVri 4, 1\n"
                    "%6 = FADDrr %4, %5, 1\n"
                    "EXTENDREGUSE %6, 1\n"
                    "END 0\n";

TEST(Scheduler, NameAndRegistration) {
  initializeVGPUTarget();
  EXPECT_TRUE(hasVGPUPassFactory("VGPUScheduler"));
  std::unique_ptr<FunctionPass> P(createVGPUSchedulerPass());
  EXPECT_EQ(P->getPassName(), "VGPU List Scheduler");
  EXPECT_TRUE(PassRegistry::getPassRegistry()->getPassInfo(StringRef("VGPUScheduler")));
}

TEST(Scheduler, PreallocRegisterFunctionIsLeftAlone) {
  std::string Text = mirModule(Chain, 2, 0);
  for (size_t P; (P = Text.find("main")) != std::string::npos;)
    Text.replace(P, 4, "__vorx_preallocRegisterFunc");
  MIRFixture F;
  ASSERT_TRUE(F.read(Text));
  MachineFunction &MF =
      *F.MMI->getMachineFunction(*F.M->getFunction("__vorx_preallocRegisterFunc"));
  VGPUScheduler S;
  EXPECT_FALSE(S.runOnMachineFunction(MF));
}

TEST(Scheduler, ScheduledOrderPassesTheCheck) {
  // Every direction and rule the corpus runs.
  struct Row {
    const char *Dir, *Rule;
    unsigned Kind;
  } Rows[] = {{"", "Default", 0},   {"", "MinRegs", 1},  {"Bwd", "Balanced", 1},
              {"Fwd", "Default", 4}, {"", "Default", 4}, {"Bwd", "MinRegs", 0}};
  auto *Dir = cl::getRegisteredOptions().lookup("dir-sched");
  auto *Rule = cl::getRegisteredOptions().lookup("vorx-sched-rule");
  OptionScope<bool> Check("vgpu-sched-check", true);
  for (const Row &W : Rows) {
    if (*W.Dir)
      Dir->addOccurrence(1, "dir-sched", W.Dir);
    Rule->addOccurrence(1, "vorx-sched-rule", W.Rule);
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule(Chain, 2, W.Kind)));
    F.run("VGPUScheduler");
    EXPECT_TRUE(F.verifies()) << W.Dir << W.Rule;
    EXPECT_EQ(takeVGPUSchedCheckFailure(), "") << W.Dir << " " << W.Rule;
    Dir->reset();
    Rule->reset();
  }
}

TEST(Scheduler, DotSchedOnlyPrintsTheNotice) {
  std::string Plain, Dot;
  for (bool On : {false, true}) {
    OptionScope<bool> D("dot-sched", On);
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule(Chain, 2, 0)));
    testing::internal::CaptureStderr();
    F.run("VGPUScheduler");
    std::string Err = testing::internal::GetCapturedStderr();
    (On ? Dot : Plain) = F.body();
    if (On)
      EXPECT_NE(Err.find("viewGraph"), std::string::npos) << Err;
    else
      EXPECT_EQ(Err, "");
  }
  EXPECT_EQ(Dot, Plain);
}

TEST(Scheduler, CheckFindsReversedDependences) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule(Chain, 2, 0)));
  std::vector<MachineInstr *> Before;
  for (MachineInstr &MI : F.mf().front())
    Before.push_back(&MI);
  EXPECT_EQ(checkScheduledRegion(Before, Before), "");
  std::vector<MachineInstr *> After = Before;
  std::swap(After[0], After[1]); // independent moves
  EXPECT_EQ(checkScheduledRegion(Before, After), "");
  After = Before;
  std::swap(After[1], After[2]); // %2 reads %1
  EXPECT_NE(checkScheduledRegion(Before, After).find("register dependence"),
            std::string::npos);
  After = Before;
  After.pop_back();
  EXPECT_NE(checkScheduledRegion(Before, After), "");
  After = Before;
  After[0] = After[1];
  EXPECT_NE(checkScheduledRegion(Before, After), "");
}

TEST(Scheduler, RegionCutsInLargeBlocks) {
  for (auto [Triple, Cut] : {std::pair{"mk2av1-unknown-unknown", true},
                             {"mk1av1-unknown-unknown", false}}) {
    SchedRegion R;
    ASSERT_TRUE(R.build(Chain, 2, 0, Triple));
    const MachineInstr &MI = R.F.mf().front().front();
    EXPECT_EQ(R.D->isBoundary(MI, 6001, 1000), Cut) << Triple;
    EXPECT_FALSE(R.D->isBoundary(MI, 6000, 1000)) << Triple;
    EXPECT_FALSE(R.D->isBoundary(MI, 6001, 999)) << Triple;
  }
}

TEST(Scheduler, RegisterLimits) {
  struct Row {
    unsigned Footprint, Hint, Limit;
  } Rows[] = {{60, 0, 192}, {0, 20, 80}, {0, 0, 192}, {30, 20, 120}};
  for (const Row &W : Rows) {
    SchedRegion R;
    ASSERT_TRUE(R.build(Chain, 2, 0));
    R.D->TM.getSchedState().RegFootprint = W.Footprint;
    R.D->TM.getSchedState().FootprintHint = W.Hint;
    R.D->chooseScenario();
    EXPECT_EQ(R.D->Modes.RegLimit, W.Limit) << W.Footprint << " " << W.Hint;
  }
}

TEST(Scheduler, ChoiceByKindAndCounts) {
  struct Row {
    const char *Name;
    unsigned Lang, Kind, Units, Memory, Images;
    const char *Triple;
    unsigned Scenario;
  } Rows[] = {
      {"fragment", 0, 1, 0, 0, 0, "mk2av1-unknown-unknown", MinNops},
      {"many images", 0, 1, 0, 0, 31, "mk2av1-unknown-unknown", Balanced},
      {"mid set", 1, 4, 0, 0, 0, "mk2av1-unknown-unknown", MinNops},
      {"kind 15 large", 7, 15, 2001, 0, 0, "mk2av1-unknown-unknown",
       WindowMinRegs},
      {"kind 15 big", 7, 15, 300, 16, 0, "mk2av1-unknown-unknown", MinRegs},
  };
  for (const Row &W : Rows) {
    SchedRegion R;
    ASSERT_TRUE(R.build(Chain, W.Lang, W.Kind, W.Triple)) << W.Name;
    R.D->Counts.Units = std::max(R.D->Counts.Units, W.Units);
    R.D->Counts.Memory = W.Memory;
    R.D->TM.getSchedState().ImageOpCount = W.Images;
    R.D->chooseScenario();
    EXPECT_EQ(R.D->Modes.Scenario, W.Scenario) << W.Name;
  }
  // A forced rule other than Default and ForceGroup leaves no group size;
  // ForceGroup forces grouping and chooses as Default does.
  auto *Rule = cl::getRegisteredOptions().lookup("vorx-sched-rule");
  Rule->addOccurrence(1, "vorx-sched-rule", "Balanced");
  {
    SchedRegion R;
    ASSERT_TRUE(R.build(Chain, 0, 1, "mk2av1-unknown-unknown"));
    EXPECT_EQ(R.D->Modes.Scenario, Balanced);
    EXPECT_EQ(R.D->Modes.GroupSize, 0u);
  }
  Rule->reset();
  Rule->addOccurrence(1, "vorx-sched-rule", "ForceGroup");
  {
    SchedRegion R;
    ASSERT_TRUE(R.build(Chain, 0, 1, "mk2av1-unknown-unknown"));
    EXPECT_EQ(R.D->Modes.Scenario, MinNops);
    EXPECT_TRUE(R.D->Modes.ForceGrouping);
    EXPECT_EQ(R.D->Modes.GroupSize, 4u);
  }
  Rule->reset();
  // The force is the function's copy: the option itself is unchanged.
  EXPECT_FALSE(static_cast<cl::opt<bool> *>(
                   cl::getRegisteredOptions().lookup("force-grouping"))
                   ->getValue());
  // The target machine's scenario name "ForceGroup" selects scenario 8.
  SchedRegion R;
  ASSERT_TRUE(R.build(Chain, 0, 1, "mk2av1-unknown-unknown"));
  R.D->TM.getSchedState().Scenario = "ForceGroup";
  R.D->chooseScenario();
  EXPECT_EQ(R.D->Modes.Scenario, ForceGroup);
}

TEST(Scheduler, DirectionGivenAndNotGiven) {
  auto *Dir = cl::getRegisteredOptions().lookup("dir-sched");
  struct Row {
    const char *Given;
    unsigned Kind;
    bool BottomUp;
  } Rows[] = {{"", 4, true},          {"DirDefault", 4, false},
              {"Fwd", 4, false},      {"Bwd", 0, true},
              {"", 0, false}};
  for (const Row &W : Rows) {
    if (*W.Given)
      Dir->addOccurrence(1, "dir-sched", W.Given);
    SchedRegion R;
    ASSERT_TRUE(R.build(Chain, 1, W.Kind, "mk2av1-unknown-unknown"));
    EXPECT_EQ(R.D->Modes.BottomUp, W.BottomUp) << W.Given << " " << W.Kind;
    EXPECT_EQ(R.D->Modes.CountLoadsAsTextures, W.BottomUp);
    Dir->reset();
  }
}

TEST(Scheduler, ShapeExactOnlyInTheFirstOf23Blocks) {
  std::string Blocks;
  for (unsigned B = 0; B != 23; ++B) {
    Blocks += "bb." + std::to_string(B) + ":\n";
    if (B != 22)
      Blocks += "successors: %bb." + std::to_string(B + 1) + "\n";
    Blocks += "%" + std::to_string(B) + " = FMOVri 1, 1\n";
    Blocks += B != 22 ? "JUMP %bb." + std::to_string(B + 1) + ", 0\n" : "END 0\n";
  }
  SchedRegion R;
  ASSERT_TRUE(R.build(Blocks, 0, 1));
  R.D->Modes.Unified = true;
  R.D->Counts = VGPURegionCounts();
  R.D->Counts.Units = 129;
  R.D->chooseScenario();
  EXPECT_TRUE(R.D->Modes.ShapeExact);
  R.D->Counts.Units = 128;
  R.D->chooseScenario();
  EXPECT_FALSE(R.D->Modes.ShapeExact);
  R.D->Counts.Units = 129;
  R.D->BB = &*std::next(R.F.mf().begin());
  R.D->chooseScenario();
  EXPECT_FALSE(R.D->Modes.ShapeExact);
}

} // namespace
