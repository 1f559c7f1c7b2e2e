//===- VGPUPreEmitTest.cpp - The pre-emit pass ----------------------------===//

#include "VGPUHazardTestSupport.h"

#include "VGPUInstrInfo.h"
#include "VGPUPreEmit.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

// Feeds short machine-code bodies through the pre-emit pass and compares the printed result. This
// helper covers the plain route of load, run and print, by default for an mk4 chip with language 0
// and kind 1. Tests that must change subtarget or target-machine state between loading and running
// use the fixture directly, and the swizzle test calls a single step of the pass instead of the
// whole. Because the other tests run the complete pass, an expected text shows the combined effect
// of its steps, so bodies are written to keep unrelated rewrites out.
std::string preEmit(const std::string &Body, const std::string &Triple = "mk4kv1-unknown-unknown",
                    unsigned Lang = 0, unsigned Kind = 1) {
  HazardFixture F;
  EXPECT_TRUE(F.load(Body, Triple, Lang, Kind));
  F.run("VGPUPreEmit");
  return F.text();
}

// The lower register is expected in source 0, and what the flags say about a source must move with
// it. For FMAD32rrr, 0xA0011 becomes 0xC0041 (786497): the modifier goes from bit 4 to bit 6 and
// the increment from bit 17 to bit 18. The third source takes no part, although r0_a is the
// lowest. For FMULrr, bit 38 (274877906944) moves to bit 39. The two FCMP32rr rows differ in one
// operand: 2 keeps the order, 4 allows the swap. A half source beside a full one also stays.
TEST(PreEmit, CommutativeSources) {
  struct Case {
    const char *In, *Out;
  };
  // Flags 0xA0011: source 0 modifier 1 (bits 4-5), repeat-increment of
  // source 0 (bit 17) and of source 2 (bit 19) set; bit 19 stays.
  const Case Cases[] = {
      {"$r2_a = FCMP32rr $r1_a, $r0_a, 2, 1", "$r2_a = FCMP32rr $r1_a, $r0_a, 2, 1"},
      {"$r2_a = FCMP32rr $r1_a, $r0_a, 4, 1", "$r2_a = FCMP32rr $r0_a, $r1_a, 4, 1"},
      {"$r2_a = FADDrr $hr2_b, $r0_a, 1", "$r2_a = FADDrr $hr2_b, $r0_a, 1"},
      {"$r2_a = FADDrr $r0_a, $r1_a, 1", "$r2_a = FADDrr $r0_a, $r1_a, 1"},
      {"$r2_a = FMAD32rrr $r3_a, $r1_c, $r0_a, 655377",
       "$r2_a = FMAD32rrr $r1_c, $r3_a, $r0_a, 786497"},
      {"$r2_a = FMULrr $r1_b, $r0_c, 274877906945", "$r2_a = FMULrr $r0_c, $r1_b, 549755813889"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.In);
    std::string T = preEmit(std::string(C.In) + "\nEND 0");
    EXPECT_NE(T.find(C.Out), std::string::npos) << T;
  }
}

// Both call-stack markers and EXTENDREGUSE have to go without a trace; the exact comparison also
// shows that the real move survives.
TEST(PreEmit, PseudoRemoval) {
  std::string T = preEmit("ADJCALLSTACKDOWN 0, 0, implicit-def $hw_sp, implicit $hw_sp\n$r0_a = FMOVri 0, 1\nEXTENDREGUSE $r0_a, 1\n"
                          "ADJCALLSTACKUP 0, 0, implicit-def $hw_sp, implicit $hw_sp\nEND 0");
  EXPECT_EQ(T, "bb.0:\n$r0_a = FMOVri 0, 1\nEND 0\n");
}

TEST(PreEmit, PrivateOffsetsSwapsAndPseudosTogether) {
  // One function with a far private offset, sources to swap and a pseudo
  // to remove, and the same without the far offset: every step is done.
  struct Case {
    const char *Name;
    bool Far;
  };
  const Case Cases[] = {{"far offset", true}, {"no far offset", false}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The two loads differ in the offset alone; 5000 is the one expected to need a register of its
    // own.
    std::string In = std::string(C.Far ? "$r2_a = FLOADp $r1_a, 5000, 1, 1\n"
                                       : "$r2_a = FLOADp $r1_a, 4092, 1, 1\n") +
                     "$r3_a = FADDrr $r2_a, $r0_a, 1\nEXTENDREGUSE $r3_a, 1\n"
                     "$r3_b = FMULrr $r3_a, $r1_b, 1\nEND 0";
    std::string T = preEmit(In);
    // The far offset has to show up as the immediate of an IMOVri.
    EXPECT_EQ(T.find("IMOVri 5000") != std::string::npos, C.Far) << T;
    // The sources arrive as r2_a, r0_a and leave with the lower register first; the FMULrr below
    // is turned round in the same way.
    EXPECT_NE(T.find("FADDrr $r0_a, $r2_a, 1"), std::string::npos) << T;
    EXPECT_NE(T.find("FMULrr $r1_b, $r3_a, 1"), std::string::npos) << T;
    EXPECT_EQ(T.find("EXTENDREGUSE"), std::string::npos) << T;
  }
}

// A run of equal instructions whose registers advance in step folds into its first instruction,
// and the flags then say how often it repeats and which sources advance. A refused follower must
// be printed unchanged, and it can head a run itself.
TEST(PreEmit, MergeRepeats) {
  struct Case {
    const char *Name, *In, *Out;
  };
  // Bits 14-15 hold the extra repetitions and bit 17 marks source 0 as advancing. Four adds give 1
  // + 3 x 16384 + 131072 = 180225, and two give 1 + 16384 + 131072 = 147457. The field ends at 3,
  // which is why a fifth add opens a new run. The equal moves read r3_c both times, so bit 17
  // stays clear and the flags are 16385. Stores fold at 8 and 12, one 4-byte step apart, but not
  // at 8 and 10. A merged interpolation trades bit 18 for bit 17.
  const Case Cases[] = {
      {"four adds",
       "$r0_a = FADDrr $r1_a, $r2_a, 1\n$r0_b = FADDrr $r1_b, $r2_a, 1\n"
       "$r0_c = FADDrr $r1_c, $r2_a, 1\n$r0_d = FADDrr $r1_d, $r2_a, 1\nEND 0",
       "bb.0:\n$r0_a = FADDrr $r1_a, $r2_a, 180225\nEND 0\n"},
      {"a fifth starts a new run",
       "$r0_a = FADDrr $r1_a, $r2_a, 1\n$r0_b = FADDrr $r1_b, $r2_a, 1\n"
       "$r0_c = FADDrr $r1_c, $r2_a, 1\n$r0_d = FADDrr $r1_d, $r2_a, 1\n"
       "$r3_b = FADDrr $r1_a, $r2_a, 1\n$r3_c = FADDrr $r1_b, $r2_a, 1\nEND 0",
       "bb.0:\n$r0_a = FADDrr $r1_a, $r2_a, 180225\n$r3_b = FADDrr $r1_a, $r2_a, 147457\nEND 0\n"},
      {"equal moves", "$r0_a = FMOVrr $r3_c, 1\n$r0_b = FMOVrr $r3_c, 1\nEND 0",
       "bb.0:\n$r0_a = FMOVrr $r3_c, 16385\nEND 0\n"},
      {"different flags", "$r0_a = FMOVrr $r3_c, 1\n$r0_b = FMOVrr $r3_c, 4097\nEND 0",
       "bb.0:\n$r0_a = FMOVrr $r3_c, 1\n$r0_b = FMOVrr $r3_c, 4097\nEND 0\n"},
      {"reads an earlier repetition's result",
       "$r0_a = FMOVrr $r3_c, 1\n$r0_b = FMOVrr $r0_a, 1\nEND 0",
       "bb.0:\n$r0_a = FMOVrr $r3_c, 1\n$r0_b = FMOVrr $r0_a, 1\nEND 0\n"},
      {"stores at 8 and 12",
       "FSTOREg $r4_a, 8, $r5_a, $r5_a, $r5_a, $r5_a, 1, 1\n"
       "FSTOREg $r4_a, 12, $r5_b, $r5_b, $r5_b, $r5_b, 1, 1\nEND 0",
       "bb.0:\nFSTOREg $r4_a, 8, $r5_a, $r5_b, $hw_null0, $hw_null0, 2, 131073\nEND 0\n"},
      {"stores at 8 and 10",
       "FSTOREg $r4_a, 8, $r5_a, $r5_a, $r5_a, $r5_a, 1, 1\n"
       "FSTOREg $r4_a, 10, $r5_b, $r5_b, $r5_b, $r5_b, 1, 1\nEND 0",
       "bb.0:\nFSTOREg $r4_a, 8, $r5_a, $r5_a, $r5_a, $r5_a, 1, 1\n"
       "FSTOREg $r4_a, 10, $r5_b, $r5_b, $r5_b, $r5_b, 1, 1\nEND 0\n"},
      // Repeated, an interpolation may not write the numbers of its pair.
      {"interpolations beside their pair",
       "$hr1_a = BARYi 0, $r0_a, 262145\n$hr1_b = BARYi 1, $r0_a, 262145\nEND 0",
       "bb.0:\n$hr1_a = BARYi 0, $r0_a, 147457\nEND 0\n"},
      {"interpolations onto their pair",
       "$hr0_a = BARYi 0, $r0_a, 262145\n$hr0_b = BARYi 1, $r0_a, 262145\nEND 0",
       "bb.0:\n$hr0_a = BARYi 0, $r0_a, 262145\n$hr0_b = BARYi 1, $r0_a, 262145\nEND 0\n"},
      {"full interpolations onto the pair's second register",
       "$r0_b = BARYi 0, $r0_a, 262145\n$r0_c = BARYi 1, $r0_a, 262145\nEND 0",
       "bb.0:\n$r0_b = BARYi 0, $r0_a, 262145\n$r0_c = BARYi 1, $r0_a, 262145\nEND 0\n"},
      // A follower that stays heads the run after it, with what was read
      // of it as a follower: its destination, or its sources as well.
      {"a follower off the destination step heads the next run",
       "$r0_a = FADDrr $r1_a, $r2_a, 1\n$r5_a = FADDrr $r1_a, $r2_a, 1\n"
       "$r5_b = FADDrr $r1_b, $r2_a, 1\nEND 0",
       "bb.0:\n$r0_a = FADDrr $r1_a, $r2_a, 1\n$r5_a = FADDrr $r1_a, $r2_a, 147457\nEND 0\n"},
      {"a follower with another source heads the next run",
       "$r0_a = FADDrr $r1_a, $r2_a, 1\n$r0_b = FADDrr $r1_b, $r3_c, 1\n"
       "$r0_c = FADDrr $r1_c, $r3_c, 1\nEND 0",
       "bb.0:\n$r0_a = FADDrr $r1_a, $r2_a, 1\n$r0_b = FADDrr $r1_b, $r3_c, 147457\nEND 0\n"},
      {"no run across blocks",
       "bb.0:\n$r0_a = FMOVrr $r3_c, 1\nbb.1:\n$r0_b = FMOVrr $r3_c, 1\nEND 0",
       "bb.0:\n$r0_a = FMOVrr $r3_c, 1\nbb.1:\n$r0_b = FMOVrr $r3_c, 1\nEND 0\n"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Compares the whole text, so an instruction left over or a changed flag fails the row.
    EXPECT_EQ(preEmit(C.In), C.Out);
  }
}

TEST(PreEmit, RepeatExpansion) {
  // Under the half-precision repeat restriction an HFADDrr (rpt2) with
  // source 0 marked (r) becomes three instructions without repeat bits.
  for (bool Restricted : {false, true}) {
    SCOPED_TRACE(Restricted);
    HazardFixture F;
    ASSERT_TRUE(F.load("$hr0_a = HFADDrr $hr1_b, $hr2_a, 163841\nEND 0",
                       "mk4kv1-unknown-unknown", 1, 1));
    // The function hands out its subtarget as const, so the cast is needed to set the workaround
    // word. That has to happen after loading, when the function exists, and before the run that
    // reads it.
    auto &ST = const_cast<VGPUSubtarget &>(F.fn().getSubtarget<VGPUSubtarget>());
    ST.setWorkaroundWord(0, Restricted ? uint32_t(VGPUSubtarget::HalfRepeatRestriction) : 0u);
    // Asked before the run, because the run may replace the front instruction this looks at.
    EXPECT_EQ(VGPU::mustExpandRepeat(F.fn().front().front(), Restricted, false, false),
              Restricted);
    F.run("VGPUPreEmit");
    // The flags 163841 are 1 + 2 x 16384 + 131072: two extra repetitions with source 0 advancing.
    // Written out, the destination goes hr0_a, hr0_b, hr0_c and source 0 goes hr1_b, hr1_c, hr1_d,
    // while hr2_a is read three times.
    std::string Want = Restricted ? "bb.0:\n$hr0_a = HFADDrr $hr1_b, $hr2_a, 1\n"
                                    "$hr0_b = HFADDrr $hr1_c, $hr2_a, 1\n"
                                    "$hr0_c = HFADDrr $hr1_d, $hr2_a, 1\nEND 0\n"
                                  : "bb.0:\n$hr0_a = HFADDrr $hr1_b, $hr2_a, 163841\nEND 0\n";
    EXPECT_EQ(F.text(), Want);
  }
}

TEST(PreEmit, AddressRegisterForm) {
  // Under the half restriction a long function without IMOVAr turns a
  // repeated HFMULrr into its 'a' form behind an address-register set-up;
  // below 790 instructions the repeat is expanded instead.
  for (auto [Fill, Relative] : {std::pair<unsigned, bool>{798, true}, {787, false}}) {
    SCOPED_TRACE(Fill);
    std::string Body;
    for (unsigned K = 0; K != Fill; ++K)
      Body += "$r1_a = FMOVri 0, 1\n";
    // The second source is a constant register and does not advance, since bit 17 covers source 0
    // alone.
    Body += "$hr0_a = HFMULrr $hr1_b, $hcs0, 163841\nEND 0";
    HazardFixture F;
    ASSERT_TRUE(F.load(Body, "mk4kv1-unknown-unknown", 1, 1));
    auto &ST = const_cast<VGPUSubtarget &>(F.fn().getSubtarget<VGPUSubtarget>());
    ST.setWorkaroundWord(0, VGPUSubtarget::HalfRepeatRestriction);
    F.run("VGPUPreEmit");
    std::vector<std::string> L = F.lines();
    std::string T = F.text();
    if (Relative) {
      // A search limited to position 0 is a prefix test; which half register the pass picks is
      // left open.
      EXPECT_EQ(L[1].rfind("$hr", 0), 0u) << L[1];
      EXPECT_NE(L[1].find("= HIMOVri 0, 1"), std::string::npos) << L[1];
      EXPECT_NE(L[2].find("$hw_a0 = IMOVAr $hr"), std::string::npos) << L[2];
      // The repeat flags stay at 163841 here, as the 'a' form keeps the repetition instead of
      // writing it out.
      EXPECT_NE(T.find("$hr0_a = HFMULar $hr1_b, $hw_a0, 0, $hcs0, 163841"), std::string::npos)
          << T.substr(T.size() - 200);
    } else {
      EXPECT_EQ(T.find("IMOVAr"), std::string::npos);
      // The third and last copy must stand directly before END, with its repeat bits cleared and
      // hcs0 unchanged.
      EXPECT_NE(T.find("$hr0_c = HFMULrr $hr1_d, $hcs0, 1\nEND 0"), std::string::npos)
          << T.substr(T.size() - 200);
    }
  }
}

TEST(PreEmit, ArrayRecordSplit) {
  // In a mid-set kind, an array record of 12 components whose global an
  // instruction uses becomes three records of 4, for b[0], b[1] and b[2];
  // one of 4 components, or one used by constants only, stays.
  const std::string Extra = "  @b = global [12 x float] zeroinitializer\n"
                            "  @c = global [4 x float] zeroinitializer\n"
                            "  @d = global [8 x float] zeroinitializer\n"
                            "  @p = global ptr @d\n"
                            "  define float @user() {\n"
                            "    %x = load float, ptr @b\n    %y = load float, ptr @c\n"
                            "    %z = fadd float %x, %y\n    ret float %z\n  }\n";
  HazardFixture F;
  ASSERT_TRUE(F.load("$r0_a = FMOVri 0, 1\nEND 0", "mk4kv1-unknown-unknown", 0, 4, "main", Extra));
  // Keys 100, 200 and 300 leave room for the pieces: b is split over 100, 104 and 108 without
  // touching the record of c.
  unsigned Key = 100;
  for (const char *Name : {"b", "c", "d"}) {
    VGPUValueRecord R;
    R.V = F.M->getNamedGlobal(Name);
    R.Kind = 9;
    R.ComponentCount = Name[0] == 'b' ? 12 : Name[0] == 'c' ? 4 : 8;
    // Equal start values in each record make the offset of a piece easy to read off at the end.
    R.LocIndex = 0x00100010;
    R.HWReg = 40;
    F.TM->addRegRecord(Key, R);
    Key += 100;
  }
  F.run("VGPUPreEmit");
  // Maps a record's name to its component count and first register. Comparing whole maps also
  // proves that the unsplit "b" is gone.
  std::map<std::string, std::pair<unsigned, unsigned>> Seen;
  for (auto It = F.TM->globalRecordsBegin(); It != F.TM->globalRecordsEnd(); ++It)
    Seen[It->V->getName().str()] = {It->ComponentCount, It->FirstReg};
  std::map<std::string, std::pair<unsigned, unsigned>> Want = {
      {"b[0]", {4, 100}}, {"b[1]", {4, 104}}, {"b[2]", {4, 108}}, {"c", {4, 200}}, {"d", {8, 300}}};
  EXPECT_EQ(Seen, Want);
  VGPUValueRecord R1;
  // The second piece starts 4 components in, so its location goes from 0x00100010 to 0x00100014
  // and its hardware register from 40 to 44.
  ASSERT_TRUE(F.TM->lookupRegRecord(104, R1));
  EXPECT_EQ(R1.LocIndex, 0x00100014u);
  EXPECT_EQ(R1.HWReg, 44);
}

// The generic load gets a block of its own inside a loop. GETONE in bb.1 can go to bb.3, which
// jumps back to bb.1; falling through into bb.2 performs the load and leaves for bb.4, where the
// rest of the old block continues.
TEST(PreEmit, GetOneLoop) {
  HazardFixture F;
  ASSERT_TRUE(F.load("$r0_a = FMOVri 0, 1\n$r1_a = FLOADgen $r4_a, 0, 1, 1\n"
                     "$r2_a = FMOVri 0, 1\nEND 0"));
  auto &ST = const_cast<VGPUSubtarget &>(F.fn().getSubtarget<VGPUSubtarget>());
  // This workaround sits in word 1, unlike the half-precision repeat restriction in word 0.
  ST.setWorkaroundWord(1, VGPUSubtarget::SerializeGenericLoad);
  F.run("VGPUPreEmit");
  EXPECT_EQ(F.text(), "bb.0:\n$r0_a = FMOVri 0, 1\n"
                      "bb.1:\nGETONE %bb.3, 1\n"
                      "bb.2:\n$r1_a = FLOADgen $r4_a, 0, 1, 1\nJUMP %bb.4, 1\n"
                      "bb.3:\nJUMP %bb.1, 1\n"
                      "bb.4:\n$r2_a = FMOVri 0, 1\nEND 0\n");
  // Adding the loop also has to raise the resume count recorded for the module.
  EXPECT_EQ(F.TM->getModuleResumeCount(), 64u);
}

TEST(PreEmit, ChipNops) {
  // Mk1: a load followed by flow gets a NOP in between, across blocks too.
  std::string T = preEmit("bb.0:\n$r1_a = FLOADg $r4_a, 0, 1, 1\nbb.1:\nJUMP %bb.2, 0\nbb.2:\nEND 0",
                          "mk1av1-unknown-unknown");
  // The NOP belongs in front of the jump in bb.1, not behind the load in bb.0, so the pass has to
  // remember the load across the block boundary.
  EXPECT_NE(T.find("bb.1:\nNOP 0, 1\nJUMP %bb.2, 0"), std::string::npos) << T;
}

TEST(PreEmit, TemporaryRegisters) {
  // A half scratch register only: one free half register, no full ones.
  HazardFixture F;
  // The placeholder is written but never read here, and it must still be replaced by a real
  // register before printing.
  ASSERT_TRUE(F.load("$hw_treg16 = HIMOVri 0, 1\n$hr0_a = HIMOVri 1, 1\nEND 0"));
  F.run("VGPUPreEmit");
  std::string T = F.text();
  EXPECT_EQ(T.find("$hw_treg16"), std::string::npos) << T;
  // Saves without their scratch register in use are erased, and every
  // one of three is handled.
  HazardFixture G;
  ASSERT_TRUE(G.load("SAVE_TREG16 $r0_d, 0, $hw_treg16, $hw_treg16, $hw_treg16, $hw_treg16, 1, 1\n"
                     "SAVE_TREG16 $r0_d, 4, $hw_treg16, $hw_treg16, $hw_treg16, $hw_treg16, 1, 1\n"
                     "SAVE_TREG16 $r0_d, 8, $hw_treg16, $hw_treg16, $hw_treg16, $hw_treg16, 1, 1\n"
                     "$r0_a = FMOVri 0, 1\nEND 0"));
  G.run("VGPUPreEmit");
  // The saves name hw_treg16 themselves, and that does not count as a use. Three in a row also
  // catch an erase that makes the walk skip the next instruction.
  EXPECT_EQ(G.text(), "bb.0:\n$r0_a = FMOVri 0, 1\nEND 0\n");
  HazardFixture H;
  // The use of hw_treg16 follows the saves, so whether they are needed cannot be decided from what
  // comes before them.
  ASSERT_TRUE(H.load("SAVE_TREG16 $r0_d, 0, $hw_treg16, $hw_treg16, $hw_treg16, $hw_treg16, 1, 1\n"
                     "SAVE_TREG16 $r0_d, 4, $hw_treg16, $hw_treg16, $hw_treg16, $hw_treg16, 1, 1\n"
                     "SAVE_TREG16 $r0_d, 8, $hw_treg16, $hw_treg16, $hw_treg16, $hw_treg16, 1, 1\n"
                     "$hw_treg16 = HIMOVri 0, 1\nEND 0"));
  H.run("VGPUPreEmit");
  std::string U = H.text();
  EXPECT_EQ(U.find("SAVE_TREG16"), std::string::npos) << U;
  size_t Stores = 0;
  // Each save turns into one store: three saves, three HFSTOREp.
  for (size_t P = U.find("HFSTOREp"); P != std::string::npos; P = U.find("HFSTOREp", P + 1))
    ++Stores;
  EXPECT_EQ(Stores, 3u) << U;
}

TEST(PreEmit, ScratchRegistersAroundRepeats) {
  // Every instruction the repeat merge keeps gets its scratch register, and
  // a merged follower's use counts for nothing, on chips whose rules run
  // between the two steps and on chips without.
  struct Case {
    const char *Name, *In;
    // Opcode names with the number of times each may occur in the output; 0 means that it must be
    // absent.
    std::vector<std::pair<const char *, unsigned>> Counts;
  };
  // The counts are what remains after merging. In "after a run" two of four moves fold, leaving 3.
  // In "written, then read by a run" the four readers fold into one, which together with the write
  // makes 2. The BARYi rows write hr0 beside the pair r0_a, so they may not merge and all 4 or 2
  // stay. In the last row the reader of hw_treg32 is folded away, so the save goes too and no
  // FSTOREp takes its place.
  const Case Cases[] = {
      {"a merged run reading it",
       "$r0_a = FADDrr $hw_treg32, $r2_a, 1\n$r0_b = FADDrr $hw_treg32, $r2_a, 1\nEND 0",
       {{"FADDrr", 1}}},
      {"after a run",
       "$r0_a = FMOVrr $r3_c, 1\n$r0_b = FMOVrr $r3_c, 1\n$hw_treg32 = FMOVrr $r3_c, 1\n"
       "$r3_a = FMOVrr $hw_treg32, 1\nEND 0",
       {{"FMOVrr", 3}}},
      {"a run of four left alone",
       "$hr0_a = BARYi 0, $r0_a, 262145, implicit $hw_treg32\n"
       "$hr0_b = BARYi 1, $r0_a, 262145, implicit $hw_treg32\n"
       "$hr0_c = BARYi 2, $r0_a, 262145, implicit $hw_treg32\n"
       "$hr0_d = BARYi 3, $r0_a, 262145, implicit $hw_treg32\nEND 0",
       {{"BARYi", 4}}},
      {"a pair left alone",
       "$hr0_a = BARYi 0, $r0_a, 262145, implicit $hw_treg32\n"
       "$hr0_b = BARYi 1, $r0_a, 262145, implicit $hw_treg32\nEND 0",
       {{"BARYi", 2}}},
      {"written, then read by a run",
       "$hw_treg32 = FMOVrr $r3_c, 1\n$r0_a = FMOVrr $hw_treg32, 1\n"
       "$r0_b = FMOVrr $hw_treg32, 1\n$r0_c = FMOVrr $hw_treg32, 1\n"
       "$r0_d = FMOVrr $hw_treg32, 1\n$r1_a = FADDrr $hw_treg32, $hw_treg32, 1\nEND 0",
       {{"FMOVrr", 2}, {"FADDrr", 1}}},
      {"only a merged follower reads it",
       "SAVE_TREG32 $r0_d, 0, $hw_treg32, $hw_treg32, $hw_treg32, $hw_treg32, 1, 1\n"
       "$r1_a = FADDrr $r2_a, $r3_a, 1\n$r1_b = FADDrr $r2_b, $r3_a, 1, implicit $hw_treg32\n"
       "END 0",
       {{"FADDrr", 1}, {"FSTOREp", 0}, {"SAVE_TREG32", 0}}},
  };
  for (const Case &C : Cases)
    for (const char *Triple :
         {"mk4kv1-unknown-unknown", "mk3av1-unknown-unknown", "mk2av1-unknown-unknown"}) {
      SCOPED_TRACE(std::string(C.Name) + " on " + Triple);
      std::string T = preEmit(C.In, Triple);
      // A scratch name left in the text would mean that a kept instruction was passed over.
      EXPECT_EQ(T.find("$hw_treg32"), std::string::npos) << T;
      for (auto [What, N] : C.Counts) {
        unsigned Seen = 0;
        for (size_t P = T.find(What); P != std::string::npos; P = T.find(What, P + 1))
          ++Seen;
        EXPECT_EQ(Seen, N) << What << "\n" << T;
      }
    }
}

// Two moves become one instruction with two destinations, which reads both sources before it
// writes. In the first row r1_a therefore still gets the old r0_a although r0_a is overwritten. In
// the second row the later move reads the result of the earlier one, so its source is replaced by
// r0_a. Flags of 4097 on one move prevent the pairing.
TEST(PreEmit, SwizzlePairs) {
  struct Case {
    const char *In, *Out;
  };
  const Case Cases[] = {
      {"$r1_a = IMOVrr $r0_a, 1\n$r0_a = IMOVrr $r2_a, 1",
       "$r1_a, $r0_a = ISWZrr $r0_a, $r2_a, 1149, 1"},
      {"$r1_a = IMOVrr $r0_a, 1\n$r2_a = IMOVrr $r1_a, 1",
       "$r1_a, $r2_a = ISWZrr $r0_a, $r0_a, 1149, 1"},
      {"$r1_a = IMOVrr $r0_a, 4097\n$r2_a = IMOVrr $r3_a, 1", "$r1_a = IMOVrr $r0_a, 4097"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.In);
    HazardFixture F;
    ASSERT_TRUE(F.load(std::string(C.In) + "\nEND 0", "mk4kv1-unknown-unknown", 0, 4));
    // The step is called by itself, so no other part of the pass can alter the moves. It takes no
    // argument, which is why setUp has to give the pass its function first.
    VGPUPreEmit P;
    P.setUp(F.fn());
    P.pairMovesIntoSwizzle();
    std::string T = F.text();
    std::string Want = C.Out;
    // ISWZrr carries the opcode of the moves it replaces as an operand. Filling in the number
    // VGPU::IMOVrr has in this build keeps the check valid when opcodes are renumbered; the row
    // without a swizzle has nothing to fill in.
    size_t At = Want.find("1149");
    if (At != std::string::npos)
      Want.replace(At, 4, std::to_string(VGPU::IMOVrr));
    EXPECT_NE(T.find(Want), std::string::npos) << T;
  }
  // Three candidates: the first two pair, the third waits for a fourth.
  HazardFixture F;
  ASSERT_TRUE(F.load("$r1_a = IMOVrr $r0_a, 1\n$r2_a = IMOVrr $r0_b, 1\n"
                     "$r3_a = IMOVrr $r0_c, 1\n$r4_a = IMOVrr $r0_d, 1\nEND 0",
                     "mk4kv1-unknown-unknown", 0, 4));
  VGPUPreEmit P;
  P.setUp(F.fn());
  P.pairMovesIntoSwizzle();
  std::vector<std::string> L = F.lines();
  // The four lines are the block label, two swizzles and END, so no move is left unpaired.
  ASSERT_EQ(L.size(), 4u) << F.text();
  EXPECT_NE(L[1].find("$r1_a, $r2_a = ISWZrr $r0_a, $r0_b"), std::string::npos) << F.text();
  EXPECT_NE(L[2].find("$r3_a, $r4_a = ISWZrr $r0_c, $r0_d"), std::string::npos) << F.text();
}

} // namespace
