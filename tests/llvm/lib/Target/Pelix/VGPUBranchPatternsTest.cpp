//===- VGPUBranchPatternsTest.cpp - Branch forms and sampler copies -------===//
//
// MIR fixtures through the peephole driver: branches on constant-buffer
// compares and bits become BRAC, branches on the AND or OR of two
// predicates BRAA or BRAO; the single copies of a sample's results become
// vector copies after it.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIRTestSupport.h"

#include "VGPUInstrInfo.h"
#include "VGPUPeepholeOptimizer.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/GlobalVariable.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

Register vreg(unsigned I) { return Register::index2VirtReg(I); }

struct DriverRun {
  MIRFixture F;
  std::unique_ptr<VGPUPeepholeOptimizer> P;
  bool make(const std::string &Text) {
    if (!F.read(Text))
      return false;
    P.reset(static_cast<VGPUPeepholeOptimizer *>(createVGPUPeepholeOptimizerPass(0, false)));
    return true;
  }
  void run() { P->runOnMachineFunction(F.mf()); }
  std::vector<MachineInstr *> all(const char *Opc) {
    std::vector<MachineInstr *> Out;
    for (MachineBasicBlock &B : F.mf())
      for (MachineInstr &MI : B)
        if (StringRef(VGPUInstrInfo::getOpcodeName(MI.getOpcode())) == Opc)
          Out.push_back(&MI);
    return Out;
  }
  unsigned count(const char *Opc) { return all(Opc).size(); }
};

// Block 0 ends in the given branch lines; blocks 1 and 2 end the shader.
std::string branching(const std::string &Body, const std::string &Classes,
                      const std::string &Globals = "") {
  std::string Blocks = "bb.0:\nsuccessors: %bb.1, %bb.2\n" + Body +
                       "bb.1:\nEND 0\nbb.2:\nEND 0";
  std::string T = mirModule(Blocks, 1, 1, "", "mk4kv1-unknown-unknown", Classes);
  if (!Globals.empty())
    T.insert(T.find("  define void @main()"), Globals);
  return T;
}

} // namespace

//===----------------------------------------------------------------------===//
// BRAC.

TEST(BranchPatterns, ConstantBufferComparesBecomeBRAC) {
  struct Case {
    const char *Name;
    unsigned Buffer, Modifier;
    bool Buffers0To13, Buffer15, Formed;
    int64_t Code;
  } Cases[] = {
      {"buffer 3", 3, 0, true, false, true, 16},
      {"buffer 3 negated", 3, 1, true, false, true, 18},
      {"buffer 3 with a double negation", 3, 2, true, false, false, 0},
      {"buffer 14", 14, 0, true, true, false, 0},
      {"buffer 15 without its flag", 15, 0, true, false, false, 0},
      {"buffer 15", 15, 0, false, true, true, 16},
      {"buffer 3 without its flag", 3, 0, false, true, false, 0},
  };
  for (const Case &C : Cases) {
    std::string Body = "%10 = IMPLICIT_DEF\n%0, %1, %2, %3 = LDCii %10, 0, 5, " +
                       std::to_string(C.Buffer) +
                       ", 0, 0, 0, 1\n%4 = ICMP32ri %2, 7, 4, 1\nBRANCH %4, %bb.2, " +
                       std::to_string(C.Modifier << 4) + "\nJUMP %bb.1, 0\n";
    DriverRun R;
    ASSERT_TRUE(R.make(branching(Body, "%4 predrc"))) << C.Name;
    R.F.TM->getCompileFlags().BracBuffers0To13 = C.Buffers0To13;
    R.F.TM->getCompileFlags().BracBuffer15 = C.Buffer15;
    R.P->BracIndex = 5;
    R.run();
    ASSERT_EQ(R.count("BRAC"), C.Formed ? 1u : 0u) << C.Name;
    EXPECT_EQ(R.count("BRANCH"), C.Formed ? 0u : 1u) << C.Name;
    EXPECT_TRUE(R.F.verifies()) << C.Name;
    if (!C.Formed)
      continue;
    MachineInstr &B = *R.all("BRAC")[0];
    EXPECT_EQ(B.getOperand(0).getImm(), 5) << C.Name;
    EXPECT_EQ(B.getOperand(1).getImm(), int64_t(C.Buffer)) << C.Name;
    // 16 x 5 + 4 x component 2.
    EXPECT_EQ(B.getOperand(2).getImm(), 88) << C.Name;
    EXPECT_EQ(B.getOperand(3).getImm(), 7) << C.Name;
    EXPECT_EQ(B.getOperand(4).getImm(), C.Code) << C.Name;
    EXPECT_EQ(B.getOperand(5).getReg(), vreg(2)) << C.Name;
    EXPECT_EQ(B.getOperand(6).getMBB()->getNumber(), 2) << C.Name;
    EXPECT_EQ(R.P->BracIndex, 6u);
    EXPECT_EQ(R.F.TM->BracCount, 6u);
  }
}

TEST(BranchPatterns, BitTestsAndTheBRACBudget) {
  const char *G = "  @g = constant <5 x i32> <i32 0, i32 0, i32 0, i32 14, i32 64>\n";
  struct Case {
    const char *Name;
    unsigned Modifier, Index;
    bool Formed;
  } Cases[] = {
      {"bit test", 0, 0, true},
      // A negated bit test has no code of its own.
      {"negated bit test", 1, 0, false},
      // 32 made already: the 33rd keeps its branch.
      {"33rd candidate", 0, 32, false},
      {"32nd candidate", 0, 31, true},
  };
  for (const Case &C : Cases) {
    // The bit number comes from a move of 3.
    std::string Body = "%0, %1, %2, %3 = IFAKEMOV4ri 0, @g, 0\n%9 = IMOVri 3, 1\n"
                       "%4 = GETBITrr %1, %9, 1\n"
                       "BRANCH %4, %bb.2, " +
                       std::to_string(C.Modifier << 4) + "\nJUMP %bb.1, 0\n";
    DriverRun R;
    ASSERT_TRUE(R.make(branching(Body, "%4 predrc", G))) << C.Name;
    VGPUValueRecord Rec;
    Rec.V = R.F.M->getGlobalVariable("g");
    Rec.FirstReg = vreg(0).id();
    Rec.ComponentCount = 4;
    R.F.TM->addRegRecord(vreg(0).id(), Rec);
    R.F.TM->getCompileFlags().BracBitTest = 1;
    R.P->BracIndex = C.Index;
    R.run();
    ASSERT_EQ(R.count("BRAC"), C.Formed ? 1u : 0u) << C.Name;
    if (C.Formed) {
      MachineInstr &B = *R.all("BRAC")[0];
      EXPECT_EQ(B.getOperand(1).getImm(), 14) << C.Name;
      EXPECT_EQ(B.getOperand(2).getImm(), 68) << C.Name;
      EXPECT_EQ(B.getOperand(3).getImm(), 3) << C.Name;
      EXPECT_EQ(B.getOperand(4).getImm(), 0) << C.Name;
    }
  }
}

//===----------------------------------------------------------------------===//
// BRAA and BRAO.

TEST(BranchPatterns, AndOrBranchesBecomeBRAAOrBRAO) {
  struct Case {
    const char *Name, *Logic;
    unsigned Modifier;
    bool NextThenJump;
    const char *Form;
    uint64_t Negations;
    unsigned Target;
  } Cases[] = {
      {"AND", "HANDrr", 0, false, "BRAA", 0, 2},
      {"negated AND", "HANDrr", 1, false, "BRAO", 0x50, 2},
      {"OR", "HORrr", 0, false, "BRAO", 0, 2},
      // To the next block with a JUMP after it: the JUMP's target, the
      // other form, both negated.
      {"OR to the next block", "HORrr", 0, true, "BRAA", 0x50, 2},
  };
  for (const Case &C : Cases) {
    std::string Body = "%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%2 = ICMP32rr %0, %1, 0, 1\n"
                       "%3 = ICMP32rr %1, %0, 2, 1\n%4 = " +
                       std::string(C.Logic) + " %2, %3, 1\n";
    Body += C.NextThenJump ? "BRANCH %4, %bb.1, 0\nJUMP %bb.2, 0\n"
                           : "BRANCH %4, %bb.2, " + std::to_string(C.Modifier << 4) +
                                 "\nJUMP %bb.1, 0\n";
    DriverRun R;
    ASSERT_TRUE(R.make(branching(Body, "%2 halfrc;%3 halfrc;%4 predrc"))) << C.Name;
    R.run();
    std::vector<MachineInstr *> B = R.all(C.Form);
    ASSERT_EQ(B.size(), 1u) << C.Name;
    EXPECT_EQ(R.count("BRANCH"), 0u) << C.Name;
    EXPECT_EQ(R.count("JUMP"), C.NextThenJump ? 0u : 1u) << C.Name;
    EXPECT_EQ(B[0]->getOperand(2).getMBB()->getNumber(), int(C.Target)) << C.Name;
    EXPECT_EQ(uint64_t(B[0]->getOperand(3).getImm()) & 0xF0, C.Negations) << C.Name;
    // The predicates are copies of the compares.
    for (unsigned K = 0; K != 2; ++K) {
      MachineInstr *D = R.F.mf().getRegInfo().getVRegDef(B[0]->getOperand(K).getReg());
      ASSERT_TRUE(D) << C.Name;
      EXPECT_EQ(D->getOpcode(), unsigned(VGPU::ICMP32rr)) << C.Name;
      EXPECT_EQ(D->getOperand(3).getImm(), K ? 2 : 0) << C.Name;
      EXPECT_TRUE(VGPUInstrInfo::getInstrFlagsImm(*D) >> 24 & 1) << C.Name;
    }
    EXPECT_EQ(R.F.mf().front().succ_size(), 2u) << C.Name;
    EXPECT_TRUE(R.F.verifies()) << C.Name;
  }
}

TEST(BranchPatterns, LeavesWithoutAPredicateFormReadHalfRegisters) {
  // The OR's leaves are plain values (the walk passes the narrowing of the
  // first): the word is narrowed again and each is tested by an HANDrr of
  // itself.
  std::string Body = "%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%5 = CVTr %0, 1284, 0\n"
                     "%4 = HORrr %5, %1, 1\nBRANCH %4, %bb.2, 0\nJUMP %bb.1, 0\n";
  DriverRun R;
  ASSERT_TRUE(R.make(branching(Body, "%1 halfrc;%4 predrc;%5 halfrc")));
  R.run();
  ASSERT_EQ(R.count("BRAO"), 1u);
  MachineInstr &B = *R.all("BRAO")[0];
  MachineRegisterInfo &MRI = R.F.mf().getRegInfo();
  MachineInstr *P0 = MRI.getVRegDef(B.getOperand(0).getReg());
  MachineInstr *P1 = MRI.getVRegDef(B.getOperand(1).getReg());
  ASSERT_TRUE(P0 && P1);
  EXPECT_EQ(P0->getOpcode(), unsigned(VGPU::HANDrr));
  MachineInstr *Narrow = MRI.getVRegDef(P0->getOperand(1).getReg());
  ASSERT_TRUE(Narrow);
  EXPECT_EQ(Narrow->getOpcode(), unsigned(VGPU::CVTr));
  EXPECT_EQ(Narrow->getOperand(1).getReg(), vreg(0));
  EXPECT_EQ(Narrow->getOperand(2).getImm(), 0x504);
  EXPECT_EQ(P1->getOperand(1).getReg(), vreg(1));
}

//===----------------------------------------------------------------------===//
// Copies after a sample.

TEST(RegisterGroups, CopiesAfterASampleBecomeVectorCopies) {
  struct Case {
    const char *Name, *Copies;
    std::vector<std::pair<const char *, unsigned>> Counts;
  } Cases[] = {
      {"four in a row", "%8 = COPY %4\n%9 = COPY %5\n%10 = COPY %6\n%11 = COPY %7\n",
       {{"MULTICOPY4rr", 1}}},
      {"one source twice", "%8 = COPY %4\n%9 = COPY %4\n", {{"MULTICOPY2rr", 1}}},
      {"not consecutive", "%8 = COPY %4\n%10 = COPY %5\n", {{"MULTICOPY2rr", 0}}},
      {"one pair and a single", "%8 = COPY %4\n%9 = COPY %5\n%12 = COPY %6\n",
       {{"MULTICOPY2rr", 1}}},
      {"a repeated source breaks the run", "%9 = COPY %5\n%10 = COPY %5\n%8 = COPY %4\n",
       {{"MULTICOPY3rr", 0}, {"MULTICOPY2rr", 1}}},
      {"moves of another type", "%8 = IMOVrr %4, 1\n%9 = IMOVrr %5, 1\n",
       {{"MULTICOPY2rr", 0}, {"IMOVrr", 2}}},
      {"moves of the sample's type", "%8 = FMOVrr %4, 1\n%9 = FMOVrr %5, 1\n",
       {{"MULTICOPY2rr", 1}, {"FMOVrr", 0}}},
  };
  for (const Case &C : Cases) {
    std::string Body = "%2 = IMPLICIT_DEF\n%3 = IMPLICIT_DEF\n"
                       "%4, %5, %6, %7 = FSAMi %2, %3";
    for (int I = 0; I != 7; ++I)
      Body += ", undef $hw_null0";
    Body += ", 0, 0, 0, 0, 0, 0, 15\n" + std::string(C.Copies);
    for (unsigned K = 8; K != 13; ++K)
      if (std::string(C.Copies).find("%" + std::to_string(K) + " =") == std::string::npos)
        Body += "%" + std::to_string(K) + " = IMPLICIT_DEF\n";
    Body += "FAKESTOREv4 %8, %9, %10, %11, @o, 0, 1\n"
            "FAKESTOREv1 %12, @o, 0, 1\nEND 0";
    std::string T = mirModule(Body, 1, 1, "", "mk4kv1-unknown-unknown", "%2 halfrc;%3 halfrc");
    T.insert(T.find("  define void @main()"), "  @o = external global <4 x float>\n");
    DriverRun R;
    ASSERT_TRUE(R.make(T)) << C.Name;
    R.run();
    // (The driver's copy coalescing takes the single copies later: the
    // verifier shows that every store source keeps its definition.)
    for (auto &[Opc, N] : C.Counts)
      EXPECT_EQ(R.count(Opc), N) << C.Name << ": " << Opc;
    // The vector copies follow the sample.
    MachineInstr &S = *R.all("FSAMi")[0];
    MachineInstr &Next = *std::next(S.getIterator());
    if (R.count("MULTICOPY4rr") + R.count("MULTICOPY2rr")) {
      EXPECT_TRUE(VGPUInstrInfo::isMultiCopy(Next) || Next.isCopy()) << C.Name;
    }
    EXPECT_TRUE(R.F.verifies()) << C.Name;
  }
}
