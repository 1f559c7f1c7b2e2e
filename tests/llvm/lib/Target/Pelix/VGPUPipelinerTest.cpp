// The software pipeliner's loop selection and gate: this target's loop
// analysis refuses every loop.

#include "ModuloSoftwarePipeliner.h"
#include "VGPUMIRTestSupport.h"

#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineLoopInfo.h"
#include "llvm/Support/CommandLine.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

// bb.1 loops on itself inside the loop bb.1-bb.2; bb.3 is a second loop.
const char *Nest = "bb.0:\n"
                   "successors: %bb.1\n"
                   "liveins: $p0_b\n"
                   "%9 = COPY $p0_b\n"
                   "%0 = FMOVri 1, 1\n"
                   "JUMP %bb.1, 0\n"
                   "bb.1:\n"
                   "successors: %bb.1, %bb.2\n"
                   "%1 = FADDrr %0, %0, 1\n"
                   "BRANCH %9, %bb.1, 0\n"
                   "bb.2:\n"
                   "successors: %bb.1, %bb.3\n"
                   "%2 = FMULrr %0, %0, 1\n"
                   "BRANCH %9, %bb.1, 0\n"
                   "bb.3:\n"
                   "successors: %bb.3, %bb.4\n"
                   "%3 = FMULrr %0, %0, 1\n"
                   "BRANCH %9, %bb.3, 0\n"
                   "bb.4:\n"
                   "END 0\n";

// Loop info builds one loop per header, so the back edges bb.1 to bb.1 and bb.2 to bb.1 belong to
// one loop headed by bb.1, and bb.3 heads another. That gives the two entries expected here, each
// without subloops.
TEST(Pipeliner, InnermostFirstChildOfEachNest) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule(Nest, 0, 1, "", "mk4kv1-unknown-unknown", "%9 predrc")));
  MachineDominatorTree DT(F.mf());
  // The dominator tree has to exist first: an edge counts as a back edge when its target dominates
  // its source.
  MachineLoopInfo MLI(DT);
  std::vector<MachineLoop *> L = ModuloSoftwarePipeliner::selectLoops(MLI);
  ASSERT_EQ(L.size(), 2u);
  std::vector<unsigned> Headers;
  for (MachineLoop *X : L) {
    EXPECT_TRUE(X->getSubLoops().empty());
    Headers.push_back(X->getHeader()->getNumber());
  }
  // Sorting keeps the order in which the loops are selected out of the check.
  std::sort(Headers.begin(), Headers.end());
  EXPECT_EQ(Headers, (std::vector<unsigned>{1, 3}));
}

// Uses the nest in which the selection test finds two loops, so the refusal is not the result of
// an empty candidate list.
TEST(Pipeliner, EveryLoopRefusedAtTheLoopAnalysis) {
  MIRFixture F;
  ASSERT_TRUE(F.read(mirModule(Nest, 0, 1, "", "mk4kv1-unknown-unknown", "%9 predrc")));
  // Taken before the run, so that the comparison at the end shows a refused loop leaves the
  // instructions as they were.
  std::string Before = F.body();
  MachineDominatorTree DT(F.mf());
  MachineLoopInfo MLI(DT);
  ModuloSoftwarePipeliner P;
  EXPECT_FALSE(P.runOnLoops(F.mf(), MLI));
  EXPECT_EQ(P.Attempted, 0u);
  EXPECT_EQ(F.body(), Before);
}

TEST(Pipeliner, Options) {
  // The pass lookup at the end answers null for an unregistered pass, so the target is initialised
  // first.
  initializeVGPUTarget();
  auto &Opts = cl::getRegisteredOptions();
  struct Row {
    const char *Name, *Help;
  } Rows[] = {{"enable-swp", "Enable Software Pipelining"},
              {"swp-max-mii", "Size limit for the the MII."},
              {"swp-max-stages",
               "Maximum stages allowed in the generated scheduled."}};
  for (const Row &R : Rows) {
    // Fatal on purpose: indexing the option map with an unknown name would insert a null entry,
    // which the next line would dereference.
    ASSERT_TRUE(Opts.count(R.Name)) << R.Name;
    // Help texts are compared to the letter, odd wording included.
    EXPECT_EQ(Opts[R.Name]->HelpStr, R.Help);
  }
  // Nothing in this test sets either option, so 10 and 1 are what the getters answer on their own.
  EXPECT_EQ(getSwpMaxMii(), 10);
  EXPECT_EQ(getSwpMaxStages(), 1);
  // The selection-DAG heuristic's options are accepted.
  for (const char *N :
       {"disable-choose-between-burr-and-hybrid-sched-heur",
        "sched-heur-min-int-insts-ratio", "sched-heur-min-num-loads",
        "sched-heur-loads-ratio", "sched-heur-long-latency-insts-ratio",
        "sched-heur-loads-stores-ratio", "sched-heur-min-height",
        "sched-heur-load-height-insts-ratio"})
    EXPECT_TRUE(Opts.count(N)) << N;
  const PassInfo *PI = PassRegistry::getPassRegistry()->getPassInfo(StringRef("softwarepipe"));
  ASSERT_TRUE(PI);
  EXPECT_EQ(PI->getPassName(), "Modulo Software Pipelining");
}

} // namespace
