// The list scheduler's ready queue and register footprint.

#include "VGPUSchedTestSupport.h"

#include <gtest/gtest.h>

#include <deque>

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

// Eight units with no edges between them.
const char *Moves = "%0 = FMOVri 0, 1\n%1 = FMOVri 1, 1\n%2 = FMOVri 2, 1\n"
                    "%3 = FMOVri 3, 1\n%4 = FMOVri 4, 1\n%5 = FMOVri 5, 1\n"
                    "%6 = FMOVri 6, 1\n%7 = FMOVri 7, 1\nEND 0\n";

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
    R.D->info(U).CostPop = 0;
    EXPECT_EQ(R.D->Q.getRegisterCost(U), Cost) << S;
  }
}

// Two slacks that tie once the cycle passes both units' ready cycles: the
// height decides between them again, and what the last pop found between
// them no longer holds.
TEST(SchedQueue, SlacksThatTieAfterTheCycleMoves) {
  using namespace llvm::vgpusched;
  SchedRegion R;
  ASSERT_TRUE(R.build(Moves, 2, 0));
  VGPUSchedModes &M = R.D->Modes;
  M.BottomUp = false;
  M.Scenario = Balanced;
  M.TextureGrouping = false;
  M.RegLimit = 192;
  SUnit *A = R.unit(0), *B = R.unit(1), *C = R.unit(2), *D = R.unit(3);
  for (auto [U, Ready, Height] :
       {std::tuple{A, 10u, 0u}, {B, 12u, 5u}, {C, 100u, 9u}, {D, 0u, 0u}}) {
    U->setDepthToAtLeast(Ready);
    U->setHeightToAtLeast(Height);
  }
  VGPUSchedQueue &Q = R.D->Q;
  for (SUnit *U : {B, C, A})
    Q.push(U);
  Q.CurCycle = 0;
  EXPECT_EQ(Q.pop(), A); // the least slack
  Q.push(D);
  Q.CurCycle = 200;
  EXPECT_EQ(Q.pop(), C); // no slack left: the greatest height
}

// At every top-down pop the queue takes the unit that the tournament of
// compareTopDown over the queue, in its order, takes, while the cycle, the
// live count and the group state move between pops and picked units come
// back to the queue.
TEST(SchedQueue, PopTakesTheTournamentsPick) {
  using namespace llvm::vgpusched;
  struct Case {
    const char *Name;
    Scenario S;
    bool TextureGrouping, ForceGroupShape;
    uint32_t Props[8];
    // Units share positions when fewer than eight.
    unsigned Positions = 8;
  } Cases[] = {
      {"fewest nops", MinNops, true, false, {}},
      {"fewest nops, no grouping", MinNops, false, false, {}},
      {"fewest nops, shared positions", MinNops, false, false, {}, 2},
      {"fewest nops, forced shape", MinNops, true, true, {}},
      {"a kill feeder", MinNops, true, false,
       {0, 0, FeedsKill, 0, 0, 0, 0, FeedsKill}},
      {"a kill", MinNops, true, false, {Kill}},
      {"textures", MinNops, true, false,
       {0, Texture, 0, 0, 0, Texture | UsesTexRes}},
      {"textures, forced shape", MinNops, true, true,
       {Texture, 0, 0, UsesLLRes, Texture}},
      {"balanced", Balanced, true, false, {0, 0, 0, Texture, 0, 0, LongLat}},
      {"fewest registers", MinRegs, true, false,
       {0, UsesTexRes, 0, 0, Texture}},
      {"limited registers", LimitRegs, true, false, {0, 0, 0, 0, 0, Texture}},
      {"limited registers, no grouping", LimitRegs, false, false, {}},
      {"kept fewest registers", PreserveMinRegs, true, false, {0, Texture}},
      {"windowed fewest registers", WindowMinRegs, false, false, {}},
  };
  // The shared state moves at three paces; the cycle at every pop.
  for (const Case &C : Cases)
    for (unsigned Pace : {1u, 3u, 8u}) {
      SchedRegion R;
      ASSERT_TRUE(R.build(Moves, 2, 0)) << C.Name;
      VGPUSchedModes &M = R.D->Modes;
      M.BottomUp = false;
      M.Scenario = C.S;
      M.TextureGrouping = C.TextureGrouping;
      M.ForceGroupShape = C.ForceGroupShape;
      M.GroupSize = 4;
      M.RegLimit = 20;
      VGPUSchedQueue &Q = R.D->Q;
      for (unsigned K = 0; K != 8; ++K) {
        SUnit *U = R.unit(K);
        VGPUUnitInfo &I = R.D->info(U);
        I.Props = (I.Props & ~ReadsReg) | C.Props[K];
        I.EarliestReader = (5 * K) % 8 % C.Positions;
        I.Defs = K % 3 * 3;
        I.DefsScenario = C.S + 1;
        U->setDepthToAtLeast((7 * K) % 13 * 6);
        U->setHeightToAtLeast((3 * K) % 4);
        Q.push(U);
      }
      int64_t &Count = R.D->TM.getSchedState().CountMove;
      std::deque<SUnit *> Out;
      for (unsigned Step = 0; Step != 60 && !Q.empty(); ++Step) {
        std::string At = std::string(C.Name) + ", pace " +
                         std::to_string(Pace) + ", pop " + std::to_string(Step);
        Q.CurCycle = 3 * Step;
        Q.TDLive = (Step / (4 * Pace) * 5) % 19;
        Q.Counter = (Step / (3 * Pace + 1)) % 5;
        // The tournament as the queue stands, with no state kept.
        for (SUnit *U : Q.Queue)
          R.D->info(U).CostPop = 0;
        int64_t Before = Count;
        Q.KillFlag = false;
        unsigned Best = 0;
        for (unsigned K = 1; K < Q.Queue.size(); ++K)
          if (Q.compareTopDown(Q.Queue[Best], Q.Queue[K]))
            Best = K;
        SUnit *Want = Q.Queue[Best];
        bool WantKill = Q.KillFlag;
        unsigned Compared = Q.Queue.size() - 1;
        Count = Before;
        SUnit *Got = Q.pop();
        EXPECT_EQ(Got, Want) << At;
        EXPECT_EQ(Q.KillFlag, WantKill) << At;
        EXPECT_EQ(Count, Before + Compared) << At;
        // Units come back in the order they left, some taken out unpicked.
        Out.push_back(Got);
        if (Step % 5 == 4 && Q.Queue.size() > 2) {
          Out.push_back(Q.Queue[1]);
          Q.remove(Q.Queue[1]);
        }
        while (Q.Queue.size() < 6 && Out.size() > 1) {
          Q.push(Out.front());
          Out.pop_front();
        }
      }
    }
}

} // namespace
