//===- VGPUConversionChainsTest.cpp - Wide booleans and conversion chains -===//
//
// MIR fixtures through the function-level phase (which widens booleans and
// folds chains first): the rewritten code against the original, run by the
// host model on boundary inputs, and the shape each rewrite leaves.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIInterpreter.h"
#include "VGPUMIRTestSupport.h"

#include "VGPUInstrInfo.h"
#include "VGPUPeepholeOptimizer.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"

#include <gtest/gtest.h>

#include <climits>

using namespace llvm;
using namespace vglc_test;

namespace {

// Parses small machine-code bodies, runs the peephole pass over them and checks the opcodes that
// remain and the values computed. ChainRun holds one parsed function and its pass; make has to
// succeed before run, which calls through the pointer make sets. expectSameValues takes two
// ChainRuns of one body, rewrites one and has evaluate interpret both on the Boundary inputs. The
// tests are mostly tables of bodies with expected opcode counts, and use vreg(N) for the register
// a body writes as %N.
Register vreg(unsigned I) { return Register::index2VirtReg(I); }

struct ChainRun {
  MIRFixture F;
  std::unique_ptr<VGPUPeepholeOptimizer> P;
  bool make(const std::string &Body, const std::string &Classes) {
    if (!F.read(mirModule(Body, 1, 1, "", "mk4kv1-unknown-unknown", Classes)))
      return false;
    P.reset(static_cast<VGPUPeepholeOptimizer *>(createVGPUPeepholeOptimizerPass(1, false)));
    return true;
  }
  void run() { P->runOnMachineFunction(F.mf()); }
  // Counts in the first block alone, so a fixture has to keep its code there. The whole name must
  // match: "ANDri" does not count a HANDri.
  unsigned count(const char *Opc) {
    unsigned N = 0;
    for (const MachineInstr &MI : F.mf().front())
      N += StringRef(VGPUInstrInfo::getOpcodeName(MI.getOpcode())) == Opc;
    return N;
  }
  // Null when nothing defines the register, as after the pass has removed its instruction.
  MachineInstr *def(unsigned R) { return F.mf().getRegInfo().getVRegDef(vreg(R)); }
};

// The edges of 8, 16 and 32 bits, where a wrong mask or extension shows: 256 & 255 is 0 while 255
// stays, and 0x8000 extended from 16 bits is 0x8000 by zero but 0xFFFF8000 by sign.
const uint32_t Boundary[] = {0, 1, 255, 256, 0x7FFF, 0x8000, 0xFFFF,
                             uint32_t(-1), uint32_t(INT_MIN)};

uint32_t evaluate(ChainRun &R, const std::vector<unsigned> &In, uint32_t V,
                  unsigned Out) {
  MIInterpreter X(R.F.Ctx, R.F.mf().getRegInfo());
  X.define(VGPU::IMULrr, [](MIInterpreter &X, const MachineInstr &MI) {
    X.set(MI.getOperand(0).getReg(),
          X.get(MI.getOperand(1).getReg()) * X.get(MI.getOperand(2).getReg()));
    return true;
  });
  // A float compare writes 1 or 0 (the condition codes in some fixed order:
  // both runs read them alike).
  X.define(VGPU::FCMP32rr, [](MIInterpreter &X, const MachineInstr &MI) {
    // The register bits are reinterpreted, not converted, so the boundary input 0xFFFFFFFF is a
    // NaN here: each comparison with it is false except A != B.
    float A = llvm::bit_cast<float>(X.get(MI.getOperand(1).getReg()));
    float B = llvm::bit_cast<float>(X.get(MI.getOperand(2).getReg()));
    bool R[] = {A < B, A <= B, A > B, A >= B, A == B, A != B};
    // The remainder keeps the index inside the six entries. The bodies below use 2, which picks A
    // > B, and 4, which picks A == B.
    X.set(MI.getOperand(0).getReg(), R[MI.getOperand(3).getImm() % 6] ? 1 : 0);
    return true;
  });
  // The first input gets V itself and later ones a value mixed with their position, so two
  // operands differ and a swap can show: for V = 0 the second input is 0x9E3779B9, a negative
  // float.
  for (unsigned I = 0; I != In.size(); ++I)
    X.set(vreg(In[I]), I ? V ^ (0x9E3779B9u * I) : V);
  EXPECT_TRUE(X.run(R.F.mf().front())) << X.error();
  return X.get(vreg(Out));
}

// The rewritten block computes what the original does.
void expectSameValues(const std::string &Name, const std::string &Body,
                      const std::string &Classes, const std::vector<unsigned> &In,
                      unsigned Out) {
  // The pass rewrites its function in place, so the unchanged code needs a fixture of its own. Out
  // is read from both, which means the rewrite must leave that register defined.
  ChainRun Before, After;
  // A failed ASSERT returns from this helper and not from the test that called it, so a caller's
  // loop goes on with its next case.
  ASSERT_TRUE(Before.make(Body, Classes) && After.make(Body, Classes)) << Name;
  After.run();
  ASSERT_TRUE(After.F.verifies()) << Name;
  for (uint32_t V : Boundary)
    EXPECT_EQ(evaluate(After, In, V, Out), evaluate(Before, In, V, Out))
        << Name << " on " << V;
}

} // namespace

TEST(ConversionChains, ChainsFoldToTheirShortestForm) {
  struct Case {
    const char *Name;
    std::string Body, Classes;
    unsigned Out;
    // Opcode names with the exact number expected after the pass; a zero also catches a replaced
    // link that was left behind dead.
    std::vector<std::pair<const char *, unsigned>> Counts;
    // Whether the values are compared as well. Out is read just for those cases; in the dead chain
    // it is 0, the input itself.
    bool Interpret;
  } Cases[] = {
      // s32 <- s16, s16 <- s32: both go, the user reads the 16-bit value.
      {"widen and narrow back",
       "%0 = IMPLICIT_DEF\n%1 = CVTr %0, 1029, 0\n%2 = CVTr %1, 1284, 0\n"
       "%3 = HIADDrr %2, %2, 1\nEND 0",
       "%0 halfrc;%2 halfrc;%3 halfrc", 3, {{"CVTr", 0}}, true},
      // u16 <- u32, & 255, u32 <- u16 on a word for a 32-bit multiply: one
      // ANDri of the word.
      {"three links to one mask",
       "%0 = IMPLICIT_DEF\n%5 = IMPLICIT_DEF\n%1 = CVTr %0, 770, 0\n"
       "%2 = HANDri %1, 255, 0\n%3 = CVTr %2, 515, 0\n%4 = IMULrr %3, %5, 1\nEND 0",
       "%1 halfrc;%2 halfrc", 4, {{"CVTr", 0}, {"HANDri", 0}, {"ANDri", 1}}, true},
      // Two links whose rewrite needs a mask and a conversion: unchanged.
      {"two links for a 16-bit multiply",
       "%0 = IMPLICIT_DEF\n%4 = IMPLICIT_DEF\n%1 = CVTr %0, 770, 0\n"
       "%2 = HANDri %1, 255, 0\n%3 = IMUL16rr %2, %4, 1\nEND 0",
       "%1 halfrc;%2 halfrc;%4 halfrc", 3, {{"CVTr", 1}, {"HANDri", 1}, {"ANDri", 0}}, false},
      // The same on a byte-sized shift result: one conversion.
      {"two links on an unsigned byte",
       "%0 = IMPLICIT_DEF\n%6 = IMPLICIT_DEF\n%4 = IMPLICIT_DEF\n"
       "%5 = SHRM32rri %0, %6, 255, 1\n%1 = CVTr %5, 770, 0\n"
       "%2 = HANDri %1, 255, 0\n%3 = IMUL16rr %2, %4, 1\nEND 0",
       "%1 halfrc;%2 halfrc;%4 halfrc", 3, {{"CVTr", 1}, {"HANDri", 0}}, false},
      // One mask of a word stays.
      {"a single mask", "%0 = IMPLICIT_DEF\n%1 = ANDri %0, 255, 0\n%2 = IMULrr %1, %1, 1\nEND 0",
       "", 2, {{"ANDri", 1}}, true},
      // A chain whose result nobody reads goes whole.
      {"dead chain",
       "%0 = IMPLICIT_DEF\n%1 = CVTr %0, 770, 0\n%2 = HANDri %1, 255, 0\nEND 0",
       "%1 halfrc;%2 halfrc", 0, {{"CVTr", 0}, {"HANDri", 0}}, false},
  };
  for (const Case &C : Cases) {
    ChainRun R;
    ASSERT_TRUE(R.make(C.Body, C.Classes)) << C.Name;
    R.run();
    for (auto &[Opc, N] : C.Counts)
      EXPECT_EQ(R.count(Opc), N) << C.Name << ": " << Opc;
    EXPECT_TRUE(R.F.verifies()) << C.Name;
    // Parses the body again twice and leaves R alone. In the three-link case the input 0xFFFF
    // gives 255 both through the conversions and through the single mask, and 256 gives 0.
    if (C.Interpret)
      expectSameValues(C.Name, C.Body, C.Classes, {0, 5}, C.Out);
  }
  // The shift case converts the shift result directly (u16 <- u32).
  ChainRun R;
  // Picks "two links on an unsigned byte" by its place in the table, so a case inserted before it
  // shifts this index.
  ASSERT_TRUE(R.make(Cases[3].Body, Cases[3].Classes));
  R.run();
  MachineInstr *Mul = R.def(3);
  // The count above shows that one conversion is left; following the multiply's first operand
  // shows that it is the one feeding the multiply.
  MachineInstr *Cvt = R.F.mf().getRegInfo().getVRegDef(Mul->getOperand(1).getReg());
  ASSERT_TRUE(Cvt && Cvt->getOpcode() == VGPU::CVTr);
  // The source is %5, the shift result, and not the shift's own input %0. The result already fits
  // a byte, so the & 255 can go.
  EXPECT_EQ(Cvt->getOperand(1).getReg(), vreg(5));
  EXPECT_EQ(Cvt->getOperand(2).getImm(), 770);
}

// Masking with 255 undoes a sign extension: the byte 0x80 becomes 0xFF80 and then 0x80, which a
// zero-extending load gives at once. The load keeps its register %1 and the multiply reads that
// directly.
TEST(ConversionChains, ByteLoadMaskBecomesAZeroExtendingLoad) {
  std::string Body = "%0 = IMPLICIT_DEF\n%4 = IMPLICIT_DEF\n%1 = BLOADS8g %0, 0, 0, 1\n"
                     "%2 = HANDri %1, 255, 0\n%3 = IMUL16rr %2, %4, 1\nEND 0";
  ChainRun R;
  ASSERT_TRUE(R.make(Body, "%1 halfrc;%2 halfrc;%4 halfrc"));
  R.run();
  EXPECT_EQ(R.count("HANDri"), 0u);
  EXPECT_EQ(R.def(1)->getOpcode(), unsigned(VGPU::BLOADZ8g));
  EXPECT_EQ(R.def(3)->getOperand(1).getReg(), vreg(1));
  EXPECT_TRUE(R.F.verifies());
}

TEST(ConversionChains, BooleanLogicIsWidened) {
  struct Case {
    const char *Name;
    std::string Body, Classes;
    bool Widened, Pred;
  } Cases[] = {
      {"two full compares",
       "%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%2 = FCMP32rr %0, %1, 2, 1\n"
       "%3 = FCMP32rr %1, %0, 4, 1\n%4 = HANDrr %2, %3, 1\n%5 = HIADDrr %4, %4, 1\nEND 0",
       "%2 halfrc;%3 halfrc;%4 halfrc;%5 halfrc", true, false},
      // A full AND cannot write a predicate: the 16-bit one stays.
      {"a predicate result",
       "%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%2 = FCMP32rr %0, %1, 2, 1\n"
       "%3 = FCMP32rr %1, %0, 4, 1\n%4 = HANDrr %2, %3, 1\n%5 = IMPLICIT_DEF\nEND 0",
       "%2 halfrc;%3 halfrc;%4 predrc", false, true},
      {"a half compare",
       "%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%6 = IMPLICIT_DEF\n%2 = FCMP16rr %6, %6, 2, 1\n"
       "%3 = FCMP32rr %1, %0, 4, 1\n%4 = HANDrr %2, %3, 1\n%5 = HIADDrr %4, %4, 1\nEND 0",
       "%2 halfrc;%3 halfrc;%4 halfrc;%5 halfrc;%6 halfrc", false, false},
      {"through extensions",
       "%0 = IMPLICIT_DEF\n%1 = IMPLICIT_DEF\n%7 = FCMP32rr %0, %1, 2, 1\n"
       "%8 = CVTr %7, 770, 0\n%2 = HANDri %8, 255, 0\n%3 = FCMP32rr %1, %0, 4, 1\n"
       "%4 = HORrr %2, %3, 1\n%5 = HIADDrr %4, %4, 1\nEND 0",
       "%2 halfrc;%3 halfrc;%4 halfrc;%5 halfrc;%8 halfrc", true, false},
  };
  for (const Case &C : Cases) {
    ChainRun R;
    ASSERT_TRUE(R.make(C.Body, C.Classes)) << C.Name;
    // Has to be taken before the run, which changes the same function.
    unsigned CvtBefore = R.count("CVTr");
    R.run();
    // The opcode pair to count is chosen by the case's name, as "through extensions" is the one
    // body with an OR. Renaming it, or adding another OR body, needs a change here and in the test
    // below.
    bool And = std::string(C.Name) != "through extensions";
    EXPECT_EQ(R.count(And ? "HANDrr" : "HORrr"), C.Widened ? 0u : 1u) << C.Name;
    EXPECT_EQ(R.count(And ? "ANDrr" : "ORrr"), C.Widened ? 1u : 0u) << C.Name;
    if (C.Widened && std::string(C.Name) != "through extensions") {
      // The "two full compares" body has no conversion of its own, so exactly three are expected
      // after the rewrite.
      EXPECT_EQ(R.count("CVTr"), CvtBefore + (C.Pred ? 2u : 3u)) << C.Name;
    }
    EXPECT_TRUE(R.F.verifies()) << C.Name;
    // Register 5 fits both widened bodies: there %5 adds the logic result to itself, so a boolean
    // that is not the same 0 or 1 on both sides shows up.
    if (C.Widened && !C.Pred)
      expectSameValues(C.Name, C.Body, C.Classes, {0, 1}, 5);
  }
}

TEST(ConversionChains, DisableCVToptLeavesEverything) {
  // The option is a global that other tests share. The destructor puts the old value back even
  // when an ASSERT leaves the test early.
  struct Scope {
    bool Old = DisableCVTopt;
    Scope() { DisableCVTopt = true; }
    ~Scope() { DisableCVTopt = Old; }
  } S;
  ChainRun R;
  ASSERT_TRUE(R.make("%0 = IMPLICIT_DEF\n%1 = CVTr %0, 1029, 0\n%2 = CVTr %1, 1284, 0\n"
                     "%3 = HIADDrr %2, %2, 1\nEND 0",
                     "%0 halfrc;%2 halfrc;%3 halfrc"));
  R.run();
  // The first chain of the folding table, which otherwise loses both conversions, keeps them here.
  EXPECT_EQ(R.count("CVTr"), 2u);
}
