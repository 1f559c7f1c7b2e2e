//===- VGPUResumeCountTest.cpp - Nesting depth of divergent branches ------===//

#include "VGPUResumeCount.h"
#include "VGPUEncoderTestSupport.h"

#include "llvm/VGPU/VGPUAttributes.h"

#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineLoopInfo.h"

using namespace llvm;
using namespace vgpu_test;

namespace {

// One function "main" per block list: each entry is a block's successors
// ("" for none) and whether it ends with a JUMP.
struct Block {
  const char *Succs;
  bool Jump = false;
  const char *Body = "";
};

std::string mir(const std::vector<Block> &Blocks, bool Kernel = false) {
  std::string S = "--- |\n  define void @main() ";
  S += Kernel ? "\"kernel\" " : "";
  S += "{ ret void }\n...\n---\nname: main\nfailedISel: true\nbody: |\n";
  for (unsigned I = 0; I != Blocks.size(); ++I) {
    S += "  bb." + std::to_string(I) + ":\n";
    if (*Blocks[I].Succs)
      S += std::string("    successors: ") + Blocks[I].Succs + "\n";
    S += Blocks[I].Body;
    if (Blocks[I].Jump)
      S += "    JUMP %bb.0, 0\n";
    else if (!*Blocks[I].Succs)
      S += "    END 0\n";
  }
  return S + "...\n";
}

struct Counted {
  MirModule Mod;
  MachineFunction *MF = nullptr;
  bool Computed = false;
  Counted(const std::vector<Block> &Blocks,
          const char *Triple = "mk3av1-unknown-unknown", bool Kernel = false) {
    EXPECT_TRUE(Mod.load(mir(Blocks, Kernel), Triple)) << Mod.Error;
    MF = Mod.function("main");
    if (!MF)
      return;
    // The record the call-graph pass would make holds the attributes.
    Mod.TM->addFunctionRecord(MF->getFunction(), &MF->getFunction());
    Computed = run(*Mod.TM, *MF);
  }
  static bool run(VGPUTargetMachine &, MachineFunction &MF) {
    MachineDominatorTree DT(MF);
    MachineLoopInfo LI(DT);
    VGPUResumeCount P;
    return P.computeCounts(MF, DT, LI);
  }
  uint32_t attr(unsigned Kind) const {
    return Mod.TM->getFunctionAttr(&MF->getFunction(), Kind);
  }
};

} // namespace

TEST(ResumeCount, LevelsOfBranchesJoinsAndLoops) {
  struct Case {
    const char *Name;
    std::vector<Block> Blocks;
    uint32_t Count;
  } Cases[] = {
      {"straight line", {{""}}, 0},
      {"if-then-else", {{"%bb.1, %bb.2"}, {"%bb.3"}, {"%bb.3"}, {""}}, 1},
      {"if-then-else with a jump",
       {{"%bb.1, %bb.2"}, {"%bb.3", true}, {"%bb.3"}, {""}},
       2},
      {"nested if-then-else",
       {{"%bb.1, %bb.5"},
        {"%bb.2, %bb.3"},
        {"%bb.4"},
        {"%bb.4"},
        {"%bb.6"},
        {"%bb.6"},
        {""}},
       2},
      // The header branches out of the loop: 0 + depth 1 + 1.
      {"loop of depth 1", {{"%bb.1"}, {"%bb.2, %bb.3"}, {"%bb.1"}, {""}}, 2},
      // A jump adds nothing to a maximum of 0.
      {"straight line with a jump", {{"%bb.1"}, {"%bb.2", true}, {""}}, 0},
  };
  for (const Case &C : Cases) {
    Counted R(C.Blocks);
    ASSERT_TRUE(R.MF) << C.Name;
    EXPECT_TRUE(R.Computed) << C.Name;
    EXPECT_EQ(R.attr(2), C.Count) << C.Name;
    EXPECT_EQ(R.Mod.TM->getModuleResumeCount(), C.Count) << C.Name;
  }
}

// Deeply nested loops: bb.0 enters headers bb.1 .. bb.D (each inside the
// previous), then latches bb.D+1 .. bb.2D, latch k going back to header
// D+1-k and on to the next; the last latch leaves. The innermost latch
// counts D + 1 and the count is cut to 64, with or without a jump.
TEST(ResumeCount, CountIsLimitedTo64) {
  const unsigned D = 70;
  std::vector<std::string> Succs(2 * D + 2);
  for (unsigned H = 0; H != D + 1; ++H)
    Succs[H] = "%bb." + std::to_string(H + 1);
  for (unsigned K = 1; K <= D; ++K)
    Succs[D + K] = "%bb." + std::to_string(D + 1 - K) + ", %bb." +
                   std::to_string(D + K + 1);
  for (bool Jump : {false, true}) {
    std::vector<Block> Blocks;
    for (unsigned I = 0; I != Succs.size(); ++I)
      Blocks.push_back({Succs[I].c_str(), Jump && I == 0});
    Counted R(Blocks);
    ASSERT_TRUE(R.MF);
    EXPECT_EQ(R.attr(2), 64u) << Jump;
  }
}

TEST(ResumeCount, ModuleCountKeepsTheLargestAndMk2ComputesNothing) {
  Counted Nested({{"%bb.1, %bb.2"},
                  {"%bb.3, %bb.4"},
                  {"%bb.6"},
                  {"%bb.5"},
                  {"%bb.5"},
                  {"%bb.6"},
                  {""}});
  ASSERT_TRUE(Nested.MF);
  uint32_t Before = Nested.attr(2);
  EXPECT_EQ(Before, 2u);
  // A larger count from another function stays when this one counts again.
  Nested.Mod.TM->raiseModuleResumeCount(5);
  EXPECT_EQ(Nested.Mod.TM->getModuleResumeCount(), 5u);
  Counted::run(*Nested.Mod.TM, *Nested.MF);
  EXPECT_EQ(Nested.Mod.TM->getModuleResumeCount(), 5u);

  Counted Mk2({{"%bb.1, %bb.2"}, {"%bb.3"}, {"%bb.3"}, {""}},
              "mk2av1-unknown-unknown");
  ASSERT_TRUE(Mk2.MF);
  EXPECT_FALSE(Mk2.Computed);
  EXPECT_EQ(Mk2.Mod.TM->getModuleResumeCount(), 0u);
}

// One ALU instruction in a doubly nested loop and one outside loops: 101;
// memory and flow weighted the same way, END and NOP not counted.
TEST(ResumeCount, KernelCountsAreLoopWeighted) {
  const char *Alu = "    $r0_a = FADDrr $r1_a, $r1_b, 0\n";
  Counted R({{"%bb.1", false, Alu},
             {"%bb.2"},
             {"%bb.2, %bb.3", false, Alu},
             {"%bb.1, %bb.4"},
             {""}},
            "mk3av1-unknown-unknown", true);
  ASSERT_TRUE(R.MF);
  EXPECT_EQ(R.attr(12), 101u);
  EXPECT_EQ(R.attr(13), 0u);
  EXPECT_EQ(R.attr(14), 0u);
}
