//===- VGPUVectorizeTest.cpp - Lane tests of repeated instructions --------===//
//
// One table over the lane-compatibility tests and the half-pair predicates:
// register and relative sources, a contradicted lane mode, interpolation
// slots, f32 loads, floating immediates, half pairs with each flag.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIRTestSupport.h"

#include "VGPUTargetDesc.h"
#include "VGPUVectorize.h"

using namespace llvm;
using namespace vglc_test;

namespace {

// Chooses the predicate a row runs, and with it what is handed over: ALU passes the three-entry
// mode array, Move passes its first entry, and Load passes no mode at all, so a Load row keeps -1
// in each place.
enum Test { ALU, Move, Load };

struct Case {
  const char *Name;
  const char *A, *B;
  Test T;
  // Lane distance given to the predicate. f32 loads at 16 and 24 lie 8 bytes, or two lanes, apart:
  // refused with D = 1, accepted with D = 2 when the destinations are $r0_a and $r0_c.
  int D;
  // Reaches canVectorizeALU alone. The row that sets it is still refused, because $r0_a against
  // $r2_a is neither the same register nor one component further on, so source 1 fits no mode.
  bool SkipDep;
  bool Want;
  // One entry a source: 1 steps with the lane, 0 is shared by both lanes, -1 is undecided or has
  // no source. $r1_a, $r2_a against $r1_b, $r2_a gives {1, 0, -1}.
  int Modes[3]; // expected after the test (or preset when Preset)
  // Turns Modes into input. {0, -1, -1} declares source 0 shared, which $r1_a against $r1_b
  // contradicts, so the pair accepted in the first row is refused here.
  bool Preset = false;
};

TEST(VGPUVectorize, LaneCompatibility) {
  const Case Cases[] = {
      {"stepping and common sources", "$r0_a = FADDrr $r1_a, $r2_a, 1",
       "$r0_b = FADDrr $r1_b, $r2_a, 1", ALU, 1, false, true, {1, 0, -1}},
      {"lane B reads lane A's result", "$r0_a = FADDrr $r1_a, $r2_a, 1",
       "$r0_b = FADDrr $r1_b, $r0_a, 1", ALU, 1, false, false, {1, -1, -1}},
      {"the same, dependence skipped", "$r0_a = FADDrr $r1_a, $r2_a, 1",
       "$r0_b = FADDrr $r1_b, $r0_a, 1", ALU, 1, true, false, {1, -1, -1}},
      {"a fixed mode contradicted", "$r0_a = FADDrr $r1_a, $r2_a, 1",
       "$r0_b = FADDrr $r1_b, $r2_a, 1", ALU, 1, false, false, {0, -1, -1},
       true},
      {"destinations two apart at distance 1", "$r0_a = FADDrr $r1_a, $r2_a, 1",
       "$r0_c = FADDrr $r1_a, $r2_a, 1", ALU, 1, false, false, {-1, -1, -1}},
      {"other flags", "$r0_a = FADDrr $r1_a, $r2_a, 1",
       "$r0_b = FADDrr $r1_b, $r2_a, 17", ALU, 1, false, false, {-1, -1, -1}},
      {"interpolation slots one apart", "$r0_a = BARYi 3, $r1_a, 262145",
       "$r0_b = BARYi 4, $r1_a, 262145", ALU, 1, false, true, {1, 0, -1}},
      {"interpolation slots three apart", "$r0_a = BARYi 3, $r1_a, 262145",
       "$r0_b = BARYi 6, $r1_a, 262145", ALU, 1, false, false, {-1, -1, -1}},
      {"f32 loads at 16 and 20", "$r0_a = FLOADg $r9_a, 16, 1, 1",
       "$r0_b = FLOADg $r9_a, 20, 1, 1", Load, 1, false, true, {-1, -1, -1}},
      {"f32 loads at 16 and 24, distance 1", "$r0_a = FLOADg $r9_a, 16, 1, 1",
       "$r0_b = FLOADg $r9_a, 24, 1, 1", Load, 1, false, false, {-1, -1, -1}},
      {"f32 loads at 16 and 24, distance 2", "$r0_a = FLOADg $r9_a, 16, 1, 1",
       "$r0_c = FLOADg $r9_a, 24, 1, 1", Load, 2, false, true, {-1, -1, -1}},
      {"loads of another base", "$r0_a = FLOADg $r9_a, 16, 1, 1",
       "$r0_b = FLOADg $r9_b, 20, 1, 1", Load, 1, false, false, {-1, -1, -1}},
      {"floating immediates", "$r0_a = FMOVri float 1.0, 1",
       "$r0_b = FMOVri float 1.0, 1", Move, 1, false, false, {-1, -1, -1}},
      {"register moves", "$r0_a = FMOVrr $r1_a, 1", "$r0_b = FMOVrr $r1_b, 1",
       Move, 1, false, true, {1, -1, -1}},
      {"a move reading lane A", "$r0_a = FMOVrr $r1_a, 1",
       "$r0_b = FMOVrr $r0_a, 1", Move, 1, false, false, {-1, -1, -1}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    MIRFixture F;
    // The live-ins cover the registers the rows read, apart from $r0_a, which line A defines. A
    // new row that reads another register needs it added here.
    ASSERT_TRUE(F.read(mirModule(std::string("liveins: $r1_a, $r1_b, $r2_a, "
                                             "$r9_a, $r9_b\n") +
                                     C.A + "\n" + C.B + "\nEND 0\n",
                                 0, 1)));
    MachineBasicBlock &MBB = F.mf().front();
    // The row's lines are the first two instructions, ahead of END. Both references point into the
    // function held by F and end with this iteration.
    MachineInstr &A = *MBB.begin(), &B = *std::next(MBB.begin());
    VGPUVectorize::LaneMode Modes[3] = {-1, -1, -1};
    if (C.Preset)
      std::copy(C.Modes, C.Modes + 3, Modes);
    bool Got = false;
    switch (C.T) {
    case ALU:
      Got = VGPUVectorize::canVectorizeALU(A, B, Modes, C.D, true, C.SkipDep);
      break;
    case Move:
      Got = VGPUVectorize::canVectorizeMove(A, B, Modes[0], C.D, true);
      break;
    case Load:
      Got = VGPUVectorize::canVectorizeLoad(A, B, C.D, true);
      break;
    }
    EXPECT_EQ(Got, C.Want);
    // Modes are compared after an accepted pair only. The entries written in refused rows are not
    // checked, and a preset row has nothing to compare.
    if (Got && !C.Preset) {
      for (unsigned I = 0; I != 3; ++I)
        EXPECT_EQ(Modes[I], C.Modes[I]) << "source " << I;
    }
  }
}

// Distance counts components across register numbers: four to a register put R0_d at 3 and R1_a at
// 4, so the distance is 1. A full and a half register have none.
TEST(VGPUVectorize, RegisterDistanceIsArchitecturalWithinAClass) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule("END 0\n", 0, 1)));
  // The END instruction is just the argument that getRegDistance asks for; it names neither
  // register.
  MachineInstr &MI = F.mf().front().front();
  int D = 0;
  EXPECT_TRUE(VGPUVectorize::getRegDistance(MI, VGPU::R0_d, VGPU::R1_a, D));
  EXPECT_EQ(D, 1);
  EXPECT_FALSE(VGPUVectorize::getRegDistance(MI, VGPU::R0_a, VGPU::HR0_b, D));
}

TEST(VGPUVectorize, HalfPairs) {
  // Outside the first block: HR3_b (even) is a half pair only with parity
  // relaxed; HR3_a over HR5_c and HR5_a is one. In the first block only
  // with the entry-block flag.
  std::string Blocks = "bb.0:\n  successors: %bb.1\n"
                       "  liveins: $hr5_a, $hr5_c\n"
                       "  $hr3_a = HFADDrr $hr5_c, $hr5_a, 1\n"
                       "bb.1:\n  liveins: $hr5_a, $hr5_c\n"
                       "  $hr3_b = HFADDrr $hr5_c, $hr5_a, 1\n"
                       "  $hr3_a = HFADDrr $hr5_c, $hr5_a, 1\n"
                       "  END 0\n";
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule(Blocks, 0, 1)));
  // Entry and Odd are the same instruction text in different blocks, so a different answer for
  // them comes from the block alone.
  MachineInstr &Entry = F.mf().front().front();
  MachineInstr &Even = F.mf().back().front();
  MachineInstr &Odd = *std::next(F.mf().back().begin());
  // The first flag admits the entry block and the second relaxes parity, as the pairs of calls on
  // Even and Entry show.
  EXPECT_FALSE(VGPUVectorize::isHalfPairALU(Even, false, false));
  EXPECT_TRUE(VGPUVectorize::isHalfPairALU(Even, false, true));
  EXPECT_TRUE(VGPUVectorize::isHalfPairALU(Odd, false, false));
  EXPECT_FALSE(VGPUVectorize::isHalfPairALU(Entry, false, false));
  EXPECT_TRUE(VGPUVectorize::isHalfPairALU(Entry, true, false));
  // With the other three flags off, the answer for a half pair follows the first flag.
  EXPECT_TRUE(VGPUVectorize::isNonCombinable(Odd, true, false, false, false));
  EXPECT_FALSE(VGPUVectorize::isNonCombinable(Odd, false, false, false, false));
  EXPECT_TRUE(VGPUVectorize::isRepeatedHalfPairALU(Odd, false));
  EXPECT_FALSE(VGPUVectorize::isRepeatedHalfPairALU(Even, false));
}

} // namespace
