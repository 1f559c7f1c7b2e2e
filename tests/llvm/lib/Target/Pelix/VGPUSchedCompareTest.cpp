// The list scheduler's candidate comparison, top-down and bottom-up.

#include "VGPUSchedTestSupport.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace llvm::vgpusched;
using namespace vglc_test;

namespace {

// Eight independent moves: units with no edges between them.
const char *Moves = "%0 = FMOVri 0, 1\n%1 = FMOVri 1, 1\n%2 = FMOVri 2, 1\n"
                    "%3 = FMOVri 3, 1\n%4 = FMOVri 4, 1\n%5 = FMOVri 5, 1\n"
                    "%6 = FMOVri 6, 1\n%7 = FMOVri 7, 1\nEND 0\n";

void setCost(SchedRegion &R, SUnit *U, int C) {
  VGPUUnitInfo &I = R.D->info(U);
  I.Cost = C;
  I.CostPop = R.D->Q.PopNumber;
}

// A unit that reads no register stands at its earliest reader.
void atPosition(SchedRegion &R, SUnit *U, unsigned N) {
  R.D->info(U).Props &= ~ReadsReg;
  R.D->info(U).EarliestReader = N;
}

TEST(SchedCompare, MinRegsTakesTheCheaperUnitAbove80Percent) {
  SchedRegion R;
  ASSERT_TRUE(R.build(Moves, 2, 0));
  R.D->Modes.Scenario = MinRegs;
  R.D->Modes.BottomUp = false;
  R.D->Modes.RegLimit = 100;
  R.D->Q.TDLive = 81;
  SUnit *B = R.unit(0), *X = R.unit(1);
  // X has far more slack; the cost decides.
  X->setDepthToAtLeast(50);
  for (auto [CB, CX, TakeX] : {std::tuple{5, 3, true}, {3, 5, false}}) {
    setCost(R, B, CB);
    setCost(R, X, CX);
    EXPECT_EQ(R.D->Q.compareTopDown(B, X), TakeX) << CB << " " << CX;
  }
}

TEST(SchedCompare, WindowMinRegsKeepsDistantUnitsInPositionOrder) {
  SchedRegion R;
  ASSERT_TRUE(R.build(Moves, 2, 0));
  R.D->Modes.Scenario = WindowMinRegs;
  R.D->Modes.BottomUp = false;
  R.D->Modes.RegLimit = 192;
  R.D->Q.TDLive = 2;
  SUnit *B = R.unit(0), *X = R.unit(1);
  setCost(R, B, 4);
  setCost(R, X, 4);
  // B has the lower slack: latency takes it when the window does not apply.
  X->setDepthToAtLeast(3);
  struct Row {
    unsigned PB, PX;
    bool TakeX;
  } Rows[] = {{10, 21, true},   // 11 apart: the later one (X)
              {21, 10, false},  // 11 apart: the later one (B)
              {10, 20, false},  // 10 apart: lower slack (B)
              {20, 10, false}};
  for (const Row &W : Rows) {
    atPosition(R, B, W.PB);
    atPosition(R, X, W.PX);
    EXPECT_EQ(R.D->Q.compareTopDown(B, X), W.TakeX) << W.PB << " " << W.PX;
  }
}

TEST(SchedCompare, BottomUpWindowOf250) {
  SchedRegion R;
  ASSERT_TRUE(R.build(Moves, 2, 0));
  R.D->Modes.BottomUp = true;
  R.D->Modes.ScenarioBased = true;
  R.D->Modes.RegLimit = 192;
  SUnit *B = R.unit(0), *X = R.unit(1);
  // Registers critical: the earlier rules do not decide; X waits longer,
  // so rule 15 would take B, the lower slack.
  R.D->Q.Current = 190;
  X->setHeightToAtLeast(5);
  struct Row {
    unsigned PB, PX;
    bool TakeX;
  } Rows[] = {{300, 50, true}, {299, 50, false}, {50, 300, false}};
  for (const Row &W : Rows) {
    atPosition(R, B, W.PB);
    atPosition(R, X, W.PX);
    EXPECT_EQ(R.D->Q.compareBottomUp(B, X), W.TakeX) << W.PB << " " << W.PX;
  }
}

TEST(SchedCompare, KillLosesBottomUp) {
  SchedRegion R;
  ASSERT_TRUE(R.build(Moves, 2, 0));
  R.D->Modes.BottomUp = true;
  R.D->Modes.RegLimit = 192;
  SUnit *B = R.unit(0), *X = R.unit(1);
  R.D->info(B).Props |= Kill;
  EXPECT_TRUE(R.D->Q.compareBottomUp(B, X));
  EXPECT_FALSE(R.D->Q.compareBottomUp(X, B));
  // Two kills outside unified mode: the candidate.
  R.D->info(X).Props |= Kill;
  EXPECT_TRUE(R.D->Q.compareBottomUp(B, X));
}

TEST(SchedCompare, TextureGroupCost) {
  SchedRegion R;
  ASSERT_TRUE(R.build(Moves, 2, 0));
  R.D->Modes.SameResourceGrouping = true;
  R.D->Modes.GroupSize = 4;
  SUnit *T = R.unit(0), *O = R.unit(1);
  for (SUnit *U : {T, O}) {
    R.D->info(U).Props |= Texture;
    R.D->info(U).Resource = 7;
  }
  R.D->Q.LongLatencyList = {T};
  EXPECT_EQ(R.D->Q.getTextureGroupCost(T, -3), 0);
  // Without a resource, or without same-resource grouping: the delta.
  R.D->info(T).Resource = 0xFFFF;
  EXPECT_EQ(R.D->Q.getTextureGroupCost(T, -3), -3);
  R.D->info(T).Resource = 7;
  // Another texture of the resource adds its delta (an unused def: 0).
  R.D->Q.LongLatencyList = {T, O};
  R.D->Q.LiveFull->set(Register(R.unit(1)->getInstr()->getOperand(0).getReg())
                           .virtRegIndex());
  EXPECT_EQ(R.D->Q.getTextureGroupCost(T, -3), 1);
}

TEST(SchedCompare, LongLivedRegistersAreNotCritical) {
  SchedRegion R;
  ASSERT_TRUE(R.build(Moves, 0, 4));
  VGPUSchedModes &M = R.D->Modes;
  M.ScenarioBased = true;
  M.MidsetLanguage = true;
  M.CrossBlockLiveness = true;
  M.RegLimit = 64;
  R.D->Q.Current = 60;
  EXPECT_TRUE(R.D->Q.isRegisterCritical(0));
  R.D->Q.LongLived = 9; // above 64 / 8
  EXPECT_FALSE(R.D->Q.isRegisterCritical(0));
  R.D->Q.LongLived = 8;
  EXPECT_TRUE(R.D->Q.isRegisterCritical(0));
  M.ScenarioBased = false;
  EXPECT_FALSE(R.D->Q.isRegisterCritical(0));
}

} // namespace
