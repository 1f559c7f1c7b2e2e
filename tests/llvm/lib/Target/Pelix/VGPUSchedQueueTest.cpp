// The list scheduler's ready queue and register footprint.

#include "VGPUSchedTestSupport.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

struct MaxMoveScope {
  cl::opt<int, true> *O;
  explicit MaxMoveScope(int V)
      : O(static_cast<cl::opt<int, true> *>(
            cl::getRegisteredOptions().lookup("max-move"))) {
    O->setValue(V);
  }
  ~MaxMoveScope() { O->setValue(-1); }
};

const char *Independent = "%0 = FMOVri 1, 1\n"
                          "%1 = FMOVri 2, 1\n"
                          "%2 = FMOVri 3, 1\n"
                          "%3 = FADDrr %0, %1, 1\n"
                          "%4 = FMULrr %2, %2, 1\n"
                          "EXTENDREGUSE %3, 1\n"
                          "EXTENDREGUSE %4, 1\n"
                          "END 0\n";

TEST(SchedQueue, MaxMoveZeroKeepsTheOrder) {
  MaxMoveScope M(0);
  // Top-down (vertex shader on a generation-4 chip) and bottom-up.
  for (const char *Dir : {"", "Bwd"}) {
    auto *O = cl::getRegisteredOptions().lookup("dir-sched");
    if (*Dir)
      O->addOccurrence(1, "dir-sched", Dir);
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule(Independent, 2, 0, "", "mk2av1-unknown-unknown")));
    std::string Before = F.body();
    F.run("VGPUScheduler");
    EXPECT_EQ(F.body(), Before) << Dir;
    O->reset();
  }
}

TEST(SchedQueue, OneUnitNeedsNoComparison) {
  SchedRegion R;
  ASSERT_TRUE(R.build(Independent, 2, 0));
  R.D->TM.getSchedState().CountMove = 0;
  R.D->Q.push(R.unit(0));
  EXPECT_EQ(R.D->Q.pop(), R.unit(0));
  EXPECT_TRUE(R.D->Q.empty());
  EXPECT_EQ(R.D->TM.getSchedState().CountMove, 0);
  // Two units make one comparison.
  R.D->Q.push(R.unit(0));
  R.D->Q.push(R.unit(1));
  R.D->Q.pop();
  EXPECT_EQ(R.D->TM.getSchedState().CountMove, 1);
}

TEST(SchedQueue, RegisterDeltas) {
  struct Case {
    const char *Name;
    const char *Body;
    const char *Classes;
    std::vector<unsigned> Live; // live below, by virtual register index
    bool HalfPacking;
    int Delta;
  } Cases[] = {
      // Reads and defines %0, which is live below: the value goes on living.
      {"read and define", "%0 = FADDrr %0, %0, 1\nEND 0\n", "", {0}, false, 0},
      {"define a live value", "%0 = FMOVri 1, 1\nEND 0\n", "", {0}, false, 1},
      {"define a dead value", "%0 = FMOVri 1, 1\nEND 0\n", "", {}, false, 0},
      {"two new reads", "%2 = FADDrr %0, %1, 1\nEND 0\n", "", {2}, false, -1},
      {"one half read packed", "%2 = HFADDrr %0, %0, 1\nEND 0\n",
       "%0 halfrc;%2 halfrc", {}, true, 0},
      {"two half reads packed", "%2 = HFADDrr %0, %1, 1\nEND 0\n",
       "%0 halfrc;%1 halfrc;%2 halfrc", {}, true, -1},
      {"two half reads unpacked", "%2 = HFADDrr %0, %1, 1\nEND 0\n",
       "%0 halfrc;%1 halfrc;%2 halfrc", {}, false, -2},
      {"constant read", "%1 = FADDrr %0, %0, 1\nEND 0\n", "%0 fullcc", {1}, false,
       1},
  };
  for (const Case &C : Cases) {
    SchedRegion R;
    std::string Body =
        std::string("%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n") + C.Body;
    ASSERT_TRUE(R.build(Body, 2, 0, "mk4kv1-unknown-unknown", C.Classes))
        << C.Name;
    R.D->Modes.HalfPacking = C.HalfPacking;
    MachineRegisterInfo &MRI = R.F.mf().getRegInfo();
    R.D->Q.LiveFull->reset();
    R.D->Q.LiveHalf->reset();
    for (unsigned I : C.Live) {
      Register Reg = Register::index2VirtReg(I);
      bool Full = VGPURegisterInfo::isFullPrecisionRC(MRI.getRegClass(Reg));
      (Full ? *R.D->Q.LiveFull : *R.D->Q.LiveHalf).set(I);
    }
    MachineInstr &MI = *std::next(R.F.mf().front().begin(), 2);
    EXPECT_EQ(R.D->Q.getRegisterDelta(MI, false, false), C.Delta) << C.Name;
  }
}

// A two-definition unit whose first definition is a hinted vector part
// counts one register under the register-saving scenarios and both under
// the others; its count follows each change of scenario.
TEST(SchedQueue, RegisterCostFollowsTheScenario) {
  SchedRegion R;
  ASSERT_TRUE(R.build("%0 = FMOVri 0, 1\n%1 = FMOVri 1, 1\n"
                      "%2, %3 = MULTICOPY2rr %0, %1, 1000, 1\n"
                      "EXTENDREGUSE %2, 1\nEXTENDREGUSE %3, 1\nEND 0\n",
                      2, 0));
  R.F.mf().getRegInfo().setRegAllocationHint(Register::index2VirtReg(2), 3,
                                             Register());
  SUnit *U = R.unit(2);
  ASSERT_EQ(U->getInstr()->getOpcode(), VGPU::MULTICOPY2rr);
  R.D->Q.TDLive = 10;
  using namespace llvm::vgpusched;
  for (auto [S, Cost] : {std::pair{MinRegs, 11}, {MinNops, 12}, {Balanced, 11},
                         {LimitRegs, 12}, {MinRegs, 11}}) {
    R.D->Modes.Scenario = S;
    R.D->info(U).CostValid = false;
    EXPECT_EQ(R.D->Q.getRegisterCost(U), Cost) << S;
  }
}

} // namespace
