// The list scheduler's graph: edges, kept ends and display texts.

#include "VGPUSchedTestSupport.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

TEST(SchedGraph, EdgeColoursByLatency) {
  SchedRegion R;
  ASSERT_TRUE(R.build("%0 = FMOVri 1, 1\nEND 0\n", 2, 0));
  struct Row {
    unsigned Latency;
    const char *Text;
  } Rows[] = {{0, "color=grey,label=\"0\""},     {1, "color=yellow,label=\"1\""},
              {3, "color=yellow,label=\"3\""},   {4, "color=green,label=\"4\""},
              {10, "color=green,label=\"10\""},  {11, "color=red,label=\"11\""},
              {40, "color=red,label=\"40\""}};
  for (const Row &W : Rows) {
    SUnit A, B;
    B.addPred(SDep(&A, SDep::Barrier));
    B.Preds[0].setLatency(W.Latency);
    EXPECT_EQ(R.D->getEdgeAttributes(&B, 0), W.Text) << W.Latency;
  }
}

TEST(SchedGraph, NodeTexts) {
  SchedRegion R;
  ASSERT_TRUE(R.build("%0 = FMOVri 1, 1\n%1 = FADDrr %0, %0, 1\nEND 0\n", 2, 0));
  EXPECT_EQ(R.D->getGraphNodeLabel(&R.D->EntrySU), "exit");
  EXPECT_EQ(R.D->getGraphNodeLabel(&R.D->ExitSU), "exit");
  EXPECT_EQ(R.D->getDAGName().rfind("dag.", 0), 0u);
  SUnit *Add = R.unit(1);
  ASSERT_TRUE(Add);
  std::string L = R.D->getGraphNodeLabel(Add);
  EXPECT_EQ(L.substr(0, L.find('\n')), std::to_string(Add->NodeNum));
  std::string A = R.D->getNodeAttributes(Add);
  EXPECT_EQ(A.rfind("shape=Mrecord,style=filled,fillcolor=", 0), 0u) << A;
  EXPECT_EQ(R.D->getNodeAttributes(&R.D->EntrySU), "shape=Mrecord,style=filled");
}

TEST(SchedGraph, RegisterEdges) {
  SchedRegion R;
  // %1 reads %0; %0 is defined again below it (anti); two definitions of
  // %2 (output).
  ASSERT_TRUE(R.build("%0 = FMOVri 1, 1\n"
                      "%1 = FADDrr %0, %0, 1\n"
                      "%2 = FMOVri 2, 1\n"
                      "%2 = FMOVri 3, 1\n"
                      "EXTENDREGUSE %1, 1\n"
                      "EXTENDREGUSE %2, 1\n"
                      "END 0\n",
                      2, 0));
  SUnit *Def = R.unit(0), *Use = R.unit(1), *D1 = R.unit(2), *D2 = R.unit(3);
  ASSERT_TRUE(Def && Use && D1 && D2);
  EXPECT_TRUE(R.hasEdge(Def, Use, SDep::Data));
  EXPECT_TRUE(R.hasEdge(D1, D2, SDep::Output));
  EXPECT_FALSE(R.hasEdge(D1, Use, SDep::Data));
}

TEST(SchedGraph, NullRegisterAntiEdgesToEveryLaterDefinition) {
  SchedRegion R;
  ASSERT_TRUE(R.build("liveins: $hw_null0, $r1_a\n"
                      "%9 = FMOVri 1, 1\n"
                      "%1 = FADDrr %9, %9, 1\n"
                      "%0 = COPY $hw_null0\n"
                      "%2 = COPY $r1_a\n"
                      "$hw_null0 = COPY %1\n"
                      "$hw_null0 = COPY %1\n"
                      "$r1_a = COPY %1\n"
                      "$r1_a = COPY %1\n"
                      "EXTENDREGUSE %0, 1\n"
                      "EXTENDREGUSE %2, 1\n"
                      "END 0\n",
                      2, 0));
  SUnit *Null = R.unit(2), *Reg = R.unit(3);
  ASSERT_TRUE(Null && Reg);
  EXPECT_TRUE(R.hasEdge(Null, R.unit(4), SDep::Anti));
  EXPECT_TRUE(R.hasEdge(Null, R.unit(5), SDep::Anti));
  // An ordinary register: only the nearest later definition.
  EXPECT_TRUE(R.hasEdge(Reg, R.unit(6), SDep::Anti));
  EXPECT_FALSE(R.hasEdge(Reg, R.unit(7), SDep::Anti));
}

TEST(SchedGraph, PhisStayAtTheTop) {
  SchedRegion R;
  ASSERT_TRUE(R.build("bb.0:\n"
                      "successors: %bb.1\n"
                      "liveins: $p0_b\n"
                      "%9 = COPY $p0_b\n"
                      "%0 = FMOVri 1, 1\n"
                      "JUMP %bb.1, 0\n"
                      "bb.1:\n"
                      "successors: %bb.1, %bb.2\n"
                      "%2 = PHI %0, %bb.0, %4, %bb.1\n"
                      "%1 = FMOVri 2, 1\n"
                      "%3 = FADDrr %1, %2, 1\n"
                      "%4 = FMULrr %3, %3, 1\n"
                      "BRANCH %9, %bb.1, 0\n"
                      "bb.2:\n"
                      "END 0\n",
                      2, 0, "mk2av1-unknown-unknown", "%9 predrc", 1));
  EXPECT_EQ(R.D->KeptPrefix.size(), 1u);
  EXPECT_EQ(R.D->SUnits.size(), 3u);
}

} // namespace
