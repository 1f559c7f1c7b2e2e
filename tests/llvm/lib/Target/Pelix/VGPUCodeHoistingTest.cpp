// Global code hoisting: equal instructions of a branch's successors move
// into the branching block; a successor it does not dominate gets a PHI.

#include "MachineGlobalCodeHoisting.h"
#include "VGPUMIRTestSupport.h"

#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/Support/CommandLine.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

// Runs the hoisting on the fixture's function; the body after it.
std::string hoist(MIRFixture &F, const std::string &Blocks, bool *Changed) {
  EXPECT_TRUE(F.read(mirModule(Blocks, 0, 1)));
  MachineDominatorTree DT(F.mf());
  MachineGlobalCodeHoisting P;
  P.setDomTree(&DT);
  *Changed = P.run(F.mf());
  EXPECT_TRUE(F.verifies());
  return F.body();
}

// bb.0 branches to bb.1 and bb.2, both of which it dominates.
const char *Diamond = "bb.0:\n"
                      "successors: %bb.1, %bb.2\n"
                      "liveins: $p0_b\n"
                      "%0 = FMOVri 1, 1\n"
                      "BRANCH $p0_b, %bb.2, 0\n"
                      "bb.1:\n"
                      "successors: %bb.3\n"
                      "%1 = FADDrr %0, %0, 1\n"
                      "%2 = FMULrr %1, %1, 1\n"
                      "JUMP %bb.3, 0\n"
                      "bb.2:\n"
                      "successors: %bb.3\n"
                      "%3 = FADDrr %0, %0, 1\n"
                      "%4 = FMULrr %3, %0, 1\n"
                      "bb.3:\n"
                      "END 0\n";

TEST(CodeHoisting, DominatedSuccessorsShareOneCopy) {
  MIRFixture F;
  bool Changed = false;
  std::string B = hoist(F, Diamond, &Changed);
  EXPECT_TRUE(Changed);
  // One FADDrr, in the branching block before its branch; the later uses
  // read the hoisted copy; no PHI.
  size_t Add = B.find("FADDrr %0, %0");
  ASSERT_NE(Add, std::string::npos) << B;
  EXPECT_EQ(B.find("FADDrr", Add + 1), std::string::npos) << B;
  EXPECT_LT(Add, B.find("BRANCH")) << B;
  EXPECT_EQ(B.find("PHI"), std::string::npos) << B;
  // The two products differ and stay in their blocks.
  EXPECT_NE(B.find("FMULrr"), std::string::npos);
  EXPECT_NE(B.find("FMULrr", B.find("FMULrr") + 1), std::string::npos);
}

TEST(CodeHoisting, OtherPredecessorGetsPHI) {
  // bb.1 branches to bb.2 (dominated) and bb.4, which is also reached from
  // bb.3: bb.4 gets a PHI of bb.3's copy and the hoisted one. Without the
  // expression in bb.3, a copy is placed there (bb.3 has one successor).
  for (bool InOther : {true, false}) {
    std::string Other = InOther ? "%5 = FADDrr %0, %0, 1\n" : "";
    std::string Blocks = "bb.0:\n"
                         "successors: %bb.1, %bb.3\n"
                         "liveins: $p0_b\n"
                         "%9 = COPY $p0_b\n"
                         "%0 = FMOVri 1, 1\n"
                         "BRANCH %9, %bb.3, 0\n"
                         "bb.1:\n"
                         "successors: %bb.2, %bb.4\n"
                         "BRANCH %9, %bb.4, 0\n"
                         "bb.2:\n"
                         "successors: %bb.5\n"
                         "%1 = FADDrr %0, %0, 1\n"
                         "JUMP %bb.5, 0\n"
                         "bb.3:\n"
                         "successors: %bb.4\n" +
                         Other +
                         "JUMP %bb.4, 0\n"
                         "bb.4:\n"
                         "successors: %bb.5\n"
                         "%2 = FADDrr %0, %0, 1\n"
                         "%3 = FMULrr %2, %2, 1\n"
                         "bb.5:\n"
                         "END 0\n";
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule(Blocks, 0, 1, "", "mk4kv1-unknown-unknown",
                                 "%9 predrc")));
    MachineDominatorTree DT(F.mf());
    MachineGlobalCodeHoisting P;
    P.setDomTree(&DT);
    EXPECT_TRUE(P.run(F.mf())) << InOther;
    EXPECT_TRUE(F.verifies());
    std::string B = F.body();
    size_t Phi = B.find("PHI");
    ASSERT_NE(Phi, std::string::npos) << B;
    EXPECT_NE(B.find("FMULrr", Phi), std::string::npos) << B;
    // The copies of bb.1 and bb.3 are hoisted again, into bb.0.
    EXPECT_LT(B.find("FADDrr"), B.find("BRANCH")) << B;
    size_t N = 0;
    for (size_t At = B.find("FADDrr"); At != std::string::npos;
         At = B.find("FADDrr", At + 1))
      ++N;
    EXPECT_EQ(N, 1u) << B;
  }
}

TEST(CodeHoisting, NonCandidatesStay) {
  struct Case {
    const char *Name;
    const char *Instr;
  } Cases[] = {
      {"copy", "%1:fullrc = COPY %0\n"},
      {"physical register", "$r1_a = FADDrr %0, %0, 1\n"},
  };
  for (const Case &C : Cases) {
    std::string Blocks = std::string("bb.0:\nsuccessors: %bb.1, %bb.2\nliveins: $p0_b\n"
                                     "%0 = FMOVri 1, 1\n"
                                     "BRANCH $p0_b, %bb.2, 0\nbb.1:\n"
                                     "successors: %bb.3\n") +
                         C.Instr + "JUMP %bb.3, 0\nbb.2:\nsuccessors: %bb.3\n" +
                         C.Instr + "bb.3:\nEND 0\n";
    MIRFixture F;
    bool Changed = true;
    hoist(F, Blocks, &Changed);
    EXPECT_FALSE(Changed) << C.Name;
  }
}

TEST(CodeHoisting, SelfLoopHoistsNothing) {
  const char *Blocks = "bb.0:\n"
                       "successors: %bb.0, %bb.1\n"
                       "liveins: $p0_b\n"
                       "%0 = FMOVri 1, 1\n"
                       "%1 = FADDrr %0, %0, 1\n"
                       "BRANCH $p0_b, %bb.0, 0\n"
                       "bb.1:\n"
                       "%2 = FADDrr %0, %0, 1\n"
                       "END 0\n";
  MIRFixture F;
  bool Changed = true;
  hoist(F, Blocks, &Changed);
  EXPECT_FALSE(Changed);
}

TEST(CodeHoisting, OffByDefaultAndNamed) {
  auto &Opts = cl::getRegisteredOptions();
  ASSERT_TRUE(Opts.count("disable-machine-gch"));
  EXPECT_TRUE(isMachineGCHDisabled());
  EXPECT_EQ(Opts["disable-machine-gch"]->HelpStr,
            "Disable Machine Global Code Hoisting/Unification");
  initializeVGPUTarget();
  const PassInfo *PI = PassRegistry::getPassRegistry()->getPassInfo(StringRef("machine-gch"));
  ASSERT_TRUE(PI);
  EXPECT_EQ(PI->getPassName(), "Machine Global Code Hoisting/Unification");
}

} // namespace
