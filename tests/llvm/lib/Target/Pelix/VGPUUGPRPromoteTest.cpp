//===- VGPUUGPRPromoteTest.cpp - Uniform values into uniform registers ----===//
//
// The uniformity information and its propagation, the candidates and their
// targets, the selection and the rewrite of "VGPU uGPR Propagate, Promote
// and Fold", on small machine functions; its options and their texts; the
// casts into and out of the uniform registers on every 16-bit pattern.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIRTestSupport.h"
#include "VGPUMIInterpreter.h"

#include "VGPUInstrInfo.h"
#include "VGPUUGPRPromote.h"
#include "VGPUUniformRegState.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/CommandLine.h"

#include <regex>

using namespace llvm;
using namespace vglc_test;

namespace {

// A flags word of 1 with uniformity tag T.
std::string tagged(unsigned T) { return std::to_string(1 | uint64_t(T) << 60); }
// The shift binds before the or, so this is 3 * 2^60 + 1, printed as 3458764513820540929. The low
// 1 is the plain flags word that the other instructions carry.
const std::string T3 = tagged(3);

// Sets a command-line option for one scope.
template <typename T> struct OptScope {
  // A reference to the live option, not a copy. The old value is saved before the constructor's
  // body overwrites it, and the destructor restores it even when a failed ASSERT leaves the test
  // early. Nested scopes on one option unwind in reverse order, so the outermost value comes back
  // last.
  cl::opt<T> &O;
  T Old;
  OptScope(cl::opt<T> &O, T V) : O(O), Old(O) { O = V; }
  ~OptScope() { O = Old; }
};

// Couples a parsed machine function with the pass object, so that a test can run the pass's steps
// one by one and look at its state in between. P.UInfo is a raw pointer into Built or Walked, so
// these must stay alive as long as P is used.
struct Promote {
  MIRFixture F;
  VGPUUGPRPromote P;
  std::unique_ptr<VGPU::UniformityInfo> Built, Walked;

  bool read(const std::string &Blocks, const std::string &Classes = "",
            const std::string &Extra = "",
            const std::string &Triple = "mk4kv1-unknown-unknown") {
    // The fixtures read physical registers without live-ins, which the
    // parser's machine verifier refuses; rowsAdmit checks what matters here.
    std::string Text = mirModule(Blocks, 0, 4, Extra, Triple, Classes);
    // LLVM's machine verifier returns early for functions marked failedISel, which lets the text
    // through. The replacement hangs on the exact tracksRegLiveness line that mirModule writes; if
    // that line changes, the mark is silently not added.
    Text = std::regex_replace(Text, std::regex("\ntracksRegLiveness: true\n"),
                              "\ntracksRegLiveness: true\nfailedISel: true\n");
    return F.read(Text);
  }
  // The instruction rows admit the classes of their registers.
  bool rowsAdmit() {
    // Stands in for the part of the verifier that read() switches off: it asks the target's hook
    // about each instruction and stops at the first one refused, with the reason added to the
    // test's failures.
    const TargetInstrInfo *TII = mf().getSubtarget().getInstrInfo();
    for (const MachineBasicBlock &MBB : mf())
      for (const MachineInstr &MI : MBB) {
        StringRef Err;
        if (!TII->verifyInstruction(MI, Err)) {
          ADD_FAILURE() << Err.str();
          return false;
        }
      }
    return true;
  }
  MachineFunction &mf() { return F.mf(); }
  // Turns the N of %N into a register number, which has the top bit set: %6 is 2147483648 + 6 =
  // 2147483654.
  Register reg(unsigned N) { return Register::index2VirtReg(N); }
  // Steps of the driver up to the collection.
  void collect() {
    // ASSERT macros return from the enclosing function without a value, so collect() has to be
    // void.
    ASSERT_TRUE(P.prepare(mf()));
    MachineRegisterInfo &MRI = mf().getRegInfo();
    Built = std::make_unique<VGPU::UniformityInfo>(mf(), &MRI, P.TRI, P.TM);
    P.UInfo = Built.get();
    // Propagation works on a second information object, and the pass then reads that one. Built
    // keeps its state from before the walk, so tests can compare the two; with the option off,
    // Walked stays null.
    if (UPPFPropagateCmdLine) {
      Walked = std::make_unique<VGPU::UniformityInfo>(mf(), &MRI, P.TRI, P.TM);
      P.propagateUniformity(*Walked);
      P.UInfo = Walked.get();
    }
    // The budget is taken from the option at this point, so an OptScope for it must be open before
    // collect() is called.
    P.MaxUGPRs = UPPFMaxPromotionsCmdLine;
    P.numberInstrs();
    P.findPreambleEnds();
    for (MachineBasicBlock &MBB : mf())
      P.collectBlockCandidates(MBB);
  }
  bool isCandidate(unsigned N) { return P.Candidates.count(reg(N)); }
  std::vector<unsigned> candidates() {
    std::vector<unsigned> V;
    // The registers come out in the order of the candidate map; the expected lists in the tests
    // are written in ascending order to match.
    for (const auto &[R, K] : P.Candidates)
      V.push_back(Register(R).virtRegIndex());
    return V;
  }
  std::string body() { return F.body(); }
};

using V = std::vector<unsigned>;

// -------------------------------------------------------------------------
// Uniformity.

TEST(UGPRUniformity, PropagationAndItsSwitches) {
  // %1 and %4 depend on %0 alone, an immediate. %2 reads the general register $r0_a, and %3
  // inherits that through %2 although its other source is uniform.
  const std::string Blocks = "%0 = FMOVri 1, 1\n%1 = FADDrr %0, %0, 1\n"
                             "%2 = FADDrr %1, $r0_a, 1\n%3 = FADDrr %2, %0, 1\n"
                             "%4 = FADDrr %1, %1, 1\nEND 0\n";
  {
    Promote T;
    ASSERT_TRUE(T.read(Blocks));
    T.collect();
    // Written tags: %0, %1 and %4 uniform; a general physical source ends it.
    std::string B = T.body();
    EXPECT_NE(B.find("%0:fullrc = FMOVri 1, " + T3), std::string::npos) << B;
    EXPECT_NE(B.find("%1:fullrc = FADDrr %0, %0, " + T3), std::string::npos);
    EXPECT_NE(B.find("%2:fullrc = FADDrr %1, $r0_a, 1\n"), std::string::npos);
    EXPECT_NE(B.find("%3:fullrc = FADDrr %2, %0, 1\n"), std::string::npos);
    // at() throws for a missing key, so this also checks that the walk recorded %3 with code 0
    // instead of leaving it out.
    EXPECT_EQ(T.Walked->UniformRegs.at(T.reg(3)), 0u);
    // Candidates are what the walk found (%0 and %1 have uses).
    EXPECT_EQ(T.candidates(), (V{0, 1}));
  }
  {
    // With the switch off no tag is written, and even a direct query for %1 gives 0. The next test
    // asks the same kind of question with the switch at its default and gets 3.
    OptScope<bool> Off(UPPFPropagateCmdLine, false);
    Promote T;
    ASSERT_TRUE(T.read(Blocks));
    T.collect();
    EXPECT_EQ(T.body().find(T3), std::string::npos);
    VGPU::UniformityWork W;
    EXPECT_EQ(T.Built->getRegUniformity(T.reg(1), W), 0u);
    EXPECT_TRUE(T.candidates().empty());
  }
  // Tags and the IR-level map seed the information; recomputing ignores
  // both.
  const std::string Seeded = "%0 = FADDrr $r0_a, $r0_a, " + T3 +
                             "\n%1 = FADDrr $r0_a, $r0_a, 1\n%2 = FADDrr %0, %1, 1\nEND 0\n";
  for (bool Recompute : {false, true}) {
    OptScope<bool> R(UPPFIgnoreBCUCmdLine, Recompute);
    OptScope<bool> Off(UPPFPropagateCmdLine, false);
    Promote T;
    ASSERT_TRUE(T.read(Seeded, "", "  irUniformity: '%1 2'\n"));
    T.collect();
    // The operands are general registers, so uniformity can come from the seeds alone: the tag 3
    // on %0 and the map entry 2 for %1. When recomputing, %0 must not even have an entry.
    EXPECT_EQ(T.Built->UniformRegs.count(T.reg(0)) == 1, !Recompute);
    if (!Recompute) {
      EXPECT_EQ(T.Built->UniformRegs.at(T.reg(0)), 3u);
      EXPECT_EQ(T.Built->UniformRegs.at(T.reg(1)), 2u);
      EXPECT_EQ(T.Built->NewlyUniform, 1u);
    }
  }
}

TEST(UGPRUniformity, CopiesKindsAndCycles) {
  Promote T;
  ASSERT_TRUE(T.read("bb.0:\nsuccessors: %bb.1\n%0 = COPY $ur0_a\n%1 = FLATi 0, 1\n"
                     "%2, %3, %4 = RESINFOi 0, 0, 0, 0, 0, 1\n%5 = IFAKEMOVri 0, 0, 1\n"
                     "%6 = IMOVri 7, 1\n%7 = FADDrr %6, %6, 1\nJUMP %bb.1, 0\n"
                     "bb.1:\nsuccessors: %bb.1, %bb.2\n%8 = COPY $ur0_a\n"
                     "%9 = PHI %6, %bb.0, %10, %bb.1\n%10 = FADDrr %9, %6, 1\n"
                     "%11 = PHI %6, %bb.0, %12, %bb.1\n%12 = COPY %11\n"
                     "%13 = FMOVri 0, " + T3 + "\nJUMP %bb.1, 0\nbb.2:\nEND 0\n"));
  ASSERT_TRUE(T.P.prepare(T.mf()));
  MachineRegisterInfo &MRI = T.mf().getRegInfo();
  VGPU::UniformityInfo U(T.mf(), &MRI, T.P.TRI, T.P.TM);
  // One work record serves all the queries. It must be empty at the end, which shows that
  // following the PHI cycles leaves no half-visited registers, instructions or blocks behind.
  VGPU::UniformityWork W;
  struct Case {
    // Code 0 means not uniform, 2 comes from a copy of a uniform register and 3 from immediates
    // and arithmetic on them. %9 and %10 feed each other through an FADDrr and stay uniform, while
    // %11 and %12 do so through a COPY and lose it.
    unsigned Reg, Code;
    const char *What;
  } Cases[] = {{0, 2, "a copy of a uniform register in the first block"},
               {8, 0, "the same copy in another block"},
               {1, 0, "FLATi"},
               {2, 0, "a resource query"},
               {5, 0, "a fake move into a general register"},
               {6, 3, "an immediate move"},
               {7, 3, "ALU on uniform values"},
               {9, 3, "a self-loop PHI with a uniform update"},
               {11, 0, "a PHI cycle through a copy"}};
  for (const Case &C : Cases)
    EXPECT_EQ(U.getRegUniformity(T.reg(C.Reg), W), C.Code) << C.What;
  EXPECT_TRUE(W.Regs.empty() && W.Instrs.empty() && W.Blocks.empty());
}

// -------------------------------------------------------------------------
// Candidates.

TEST(UGPRCandidates, FoldRulesPerCategory) {
  Promote T;
  ASSERT_TRUE(T.read("%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n"
                     "%2 = FADDrr %0, %1, 1\n"        // 2: other source plain
                     "%3 = FADDrr %0, %9, 1\n"        // 2: other source a constant
                     "%4 = FMAD32rrr %0, %1, %0, 1\n" // 3: source 2 always
                     "%5 = FMAD32rrr %0, %9, %1, 1\n" // 3: sources 0, 1 not plain
                     "%6 = FCOSr %0, 1\n"             // 4: never
                     "%7 = FMOVrr %0, 1\n"            // 1: short moves
                     "FSTOREp %0, 0, %0, %1, %1, %1, 4, 1\nEND 0\n",
                     "%9 fullcc"));
  // prepare() is enough here: the fold rule is asked directly, with no uniformity information or
  // candidates collected.
  ASSERT_TRUE(T.P.prepare(T.mf()));
  auto At = [&](unsigned Line) -> MachineInstr & {
    auto It = T.mf().front().begin();
    std::advance(It, Line);
    return *It;
  };
  struct Case {
    // Op is the machine operand index. In an instruction with a result, operand 0 is the
    // definition and sources start at 1; the store has no result, so its operand 0 is already a
    // source.
    unsigned Line, Op;
    bool Folds;
  } Cases[] = {{2, 1, true},  {2, 2, true},  {3, 1, false}, {4, 3, true},
               {4, 1, true},  {5, 1, false}, {5, 3, true},  {6, 1, false},
               {7, 1, true},  {8, 0, false}, {8, 2, true},  {8, 3, false}};
  for (const Case &C : Cases)
    EXPECT_EQ(T.P.canFoldUse(At(C.Line), C.Op), C.Folds)
        << "line " << C.Line << " operand " << C.Op;
}

TEST(UGPRCandidates, WhichRegistersAreCandidates) {
  // Halves, constant-fed PHIs, debug-only uses, long-queue definitions.
  const std::string Blocks =
      "bb.0:\nsuccessors: %bb.1\n%0 = FMOVri 1, " + T3 + "\n%1 = HFMOVri 1, " + T3 +
      "\n%2 = FCOSr %0, " + T3 + "\n%3 = FMOVri 1, " + T3 + "\nJUMP %bb.1, 0\n"
      "bb.1:\n%4 = PHI %9, %bb.0\n%5 = FADDrr %0, %2, 1\n%6 = HFADDrr %1, %1, 1\n"
      "%7 = FADDrr %4, %4, 1\nEND 0\n";
  // With both switches on, %0, %1 and %2 qualify. Refusing halves drops %1, and refusing
  // long-queue definitions drops %2, the FCOSr. %3 has no use, and the PHI %4 is fed by the
  // constant register %9, so neither appears in any row.
  struct Case {
    bool Half, LongQueue;
    V Expect;
  } Cases[] = {{true, true, {0, 1, 2}}, {false, true, {0, 2}}, {true, false, {0, 1}}};
  for (const Case &C : Cases) {
    OptScope<bool> H(UPPFAdmitHalvesCmdLine, C.Half), L(UPPFConsiderAsyncPromotionsCmdLine, C.LongQueue);
    // Propagation is off, so the written tags and the irUniformity line decide alone.
    OptScope<bool> Off(UPPFPropagateCmdLine, false);
    OptScope<unsigned> Dist(UPPFUseDistanceCmdLine, 0);
    Promote T;
    ASSERT_TRUE(T.read(Blocks, "%1 halfrc;%6 halfrc;%9 fullcc", "  irUniformity: '%4 3'\n"));
    T.collect();
    EXPECT_EQ(T.candidates(), C.Expect) << C.Half << C.LongQueue;
  }
}

TEST(UGPRCandidates, PreambleGateOnMk4) {
  const std::string Blocks = "bb.0:\nsuccessors: %bb.1\n%0 = FMOVri 1, " + T3 +
                             "\nSHPE 0\nbb.1:\n%1 = FADDrr %0, %0, 1\nEND 0\n";
  // %0 is defined before SHPE and used after it. The gate holds it back on mk4 but not on mk3,
  // where the same option value changes nothing.
  struct Case {
    const char *Triple;
    bool Gate, Candidate;
  } Cases[] = {{"mk4kv1-unknown-unknown", true, false},
               {"mk4kv1-unknown-unknown", false, true},
               {"mk3av1-unknown-unknown", true, true}};
  for (const Case &C : Cases) {
    OptScope<bool> G(UPPFNoPreamble, C.Gate);
    Promote T;
    ASSERT_TRUE(T.read(Blocks, "", "", C.Triple));
    T.collect();
    EXPECT_EQ(T.isCandidate(0), C.Candidate) << C.Triple << " " << C.Gate;
  }
}

TEST(UGPRCandidates, CastToleranceAndCombineUsers) {
  // Ten near uses that cannot fold: with "uppf-bad-tolfac" 50 the limit is
  // 5, so four become casts and six are bad.
  std::string Blocks = "%0 = FMOVri 1, " + T3 + "\n";
  // Each FCOSr is a category 4 use, which can't read a uniform register directly and so needs a
  // cast or counts as bad.
  for (unsigned I = 0; I != 10; ++I)
    Blocks += "%" + std::to_string(I + 1) + " = FCOSr %0, 1\n";
  Blocks += "END 0\n";
  OptScope<bool> Cast(UPPFCanCastToGPRCmdLine, true);
  OptScope<unsigned> Tol(UPPFBadTargetsToleranceFactorCmdLine, 50);
  OptScope<bool> Off(UPPFPropagateCmdLine, false);
  Promote T;
  ASSERT_TRUE(T.read(Blocks));
  T.collect();
  // at() would throw if %0 had been dropped, so the six bad uses do not cost it its place at this
  // stage.
  const PromotionCandidate &K = T.P.Candidates.at(T.reg(0));
  EXPECT_EQ(K.Targets.size(), 4u);
  EXPECT_TRUE(all_of(K.Targets, [](const PromotionTarget &X) { return X.NeedsCast; }));
  EXPECT_EQ(K.BadTargets.size(), 6u);
  // Combine users: each once in the set, each use a target.
  Promote C;
  // The first COMBINEVEC2 reads %0 twice and the second reads it once: two users but three
  // targets. Targets stays empty because combine uses are listed apart from the ordinary ones.
  ASSERT_TRUE(C.read("%0 = FMOVri 1, " + T3 + "\n%1 = FMOVri 1, 1\nCOMBINEVEC2 %0, %0, 3\n"
                     "COMBINEVEC2 %0, %1, 3\nEND 0\n"));
  C.collect();
  const PromotionCandidate &CK = C.P.Candidates.at(C.reg(0));
  EXPECT_EQ(CK.CombineUsers.size(), 2u);
  EXPECT_EQ(CK.CombineTargets.size(), 3u);
  EXPECT_TRUE(CK.Targets.empty());
}

// -------------------------------------------------------------------------
// Selection.

// Collects and selects Blocks under the options set by the caller.
std::vector<unsigned> select(const std::string &Blocks, const std::string &Classes = "",
                             const std::string &Extra = "", Promote *Out = nullptr) {
  // The local object serves callers that need just the surviving registers. A caller that wants to
  // look at targets, hints or messages afterwards passes its own, which outlives the call.
  Promote Local;
  Promote &T = Out ? *Out : Local;
  EXPECT_TRUE(T.read(Blocks, Classes, Extra));
  T.collect();
  // Filters the candidates in place, so what candidates() returns next is the final selection.
  T.P.doDirectFinalization();
  return T.candidates();
}

TEST(UGPRSelection, FiltersAsTables) {
  OptScope<unsigned> Live(UPPFMinUniqOverlapCmdLine, 0);
  {
    // Only a store reads it: no user with a live result.
    OptScope<unsigned> D(UPPFUseDistanceCmdLine, 0);
    OptScope<bool> Off(UPPFPropagateCmdLine, false);
    const std::string Def = "%0 = FMOVri 1, " + T3 + "\n";
    // The first function has the store as its one reader. In the second an FADDrr reads %0 as well
    // and its result %2 is used, which is enough to keep %0.
    EXPECT_EQ(select(Def + "FSTOREp $r0_a, 0, %0, %1, %1, %1, 4, 1\nEND 0\n"), V{});
    EXPECT_EQ(select(Def + "%2 = FADDrr %0, $r0_a, 1\nFSTOREp $r0_a, 0, %0, %2, %2, %2, 4, 1\nEND 0\n"),
              V{0});
  }
  // Most rows below have a single use per value, so the minimum use count is set to 0 to keep it
  // from hiding the filter under test.
  OptScope<unsigned> Uses(UPPFMinUsesCmdLine, 0);
  OptScope<bool> Off(UPPFPropagateCmdLine, false);
  std::string U = T3;
  // Filler instructions that put distance between a definition and its use.
  auto Pad = [](unsigned N) {
    // Numbering starts at %40 to stay clear of the registers in the rows. With the definition in
    // slot 0, Pad(6) puts the use in slot 7, one short of the limit 8, and Pad(7) puts it in slot
    // 8, which passes.
    std::string S;
    for (unsigned I = 0; I != N; ++I)
      S += "%" + std::to_string(40 + I) + " = FMOVri 0, 1\n";
    return S;
  };
  struct Case {
    const char *What;
    // In the regHints text each entry gives a register, its kind and its word. Kind 3 ties a run:
    // the word is position * 256 + members still to follow, so a run of four reads 3, 258, 513,
    // 768 and a pair reads 1, 256. In the broken run %3 carries no uniformity tag, and one missing
    // member brings down the other three.
    std::string Blocks, Classes, Extra;
    unsigned Distance;
    V Expect;
  } Cases[] = {
      {"two COMBINEVEC users", "%0 = FMOVri 1, " + U + "\n%1 = FADDrr %0, $r0_a, 1\n"
       "COMBINEVEC2 %0, %1, 3\nCOMBINEVEC2 %1, %0, 3\nEND 0\n", "", "", 0, {}},
      {"one COMBINEVEC reading twice", "%0 = FMOVri 1, " + U + "\n%1 = FADDrr %0, $r0_a, 1\n"
       "COMBINEVEC2 %0, %0, 3\nEND 0\n", "", "", 0, {0}},
      {"source pair: the better ranked survives",
       "%0 = FMOVri 1, " + U + "\n%1 = FMOVri 2, " + U + "\n%2 = FADDrr %0, %1, 1\n"
       "%3 = FADDrr %0, $r0_a, 1\nEND 0\n", "", "", 0, {0}},
      {"source pair: equal ranks lose the lower register",
       "%0 = FMOVri 1, " + U + "\n%1 = FMOVri 2, " + U + "\n%2 = FADDrr %0, %1, 1\nEND 0\n",
       "", "", 0, {1}},
      {"a source pair with a uniform register", "%0 = FMOVri 1, " + U +
       "\n%1 = FADDrr %0, $ur1_a, 1\nEND 0\n", "", "", 0, {}},
      {"a broken must-vectorise run", "%0 = FMOVri 1, " + U + "\n%1 = FMOVri 1, " + U +
       "\n%2 = FMOVri 1, " + U + "\n%3 = FMOVri 1, 1\n%4 = FADDrr %0, $r0_a, 1\n"
       "%5 = FADDrr %1, $r0_a, 1\n%6 = FADDrr %2, $r0_a, 1\n%7 = FADDrr %3, $r0_a, 1\nEND 0\n",
       "", "  regHints: '%0 3 3;%1 3 258;%2 3 513;%3 3 768'\n", 0, {}},
      {"a whole must-vectorise run", "%0 = FMOVri 1, " + U + "\n%1 = FMOVri 1, " + U +
       "\n%4 = FADDrr %0, $r0_a, 1\n%5 = FADDrr %1, $r0_a, 1\nEND 0\n",
       "", "  regHints: '%0 3 1;%1 3 256'\n", 0, {0, 1}},
      {"distance 7", "%0 = FMOVri 1, " + U + "\n" + Pad(6) + "%1 = FADDrr %0, $r0_a, 1\nEND 0\n",
       "", "", 8, {}},
      {"distance 8", "%0 = FMOVri 1, " + U + "\n" + Pad(7) + "%1 = FADDrr %0, $r0_a, 1\nEND 0\n",
       "", "", 8, {0}},
      {"a use in another block", "bb.0:\nsuccessors: %bb.1\n%0 = FMOVri 1, " + U +
       "\nJUMP %bb.1, 0\nbb.1:\n%1 = FADDrr %0, $r0_a, 1\nEND 0\n", "", "", 8, {0}},
      {"the single use next to it", "%0 = FMOVri 1, " + U + "\n%1 = FADDrr %0, $r0_a, 1\nEND 0\n",
       "", "", 0, {0}},
  };
  for (const Case &C : Cases) {
    OptScope<unsigned> D(UPPFUseDistanceCmdLine, C.Distance);
    // The distance for keeping the old register is 0 during the table, so that neighbouring uses
    // are judged by the filter each row names.
    OptScope<unsigned> G(UPPFUseTheGPRDistanceCmdLine, 0);
    EXPECT_EQ(select(C.Blocks, C.Classes, C.Extra), C.Expect) << C.What;
  }
  // With "uppf-use-the-gpr-distance" 1 a single next use is removed; of two,
  // the next one keeps the old register.
  OptScope<unsigned> D(UPPFUseDistanceCmdLine, 0);
  // The scope inside the loop has ended, so the option is back at its default here.
  EXPECT_EQ(select("%0 = FMOVri 1, " + U + "\n%1 = FADDrr %0, $r0_a, 1\nEND 0\n"), V{});
  Promote T;
  EXPECT_EQ(select("%0 = FMOVri 1, " + U + "\n%1 = FADDrr %0, $r0_a, 1\n"
                   "%2 = FADDrr %0, $r0_a, 1\nEND 0\n", "", "", &T), V{0});
  const PromotionCandidate &K = T.P.Candidates.at(T.reg(0));
  ASSERT_EQ(K.Targets.size(), 2u);
  // The user that defines %1 sits in the slot right after the definition and goes on reading the
  // original register; the user that defines %2, one slot further, gets the uniform one.
  for (const PromotionTarget &X : K.Targets)
    EXPECT_EQ(X.KeepOldReg, X.User->getOperand(0).getReg() == T.reg(1));
}

// Ten uniform values each read once, far from their definitions.
std::string tenValues() {
  std::string S;
  for (unsigned I = 0; I != 10; ++I)
    S += "%" + std::to_string(I) + " = FMOVri 1, " + T3 + "\n";
  for (unsigned I = 0; I != 10; ++I)
    S += "%" + std::to_string(20 + I) + " = FADDrr %" + std::to_string(I) + ", $r0_a, 1\n";
  return S + "END 0\n";
}

TEST(UGPRSelection, BudgetMinimumAndMayVecHints) {
  OptScope<unsigned> Live(UPPFMinUniqOverlapCmdLine, 0), D(UPPFUseDistanceCmdLine, 0),
      Uses(UPPFMinUsesCmdLine, 0);
  OptScope<bool> Off(UPPFPropagateCmdLine, false);
  {
    // 5 slots: the must-vectorise group of four ranks first, one more fits,
    // the lowest ungrouped register.
    OptScope<unsigned> B(UPPFMaxPromotionsCmdLine, 5);
    Promote T;
    EXPECT_EQ(select(tenValues(), "", "  regHints: '%6 3 3;%7 3 258;%8 3 513;%9 3 768'\n", &T),
              (V{0, 6, 7, 8, 9}));
    // The listing after the budget step, one candidate.
    std::string L = T.F.TM->getObjGenState().LastMessage;
    // The message shows the raw register number, 2^31 + 6, next to the virtual index. vec-len=4 is
    // the run that %6 heads.
    EXPECT_NE(L.find("\t2147483654 (%vreg6), fold-targets=1, prom-uses=0, vec-len=4, "
                     "fbb-target-count=0, combines-count=0, gc-count=0, non-foldables=0\n"),
              std::string::npos)
        << L;
    EXPECT_NE(L.find("\t  %6:fullrc = FMOVri 1, " + T3), std::string::npos) << L;
    EXPECT_NE(L.find("\t\t\t  %26:fullrc = FADDrr %6:fullrc, $r0_a, 1"), std::string::npos) << L;
  }
  {
    // A budget of 8 less 40 uniform registers in use: no slot.
    std::string S = tenValues();
    // The 40 fillers are put in front, so the distances between the ten values and their uses do
    // not change. In unsigned arithmetic 8 - 40 would wrap to a huge budget and let all ten
    // through, so the empty result also shows that the difference is held at zero.
    for (unsigned I = 0; I != 40; ++I)
      S = "%" + std::to_string(50 + I) + " = FMOVri 0, 1\n" + S;
    OptScope<unsigned> B(UPPFMaxPromotionsCmdLine, 8);
    std::string Classes;
    for (unsigned I = 0; I != 40; ++I)
      Classes += "%" + std::to_string(50 + I) + " ugprc;";
    EXPECT_EQ(select(S, Classes), V{});
  }
  {
    OptScope<unsigned> M(UPPFMinPromotionsCmdLine, 3);
    // Two candidates pass the other filters, but two is below the minimum of 3, so both are
    // dropped. The ten values in the next check are above it and all stay.
    EXPECT_EQ(select("%0 = FMOVri 1, " + T3 + "\n%1 = FMOVri 1, " + T3 +
                     "\n%2 = FADDrr %0, $r0_a, 1\n%3 = FADDrr %1, $r0_a, 1\nEND 0\n"),
              V{});
    EXPECT_EQ(select(tenValues()).size(), 10u);
  }
  {
    // A promoted member of a may-vectorise run of four clears all four.
    Promote T;
    // Called for its effect on the function's register hints, which are read through T afterwards.
    // The words follow the same layout as a tied run, with kind 6 in place of 3.
    select(tenValues(), "", "  regHints: '%0 6 3;%1 6 258;%2 6 513;%3 6 768'\n", &T);
    for (unsigned I = 0; I != 4; ++I)
      EXPECT_EQ(VGPUInstrInfo::getRegHint(T.mf(), T.reg(I)).Kind, 0u) << I;
  }
}

TEST(UGPRSelection, RankingCoverageAndLiveness) {
  OptScope<bool> Off(UPPFPropagateCmdLine, false);
  OptScope<unsigned> Uses(UPPFMinUsesCmdLine, 0), G(UPPFUseTheGPRDistanceCmdLine, 0);
  OptScope<unsigned> D(UPPFUseDistanceCmdLine, 0);
  // The liveness test: 16 values defined before the candidate and still live
  // after its user keep it; 15 do not.
  for (unsigned N : {15u, 16u}) {
    std::string S, Uses;
    // These values are defined ahead of the candidate and read after its user, so all N are live
    // across the whole stretch between them. The option for the minimum is still at its default
    // here; the scope that sets it to 0 is opened further down for that reason.
    for (unsigned I = 0; I != N; ++I) {
      S += "%" + std::to_string(10 + I) + " = FMOVri 0, 1\n";
      Uses += "%" + std::to_string(40 + I) + " = FADDrr %" + std::to_string(10 + I) + ", $r0_a, 1\n";
    }
    S += "%0 = FMOVri 1, " + T3 + "\n%1 = FADDrr %0, $r0_a, 1\n" + Uses + "END 0\n";
    EXPECT_EQ(select(S).size(), N >= 16 ? 1u : 0u) << N;
  }
  // The coverage test of a one-block function: with segments of 2 and the
  // default percentage, two distinct segments are needed; each function
  // reads its own numbers.
  OptScope<unsigned> Live(UPPFMinUniqOverlapCmdLine, 0);
  // Slots are grouped in twos. In the first function the definition and the use share segment 0;
  // the filler moves the use to slot 2, segment 2 / 2 = 1, and gives the second distinct segment.
  OptScope<unsigned> Seg(UPPFCovBlockCountCmdLine, 2);
  EXPECT_EQ(select("%0 = FMOVri 1, " + T3 + "\n%1 = FADDrr %0, $r0_a, 1\nEND 0\n"), V{});
  EXPECT_EQ(select("%0 = FMOVri 1, " + T3 + "\n%5 = FMOVri 0, 1\n%1 = FADDrr %0, $r0_a, 1\nEND 0\n"),
            V{0});
  // With a percentage of 0 the test asks for no coverage, so the two-instruction function that was
  // refused above is now accepted.
  OptScope<float> Perc(UPPFCovBlockPercCmdLine, 0.0f);
  EXPECT_EQ(select("%0 = FMOVri 1, " + T3 + "\n%1 = FADDrr %0, $r0_a, 1\nEND 0\n"), V{0});
  // Ranking: a group of two ranks above any ungrouped candidate; more
  // cross-block target blocks rank higher.
  Promote T;
  select(tenValues(), "", "  regHints: '%8 3 1;%9 3 256'\n", &T);
  // The group size is set by hand, so the comparison below rests on this number and not on what
  // the selection left there.
  T.P.Candidates.at(T.reg(8)).GroupSize = 2;
  CandidateRankCompare Rank(&T.P);
  EXPECT_TRUE(Rank(T.reg(8), T.reg(0)));
  EXPECT_FALSE(Rank(T.reg(0), T.reg(8)));
  // %0 and %1 have the same kind of definition and use, so the lower number alone must not rank %0
  // ahead.
  EXPECT_FALSE(Rank(T.reg(0), T.reg(1)));
}

// -------------------------------------------------------------------------
// Rewrite.

TEST(UGPRRewrite, MovesCastsCopiesPHIsAndGroups) {
  // The filters on liveness, distance and use count are opened wide, so that these tiny functions
  // reach the rewrite.
  OptScope<unsigned> Live(UPPFMinUniqOverlapCmdLine, 0), D(UPPFUseDistanceCmdLine, 0),
      G(UPPFUseTheGPRDistanceCmdLine, 0), Uses(UPPFMinUsesCmdLine, 0);
  OptScope<bool> Off(UPPFPropagateCmdLine, false);
  {
    Promote T;
    ASSERT_TRUE(T.read("bb.0:\nliveins: $r0_a\n%0 = FMOVri 1, " + T3 + "\n%1 = FADDrr %0, $r0_a, 1\n"
                       "%2 = COPY %0\nEND 0\n"));
    ASSERT_TRUE(T.P.runOnMachineFunction(T.mf()));
    // The old definition stays and a move into a new uniform register follows it. New registers
    // take the next free index, here %3. The COPY turns into an IMOVrr that reads the uniform
    // register as well.
    EXPECT_TRUE(std::regex_search(
        T.body(), std::regex("%0:fullrc = FMOVri 1, [0-9]+\n +%3:ugprc = IMOVrr %0, 1\n +"
                             "%1:fullrc = FADDrr %3, \\$r0_a, 1\n +%2:fullrc = IMOVrr %3, 1\n")))
        << T.body();
    // The parser's verification was skipped, so the rewritten operands have to be checked against
    // the instruction rows explicitly.
    EXPECT_TRUE(T.rowsAdmit());
  }
  {
    // An f16 value: CVTr into the uniform register; a cast use gets F2HPDr.
    OptScope<bool> Cast(UPPFCanCastToGPRCmdLine, true), Prof(UPPFDoCastToGPRCmdLine, true);
    Promote T;
    ASSERT_TRUE(T.read("bb.0:\nliveins: $hr0_a\n%5 = HFMOVri 2, 1\n%0 = HFMOVri 1, " + T3 +
                       "\n%1 = HFADDrr %0, %5, 1\n%2 = HFADDri %0, 5, 1\n"
                       "%3 = HFADDrr %1, %2, 1\nEND 0\n",
                       "%0 halfrc;%1 halfrc;%2 halfrc;%3 halfrc;%5 halfrc"));
    ASSERT_TRUE(T.P.runOnMachineFunction(T.mf()));
    std::string B = T.body();
    // The conversion word is the target type + 256 * the source type, as in the 16-bit pattern
    // test: 1 + 256 * 0 on the way in and 0 + 256 * 1 = 256 on the way back. HFADDrr can read %6
    // directly, while HFADDri needs the cast register %7.
    EXPECT_NE(B.find("%6:ugprc = CVTr %0, 1, 1\n"), std::string::npos) << B;
    EXPECT_NE(B.find("%1:halfrc = HFADDrr %6, %5, 1\n"), std::string::npos) << B;
    EXPECT_TRUE(std::regex_search(
        B, std::regex("%7:halfrc = F2HPDr %6, 256, 1\n +%2:halfrc = HFADDri %7, 5, 1\n")))
        << B;
    EXPECT_TRUE(T.rowsAdmit());
  }
  {
    // A PHI defines the uniform register itself; a group of four gets four
    // consecutive uniform registers with the group's hint.
    Promote T;
    ASSERT_TRUE(T.read("bb.0:\nsuccessors: %bb.1\n%0 = FMOVri 1, " + T3 + "\n%1 = FMOVri 1, " + T3 +
                       "\n%2 = FMOVri 1, " + T3 + "\n%3 = FMOVri 1, " + T3 +
                       "\nJUMP %bb.1, 0\nbb.1:\n%5 = PHI %0, %bb.0\n%6 = FADDrr %5, $r0_a, 1\n"
                       "%7 = FADDrr %1, $r0_a, 1\n%8 = FADDrr %2, $r0_a, 1\n"
                       "%9 = FADDrr %3, $r0_a, 1\n%10 = FADDrr %0, $r0_a, 1\nEND 0\n",
                       "", "  regHints: '%0 3 3;%1 3 258;%2 3 513;%3 3 768'\n"
                       "  irUniformity: '%5 3'\n"));
    ASSERT_TRUE(T.P.runOnMachineFunction(T.mf()));
    std::string B = T.body();
    // In these expressions a dot does not match a newline, so [\s\S]* is what allows other
    // instructions between the four moves. The numbers 11 to 14 must still come in order, since
    // the group needs neighbouring registers.
    EXPECT_TRUE(std::regex_search(B, std::regex("%11:ugprc = IMOVrr %0, 1\n[\\s\\S]*"
                                                "%12:ugprc = IMOVrr %1, 1\n[\\s\\S]*"
                                                "%13:ugprc = IMOVrr %2, 1\n[\\s\\S]*"
                                                "%14:ugprc = IMOVrr %3, 1\n")))
        << B;
    // The PHI has no move behind it: its result is the uniform register, and its incoming value is
    // replaced by %11, the uniform copy of %0.
    EXPECT_NE(B.find("%15:ugprc = PHI %11, %bb.0"), std::string::npos) << B;
    EXPECT_NE(B.find("FADDrr %15, $r0_a, 1"), std::string::npos) << B;
    EXPECT_EQ(VGPUInstrInfo::getRegHint(T.mf(), T.reg(12)).Kind, 3u);
    // %12 takes the place of %1, so it has to carry %1's word, 258: position 1 with two members to
    // follow. The mask leaves the upper bits out of the comparison.
    EXPECT_EQ(VGPUInstrInfo::getRegHint(T.mf(), T.reg(12)).Word & 0xFFFF, 258u);
  }
}

// The conversions in and out of a uniform register give every 16-bit
// pattern back; of the halves, subnormals come back as the zero of their
// sign and NaNs as the quiet NaN.
TEST(UGPRRewrite, CastsAreExactOnEvery16BitPattern) {
  Promote T;
  // %9 is given its value from outside. %1 is the conversion into the uniform register, and %2 and
  // %3 are two ways back out of it.
  ASSERT_TRUE(T.read("%0 = HIMOVrr %9, 1\n%1 = CVTr %0, 1, 1\n%2 = CVTr %1, 256, 1\n"
                     "%3 = F2HPDr %1, 256, 1\nEND 0\n",
                     "%0 halfrc;%1 ugprc;%2 halfrc;%3 halfrc;%9 halfrc"));
  MIRFixture &F = T.F;
  MachineFunction &MF = F.mf();
  MachineBasicBlock &MBB = MF.front();
  auto It = MBB.begin();
  // References to the two CVTr instructions, so that one function serves all three types by having
  // its conversion words patched.
  MachineInstr &In = *std::next(It), &Back = *std::next(It, 2);
  struct Case {
    unsigned Type, Full;
    const char *Name;
  } Cases[] = {{0, 1, "f16"}, {2, 3, "u16"}, {4, 5, "s16"}};
  for (const Case &C : Cases) {
    In.getOperand(2).setImm(C.Full + 256 * C.Type);
    Back.getOperand(2).setImm(C.Type + 256 * C.Full);
    unsigned Bad = 0;
    std::string Examples;
    for (uint32_t P = 0; P != 0x10000; ++P) {
      // A new interpreter for each pattern keeps register values of one run out of the next.
      MIInterpreter X(F.Ctx, MF.getRegInfo());
      // Gives the interpreter a meaning for F2HPDr: the same conversion with word 256 that Back
      // performs for f16. The two results are therefore compared for that type alone.
      X.define(VGPU::F2HPDr, [](MIInterpreter &X, const MachineInstr &MI) {
        X.write(MI, MIInterpreter::convert(X.operand(MI, 1), 256, 0));
        return true;
      });
      X.set(Register::index2VirtReg(9), P);
      ASSERT_TRUE(X.run(MBB)) << X.error();
      uint32_t Out = X.get(Register::index2VirtReg(2));
      if (C.Type == 0) {
        EXPECT_EQ(X.get(Register::index2VirtReg(3)), Out);
      }
      // The float rules flush subnormal halves (they come back as a zero
      // of their sign) and give NaNs the quiet NaN.
      bool Subnormal = C.Type == 0 && (P & 0x7C00) == 0 && (P & 0x3FF);
      bool NaN = C.Type == 0 && (P & 0x7C00) == 0x7C00 && (P & 0x3FF);
      // For example, 0x8001 is a negative subnormal and comes back as 0x8000, and the NaN 0xFC01
      // as 0x7E00 without its sign. Infinity, 0x7C00, has no mantissa bits set and must come back
      // as it is.
      uint32_t Want = Subnormal ? P & 0x8000 : NaN ? 0x7E00 : P;
      // Bad goes up on mismatches alone, because the second operand is not evaluated otherwise.
      // The first four are kept as examples, so a broken conversion gives one short message per
      // type and not thousands.
      if (Out != Want && Bad++ < 4)
        Examples += " " + utohexstr(P) + "->" + utohexstr(Out);
    }
    EXPECT_EQ(Bad, 0u) << C.Name << Examples;
  }
}

// -------------------------------------------------------------------------
// Options, faults.

TEST(UGPRSelection, OptionTexts) {
  // The texts are compared character by character, so a change to an option's description has to
  // be made here too.
  struct Row {
    const char *Name, *Help;
  } Rows[] = {
      {"uppf-enable", "Enables folding uGPRs"},
      {"uppf-default", "Use arch-specific heuristics"},
      {"uppf-post-isched", "uGPR promote/fold after instruction scheduling"},
      {"uppf-use-distance", "Slots away a (non-dead) use must be from the promotable def"},
      {"uppf-use-the-gpr-distance",
       "Slots away a use must be from the promotable def to use the original def"},
      {"uppf-break-mayvecs", "Break mayvec reg hints"},
      {"uppf-mustvec", "Admit mustvecs"},
      {"uppf-bad-tolfac", "Tolerance of bad targets (0..100)"},
      {"uppf-use-distance-nf",
       "Slots away a non-foldable use must be to be considered for casting"},
      {"uppf-min-uses", "Use count for def to be considered for promotion"},
      {"uppf-min-promotions", "Minimum number of promotions ot perform any alltogether"},
      {"uppf-min-live", "Minimum number of live regs occuring over the LRs of the candidate"},
      {"uppf-sbb-dur", "du distance/MBBs size for single MBBs for at least one use to admit"},
      {"uppf-cov-num-blocks", "fold targets coverage test, block count"},
      {"uppf-cov-block-perc", "fold targets coverage test, percentage"},
      {"uppf-may-cast", "Cast uGPR to a GPR if necessary for the folding to succeed"},
      {"uppf-no-scast", "At least one non-casting use to admit"},
      {"uppf-cast-is-prof", "Casting a uGPR to a GPR is always profitable"},
      {"uppf-max-ugprs", "Limits the promotion of GPRs to UGPRs"},
      {"uppf-half", "Always promote halves (using movp currently)"},
      {"uppf-phi", "Promote phis"},
      {"uppf-preamble", "Do not promote preamble instructions (mk4)"},
      {"uppf-lq", "Consider long queue instructions for promotion"},
      {"uppf-propagate-uniformity", "Enables bc->mir uniformity propagation"},
      {"uppf-recompute-uniformity", "Ignores bc-level uniformity"},
  };
  // Runs before the lookup, so that the target's options are set up when the registry is read.
  initializeVGPUTarget();
  auto &Opts = cl::getRegisteredOptions();
  for (const Row &R : Rows) {
    auto It = Opts.find(R.Name);
    ASSERT_NE(It, Opts.end()) << R.Name;
    EXPECT_EQ(It->second->HelpStr, R.Help) << R.Name;
    EXPECT_EQ(It->second->getOptionHiddenFlag(), cl::Hidden) << R.Name;
  }
  // 4294967295 is 2^32 - 1, the largest unsigned value, so by default the budget does not limit
  // anything.
  EXPECT_EQ(UPPFMaxPromotionsCmdLine.getValue(), 4294967295u);
  // Compares addresses: the variable that the pass reads must be the very object registered under
  // this name.
  EXPECT_EQ(&UPPFAdmiMustVecsCmdLine, Opts.find("uppf-mustvec")->second);
}

TEST(UGPRSelection, MendedFaults) {
  OptScope<unsigned> Live(UPPFMinUniqOverlapCmdLine, 0), D(UPPFUseDistanceCmdLine, 0),
      Uses(UPPFMinUsesCmdLine, 0);
  const std::string Blocks = tenValues();
  // Before Mk3 the pass changes nothing (no assertion).
  {
    Promote T;
    ASSERT_TRUE(T.read(Blocks, "", "", "mk2av1-unknown-unknown"));
    std::string Before = T.body();
    // The return value false tells the pass manager that nothing changed, and the comparison of
    // the text confirms it.
    EXPECT_FALSE(T.P.runOnMachineFunction(T.mf()));
    EXPECT_EQ(T.body(), Before);
  }
  // A budget cap limits its own function; the option keeps its value.
  {
    Promote T;
    ASSERT_TRUE(T.read(Blocks));
    T.P.CapBudgetA = true;
    ASSERT_TRUE(T.P.runOnMachineFunction(T.mf()));
    // The cap lowers the pass object's own copy of the budget to 32. Writing it to the option
    // instead would limit each function compiled afterwards, which the run with U below would
    // show.
    EXPECT_EQ(T.P.MaxUGPRs, 32u);
    EXPECT_EQ(UPPFMaxPromotionsCmdLine.getValue(), 4294967295u);
    T.P.CapBudgetA = false;
    Promote U;
    ASSERT_TRUE(U.read(Blocks));
    ASSERT_TRUE(U.P.runOnMachineFunction(U.mf()));
    EXPECT_EQ(U.P.MaxUGPRs, 4294967295u);
  }
  // The coverage numbers come from each function: a first function with 1
  // segment does not fix them for a later one with 2.
  {
    OptScope<unsigned> Seg(UPPFCovBlockCountCmdLine, 2);
    OptScope<bool> Off(UPPFPropagateCmdLine, false);
    EXPECT_EQ(select("%0 = FMOVri 1, " + T3 + "\n%5 = FMOVri 0, 1\n%1 = FADDrr %0, $r0_a, 1\nEND 0\n"),
              V{0});
    // With segments of 4, slots 0 and 2 fall into the same segment, so the function accepted just
    // above is now refused. Had the first call's numbers been kept, it would still pass.
    OptScope<unsigned> Seg4(UPPFCovBlockCountCmdLine, 4);
    EXPECT_EQ(select("%0 = FMOVri 1, " + T3 + "\n%5 = FMOVri 0, 1\n%1 = FADDrr %0, $r0_a, 1\nEND 0\n"),
              V{});
  }
}

} // namespace
