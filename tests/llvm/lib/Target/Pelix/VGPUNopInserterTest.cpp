//===- VGPUNopInserterTest.cpp - Nop and sync insertion -------------------===//

#include "VGPUHazardTestSupport.h"

#include "VGPUInstrInfo.h"
#include "VGPUNopInserter.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

// The instructions of a block after the nop inserter (and the checker's
// verdict on them).
struct NopRun {
  HazardFixture F;
  explicit NopRun(const std::string &Body, const std::string &Triple = "mk4kv1-unknown-unknown",
               const std::string &Name = "main", unsigned Lang = 0, unsigned Kind = 1,
               const std::string &Extra = "") {
    EXPECT_TRUE(F.load(Body, Triple, Lang, Kind, Name, Extra));
  }
  NopRun &go(const char *Pass = "VGPUNopInserter") {
    F.run(Pass);
    return *this;
  }
  MachineInstr &at(unsigned B, unsigned I) {
    auto It = F.fn().getBlockNumbered(B)->begin();
    std::advance(It, I);
    return *It;
  }
  uint64_t flags(unsigned B, unsigned I) {
    MachineInstr &MI = at(B, I);
    if (MI.getOpcode() == VGPU::NOP)
      return uint64_t(MI.getOperand(1).getImm());
    return VGPUInstrInfo::getInstrFlagsImm(MI);
  }
  unsigned nopField(unsigned B, unsigned I) { return unsigned((flags(B, I) >> 17) & 3); }
  bool isNop(unsigned B, unsigned I, int64_t Repeat) {
    MachineInstr &MI = at(B, I);
    return MI.getOpcode() == VGPU::NOP && MI.getOperand(0).getImm() == Repeat;
  }
  unsigned size(unsigned B) { return F.fn().getBlockNumbered(B)->size(); }
};

const std::string AddR0 = "$r0_a = FADDrr $r1_a, $r1_b, 1\n";

TEST(NopInserter, AluLatencies) {
  struct Case {
    const char *Name, *Triple, *Body;
    // Expected nops: in the nop field of instruction Field, or as NOPs of
    // these repeats in front of the reader.
    int Field;
    unsigned FieldValue;
    std::vector<int64_t> Nops;
  };
  const Case Cases[] = {
      {"alu to alu, Mk4", "mk4kv1-unknown-unknown",
       "$r0_a = FADDrr $r1_a, $r1_b, 1\n$r0_b = FMULrr $r0_a, $r1_c, 1\nEND 0", 0, 3, {}},
      {"alu to alu, Mk1", "mk1av1-unknown-unknown",
       "$r0_a = FADDrr $r1_a, $r1_b, 1\n$r0_b = FMULrr $r0_a, $r1_c, 1\nEND 0", -1, 0, {2}},
      {"one unrelated between", "mk4kv1-unknown-unknown",
       "$r0_a = FADDrr $r1_a, $r1_b, 1\n$r2_a = FADDrr $r1_a, $r1_c, 1\n"
       "$r0_b = FMULrr $r0_a, $r1_c, 1\nEND 0",
       1, 2, {}},
      {"special function reads an alu result", "mk4kv1-unknown-unknown",
       "$r0_a = FADDrr $r1_a, $r1_b, 1\n$r2_a = FRCPr $r0_a, 1\nEND 0", -1, 0, {5}},
      {"store reads an alu result", "mk4kv1-unknown-unknown",
       "$r0_a = FADDrr $r1_a, $r1_b, 1\nFSTOREg $r4_a, 8, $r0_a, $r0_a, $r0_a, $r0_a, 1, 1\nEND 0",
       -1, 0, {5}},
      {"mad source 2", "mk4kv1-unknown-unknown",
       "$r0_a = FADDrr $r1_a, $r1_b, 1\n$r2_a = FMAD32rrr $r1_c, $r1_d, $r0_a, 1\nEND 0", 0, 1,
       {}},
      {"mad source 0", "mk4kv1-unknown-unknown",
       "$r0_a = FADDrr $r1_a, $r1_b, 1\n$r2_a = FMAD32rrr $r0_a, $r1_d, $r1_c, 1\nEND 0", 0, 3,
       {}},
      {"alu overwrites an alu result", "mk4kv1-unknown-unknown",
       "$r0_a = FADDrr $r1_a, $r1_b, 1\n$r0_a = FMULrr $r1_c, $r1_c, 1\nEND 0", 0, 0, {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    NopRun R(C.Body, C.Triple);
    R.go();
    if (C.Field >= 0) {
      EXPECT_EQ(R.nopField(0, unsigned(C.Field)), C.FieldValue) << R.F.text();
      EXPECT_FALSE(R.isNop(0, 1, 0)) << R.F.text();
    }
    for (unsigned K = 0; K != C.Nops.size(); ++K)
      EXPECT_TRUE(R.isNop(0, 1 + K, C.Nops[K])) << R.F.text();
    EXPECT_TRUE(R.F.hazards().empty()) << R.F.text();
  }
}

TEST(NopInserter, SyncFlags) {
  // A global load's result: (sy) once; a NOP carries it in front of a
  // store (no flags word of its own).
  {
    NopRun R("$r0_a = FLOADg $r4_a, 0, 1, 1\n$r1_a = FADDrr $r0_a, $r2_a, 1\n"
          "$r1_b = FADDrr $r0_a, $r2_b, 1\nEND 0");
    R.go();
    EXPECT_TRUE(R.flags(0, 1) & 0x1000) << R.F.text();
    EXPECT_FALSE(R.flags(0, 2) & 0x1000) << R.F.text();
    EXPECT_TRUE(R.F.hazards().empty()) << R.F.text();
  }
  // A special-function result read by a store: a NOP with (ss) in front.
  {
    NopRun R("$r0_a = FRCPr $r1_a, 1\nFSTOREg $r4_a, 8, $r0_a, $r0_a, $r0_a, $r0_a, 1, 1\nEND 0");
    R.go();
    ASSERT_TRUE(R.isNop(0, 1, 0)) << R.F.text();
    EXPECT_EQ(R.flags(0, 1) & 0x3000, 0x2000u) << R.F.text();
    EXPECT_TRUE(R.F.hazards().empty()) << R.F.text();
  }
  // An existing NOP with both syncs clears everything outstanding.
  {
    NopRun R("$r0_a = FLOADg $r4_a, 0, 1, 1\nNOP 0, 12289\n$r1_a = FADDrr $r0_a, $r2_a, 1\nEND 0");
    R.go();
    EXPECT_FALSE(R.flags(0, 2) & 0x3000) << R.F.text();
  }
  // An alu write over a register a store has still to read: (ss).
  {
    NopRun R("FSTOREg $r4_a, 8, $r0_a, $r0_a, $r0_a, $r0_a, 1, 1\n$r0_a = FADDrr $r1_a, $r1_b, 1\nEND 0");
    R.go();
    EXPECT_TRUE(R.flags(0, 1) & 0x2000) << R.F.text();
  }
}

// The long-sync producer cap: (sy) at the 16th on Mk3, the 64th on Mk4.
TEST(NopInserter, OutstandingLongSyncCount) {
  for (auto [Triple, Cap] : {std::pair<const char *, unsigned>{"mk3av1-unknown-unknown", 15},
                             {"mk4kv1-unknown-unknown", 63}}) {
    SCOPED_TRACE(Triple);
    std::string Body;
    for (unsigned K = 0; K != Cap + 1; ++K)
      Body += "$r" + std::to_string(K % 40 + 1) + "_b = FLOADg $r0_a, " +
              std::to_string(4 * K) + ", 1, 1\n";
    Body += "END 0";
    NopRun R(Body, Triple);
    R.go();
    unsigned Loads = 0, SyncedAt = 0;
    for (MachineInstr &MI : *R.F.fn().getBlockNumbered(0))
      if (MI.getOpcode() == VGPU::FLOADg) {
        ++Loads;
        if ((VGPUInstrInfo::getInstrFlagsImm(MI) & 0x1000) && !SyncedAt)
          SyncedAt = Loads;
      }
    EXPECT_EQ(SyncedAt, Cap + 1) << R.F.text();
  }
}

TEST(NopInserter, EntryRules) {
  // A called function waits five cycles and a short sync on entry.
  {
    NopRun R(AddR0 + "RETn 0", "mk4kv1-unknown-unknown", "helper");
    R.go();
    EXPECT_TRUE(R.isNop(0, 0, 4)) << R.F.text();
    EXPECT_TRUE(R.flags(0, 1) & 0x2000) << R.F.text();
  }
  // "main" starts without waiting.
  {
    NopRun R(AddR0 + "END 0");
    R.go();
    EXPECT_EQ(R.at(0, 0).getOpcode(), unsigned(VGPU::FADDrr)) << R.F.text();
  }
}

TEST(NopInserter, StackAdjust) {
  for (auto [Size, Split] : {std::pair<int, bool>{1023, false}, {1024, true}}) {
    SCOPED_TRACE(Size);
    HazardFixture F;
    std::string Text = physMir("$r0_d = STACKADJUST $r0_d, 0, 1\nEND 0");
    Text.insert(Text.find("body:"), "frameInfo:\n  stackSize: " + std::to_string(Size) + "\n");
    ASSERT_TRUE(F.read(Text));
    F.run("VGPUNopInserter");
    std::string T = F.text();
    if (Split) {
      EXPECT_NE(T.find("$r1_a = IMOVri 1024, 0"), std::string::npos) << T;
      EXPECT_NE(T.find("$hw_sp = IADDrr $hw_sp, $r1_a, "), std::string::npos) << T;
      EXPECT_EQ(T.find("STACKADJUST"), std::string::npos) << T;
    } else {
      EXPECT_NE(T.find("STACKADJUST $r0_d, 1023, "), std::string::npos) << T;
    }
  }
}

TEST(NopInserter, LoopSettles) {
  // The body reads a load result made at its end: the second visit of the
  // header adds (sy); the result needs no further change.
  const std::string Body = "bb.0:\n$r0_a = FMOVri 0, 1\n"
                           "bb.1:\n$r1_a = FADDrr $r0_a, $r2_a, 1\n"
                           "$r0_a = FLOADg $r4_a, 0, 1, 1\nJUMP %bb.1, 0\n"
                           "bb.2:\nEND 0";
  NopRun R(Body);
  R.go();
  ASSERT_TRUE(R.isNop(1, 0, 2)) << R.F.text();
  EXPECT_TRUE(R.flags(1, 1) & 0x1000) << R.F.text();
  EXPECT_TRUE(R.F.hazards().empty()) << R.F.text();
  std::string Once = R.F.text();
  R.go();
  EXPECT_TRUE(R.F.hazards().empty()) << R.F.text();
}

TEST(NopInserter, JoinPoints) {
  // A forward branch: the target's first instruction carries (jp).
  {
    NopRun R("bb.0:\nBRANCH $p0_a, %bb.2, 0\n"
          "bb.1:\n$r0_a = FADDrr $r1_a, $r1_b, 1\n"
          "bb.2:\n$r0_b = FMULrr $r1_c, $r1_c, 1\nEND 0");
    R.go();
    EXPECT_TRUE(R.flags(2, 0) & 0x200000) << R.F.text();
  }
  // A loop closing the function: a NOP with (jp) ends it, in the jump's
  // bundle.
  {
    NopRun R("bb.0:\n$r0_a = FMOVri 0, 1\n"
          "bb.1:\n$r1_a = FADDrr $r1_a, $r2_a, 1\nJUMP %bb.1, 0");
    R.go();
    MachineInstr &Last = R.F.fn().getBlockNumbered(1)->instr_back();
    EXPECT_EQ(Last.getOpcode(), unsigned(VGPU::NOP)) << R.F.text();
    EXPECT_EQ(Last.getOperand(1).getImm(), 0x200000) << R.F.text();
    EXPECT_TRUE(Last.isBundledWithPred()) << R.F.text();
    EXPECT_EQ(R.F.fn().getBlockNumbered(1)->back().getOpcode(),
              unsigned(VGPU::JUMP))
        << R.F.text();
  }
}

TEST(NopInserter, JoinPointsAmongOtherInstructions) {
  // The marks land where a walk over every instruction puts them: after a
  // backward branch, past an empty block; in a block no visit reaches.
  {
    NopRun R("bb.0:\n$r0_a = FMOVri 0, 1\n"
             "bb.1:\n$r1_a = FADDrr $r1_a, $r2_a, 1\n$r2_b = FADDrr $r1_a, $r1_a, 1\n"
             "BRANCH $p0_a, %bb.1, 0\nbb.2:\nbb.3:\n$r3_a = FMULrr $r2_b, $r2_b, 1\n"
             "$r3_b = FMULrr $r2_b, $r2_b, 1\nEND 0");
    R.go();
    EXPECT_TRUE(R.flags(3, 0) & 0x200000) << R.F.text();
    EXPECT_FALSE(R.flags(3, 1) & 0x200000) << R.F.text();
  }
  {
    NopRun R("bb.0:\n$r0_a = FMOVri 0, 1\nJUMP %bb.2, 0\n"
             "bb.1:\n$r1_a = FADDrr $r1_a, $r2_a, 1\nBRANCH $p0_a, %bb.3, 0\n"
             "bb.2:\n$r0_b = FMULrr $r1_c, $r1_c, 1\n"
             "bb.3:\n$r0_c = FMULrr $r1_c, $r1_c, 1\nEND 0");
    R.go();
    EXPECT_TRUE(R.flags(2, 0) & 0x200000) << R.F.text();
    EXPECT_TRUE(R.flags(3, 0) & 0x200000) << R.F.text();
  }
}

TEST(NopInserter, Mk1EndPadding) {
  // Three branch blocks and an END at index 4k + 2: two NOPs move it to
  // 4k + 4. One instruction fewer: nothing.
  for (auto [Moves, Pad] : {std::pair<unsigned, unsigned>{3, 2}, {2, 0}}) {
    SCOPED_TRACE(Moves);
    std::string Body = "bb.0:\nJUMP %bb.1, 0\nbb.1:\nJUMP %bb.2, 0\nbb.2:\nJUMP %bb.3, 0\nbb.3:\n";
    for (unsigned K = 0; K != Moves; ++K)
      Body += "$r" + std::to_string(K + 1) + "_a = FMOVri 0, 1\n";
    Body += "END 0";
    NopRun R(Body, "mk1av1-unknown-unknown");
    R.go();
    EXPECT_EQ(R.size(3), Moves + 1 + Pad) << R.F.text();
  }
}

TEST(NopInserter, LastUseMarks) {
  // Mk4: the last read of r3 in the last block sets its last-use bit; the
  // earlier read does not.
  NopRun R("$r0_a = FADDrr $r3_a, $r1_a, 1\n$r0_b = FADDrr $r3_a, $r1_b, 1\nEND 0");
  R.go();
  EXPECT_FALSE(R.flags(0, 0) & (uint64_t(1) << 38)) << R.F.text();
  EXPECT_TRUE(R.flags(0, 1) & (uint64_t(1) << 38)) << R.F.text();
}

TEST(NopInserter, MinimumLength) {
  std::string Body;
  for (unsigned K = 0; K != 39; ++K)
    Body += "$r" + std::to_string(K + 1) + "_a = FMOVri 0, 1\n";
  Body += "END 0";
  for (bool Binning : {false, true}) {
    SCOPED_TRACE(Binning);
    NopRun R(Body, "mk4kv1-unknown-unknown", "main", 0, 1,
          Binning ? "  !vgpu_binning = !{}\n" : "");
    const_cast<VGPUSubtarget &>(R.F.fn().getSubtarget<VGPUSubtarget>())
        .setHazardRules(false, false, true);
    R.go();
    EXPECT_EQ(R.size(0), Binning ? 40u : 64u) << R.F.text();
  }
}

TEST(NopInserter, SafeModeVariant) {
  NopRun R("$r0_a = FADDrr $r1_a, $r1_b, 1\n$r0_b = FMULrr $r0_a, $r1_c, 1\nEND 0");
  R.go("VGPUNopInserterVariant");
  ASSERT_EQ(R.size(0), 6u) << R.F.text();
  for (unsigned I : {0u, 2u, 4u}) {
    EXPECT_TRUE(R.isNop(0, I, 6)) << R.F.text();
    EXPECT_EQ(R.flags(0, I), 0x3001u);
  }
  EXPECT_EQ(R.at(0, 5).getOpcode(), unsigned(VGPU::END));
  // An END that opens its block waits for nothing.
  NopRun E("bb.0:\nJUMP %bb.1, 0\nbb.1:\nEND 0");
  E.go("VGPUNopInserterVariant");
  EXPECT_EQ(E.size(1), 1u) << E.F.text();
  EXPECT_TRUE(R.F.hazards().empty()) << R.F.text();
  // A branch and a jump stay together at the block's end: both nops go
  // before the branch, and the code still verifies.
  NopRun T("bb.0:\nsuccessors: %bb.1, %bb.2\nliveins: $p0_a\n"
           "BRANCH $p0_a, %bb.2, 1\nJUMP %bb.1, 1\n"
           "bb.1:\nEND 0\nbb.2:\nEND 0");
  T.go("VGPUNopInserterVariant");
  ASSERT_EQ(T.size(0), 4u) << T.F.text();
  EXPECT_TRUE(T.isNop(0, 0, 6) && T.isNop(0, 1, 6)) << T.F.text();
  EXPECT_EQ(T.at(0, 2).getOpcode(), unsigned(VGPU::BRANCH));
  EXPECT_EQ(T.at(0, 3).getOpcode(), unsigned(VGPU::JUMP));
  EXPECT_TRUE(T.F.verifies()) << T.F.text();
}

TEST(NopInserter, Predication) {
  // T (bb.2) has the one successor J = F (bb.1) and lies directly after F.
  struct Case {
    const char *Name;
    std::string Body;
    bool Converted;
    unsigned StartOpc;
  };
  const std::string P = "bb.0:\nBRANCH $p0_a, %bb.2, ";
  const std::string Rest = "bb.1:\n$r0_a = FMOVri 0, 1\nEND 0\nbb.2:\n";
  const Case Cases[] = {
      {"converted", P + "0\n" + Rest + "$r1_a = FADDrr $r2_a, $r2_b, 1\nJUMP %bb.1, 0", true,
       VGPU::PREDT},
      {"inverted", P + "16\n" + Rest + "$r1_a = FADDrr $r2_a, $r2_b, 1\nJUMP %bb.1, 0", true,
       VGPU::PREDF},
      {"a barrier in the side", P + "0\n" + Rest + "BAR 0\nJUMP %bb.1, 0", false, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    NopRun R(C.Body);
    R.F.TM->getCompileFlags().predication = 1;
    R.go();
    std::string T = R.F.text();
    EXPECT_EQ(T.find("BRANCH") == std::string::npos, C.Converted) << T;
    if (!C.Converted)
      continue;
    MachineBasicBlock &Side = *R.F.fn().getBlockNumbered(2);
    EXPECT_EQ(Side.front().getOpcode(), C.StartOpc) << T;
    EXPECT_NE(T.find("PREDE $p0_a, 1\nJUMP %bb.1"), std::string::npos) << T;
  }
}

TEST(NopInserter, StartBlockLookup) {
  HazardFixture F;
  ASSERT_TRUE(F.load(AddR0 + "END 0"));
  std::map<std::string, const MachineBasicBlock *> T;
  EXPECT_EQ(lookupFunctionStartBlock(T, F.fn()), nullptr);
  T["main"] = &F.fn().front();
  EXPECT_EQ(lookupFunctionStartBlock(T, F.fn()), &F.fn().front());
}

} // namespace
