//===- VGPUCombinerTest.cpp - The pre-allocation combiner's walks ---------===//
//
// Two lanes whose sources are not killed: the first walk refuses them (the
// register balance is negative), the second walk takes them when their
// destinations already form a run; a language-7, kind-7 module takes them
// in the first walk when the function is ALU-dominated, keeps the pseudo,
// and writes the keep-pseudo hint kind.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIRTestSupport.h"

#include "VGPUInstrInfo.h"

using namespace llvm;
using namespace vglc_test;

namespace {

unsigned count(const std::string &Text, const std::string &What) {
  unsigned N = 0;
  for (size_t P = Text.find(What); P != std::string::npos;
       P = Text.find(What, P + 1))
    ++N;
  return N;
}

// Two FADDrr lanes reading %2 and %3 (not killed) and the common %4.
const char *const Pair = "liveins: $r9_a\n"
                         "%2:fullrc = FLOADg $r9_a, 0, 1, 1\n"
                         "%3:fullrc = FLOADg $r9_a, 4, 1, 1\n"
                         "%4:fullrc = FLOADg $r9_a, 8, 1, 1\n"
                         "%0:fullrc = FADDrr %2, %4, 1\n"
                         "%1:fullrc = FADDrr %3, %4, 1\n"
                         "COMBINEVEC2 %0, %1, 15\n"
                         "FSTOREp $r9_a, 0, %0, %1, %2, %3, 4, 1\n"
                         "FSTOREp $r9_a, 16, %4, %4, %4, %4, 4, 1\n"
                         "END 0\n";

struct Run {
  MIRFixture F;
  std::string Body;
};

std::unique_ptr<Run> combine(unsigned Lang, unsigned Kind,
                             const std::string &Hints, bool ALUDominated) {
  auto R = std::make_unique<Run>();
  EXPECT_TRUE(R->F.read(mirModule(Pair, Lang, Kind,
                                  "  regHints: '" + Hints + "'\n")));
  if (!R->F.M)
    return R;
  R->F.TM->setALUDominated(ALUDominated);
  VGPUPassArgs Args;
  Args.TM = R->F.TM.get();
  Args.A = 1;
  std::unique_ptr<Pass> P(createVGPUPassByName("VGPUCombiner", Args));
  EXPECT_TRUE(P);
  auto *MP = static_cast<VGPUMachineFunctionPass *>(P.get());
  MP->doDirectInitialization(*R->F.M);
  MP->runDirect(R->F.mf());
  R->Body = R->F.body();
  EXPECT_TRUE(R->F.verifies()) << R->Body;
  return R;
}

TEST(Combiner, TheSecondWalkTakesLanesThatAlreadyFormARun) {
  // Destinations of hint kind 12: the first walk's balance refuses, and
  // the second walk wants kind 1, 3, 4 or 5.
  auto Refused = combine(0, 1, "%0 12 0;%1 12 0;%2 3 1;%3 3 256", false);
  EXPECT_EQ(count(Refused->Body, "VECTORr"), 0u) << Refused->Body;
  EXPECT_EQ(count(Refused->Body, "COMBINEVEC2"), 1u);
  // Destinations and stepped sources in runs of kind 3 (positions 0 and
  // 1): the second walk builds the group on the runs and the pseudo goes.
  auto Taken = combine(0, 1, "%0 3 1;%1 3 256;%2 3 1;%3 3 256", false);
  EXPECT_EQ(count(Taken->Body, "%0:fullrc, %1:fullrc, $noreg, $noreg = VECTORr "
                               "%2, %3, $noreg, $noreg, %4, %4, $noreg, $noreg, "
                               "$noreg, $noreg, $noreg, $noreg, 2, "),
            1u)
      << Taken->Body;
  EXPECT_EQ(count(Taken->Body, "COMBINEVEC"), 0u);
  EXPECT_EQ(count(Taken->Body, "FADDrr"), 0u);
}

TEST(Combiner, LanguageSevenKindSevenIgnoresTheBalanceWhenALUDominated) {
  // Not ALU-dominated: the combiner leaves such a module alone.
  const char *Hints = "%0 12 0;%1 12 0;%2 3 1;%3 3 256";
  auto Alone = combine(7, 7, Hints, false);
  EXPECT_EQ(count(Alone->Body, "VECTORr"), 0u) << Alone->Body;
  EXPECT_EQ(count(Alone->Body, "FADDrr"), 2u);
  // ALU-dominated: the negative balance does not refuse; the pseudo stays
  // for the allocator and the new run carries the keep-pseudo kind 6.
  auto Taken = combine(7, 7, Hints, true);
  EXPECT_EQ(count(Taken->Body, "VECTORr"), 1u) << Taken->Body;
  EXPECT_EQ(count(Taken->Body, "FADDrr"), 0u);
  EXPECT_EQ(count(Taken->Body, "COMBINEVEC2"), 1u);
  // The hint records of the run's two new registers.
  std::string Text;
  raw_string_ostream OS(Text);
  printMIR(OS, Taken->F.mf());
  EXPECT_NE(Text.find(" 6 1;"), std::string::npos) << Text;
  EXPECT_NE(Text.find(" 6 256"), std::string::npos) << Text;
  // The same pair in language 0 stays refused.
  auto Refused = combine(0, 1, Hints, true);
  EXPECT_EQ(count(Refused->Body, "VECTORr"), 0u) << Refused->Body;
}

} // namespace
