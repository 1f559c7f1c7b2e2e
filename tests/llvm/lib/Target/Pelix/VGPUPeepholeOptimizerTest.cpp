//===- VGPUPeepholeOptimizerTest.cpp - The peephole's frame and rewrites --===//
//
// MIR fixtures through the peephole optimizer: the drivers' results and
// per-function steps, the deferred edits, the function-level phase's limits
// and address-register clean-up, the 32-bit multiply expansion (shapes and
// the general forms run by the host model against wrap-around products),
// subgroup arithmetic as fiber loops, source legalisation, the block-local
// CSE and the zero and shift folds.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIInterpreter.h"
#include "VGPUMIRTestSupport.h"

#include "VGPUInstrInfo.h"
#include "VGPUPeepholeOptimizer.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace llvm;
using namespace vglc_test;

namespace {

// The tests take %N of a fixture's text to be the virtual register with index N, so vreg(3) finds
// what the text calls %3. Definition lookups, register hints and interpreter values all go by that
// match.
Register vreg(unsigned I) { return Register::index2VirtReg(I); }
const TargetRegisterClass *MRI_class(MachineFunction &MF, Register R) {
  return MF.getRegInfo().getRegClass(R);
}

// The pass made with its arguments, run directly on the fixture's function.
struct PassRun {
  // Declared before the pass on purpose of order: members are destroyed in reverse, so the pass
  // goes first, while the function, module and target machine that it may still point into are
  // alive.
  MIRFixture F;
  std::unique_ptr<VGPUPeepholeOptimizer> P;
  bool Result = false;
  // False means the text was not read, and P then stays null in a new object. run() dereferences P
  // without a check, so callers assert this result first. Reading and running are separate steps
  // so that a test can set hints, modifiers or target-machine flags on the parsed function in
  // between.
  bool make(const std::string &Text, unsigned Mode = 0, bool CSE = false) {
    if (!F.read(Text))
      return false;
    // The factory's raw pointer passes to the unique_ptr here. The cast to the concrete class is
    // what lets the tests reach members such as ExitBlock, the pending lists and the operand
    // queries.
    P.reset(static_cast<VGPUPeepholeOptimizer *>(
        createVGPUPeepholeOptimizerPass(Mode, CSE)));
    return true;
  }
  // Calls the pass's entry point itself, with no pass manager around it. Without an argument it
  // takes the fixture's main function; a test that renames the function passes it in. Result holds
  // the latest return value, so a second run overwrites the first.
  void run(MachineFunction *MF = nullptr) {
    Result = P->runOnMachineFunction(MF ? *MF : F.mf());
  }
  // Blocks are looked up by number, not by layout position. Terminators are listed too, which is
  // why expected sequences end with END.
  std::vector<std::string> opcodes(unsigned Block = 0) {
    std::vector<std::string> O;
    for (const MachineInstr &MI : *F.mf().getBlockNumbered(Block))
      O.push_back(VGPUInstrInfo::getOpcodeName(MI.getOpcode()));
    return O;
  }
  // Counts over all blocks by comparing whole opcode names as text. A name that no instruction
  // carries gives 0, the same answer as for an instruction that was rewritten away.
  unsigned count(const char *Opc) {
    unsigned N = 0;
    for (const MachineBasicBlock &B : F.mf())
      for (const MachineInstr &MI : B)
        N += StringRef(VGPUInstrInfo::getOpcodeName(MI.getOpcode())) == Opc;
    return N;
  }
};

// Makes N copies of Line and gives each a new destination register. Next is a reference, so a
// following call goes on numbering where this one stopped: with Next at 1, two copies of "%N =
// FRCPr %0, 1" define %1 and %2 and leave Next at 3. Further operands must already have been
// defined by the text before.
std::string repeat(const std::string &Line, unsigned N, unsigned &Next) {
  std::string S;
  for (unsigned I = 0; I < N; ++I) {
    std::string L = Line;
    // Line must contain %N. Without it find gives npos and replace throws std::out_of_range. Just
    // the first occurrence is replaced, so the marker serves for the destination alone.
    size_t P = L.find("%N");
    L.replace(P, 2, "%" + std::to_string(Next++));
    S += L + "\n";
  }
  return S;
}

//===----------------------------------------------------------------------===//
// The drivers.

TEST(PeepholeDriver, ModeResultsAndTheUntouchedFunction) {
  // One body serves the three modes and the renamed function below, so a difference in the result
  // comes from the mode or the name. %3 reads the product, which gives the multiply a user.
  std::string Body = "%0 = IMOVri 5, 1\n%1 = IMOVri 7, 1\n"
                     "%2 = PSEUDOI32MUL %0, %1\n%3 = IMOVrr %2, 1\nEND 0";
  for (unsigned Mode : {0u, 1u, 2u}) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule(Body, 1, 1), Mode));
    R.run();
    EXPECT_EQ(R.Result, Mode != 1) << Mode;
    // Only mode 0 expands the multiply.
    EXPECT_EQ(R.count("PSEUDOI32MUL"), Mode == 0 ? 0u : 1u) << Mode;
  }
  std::string Text = mirModule(Body, 1, 1);
  // The name stands twice in the text, once in the IR and once in the machine function, and the
  // MIR parser pairs the two by name. Both must change together, or the machine body would have no
  // IR function to belong to.
  for (const char *From : {"@main", "name: main"}) {
    size_t P = Text.find(From);
    std::string To = From;
    To.replace(To.find("main"), 4, "__vorx_preallocRegisterFunc");
    Text.replace(P, strlen(From), To);
  }
  PassRun R;
  ASSERT_TRUE(R.make(Text, 0));
  MachineFunction *MF =
      R.F.MMI->getMachineFunction(*R.F.M->getFunction("__vorx_preallocRegisterFunc"));
  ASSERT_TRUE(MF);
  R.run(MF);
  // Mode 0 would expand this multiply under the ordinary name, as the loop above shows. A false
  // result together with the surviving pseudo therefore shows that the function's name alone makes
  // the pass leave it as it is.
  EXPECT_FALSE(R.Result);
  unsigned Muls = 0;
  for (const MachineInstr &MI : MF->front())
    Muls += MI.getOpcode() == VGPU::PSEUDOI32MUL;
  EXPECT_EQ(Muls, 1u);
}

TEST(PeepholeDriver, ALUDominatedFlagOfAKernel) {
  // 400 instructions: Special special-function ones, one texture-category
  // one when asked, the rest moves, and END.
  struct Case {
    unsigned Special;
    bool Texture;
    bool Dominated;
  } Cases[] = {{9, false, true}, {10, false, false}, {0, true, false}};
  // The rows sit on both sides of the limit: of 400 instructions, 9 special ones still leave the
  // kernel ALU-dominated and 10 do not, while one texture-category instruction is enough to clear
  // the flag with no special ones at all.
  for (const Case &C : Cases) {
    unsigned Next = 1;
    std::string Body = "%0 = FMOVri 1, 1\n";
    Body += repeat("%N = FRCPr %0, 1", C.Special, Next);
    if (C.Texture)
      Body += "%" + std::to_string(Next++) + " = PSEUDO_BRCSTACTIVE32 %0, %0, %0, 1\n";
    // The two subtracted are the leading FMOVri and the closing END. For Special 9 without a
    // texture that gives 1 + 9 + 389 + 1 = 400, so the share under test does not shift between
    // rows.
    Body += repeat("%N = IMOVri 3, 1", 400 - 2 - C.Special - C.Texture, Next);
    Body += "END 0";
    PassRun R;
    ASSERT_TRUE(R.make(mirModule(Body, 7, 7), 0));
    // The flag starts at the opposite of the expected value, so the check below passes only if the
    // pass has written it.
    R.F.TM->setALUDominated(!C.Dominated);
    R.run();
    EXPECT_EQ(R.F.TM->isALUDominated(), C.Dominated) << C.Special << C.Texture;
  }
  // Not a kernel: the flag is left as it was.
  PassRun R;
  ASSERT_TRUE(R.make(mirModule("%0 = IMOVri 3, 1\nEND 0", 1, 1), 0));
  R.F.TM->setALUDominated(true);
  R.run();
  EXPECT_TRUE(R.F.TM->isALUDominated());
}

TEST(PeepholeDriver, RepeatedAddressMovesAndThePredicateBranch) {
  struct Case {
    const char *Moves;
    unsigned Left;
  } Cases[] = {{"$hw_a0 = IMOVAr %0\n%2 = IMOVri 1, 1\n$hw_a0 = IMOVAr %0\n", 1},
               {"$hw_a0 = IMOVAr %0\n$hw_a0 = IMOVAr %1\n$hw_a0 = IMOVAr %0\n", 3}};
  // In the first row $hw_a0 still holds %0 when the second move comes, and the unrelated IMOVri
  // between them does not disturb that, so one move is left. In the second row the write of %1
  // comes between: dropping the last move would leave %1 in the register, so all three stay.
  for (const Case &C : Cases) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule(std::string("%0 = IMOVri 1, 1\n%1 = IMOVri 2, 1\n") +
                                     C.Moves + "END 0",
                                 1, 1),
                       0));
    R.run();
    EXPECT_EQ(R.count("IMOVAr"), C.Left) << C.Moves;
  }
  // Flags bit 59 of the branch pins the predicate to P0_a.
  for (bool Bit : {true, false}) {
    // The long number is 2 to the power 59, that is bit 59 alone. The other case has bit 0 set
    // instead, so the branch is the same but for its flags.
    std::string Flags = Bit ? "576460752303423488" : "1";
    PassRun R;
    ASSERT_TRUE(R.make(mirModule("bb.0:\nsuccessors: %bb.1\n%0 = IMPLICIT_DEF\n"
                                 "BRANCH %0, %bb.1, " + Flags + "\nbb.1:\nEND 0",
                                 1, 1, "", "mk4kv1-unknown-unknown", "%0 predrc"),
                       0));
    R.run();
    // Pinning is visible at the definition: the IMPLICIT_DEF that wrote %0 now writes the physical
    // register. Without the bit the printed body must not contain that text.
    EXPECT_EQ(R.F.body().find("$p0_a = IMPLICIT_DEF") != std::string::npos, Bit);
  }
}

TEST(PeepholeDriver, ExitBlockIsTheFirstEndingBlockInLayout) {
  PassRun R;
  ASSERT_TRUE(R.make(mirModule("bb.0:\nsuccessors: %bb.1\nJUMP %bb.1, 0\n"
                               "bb.1:\nEND 0\nbb.2:\nEND 0\nbb.3:\nRETn 0",
                               1, 1),
                     0));
  R.run();
  ASSERT_TRUE(R.P->ExitBlock);
  // Three blocks end the function, two with END and one with RETn. The first in layout is
  // recorded, so neither a later END nor the return may replace it.
  EXPECT_EQ(R.P->ExitBlock->getNumber(), 1);
}

TEST(PeepholeDriver, DeferredEditsCommitInOrder) {
  PassRun R;
  ASSERT_TRUE(R.make(mirModule("%0 = IMOVri 1, 1\n%1 = IMOVri 2, 1\n"
                               "%2 = IMOVrr %1, 1\n%3 = IADDrr %1, %2, 1\n"
                               "%5 = IMPLICIT_DEF\nEND 0",
                               1, 1, "", "mk4kv1-unknown-unknown", "%5 predrc"),
                     0));
  // Run once so that the pass holds the function's objects.
  R.run();
  MachineFunction &MF = R.F.mf();
  MachineRegisterInfo &MRI = MF.getRegInfo();
  const TargetInstrInfo &TII = *MF.getSubtarget().getInstrInfo();
  MachineBasicBlock &B = MF.front();
  MachineInstr *Anchor = MRI.getVRegDef(vreg(3));
  // Builds a move that belongs to the function but to no block yet. Its operands join the
  // register's use lists on insertion, so until the pending list is applied getVRegDef does not
  // find the new register's definition.
  auto Make = [&](int64_t V) {
    Register T = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    return BuildMI(MF, DebugLoc(), TII.get(VGPU::IMOVri), T).addImm(V).addImm(1)
        .getInstr();
  };
  MachineInstr *N1 = Make(11), *N2 = Make(12);
  // Two insertions share one anchor to make the order of application visible: the list is worked
  // from its end, so N2 goes in first and N1 then lands between N2 and the anchor.
  R.P->PendingInsert.push_back({Anchor, N1});
  R.P->PendingInsert.push_back({Anchor, N2});
  // Erasures skip an instruction queued twice.
  MachineInstr *Dead = MRI.getVRegDef(vreg(0));
  // The same instruction is queued twice because separate rewrites can each find it dead. Erasing
  // it a second time would touch freed memory, so the commit must act on it once.
  R.P->PendingErase.push_back(Dead);
  R.P->PendingErase.push_back(Dead);
  // A kinded register keeps its identity through a move; an equal pair is
  // ignored.
  R.F.TM->setRegHint(MF, vreg(2), {3, 0});
  R.P->PendingRegReplace.push_back({vreg(2), vreg(1)});
  R.P->PendingRegReplace.push_back({vreg(3), vreg(3)});
  // The old definition of %2 is removed by hand, so a definition found after the commit can only
  // be the move that the commit made.
  MRI.getVRegDef(vreg(2))->eraseFromParent();
  // True asks for registers with a kind to be kept. %2 carries a hint, so rather than renaming its
  // readers to %1 the commit defines %2 again by a move from %1. The dead %0 goes as well, which
  // leaves %1, the new move, N2, N1, the add, the IMPLICIT_DEF and END.
  R.P->applyPendingChanges(true);
  std::vector<unsigned> Order;
  for (MachineInstr &MI : B)
    Order.push_back(MI.getOpcode());
  // Inserted from the last pair to the first, each just before the anchor.
  std::vector<unsigned> Want = {VGPU::IMOVri, VGPU::IMOVrr, VGPU::IMOVri,
                                VGPU::IMOVri, VGPU::IADDrr, TargetOpcode::IMPLICIT_DEF,
                                VGPU::END};
  EXPECT_EQ(Order, Want);
  EXPECT_EQ(std::next(N2->getIterator()), N1->getIterator());
  MachineInstr *Move = MRI.getVRegDef(vreg(2));
  ASSERT_TRUE(Move);
  EXPECT_EQ(Move->getOpcode(), VGPU::IMOVrr);
  EXPECT_EQ(Move->getOperand(1).getReg(), vreg(1));
  // The move stands directly after the definition of %1. That is the earliest place where its
  // source exists, so readers of %2 further down still find it defined before them.
  EXPECT_EQ(std::prev(Move->getIterator()), MRI.getVRegDef(vreg(1))->getIterator());
  EXPECT_TRUE(R.P->PendingInsert.empty() && R.P->PendingErase.empty() &&
              R.P->PendingRegReplace.empty());
  // Without the kind the register goes; a class that cannot hold the uses
  // is an internal error.
  R.P->PendingRegReplace.push_back({vreg(2), vreg(1)});
  // The hint on %2 is still set and the queued pair is the same as before, so it is the argument
  // alone that makes the register disappear this time.
  R.P->applyPendingChanges(false);
  EXPECT_FALSE(MRI.getVRegDef(vreg(2)));
  // %5 is a predicate register and %3 a general one. No class can serve both, so the replacement
  // has to stop with an error instead of leaving uses with a register they cannot read.
  R.P->PendingRegReplace.push_back({vreg(3), vreg(5)});
  EXPECT_THROW(R.P->applyPendingChanges(false), vgpu::FatalError);
}

//===----------------------------------------------------------------------===//
// The function-level phase.

TEST(FunctionPhase, InitialTextureLimitFromTheALUCount) {
  struct Case {
    unsigned Full, Half, Divisor, Before, Limit;
  } Cases[] = {{25, 10, 10, 4, 4}, {5, 2, 10, 4, 1}, {5, 2, 0, 3, 3}};
  // With a divisor of 10, five full and two half operations bring a preset limit of 4 down to 1,
  // while 25 and 10 give 4. A divisor of 0 must not be divided by: the preset 3 then stays.
  for (const Case &C : Cases) {
    unsigned Next = 2;
    std::string Body = "%0 = IMOVri 1, 1\n%1 = IMPLICIT_DEF\n";
    Body += repeat("%N = IADDrr %0, %0, 1", C.Full, Next);
    std::string Classes = "%1 halfrc";
    for (unsigned I = 0; I < C.Half; ++I) {
      // Half results have to be named in the class list, or the half instructions would be given
      // registers of the wrong class. The entry is written before Next advances, so both lines
      // refer to the same register.
      Classes += ";%" + std::to_string(Next) + " halfrc";
      Body += "%" + std::to_string(Next++) + " = HUMINrr %1, %1, 1\n";
    }
    Body += "END 0";
    PassRun R;
    ASSERT_TRUE(R.make(mirModule(Body, 1, 1, "", "mk4kv1-unknown-unknown", Classes), 1));
    R.F.TM->getCompileFlags().initialTextureThreshold = C.Divisor;
    // The limit is preset so that the last row can show it unchanged. The pass runs in mode 1 here
    // and returns false although it has updated its own counters.
    R.P->InitialTextureLimit = C.Before;
    R.run();
    EXPECT_FALSE(R.Result);
    // The counts equal the number of IADDrr and HUMINrr exactly. The leading IMOVri, the
    // IMPLICIT_DEF and END are in the function too and must not be counted.
    EXPECT_EQ(R.P->FullALUCount, C.Full);
    EXPECT_EQ(R.P->HalfALUCount, C.Half);
    EXPECT_EQ(R.P->InitialTextureLimit, C.Limit) << C.Full << "+" << C.Half;
  }
}

TEST(FunctionPhase, AddressRegisterCleanUpAndTheConstFlag) {
  std::string Body = "$hw_a1 = IMOVA1i 4, 1\n%0 = IMOVri 1, 1\n$hw_a1 = IMOVA1i 8, 1\nEND 0";
  // Nothing reads $hw_a1 between its two writes, so one of them is redundant. It is removed only
  // when the target machine reports an initial texture; with a count of 0 both writes stay. The
  // const flag is cleared in both cases.
  for (unsigned Textures : {0u, 1u}) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule(Body, 1, 1), 1));
    R.F.TM->InitialTextureCount = Textures;
    R.F.TM->InitialConstFormed = true;
    R.run();
    EXPECT_EQ(R.count("IMOVA1i"), Textures ? 1u : 2u);
    EXPECT_FALSE(R.F.TM->InitialConstFormed);
  }
}

//===----------------------------------------------------------------------===//
// 32-bit multiplies.

std::vector<uint32_t> factors() {
  std::vector<uint32_t> V = {0, 1, 2, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000,
                             0xFFFF, 0x10000, 0x8000, 12345};
  std::mt19937 G(86);
  for (int I = 0; I < 40; ++I)
    V.push_back(G());
  return V;
}

// Runs block 0 with %0 = X (and %1 = Y when given); the value of %9.
uint32_t interpret(PassRun &R, uint32_t X, std::optional<uint32_t> Y = std::nullopt) {
  MIInterpreter M(R.F.Ctx, R.F.mf().getRegInfo());
  M.set(vreg(0), X);
  if (Y)
    M.set(vreg(1), *Y);
  EXPECT_TRUE(M.run(R.F.mf().front())) << M.error();
  return M.get(vreg(9));
}

TEST(I32Multiply, ShapesBySequenceAndValue) {
  // Seq lists what replaces the multiply, without the fixture's own instructions. By value: 10x is
  // (x << 3) + (x << 1), 7x is (x << 3) - x, 28x is (x << 5) - (x << 2), and -28x is the same
  // subtraction with its sides exchanged. For -10 shifts would need a further negation, and the
  // multiply sequence is taken. 11 has an empty upper half and needs one IMADSH16rrr less than
  // 65539, which is 0x10003.
  struct Case {
    int32_t C;
    std::vector<const char *> Seq;
  } Cases[] = {
      {0, {"IMOVri"}},
      {1, {}},
      {-1, {"IABSNEGr"}},
      {8, {"ISHLri"}},
      {-8, {"ISHLri", "IABSNEGr"}},
      {10, {"ISHLri", "ISHLri", "IADDrr"}},
      {9, {"ISHLri", "IADDrr"}},
      {-9, {"ISHLri", "IADDrr", "IABSNEGr"}},
      {-10, {"UMULLrr", "IMADSH16rrr", "IMADSH16rrr"}},
      {7, {"ISHLri", "ISUBrr"}},
      {12, {"ISHLri", "ISHLri", "IADDrr"}},
      {28, {"ISHLri", "ISHLri", "ISUBrr"}},
      {-28, {"ISHLri", "ISHLri", "ISUBrr"}},
      {11, {"UMULLrr", "IMADSH16rrr"}},
      {65539, {"UMULLrr", "IMADSH16rrr", "IMADSH16rrr"}},
  };
  for (const Case &C : Cases)
    for (bool ConstFirst : {false, true}) {
      // The product does not depend on the order of the factors, so both orders must give the same
      // sequence.
      std::string Mul = ConstFirst ? "%2 = PSEUDOI32MUL %1, %0\n" : "%2 = PSEUDOI32MUL %0, %1\n";
      PassRun R;
      ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = IMOVri " + std::to_string(C.C) +
                                       ", 1\n" + Mul + "%9 = IMOVrr %2, 1\nEND 0",
                                   1, 1),
                         0));
      R.run();
      // The constant's IMOVri is expected to stay even where nothing reads it any more, since the
      // expansion does not clean up after itself. For the factor 1 the sequence is empty and the
      // last move reads %0 directly.
      std::vector<std::string> Want = {"IMPLICIT_DEF", "IMOVri"};
      for (const char *S : C.Seq)
        Want.push_back(S);
      Want.push_back("IMOVrr");
      Want.push_back("END");
      EXPECT_EQ(R.opcodes(), Want) << C.C;
      EXPECT_TRUE(R.F.verifies()) << C.C;
      // The shape alone would not show a wrong shift amount or exchanged operands, so the result
      // is computed as well. The reference is unsigned because it must wrap: for -9 the factor
      // converts to 0xFFFFFFF7 and the product is taken modulo 2 to the power 32.
      for (uint32_t X : factors())
        EXPECT_EQ(interpret(R, X), X * uint32_t(C.C)) << C.C << " * " << X;
    }
}

TEST(I32Multiply, ConstantPairsAndConvertedFactors) {
  // Factor A decides first: 11 * 16 is the 16-bit sequence with A.
  PassRun R;
  ASSERT_TRUE(R.make(mirModule("%0 = IMOVri 11, 1\n%1 = IMOVri 16, 1\n"
                               "%2 = PSEUDOI32MUL %0, %1\n%9 = IMOVrr %2, 1\nEND 0",
                               1, 1),
                     0));
  R.run();
  // Had the second factor, 16, decided, the result would be a single shift by 4. No shift may
  // therefore appear.
  EXPECT_EQ(R.count("ISHLri"), 0u);
  MachineInstr *U = nullptr;
  for (MachineInstr &MI : R.F.mf().front())
    if (MI.getOpcode() == VGPU::UMULLrr)
      U = &MI;
  ASSERT_TRUE(U);
  EXPECT_EQ(U->getOperand(1).getReg(), vreg(0));
  // The 0 passed in has no effect, because the block itself moves 11 into %0. The result is 11 *
  // 16 = 176.
  EXPECT_EQ(interpret(R, 0), 176u);

  // A half factor is widened by CVTr 1029; a full constant-register factor
  // is copied into a general register first.
  struct Conv {
    const char *Class;
    const char *First;
  } Convs[] = {{"halfrc", "CVTr"}, {"fullcc", "IMOVrr"}};
  // The factors 8 and 11 take different routes, a shift and a multiply sequence. The conversion
  // must come first in both, so it is looked for at index 2, right after the two definitions.
  for (const Conv &C : Convs)
    for (int32_t K : {8, 11}) {
      PassRun Q;
      ASSERT_TRUE(Q.make(mirModule("%0 = IMPLICIT_DEF\n%1 = IMOVri " + std::to_string(K) +
                                       ", 1\n%2 = PSEUDOI32MUL %0, %1\n%9 = IMOVrr %2, 1\nEND 0",
                                   1, 1, "", "mk4kv1-unknown-unknown",
                                   std::string("%0 ") + C.Class),
                         0));
      Q.run();
      std::vector<std::string> Ops = Q.opcodes();
      ASSERT_GE(Ops.size(), 3u);
      EXPECT_EQ(Ops[2], C.First) << C.Class << " " << K;
      if (std::string(C.First) == "CVTr")
        for (MachineInstr &MI : Q.F.mf().front())
          if (MI.getOpcode() == VGPU::CVTr) {
            EXPECT_EQ(MI.getOperand(2).getImm(), 1029);
          }
      // A half register holds 16 bits, so the input is cut to that width and the reference widens
      // it with its sign. For 0x8000 the widened value is 0xFFFF8000, and times 8 it wraps to
      // 0xFFFC0000. Zero extension would give 0x00040000 instead.
      for (uint32_t X : factors()) {
        uint32_t In = std::string(C.Class) == "halfrc" ? (X & 0xFFFF) : X;
        uint32_t Wide = std::string(C.Class) == "halfrc" ? uint32_t(int32_t(int16_t(In))) : In;
        EXPECT_EQ(interpret(Q, In), Wide * uint32_t(K)) << C.Class << " " << K;
      }
    }
}

TEST(I32Multiply, GeneralFormsWrapAround) {
  // Taken by 16-bit halves, a 32-bit product has three parts that matter: low by low, and the two
  // mixed products shifted up by 16. High by high starts at bit 32 and drops out. Hence one
  // UMULLrr and two IMADSH16rrr; for 0x10001 squared the result is 0x00020001.
  for (const char *Classes : {"", "%0 fullcc;%1 fullcc"}) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n"
                                 "%2 = PSEUDOI32MUL %0, %1\n%9 = IMOVrr %2, 1\nEND 0", 1, 1,
                                 "", "mk4kv1-unknown-unknown", Classes),
                       0));
    R.run();
    EXPECT_EQ(R.count("PSEUDOI32MUL"), 0u);
    EXPECT_EQ(R.count("UMULLrr"), 1u);
    EXPECT_EQ(R.count("IMADSH16rrr"), 2u);
    // Both constant: the second factor and the first are copied out.
    EXPECT_EQ(R.count("IMOVrr"), *Classes ? 4u : 1u) << Classes;
    for (uint32_t A : factors())
      for (uint32_t B : {0u, 1u, 0xFFFFFFFFu, 0x10001u, A ^ 0x5A5A5A5Au})
        EXPECT_EQ(interpret(R, A, B), A * B) << A << " * " << B;
  }
}

//===----------------------------------------------------------------------===//
// Subgroup arithmetic.

std::string subgroup(const char *Opc, unsigned Mode, unsigned K) {
  return std::string("%0 = IMOVri 0, 1\n%1 = IMPLICIT_DEF\n%2 = ") + Opc + " %0, %1, " +
         std::to_string(Mode) + ", " + std::to_string(K) + ", 0\n%3 = COPY %2\nEND 0";
}

TEST(SubgroupArith, SerialLoopBlocksAndResults) {
  // The modes differ in what the tail reads. Mode 0 takes the shared register U after the loop, so
  // each fiber gets the total. Mode 1 takes T1, the value after the fiber's own contribution, and
  // mode 2 takes T0, the value before it.
  struct Case {
    unsigned Mode, K;
    const char *Result; // the instruction defining %2 in the tail
    const char *Source; // what it reads
  } Cases[] = {{0, 0, "READ_REG", "U"}, {1, 0, "IMOVrr", "T1"}, {2, 0, "IMOVrr", "T0"},
               {0, 1, "READ_REG", "U"}};
  for (const Case &C : Cases) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule(subgroup("IPSEUDO_SUBG_ARITH", C.Mode, C.K), 1, 1), 1));
    R.run();
    MachineFunction &MF = R.F.mf();
    ASSERT_EQ(MF.size(), 5u);
    EXPECT_TRUE(R.F.verifies());
    EXPECT_EQ(R.count("IPSEUDO_SUBG_ARITH"), 0u);
    // The multiply in the loop body must be expanded by the same run that creates it. This is mode
    // 1, which leaves an ordinary PSEUDOI32MUL alone, so a leftover here would not be picked up by
    // the general expansion.
    EXPECT_EQ(R.count("PSEUDOI32MUL"), 0u);
    // B, M (GETONE to X), N (the loop body, JUMP to the tail), X (JUMP M),
    // the tail.
    auto Block = [&](unsigned I) { return MF.getBlockNumbered(I); };
    MachineBasicBlock *B = &MF.front(), *M = B->getNextNode(), *N = M->getNextNode(),
                      *X = N->getNextNode(), *Tail = X->getNextNode();
    (void)Block;
    EXPECT_EQ(B->back().getOpcode(), TargetOpcode::COPY);
    // The running value lives in a uniform register that the fibers share. A register per fiber
    // would lose what the earlier ones had added.
    EXPECT_EQ(MRI_class(MF, B->back().getOperand(0).getReg()), &VGPU::UGPRCRegClass);
    EXPECT_EQ(M->back().getOpcode(), VGPU::GETONE);
    EXPECT_EQ(M->back().getOperand(0).getMBB(), X);
    // The edges make a loop over fibers. The tail is reached only through N, and a fiber sent to X
    // returns to M to try again, so each one passes through the body before it leaves.
    EXPECT_TRUE(M->isSuccessor(N) && M->isSuccessor(X) && X->isSuccessor(M) &&
                N->isSuccessor(Tail) && B->isSuccessor(M));
    EXPECT_EQ(N->back().getOpcode(), VGPU::JUMP);
    EXPECT_EQ(N->back().getOperand(0).getMBB(), Tail);
    EXPECT_EQ(X->front().getOperand(0).getMBB(), M);
    MachineInstr &Res = Tail->front();
    EXPECT_EQ(VGPUInstrInfo::getOpcodeName(Res.getOpcode()), std::string(C.Result));
    EXPECT_EQ(Res.getOperand(0).getReg(), vreg(2));
    Register Read = Res.getOperand(1).getReg();
    MachineInstr &T0 = N->front();
    // The last instruction of N is the jump, and the one before it writes the new value back. Its
    // source is therefore T1, while T0 is what the first instruction of N defines. The registers
    // are found by position because the pass creates them and the fixture has no number for them.
    Register T1 = std::prev(std::prev(N->end()))->getOperand(1).getReg();
    if (std::string(C.Source) == "T0")
      EXPECT_EQ(Read, T0.getOperand(0).getReg());
    else if (std::string(C.Source) == "T1")
      EXPECT_EQ(Read, T1);
    else
      EXPECT_EQ(Read, B->back().getOperand(0).getReg());
    if (C.K == 1) {
      EXPECT_EQ(R.count("UMULLrr"), 1u);
      EXPECT_EQ(R.count("IMADSH16rrr"), 2u);
    }
  }
}

TEST(SubgroupArith, HalfFloatUnsignedRowsAndClusters) {
  // The same half-float pseudo covers integer rows too: K 3 becomes an unsigned minimum and K 5 a
  // float maximum. The loop holds the operation once, so exactly one instruction of the wanted
  // opcode may exist in the function.
  for (auto [K, Want] : {std::pair<unsigned, unsigned>{3, VGPU::HUMINrr}, {5, VGPU::HFMAXrr}}) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule(subgroup("HFPSEUDO_SUBG_ARITH", 0, K), 1, 1, "",
                                 "mk4kv1-unknown-unknown", "%1 halfrc;%2 halfrc;%3 halfrc"),
                       1));
    R.run();
    unsigned Found = 0;
    for (MachineBasicBlock &B : R.F.mf())
      for (MachineInstr &MI : B)
        Found += MI.getOpcode() == Want;
    EXPECT_EQ(Found, 1u) << K;
  }
  // With the cluster broadcast: three broadcast steps in the block, then
  // three loop blocks; an exclusive scan's first step takes the broadcast
  // itself.
  PassRun R;
  ASSERT_TRUE(R.make(mirModule(subgroup("IPSEUDO_SUBG_ARITH", 2, 0), 1, 1, "",
                               "mk4nv1-unknown-unknown"),
                     1));
  R.run();
  MachineFunction &MF = R.F.mf();
  // Whether the broadcast form is used depends on the chip that the triple names. Without it the
  // serial loop is built, which the previous test covers, so the checks below would not apply.
  if (R.count("PSEUDO_BRCSTACTIVE32") == 0)
    GTEST_SKIP() << "the chip has no cluster broadcast";
  EXPECT_EQ(MF.size(), 5u);
  EXPECT_EQ(R.count("PSEUDO_BRCSTACTIVE32"), 3u);
  MachineBasicBlock *L1 = MF.front().getNextNode();
  // In this form the first loop block itself leaves for the tail, and the two blocks after it form
  // no straight path as in the serial loop: L1 and its neighbour lead to each other.
  EXPECT_TRUE(MF.front().isSuccessor(L1) && L1->isSuccessor(&MF.back()) &&
              L1->isSuccessor(L1->getNextNode()) &&
              L1->getNextNode()->isSuccessor(L1));
  std::vector<MachineInstr *> Casts, Adds;
  for (MachineInstr &MI : MF.front()) {
    if (MI.getOpcode() == VGPU::PSEUDO_BRCSTACTIVE32)
      Casts.push_back(&MI);
    if (MI.getOpcode() == VGPU::IADDrr)
      Adds.push_back(&MI);
  }
  // Sizes 4 and 8 add their exclusive parts; size 2 does not.
  EXPECT_EQ(Adds.size(), 5u);
  // The second step's exclusive input is the first broadcast.
  ASSERT_EQ(Casts.size(), 3u);
  // In an exclusive scan nothing precedes the first fiber of a pair, so the first step has no
  // earlier part to add and its exclusive part is the broadcast value. Steps two and three do one
  // add more than the first, which makes 3 + 2 = 5. An add that reads the first broadcast as its
  // second source shows the part being carried on.
  bool ReadsFirstCast = false;
  for (MachineInstr *A : Adds)
    ReadsFirstCast |= A->getOperand(2).getReg() == Casts[0]->getOperand(0).getReg();
  EXPECT_TRUE(ReadsFirstCast);
  MachineBasicBlock *Tail = &MF.back();
  EXPECT_EQ(Tail->front().getOpcode(), VGPU::IMOVrr);
}

//===----------------------------------------------------------------------===//
// Source legalisation.

TEST(ConstSourceLegalization, CopiesSharedPlacedAndRefused) {
  // A source that cannot take a constant register: one copy serves it
  // and a later reader.
  {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%3 = IMOVri 2, 1\n"
                                 "%1 = IMADSH16rrr %3, %0, %3, 1\n"
                                 "%2 = IMADSH16rrr %3, %0, %3, 1\nEND 0",
                                 1, 1, "", "mk4kv1-unknown-unknown", "%0 fullcc"),
                       0));
    R.run();
    MachineRegisterInfo &MRI = R.F.mf().getRegInfo();
    // Both multiply-adds read %0 in the same position. Finding one register in both, and a single
    // IMOVrr in the function, shows that the second reader reuses the copy instead of making its
    // own.
    Register C = MRI.getVRegDef(vreg(1))->getOperand(2).getReg();
    EXPECT_NE(C, vreg(0));
    EXPECT_EQ(MRI.getVRegDef(vreg(2))->getOperand(2).getReg(), C);
    EXPECT_EQ(R.count("IMOVrr"), 1u);
    // Placed at the top of the copy block, after nothing but the block's
    // first instructions.
    EXPECT_EQ(MRI.getVRegDef(C)->getParent(), &R.F.mf().front());
    EXPECT_TRUE(R.F.verifies());
  }
  // A memory instruction that cannot take the register stops the compile,
  // naming it.
  {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = IMOVri 1, 1\nFSTOREp %1, 0, %0, %1, %1, %1, 4, 1\nEND 0",
                                 1, 1, "", "mk4kv1-unknown-unknown", "%0 fullcc"),
                       0));
    // A plain throw check would not look at the message, so the exception is caught here. The line
    // after run() makes a silent return fail as well.
    try {
      R.run();
      ADD_FAILURE() << "no error";
    } catch (const vgpu::FatalError &E) {
      EXPECT_NE(std::string(E.what()).find("FSTOREp"), std::string::npos) << E.what();
    }
  }
}

TEST(ConstSourceLegalization, TextureAndMemoryOperandsFollowTheValidatorTables) {
  // The texture and memory checkers' rows answer for the operands they
  // check: a global store's data takes neither a constant nor a uniform
  // register, a private store's data a uniform one, a constant store's
  // address a constant register, a sample's source 1 (with attribute bit 2)
  // both, its coordinates and descriptor pair neither. Unchecked operands
  // (source 1 without the attribute) keep the placement rule.
  std::string Samp = "%0, %1, %2, %3 = FSAMi %4, %4, %4, %4, %4, %4, %4, %4, %4, 2, 3, ";
  struct Case {
    std::string Text;
    // The index counts all operands, definitions included. A load's address is therefore 1, and
    // the first source of a sample, which defines four registers, is 4. For the samples, index 9
    // is source 1.
    unsigned Idx;
    bool Const, Uniform;
  } Cases[] = {
      {"FSTOREg %5, 0, %6, %5, %5, %5, 4, 1", 2, false, false},
      {"FSTOREg %5, 0, %6, %5, %5, %5, 4, 1", 0, false, false},
      {"FSTOREp %5, 0, %6, %5, %5, %5, 4, 1", 2, false, true},
      {"FSTOREc %5, 0, 0, 0, %6, %5, %5, %5, 4, 1", 0, true, false},
      {"FSTOREc %5, 0, 0, 0, %6, %5, %5, %5, 4, 1", 4, false, false},
      {"%6 = FLOADg %5, 0, 4, 1", 1, false, false},
      {Samp + "4, 0, 0, 0, 1", 9, true, true},
      {Samp + "4, 0, 0, 0, 1", 4, false, false},
      {Samp + "0, 0, 0, 0, 1", 9, false, true},
  };
  for (const Case &C : Cases) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule("%4 = IMPLICIT_DEF\n%5 = IMPLICIT_DEF\n%6 = IMPLICIT_DEF\n" +
                                     C.Text + "\nEND 0",
                                 1, 1)))
        << C.Text;
    // The instruction under test is the last one before END. The pass has been made but not run:
    // both queries are asked about the instruction as it was written, before legalisation could
    // change it.
    const MachineInstr &MI = *std::prev(R.F.mf().front().getFirstTerminator());
    EXPECT_EQ(R.P->isConstRegOperandAllowed(MI, C.Idx), C.Const) << C.Text << " @" << C.Idx;
    EXPECT_EQ(R.P->isUniformRegOperandAllowed(MI, C.Idx), C.Uniform)
        << C.Text << " @" << C.Idx;
  }
  // Legalisation follows: a private store keeps its uniform data register,
  // a global store of one stops the compile, naming the store.
  for (const char *Store : {"FSTOREp", "FSTOREg"}) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule(std::string("%0 = IMPLICIT_DEF\n%1 = IMOVri 1, 1\n") + Store +
                                     " %1, 0, %0, %1, %1, %1, 4, 1\nEND 0",
                                 1, 1, "", "mk4kv1-unknown-unknown", "%0 ugprc")));
    // One handler serves both stores. Returning normally is right only for the private store and
    // throwing only for the global one, so either branch fails for the other case.
    bool Private = StringRef(Store) == "FSTOREp";
    try {
      R.run();
      EXPECT_TRUE(Private) << "no error";
    } catch (const vgpu::FatalError &E) {
      EXPECT_FALSE(Private) << E.what();
      EXPECT_NE(std::string(E.what()).find(Store), std::string::npos) << E.what();
    }
  }
}

TEST(ConstSourceLegalization, CopiesOfOrdinaryBlockValuesFollowTheirDefinition) {
  // %0 is defined in an ordinary block; the first case reuses the existing
  // copy where it stands (moving it to the function's top would put it before
  // %0), the second makes a new one right after the definition.
  for (bool Existing : {true, false}) {
    std::string Mid = Existing ? "%3 = IMOVrr %0, 1\n" : "";
    PassRun R;
    ASSERT_TRUE(R.make(mirModule("bb.0:\nsuccessors: %bb.1\n%2 = IMPLICIT_DEF\nJUMP %bb.1, 0\n"
                                 "bb.1:\n%0 = IMPLICIT_DEF\n" + Mid +
                                 "%1 = IADDrr %0, %2, 1\nEND 0",
                                 1, 1, "", "mk4kv1-unknown-unknown", "%0 ugprc;%2 fullcc"),
                       0));
    R.run();
    MachineRegisterInfo &MRI = R.F.mf().getRegInfo();
    // The add reads a uniform and a constant register together. The uniform first source is the
    // one replaced, so its register must no longer be %0.
    Register C = MRI.getVRegDef(vreg(1))->getOperand(1).getReg();
    ASSERT_NE(C, vreg(0));
    MachineInstr *Copy = MRI.getVRegDef(C);
    EXPECT_EQ(Copy->getParent()->getNumber(), 1);
    // The copy has to stand directly behind the definition of %0. In an earlier block it would
    // read the register before it is written, which the verifier check at the end would also
    // catch.
    EXPECT_EQ(std::prev(Copy->getIterator()), MRI.getVRegDef(vreg(0))->getIterator());
    if (Existing) {
      EXPECT_EQ(C, vreg(3));
    }
    EXPECT_TRUE(R.F.verifies());
  }
}

//===----------------------------------------------------------------------===//
// Block-local CSE.

TEST(PeepholeCSE, MergesAndRefusals) {
  // The immediates sit around the point where a value moves from the key into a table: 16383 is
  // below it and 16384 needs the table. 81920 is 0x14000 and has the same low 16 bits as 16384,
  // 0x4000, so a key cut to 16 bits would merge two different additions. In the last row the
  // reader of the duplicate is a WRITE_REG, which blocks the merge.
  struct Case {
    const char *Name;
    std::string Body;
    unsigned Adds; // IADD-style instructions left
  } Cases[] = {
      {"equal", "%1 = IADDrr %0, %0, 1\n%2 = IADDrr %0, %0, 1\n", 1},
      {"flags differ", "%1 = IADDrr %0, %0, 1\n%2 = IADDrr %0, %0, 3\n", 2},
      {"small immediate", "%1 = IADDri %0, 16383, 1\n%2 = IADDri %0, 16383, 1\n", 1},
      {"table immediate", "%1 = IADDri %0, 16384, 1\n%2 = IADDri %0, 16384, 1\n", 1},
      {"different immediates", "%1 = IADDri %0, 16384, 1\n%2 = IADDri %0, 81920, 1\n", 2},
      {"write-reg reader",
       "%1 = IADDrr %0, %0, 1\n%2 = IADDrr %0, %0, 1\nWRITE_REG %0, %2, 0, 1\n", 2},
  };
  for (const Case &C : Cases) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule("%0 = IMOVri 1, 1\n" + C.Body + "END 0", 1, 1), 0, true));
    R.run();
    EXPECT_EQ(R.count("IADDrr") + R.count("IADDri"), C.Adds) << C.Name;
    EXPECT_TRUE(R.F.verifies()) << C.Name;
  }
  // Twenty large immediates fill the table: a 21st is not keyed.
  std::string Body = "%0 = IMOVri 1, 1\n";
  // The values 20000 to 20019 are all above 16383 and differ, so each takes a table entry. The two
  // equal additions of 99999 then find no room and both stay, which gives 20 + 2 = 22.
  unsigned Next = 1;
  for (unsigned I = 0; I < 20; ++I)
    Body += "%" + std::to_string(Next++) + " = IADDri %0, " + std::to_string(20000 + I) + ", 1\n";
  Body += "%" + std::to_string(Next++) + " = IADDri %0, 99999, 1\n";
  Body += "%" + std::to_string(Next++) + " = IADDri %0, 99999, 1\nEND 0";
  PassRun R;
  ASSERT_TRUE(R.make(mirModule(Body, 1, 1), 0, true));
  R.run();
  EXPECT_EQ(R.count("IADDri"), 22u);
}

TEST(PeepholeCSE, AddressMovesFencesAndTheLimit) {
  PassRun R;
  ASSERT_TRUE(R.make(mirModule("$hw_a1 = IMOVA1i 4, 1\n$hw_a1 = IMOVA1i 4, 1\n"
                               "$hw_a1 = IMOVA1i 5, 1\nFENCEg 0\nFENCEg 0\nFENCEg 0\n"
                               "FENCEl 0\nEND 0",
                               1, 1),
                     0, true));
  R.run();
  // The second write of 4 repeats what the register already holds and goes; the write of 5 changes
  // it and stays. The FENCEl follows fences of another opcode, so it is not a repeat of them.
  EXPECT_EQ(R.count("IMOVA1i"), 2u);
  EXPECT_EQ(R.count("FENCEg"), 1u);
  EXPECT_EQ(R.count("FENCEl"), 1u);

  // "max-cse-num" counts the eliminations of one compile, not of the
  // process: the same code merges in every context while the limit allows.
  unsigned Saved = MaxCSE;
  for (unsigned Limit : {0u, 1u}) {
    MaxCSE = Limit;
    for (int Compile = 0; Compile < 2; ++Compile) {
      PassRun Q;
      ASSERT_TRUE(Q.make(mirModule("%0 = IMOVri 1, 1\n%1 = IADDrr %0, %0, 1\n"
                                   "%2 = IADDrr %0, %0, 1\n%3 = IADDrr %0, %0, 1\nEND 0",
                                   1, 1),
                         0, true));
      Q.run();
      // Two of the three additions are duplicates. A limit of 0 leaves all three and a limit of 1
      // leaves two. The second compile must give the same number, which it could not if the count
      // carried over from the first.
      EXPECT_EQ(Q.count("IADDrr"), 3u - Limit) << Limit << " " << Compile;
    }
  }
  MaxCSE = Saved;
}

// Hints of a register run: members after (bits 0-7) and before (8-15).
void setRun(PassRun &R, unsigned First, unsigned Len) {
  for (unsigned K = 0; K < Len; ++K)
    R.F.TM->setRegHint(R.F.mf(), vreg(First + K), {1, (K << 8) | (Len - 1 - K)});
}

// The flags tell whether a move is the fixture's own, written with 1, or one expanded from a
// vector, which has 0. A missing definition is reported and gives -1, so the caller's comparison
// fails too instead of reading through a null pointer.
int64_t moveFlags(PassRun &R, unsigned Reg) {
  MachineInstr *MI = R.F.mf().getRegInfo().getVRegDef(vreg(Reg));
  EXPECT_TRUE(MI && MI->getOpcode() == VGPU::IMOVri) << Reg;
  return MI ? MI->getOperand(2).getImm() : -1;
}

TEST(PeepholeCSE, ConstantVectorsOfTheFunctionPhase) {
  // Two equal runs of three: one vector survives, expanded with flags 0, and
  // its registers serve the second run's readers.
  PassRun R;
  ASSERT_TRUE(R.make(mirModule("%0 = IMOVri 1, 1\n%1 = IMOVri 2, 1\n%2 = IMOVri -3, 1\n"
                               "%3 = IMOVri 1, 1\n%4 = IMOVri 2, 1\n%5 = IMOVri -3, 1\n"
                               "%6 = IADDrr %0, %3, 1\n%7 = IADDrr %1, %4, 1\n"
                               "%8 = IADDrr %2, %5, 1\n%9 = IADDrr %6, %8, 1\nEND 0",
                               1, 1),
                     1));
  // The two runs are given separate hints, so they can be merged only by comparing their
  // constants. The hints must be in place before the pass runs.
  setRun(R, 0, 3);
  setRun(R, 3, 3);
  R.run();
  EXPECT_EQ(R.count("VECTORi"), 0u);
  EXPECT_EQ(R.count("IMOVri"), 3u);
  for (unsigned Reg : {0u, 1u, 2u})
    EXPECT_EQ(moveFlags(R, Reg), 0);
  MachineInstr *Add = R.F.mf().getRegInfo().getVRegDef(vreg(8));
  // %5 was the second run's copy of -3. Its reader now takes %2 for both sources, since %2 is the
  // register of the run that survived.
  EXPECT_EQ(Add->getOperand(1).getReg(), vreg(2));
  EXPECT_EQ(Add->getOperand(2).getReg(), vreg(2));
  EXPECT_TRUE(R.F.verifies());
  MIInterpreter M(R.F.Ctx, R.F.mf().getRegInfo());
  ASSERT_TRUE(M.run(R.F.mf().front())) << M.error();
  // The first sum is 1 + 1 = 2 and the third is -3 + -3 = -6, so %9 is -4, compared as its
  // unsigned 32-bit pattern.
  EXPECT_EQ(M.get(vreg(9)), uint32_t(2 - 6));

  // Runs that are never grouped keep their moves' flags.
  struct Case {
    const char *Name;
    std::string Body;
    // RunLen is the number of registers hinted from %0 on, and 0 sets no hints. Flags0 is what
    // %0's move must carry afterwards. Runs of two and three come back with 0 even with no second
    // run to merge with, so grouping does not depend on a duplicate. A run of four, a member that
    // is not a move, and flags bit 27 (134217728) leave the flags as written.
    unsigned RunLen;
    int64_t Flags0;
  } Cases[] = {
      {"run of three", "%0 = IMOVri 4, 1\n%1 = IMOVri 5, 1\n%2 = IMOVri 6, 1\n", 3, 0},
      {"run of two", "%0 = IMOVri 4, 1\n%1 = IMOVri 5, 1\n%2 = IMOVri 6, 1\n", 2, 0},
      {"run of four", "%0 = IMOVri 4, 1\n%1 = IMOVri 5, 1\n%2 = IMOVri 6, 1\n%3 = IMOVri 7, 1\n", 4, 1},
      {"no run", "%0 = IMOVri 4, 1\n%1 = IMOVri 5, 1\n", 0, 1},
      {"member not a move", "%0 = IMOVri 4, 1\n%1 = IADDrr %0, %0, 1\n", 2, 1},
      {"flags bit 27", "%0 = IMOVri 4, 134217728\n%1 = IMOVri 5, 1\n", 2, 134217728},
  };
  for (const Case &C : Cases) {
    PassRun Q;
    ASSERT_TRUE(Q.make(mirModule(C.Body + "END 0", 1, 1), 1));
    if (C.RunLen)
      setRun(Q, 0, C.RunLen);
    Q.run();
    EXPECT_EQ(Q.count("VECTORi"), 0u) << C.Name;
    EXPECT_EQ(moveFlags(Q, 0), C.Flags0) << C.Name;
    EXPECT_TRUE(Q.F.verifies()) << C.Name;
  }
}

TEST(PeepholeConstants, CopiesOfImmediateMovesBecomeMoves) {
  // Kind 4 is a mid-set kind; kind 1 is not.
  for (unsigned Kind : {4u, 1u}) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule("%0 = HIMOVri 5, 1\n%1 = COPY %0\n%2 = HIMOVrr %0, 1\n"
                                 "%3 = HIADDrr %0, %1, 1\n%4 = IMOVri 7, 1\n"
                                 "%5 = IMPLICIT_DEF\n%6, %7 = MULTICOPY2rr %4, %5, 0, 0\n"
                                 "%8 = IADDrr %6, %6, 1\nEND 0",
                                 1, Kind, "", "mk4kv1-unknown-unknown",
                                 "%0 halfrc;%1 halfrc;%2 halfrc;%3 halfrc"),
                       1));
    R.run();
    MachineRegisterInfo &MRI = R.F.mf().getRegInfo();
    bool Mid = Kind == 4;
    EXPECT_EQ(R.count("HIMOVri"), Mid ? 3u : 1u);
    EXPECT_EQ(R.count("HIMOVrr"), Mid ? 0u : 1u);
    EXPECT_EQ(R.count("MULTICOPY2rr"), Mid ? 0u : 1u);
    if (Mid) {
      // Both the COPY and the HIMOVrr of %0 turn into moves of 5 themselves. With the original
      // that makes three HIMOVri.
      for (unsigned Reg : {1u, 2u}) {
        MachineInstr *MI = MRI.getVRegDef(vreg(Reg));
        EXPECT_EQ(MI->getOpcode(), VGPU::HIMOVri);
        EXPECT_EQ(MI->getOperand(1).getImm(), 5);
      }
      // The double copy is split by source: %4 is a move of 7, so %6 becomes that move, while %5
      // has no known value and %7 stays a copy.
      EXPECT_EQ(MRI.getVRegDef(vreg(6))->getOpcode(), VGPU::IMOVri);
      EXPECT_EQ(MRI.getVRegDef(vreg(7))->getOpcode(), TargetOpcode::COPY);
      EXPECT_EQ(MRI.getVRegDef(vreg(3))->getOperand(1).getReg(), vreg(0));
    }
    EXPECT_TRUE(R.F.verifies()) << Kind;
    if (!Mid)
      continue;
    MIInterpreter M(R.F.Ctx, MRI);
    ASSERT_TRUE(M.run(R.F.mf().front())) << M.error();
    // %8 adds %6 to itself, 7 + 7, and %3 adds %0 and %1, 5 + 5, so both values show that the
    // rewritten moves carry the right constants.
    EXPECT_EQ(M.get(vreg(8)), 14u);
    EXPECT_EQ(M.get(vreg(3)), 10u);
  }
}

TEST(PeepholeConstants, ConstantRegistersForwardIntoUses) {
  PassRun R;
  ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = COPY %0\n%2 = IMOVri 3, 1\n"
                               "%3 = FADDrr %2, %1, 1\n%4 = IMPLICIT_DEF\n"
                               "%5 = FADDrr %4, %1, 1\n%6 = IADDri %1, 5, 1\n"
                               "%7 = FMAD32rrr %2, %1, %2, 1\n%8 = FMOVrr %1, 1\n"
                               "%9 = FADDrr %2, %8, 1\n%10 = COPY %0\n"
                               "%11 = HIADDrr %10, %10, 1\nEND 0",
                               1, 1, "", "mk4kv1-unknown-unknown",
                               "%0 fullcc;%4 fullcc;%10 halfrc;%11 halfrc"),
                     0));
  // The hints go on the two full constant registers that the sources should lead back to. They are
  // set after parsing and before the run, because the text has no place for them.
  R.F.TM->setRegHint(R.F.mf(), vreg(0), {2, 0});
  R.F.TM->setRegHint(R.F.mf(), vreg(4), {2, 0});
  R.run();
  MachineRegisterInfo &MRI = R.F.mf().getRegInfo();
  // Op is the operand index with the destination at 0, so the sources start at 1. The register
  // read there shows whether a use was forwarded to the constant register or still goes through
  // the copy.
  auto Src = [&](unsigned Reg, unsigned Op) {
    return MRI.getVRegDef(vreg(Reg))->getOperand(Op).getReg();
  };
  // An ordinary other source: the constant register is read directly.
  EXPECT_EQ(Src(3, 2), vreg(0));
  EXPECT_EQ(Src(3, 1), vreg(2));
  // Two constant sources are refused.
  EXPECT_EQ(Src(5, 2), vreg(1));
  // An immediate in the other source blocks unless the chip allows it.
  const vgpu::VGPUTargetFeatures &F =
      static_cast<const VGPUSubtarget &>(R.F.mf().getSubtarget())
          .getVGPUTriple()
          .getGPUFeatures();
  // The feature table is checked before the flag is read from it. The expected register follows
  // the chip, so the same fixture holds for chips with and without the feature.
  bool ImmOK = F.hasTable() && F.hasFlag1(5);
  EXPECT_EQ(Src(6, 1), ImmOK ? vreg(0) : vreg(1));
  // A multiply-add's second source swaps into the first.
  EXPECT_EQ(Src(7, 1), vreg(0));
  // The two factors of the multiply may change places without changing the product. The constant
  // register can then be read in the first position, and %2 moves to the second.
  EXPECT_EQ(Src(7, 2), vreg(2));
  // Through FMOVrr and COPY to the constant register.
  EXPECT_EQ(Src(9, 2), vreg(0));
  // A half-precision destination read by integer arithmetic keeps it.
  EXPECT_EQ(Src(11, 1), vreg(10));
  // The moves stay for dead-code removal.
  EXPECT_TRUE(MRI.getVRegDef(vreg(1)) && MRI.getVRegDef(vreg(8)));
  EXPECT_TRUE(R.F.verifies());
}

TEST(PeepholeConstants, FullConstantsStayOutOfHalfFloatOperations) {
  // A full constant converted to half (CVTr f32 to f16) feeds a half
  // select: the select keeps reading the converted halves, since the
  // constant register itself would change the operation's width.
  PassRun R;
  ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%2 = CVTr %0, 256, 1\n"
                               "%3 = CVTr %1, 256, 1\n%4 = IMPLICIT_DEF\n"
                               "%5 = HFSELECTrrr %2, %4, %3, 1\n%6 = HIADDrr %2, %2, 1\nEND 0",
                               1, 1, "", "mk4kv1-unknown-unknown",
                               "%0 fullcc;%1 fullcc;%2 halfrc;%3 halfrc;%4 halfrc;%5 halfrc;"
                               "%6 halfrc"),
                     0));
  R.F.TM->setRegHint(R.F.mf(), vreg(0), {2, 0});
  R.F.TM->setRegHint(R.F.mf(), vreg(1), {2, 0});
  R.run();
  MachineInstr *Sel = R.F.mf().getRegInfo().getVRegDef(vreg(5));
  // The select has two converted sources, in positions 1 and 3, and both must keep their half
  // registers. Reading %0 or %1 there would hand a 32-bit register to a 16-bit operation.
  EXPECT_EQ(Sel->getOperand(1).getReg(), vreg(2));
  EXPECT_EQ(Sel->getOperand(3).getReg(), vreg(3));
  // Integer arithmetic keeps the converted half too.
  EXPECT_EQ(R.F.mf().getRegInfo().getVRegDef(vreg(6))->getOperand(1).getReg(), vreg(2));
  EXPECT_TRUE(R.F.verifies());
  // A full constant in an integer half operation stays refused.
  R.F.mf().getRegInfo().getVRegDef(vreg(6))->getOperand(1).setReg(vreg(0));
  // The forbidden operand is put in by hand, after the pass has left it out. The verifier must
  // object, which shows that the passing check above would have noticed such a rewrite.
  EXPECT_FALSE(R.F.verifies());
}

TEST(PeepholeConstants, AbsNegFoldsIntoSourceModifiers) {
  // M sits on the FABSNEGr's source and U on the add's. Bit 1 negates and bit 2 takes the absolute
  // value, with U applied last: two negations cancel to 0, an absolute value inside a negation
  // gives 3, and an absolute value outside drops the inner negation and gives 2. The pair 3 and 1
  // is not folded, nor is a FABSNEGr with a second reader.
  struct Case {
    unsigned M, U;
    int V; // the use's new modifier; -1 when it keeps reading the FABSNEG
    bool SecondUse;
  } Cases[] = {{1, 0, 1, false}, {1, 1, 0, false}, {2, 1, 3, false},
               {1, 2, 2, false}, {3, 1, -1, false}, {3, 0, 3, false},
               {1, 0, -1, true}};
  // -2.5 and 1.5 as bits.
  const std::string Body = "%0 = IMOVri -1071644672, 1\n%3 = IMOVri 1069547520, 1\n"
                           "%1 = FABSNEGr %0, 1\n%2 = FADDrr %3, %1, 1\n";
  for (const Case &C : Cases) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule(Body + (C.SecondUse ? "%4 = FADDrr %1, %3, 1\n" : "") +
                                     "END 0",
                                 1, 0),
                       0));
    MachineRegisterInfo &MRI = R.F.mf().getRegInfo();
    MachineInstr *Abs = MRI.getVRegDef(vreg(1)), *Add = MRI.getVRegDef(vreg(2));
    // Source numbers start at 0 and leave out the destination, so source 1 of the add is operand 2
    // in the checks below.
    VGPUInstrInfo::setSrcModifier(*Abs, 0, C.M);
    VGPUInstrInfo::setSrcModifier(*Add, 1, C.U);
    // The function is rewritten in place, so the reference value has to be computed before the
    // pass runs. For modifiers 2 and 1 the sum is 1.5 - 2.5 = -1.
    MIInterpreter Before(R.F.Ctx, MRI);
    ASSERT_TRUE(Before.run(R.F.mf().front())) << Before.error();
    R.run();
    // The pointer is fetched again by register, since the pass may have put a new instruction in
    // place of the old add.
    Add = MRI.getVRegDef(vreg(2));
    std::string Name = std::to_string(C.M) + "/" + std::to_string(C.U);
    if (C.V < 0) {
      EXPECT_EQ(Add->getOperand(2).getReg(), vreg(1)) << Name;
      EXPECT_EQ(VGPUInstrInfo::getSrcModifier(*Add, 1), C.U) << Name;
    } else {
      EXPECT_EQ(Add->getOperand(2).getReg(), vreg(0)) << Name;
      EXPECT_EQ(VGPUInstrInfo::getSrcModifier(*Add, 1), unsigned(C.V)) << Name;
    }
    EXPECT_TRUE(R.F.verifies()) << Name;
    MIInterpreter After(R.F.Ctx, MRI);
    ASSERT_TRUE(After.run(R.F.mf().front())) << After.error();
    EXPECT_EQ(After.get(vreg(2)), Before.get(vreg(2))) << Name;
  }
  // The half-precision form folds into a half-precision add.
  PassRun R;
  ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = HFABSNEGr %0, 1\n"
                               "%2 = IMPLICIT_DEF\n%3 = HFADDrr %2, %1, 1\nEND 0",
                               1, 0, "", "mk4kv1-unknown-unknown",
                               "%0 halfrc;%1 halfrc;%2 halfrc;%3 halfrc"),
                     0));
  VGPUInstrInfo::setSrcModifier(*R.F.mf().getRegInfo().getVRegDef(vreg(1)), 0, 1);
  R.run();
  MachineInstr *HAdd = R.F.mf().getRegInfo().getVRegDef(vreg(3));
  EXPECT_EQ(HAdd->getOperand(2).getReg(), vreg(0));
  EXPECT_EQ(VGPUInstrInfo::getSrcModifier(*HAdd, 1), 1u);
}

TEST(PeepholeConstants, ConstantRegisterCopiesPropagateInMidSetKinds) {
  const std::string Head = "%0 = IMPLICIT_DEF\n%1 = COPY %0\n%2 = IMOVri 1069547520, 1\n"
                           "%3 = FADDrr %2, %1, 1\n%4 = FMAD32rrr %2, %1, %2, 1\n";
  // The extra IMADSH16rrr reads the copy in a position that cannot take a constant register.
  // Propagation is all or nothing: with one such reader the copy would have to stay anyway, so the
  // other readers are not changed either.
  for (bool Blocked : {false, true}) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule(Head + (Blocked ? "%5 = IMADSH16rrr %1, %1, %2, 1\n" : "") + "END 0",
                                 1, 4, "", "mk4kv1-unknown-unknown", "%0 fullcc"),
                       0));
    MachineRegisterInfo &MRI = R.F.mf().getRegInfo();
    MIInterpreter Before(R.F.Ctx, MRI);
    // The bit pattern is 2.0 as a float and 1069547520 is 1.5, so the add gives 3.5. The value is
    // set from outside because the block defines %0 by an IMPLICIT_DEF.
    Before.set(vreg(0), 0x40000000);
    if (!Blocked) {
      ASSERT_TRUE(Before.run(R.F.mf().front())) << Before.error();
    }
    R.run();
    EXPECT_EQ(R.count("COPY"), Blocked ? 1u : 0u) << Blocked;
    if (Blocked) {
      // One use that cannot read the constant register changes nothing.
      EXPECT_EQ(MRI.getVRegDef(vreg(3))->getOperand(2).getReg(), vreg(1));
      EXPECT_EQ(MRI.getVRegDef(vreg(4))->getOperand(2).getReg(), vreg(1));
      continue;
    }
    MachineInstr *Add = MRI.getVRegDef(vreg(3)), *Mad = MRI.getVRegDef(vreg(4));
    EXPECT_EQ(Add->getOperand(2).getReg(), vreg(0));
    // The constant register is read as a factor of the multiply-add.
    EXPECT_TRUE(Mad->getOperand(1).getReg() == vreg(0) ||
                Mad->getOperand(2).getReg() == vreg(0));
    EXPECT_TRUE(R.F.verifies());
    MIInterpreter After(R.F.Ctx, MRI);
    After.set(vreg(0), 0x40000000);
    ASSERT_TRUE(After.run(R.F.mf().front())) << After.error();
    EXPECT_EQ(After.get(vreg(3)), Before.get(vreg(3)));
    EXPECT_EQ(After.get(vreg(4)), Before.get(vreg(4)));
  }
}

//===----------------------------------------------------------------------===//
// Zero, shift and negation folds.

TEST(PeepholeArithmetic, ZeroMovesFoldIntoAddsAndMultiplies) {
  // Adding 0 gives the other source and multiplying by 0 gives 0, so in both rows %0 loses its
  // reader and its move can go. Flags 2049 set bit 11 and flags 17 set bit 4 beside bit 0; with
  // either set the add must keep reading the zero register.
  struct Case {
    const char *Name;
    std::string Body;
    bool MoveGone;
  } Cases[] = {
      {"add", "%1 = IADDrr %2, %0, 1\n%9 = IMOVrr %1, 1\n", true},
      {"multiply", "%1 = IMUL16rr %2, %0, 1\n%9 = IMOVrr %1, 1\n", true},
      {"saturated add", "%1 = IADDrr %2, %0, 2049\n%9 = IMOVrr %1, 1\n", false},
      {"modified source", "%1 = IADDrr %2, %0, 17\n%9 = IMOVrr %1, 1\n", false},
  };
  for (const Case &C : Cases) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule("%2 = IMPLICIT_DEF\n%0 = IMOVri 0, 1\n" + C.Body + "END 0", 7, 7),
                       0));
    MIInterpreter Before(R.F.Ctx, R.F.mf().getRegInfo());
    R.run();
    unsigned Zeros = 0;
    // The destination is part of the test: a multiply by zero may itself become a move of 0, and
    // that one, into another register, must not be taken for the original.
    for (MachineInstr &MI : R.F.mf().front())
      Zeros += MI.getOpcode() == VGPU::IMOVri && MI.getOperand(1).isImm() &&
               MI.getOperand(1).getImm() == 0 && MI.getOperand(0).getReg() == vreg(0);
    EXPECT_EQ(Zeros == 0, C.MoveGone) << C.Name;
    EXPECT_TRUE(R.F.verifies()) << C.Name;
    if (!C.MoveGone)
      continue;
    for (uint32_t X : factors()) {
      MIInterpreter M(R.F.Ctx, R.F.mf().getRegInfo());
      M.set(vreg(2), X);
      ASSERT_TRUE(M.run(R.F.mf().front())) << M.error();
      uint32_t Want = std::string(C.Name) == "add" ? X : 0;
      EXPECT_EQ(M.get(vreg(9)), Want) << C.Name;
    }
  }
}

TEST(PeepholeArithmetic, ImmediateShiftsCombine) {
  struct Case {
    const char *First, *Second;
    unsigned A, B;
    bool Combined;
  } Cases[] = {{"ISHLri", "ISHLri", 3, 2, true},   {"ISHLri", "ISHLri", 3, 30, false},
               {"ISHRri", "ISHRri", 16, 16, false}, {"ISHRri", "ISHRri", 4, 5, true},
               {"ISHLri", "ISHRri", 3, 5, false},   {"ISHLri", "ISHRri", 5, 3, false}};
  // Two shifts in the same direction combine when their amounts add up to less than 32: 3 + 2
  // becomes 5, but 3 + 30 and 16 + 16 no longer fit a 32-bit shift. The flag on the first shift
  // does not change this for equal directions.
  for (const Case &C : Cases)
    for (bool Wide : {false, true}) {
      // Bit 29 goes on the first shift only. It matters because a 32-bit left shift loses its top
      // bits: for 0xFFFFFFFF, left by 5 and right by 3 gives 0x1FFFFFFC, while left by 2 gives
      // 0xFFFFFFFC. The mixed pair may be combined only if the first shift is wide enough to keep
      // those bits.
      std::string Flags = Wide ? std::to_string((1ull << 29) | 1) : "1";
      PassRun R;
      ASSERT_TRUE(R.make(mirModule(std::string("%0 = IMPLICIT_DEF\n%1 = ") + C.First +
                                       " %0, " + std::to_string(C.A) + ", " + Flags +
                                       "\n%9 = " + C.Second + " %1, " + std::to_string(C.B) +
                                       ", 1\n%8 = IMOVrr %9, 1\nEND 0",
                                   7, 7),
                         0));
      R.run();
      // Under the wide rule a left shift followed by a shorter right
      // shift is a left shift by the difference; a longer one stays.
      bool Want = C.Combined ||
                  (Wide && std::string(C.First) == "ISHLri" && C.A > C.B &&
                   std::string(C.Second) == "ISHRri");
      // Five instructions are the input, the two shifts, the final move and END. Four remain when
      // the pair has become one shift, so the first shift must be gone and not merely bypassed.
      EXPECT_EQ(R.F.mf().front().size(), Want ? 4u : 5u)
          << C.First << C.A << C.Second << C.B << Wide;
      for (uint32_t X : factors()) {
        MIInterpreter M(R.F.Ctx, R.F.mf().getRegInfo());
        M.set(vreg(0), X);
        ASSERT_TRUE(M.run(R.F.mf().front())) << M.error();
        uint32_t Mid = std::string(C.First) == "ISHLri" ? X << C.A : X >> C.A;
        uint32_t End = std::string(C.Second) == "ISHLri" ? Mid << C.B : Mid >> C.B;
        // Bit 29 widens the first shift: no 32-bit model of the mixed pair.
        if ((C.A + C.B >= 32 && std::string(C.First) == C.Second) ||
            (Wide && std::string(C.First) != C.Second))
          continue;
        EXPECT_EQ(M.get(vreg(8)), End) << C.First << C.A << C.Second << C.B << Wide;
      }
    }
}

TEST(PeepholeArithmetic, NegatedShiftAmounts) {
  // The amount K - y can be read as -y when K is a multiple of 32, given that a shift takes its
  // amount modulo 32. For y = 5, 64 - 5 = 59 and -5 both reduce to 27, but 48 - 5 = 43 reduces to
  // 11, so 48 must stay.
  struct Case {
    int K;
    bool Folded;
  } Cases[] = {{64, true}, {48, false}, {32, true}, {0, true}};
  for (const Case &C : Cases) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%2 = ISUBir " +
                                     std::to_string(C.K) + ", %1, 1\n%9 = ISHLrr %0, %2, 1\nEND 0",
                                 1, 1),
                       0));
    R.run();
    MachineInstr &S = *R.F.mf().getRegInfo().getVRegDef(vreg(9));
    EXPECT_EQ(S.getOperand(2).getReg() == vreg(1), C.Folded) << C.K;
    // A folded shift reads %1 with its negation set, found as the value 1 in flag bits 6 and 7.
    // The shift binds tighter than the mask here, so the two bits are isolated before the
    // comparison.
    EXPECT_EQ((VGPUInstrInfo::getInstrFlagsImm(S) >> 6 & 3) == 1, C.Folded) << C.K;
  }
}

TEST(PeepholeArithmetic, NegatedDotProductAccumulator) {
  // 0 - y as the accumulator: y with its modifier toggled, both ways.
  for (uint64_t Flags : {1ull, 1ull | (1ull << 8)}) {
    PassRun R;
    ASSERT_TRUE(R.make(mirModule("%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%2 = ISUBir 0, %1, 1\n"
                                 "%9 = DP4ACCrrr %0, %0, %2, " + std::to_string(Flags) +
                                 "\n%8 = IMOVrr %9, 1\nEND 0",
                                 1, 1),
                       0));
    R.run();
    MachineInstr &D = *R.F.mf().getRegInfo().getVRegDef(vreg(9));
    EXPECT_EQ(D.getOperand(3).getReg(), vreg(1));
    EXPECT_EQ(VGPUInstrInfo::getInstrFlagsImm(D) >> 8 & 1, (Flags >> 8 & 1) ^ 1);
  }
}

} // namespace
