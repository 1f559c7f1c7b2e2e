//===- VGPUHazardCheckerTest.cpp - Replay of the final code ---------------===//

#include "VGPUHazardTestSupport.h"

#include "VGPUInstrInfo.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

// Most bodies write $r0_a and then read it, with the reader next to the producer or one
// instruction behind it. The last one turns this round: the store reads $r0_a and the FADDrr after
// it overwrites the register.
const char *const Bodies[] = {
    "$r0_a = FADDrr $r1_a, $r1_b, 1\n$r0_b = FMULrr $r0_a, $r1_c, 1\nEND 0",
    "$r0_a = FADDrr $r1_a, $r1_b, 1\n$r2_a = FADDrr $r1_a, $r1_c, 1\n"
    "$r0_b = FMULrr $r0_a, $r1_c, 1\nEND 0",
    "$r0_a = FADDrr $r1_a, $r1_b, 1\n$r2_a = FRCPr $r0_a, 1\nEND 0",
    "$r0_a = FADDrr $r1_a, $r1_b, 1\n$r2_a = FMAD32rrr $r1_c, $r1_d, $r0_a, 1\nEND 0",
    "$r0_a = FLOADg $r4_a, 0, 1, 1\n$r1_a = FADDrr $r0_a, $r2_a, 1\nEND 0",
    "$r0_a = FRCPr $r1_a, 1\nFSTOREg $r4_a, 8, $r0_a, $r0_a, $r0_a, $r0_a, 1, 1\nEND 0",
    "$r0_a = FRCPr $r1_a, 1\n$r1_b = FADDrr $r0_a, $r2_a, 1\nEND 0",
    "FSTOREg $r4_a, 8, $r0_a, $r0_a, $r0_a, $r0_a, 1, 1\n$r0_a = FADDrr $r1_a, $r1_b, 1\nEND 0",
};

// A NOP keeps its flags in operand 1. An instruction without a flags operand yields 0, so cutsOf
// finds no bits to take from it.
uint64_t flagsOf(const MachineInstr &MI) {
  if (MI.getOpcode() == VGPU::NOP)
    return uint64_t(MI.getOperand(1).getImm());
  return VGPUInstrInfo::hasInstrFlagsOperand(MI) ? VGPUInstrInfo::getInstrFlagsImm(MI) : 0;
}
// Unlike flagsOf this does not ask whether a flags operand exists. The callers pass instructions
// whose flags were found to be nonzero.
void setFlags(MachineInstr &MI, uint64_t F) {
  if (MI.getOpcode() == VGPU::NOP)
    MI.getOperand(1).setImm(int64_t(F));
  else
    VGPUInstrInfo::setInstrFlagsImm(MI, F);
}

// One way to take one cycle or one sync bit out of the inserted code.
struct Cut {
  // Position counted from the start of the block. It fits another block only if that one holds the
  // same instruction sequence.
  unsigned Index;
  enum { NopCycle, NopField, Sync, Short } Kind;
};

// One instruction can give several cuts: flags of 0x23000 on an instruction other than a NOP yield
// NopField, Sync and Short.
std::vector<Cut> cutsOf(MachineBasicBlock &B) {
  std::vector<Cut> Out;
  unsigned I = 0;
  for (MachineInstr &MI : B) {
    uint64_t F = flagsOf(MI);
    if (MI.getOpcode() == VGPU::NOP)
      Out.push_back({I, Cut::NopCycle});
    else if ((F >> 17) & 3)
      Out.push_back({I, Cut::NopField});
    if (F & 0x1000)
      Out.push_back({I, Cut::Sync});
    if (F & 0x2000)
      Out.push_back({I, Cut::Short});
    ++I;
  }
  return Out;
}

void apply(MachineBasicBlock &B, const Cut &C) {
  auto It = B.begin();
  std::advance(It, C.Index);
  MachineInstr &MI = *It;
  uint64_t F = flagsOf(MI);
  switch (C.Kind) {
  case Cut::NopCycle:
    // A NOP with immediate 0 still counts as one cycle, so taking that cycle removes the
    // instruction; an immediate of 2 becomes 1.
    if (MI.getOperand(0).getImm() == 0)
      MI.eraseFromParent();
    else
      MI.getOperand(0).setImm(MI.getOperand(0).getImm() - 1);
    break;
  case Cut::NopField: {
    // Cannot wrap below zero, as cutsOf records this kind just for a nonzero field. A field of 2
    // becomes 1, and the old bits are cleared before the new value is put in.
    unsigned K = unsigned((F >> 17) & 3) - 1;
    F &= ~(uint64_t(3) << 17);
    setFlags(MI, F | uint64_t(K) << 17);
    break;
  }
  case Cut::Sync:
    setFlags(MI, F & ~uint64_t(0x1000));
    break;
  case Cut::Short:
    setFlags(MI, F & ~uint64_t(0x2000));
    break;
  }
}

TEST(HazardChecker, InsertedCodeIsClean) {
  for (const char *Body : Bodies)
    for (const char *Triple : {"mk1av1-unknown-unknown", "mk3av1-unknown-unknown",
                               "mk4kv1-unknown-unknown"}) {
      SCOPED_TRACE(std::string(Triple) + "\n" + Body);
      HazardFixture F;
      ASSERT_TRUE(F.load(Body, Triple));
      F.run("VGPUNopInserter");
      // The streamed operands are evaluated on failure alone, so front() is not reached while the
      // list is empty.
      EXPECT_TRUE(F.hazards().empty()) << F.text() << F.hazards().front();
    }
}

// Shows that the inserter adds no more than is needed: each single cut must bring back at least
// one hazard.
TEST(HazardChecker, EveryInsertedCycleAndSyncCounts) {
  for (const char *Body : Bodies) {
    HazardFixture Base;
    ASSERT_TRUE(Base.load(Body));
    Base.run("VGPUNopInserter");
    std::vector<Cut> Cuts = cutsOf(Base.fn().front());
    EXPECT_FALSE(Cuts.empty()) << Body;
    for (const Cut &C : Cuts) {
      // Each cut starts from a newly loaded body, since apply changes the code. The indices taken
      // from Base hold because the same body goes through the same pass.
      HazardFixture F;
      ASSERT_TRUE(F.load(Body));
      F.run("VGPUNopInserter");
      apply(F.fn().front(), C);
      SCOPED_TRACE(std::string(Body) + "\nafter the cut:\n" + F.text());
      EXPECT_FALSE(F.hazards().empty());
    }
  }
}

TEST(HazardChecker, ReportsNameTheInstructionAndRule) {
  HazardFixture F;
  ASSERT_TRUE(F.load("$r0_a = FADDrr $r1_a, $r1_b, 1\n$r0_b = FMULrr $r0_a, $r1_c, 1\n"
                     "$r2_a = FLOADg $r4_a, 0, 1, 1\n$r2_b = FADDrr $r2_a, $r1_c, 1\nEND 0"));
  std::vector<std::string> H = F.hazards();
  ASSERT_EQ(H.size(), 2u);
  // Instructions are counted from 0 within the block, so the FMULrr is number 1.
  EXPECT_EQ(H[0], "main: bb.0: FMULrr (instruction 1): read of R0.X 1 cycles after its "
                  "category 2 producer, latency 4");
  EXPECT_NE(H[1].find("FADDrr (instruction 3): missing (sy)"), std::string::npos) << H[1];
}

TEST(HazardChecker, PathsMeetAtJoins) {
  // Only one arm writes r0 late: the join's reader still needs its nops.
  HazardFixture F;
  ASSERT_TRUE(F.load("bb.0:\nBRANCH $p0_a, %bb.2, 0\n"
                     "bb.1:\n$r0_a = FADDrr $r1_a, $r1_b, 1\n"
                     "bb.2:\n$r0_b = FMULrr $r0_a, $r1_c, 1\nEND 0"));
  // The reader can be reached from bb.0 directly and through bb.1, yet the hazard is reported
  // once.
  EXPECT_EQ(F.hazards().size(), 1u);
  F.run("VGPUNopInserter");
  EXPECT_TRUE(F.hazards().empty()) << F.text();
}

} // namespace
