//===- VGPUInterfaceRegistersTest.cpp - Scalar inputs, input/output ties -===//
//
// MIR fixtures through the peephole driver: whole vertex inputs move into
// the scalar registers with the copies their readers need, and outputs that
// copy inputs get the hints that tie both to the same registers.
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

// The index is the number written after % in the bodies, so vreg(4) stands for %4 in records,
// hints and expectations.
Register vreg(unsigned I) { return Register::index2VirtReg(I); }

// Holds one module and the pass that runs on it. The order of calls matters: make has to succeed
// first, since it creates the pass and the target machine that the other methods use; then records
// and flags are set, then run, and only then are hints and counts read.
struct DriverRun {
  MIRFixture F;
  std::unique_ptr<VGPUPeepholeOptimizer> P;
  bool make(const std::string &Body, unsigned Lang, unsigned Kind,
            const std::string &Triple, const std::string &Globals,
            const std::string &Classes = "") {
    std::string T = mirModule(Body, Lang, Kind, "", Triple, Classes);
    // The globals go in front of the function, before the text is parsed, because the body refers
    // to them by name. The search text, with its two leading spaces, must match what mirModule
    // writes; without a match, insert would throw.
    T.insert(T.find("  define void @main()"), Globals);
    if (!F.read(T))
      return false;
    // The factory returns a base pointer; the cast gives back the concrete class, and the
    // unique_ptr takes ownership of the pass.
    P.reset(static_cast<VGPUPeepholeOptimizer *>(createVGPUPeepholeOptimizerPass(0, false)));
    return true;
  }
  // A record of N registers from First for the global or output Name.
  void record(const char *Name, unsigned First, unsigned N, unsigned Kind = 2) {
    // The id of the first register is both a field of the record and the key it is stored under,
    // so the two must agree. Inputs use the default kind 2; outputs pass 3.
    VGPUValueRecord Rec;
    Rec.V = F.M->getGlobalVariable(Name);
    Rec.FirstReg = vreg(First).id();
    Rec.ComponentCount = N;
    Rec.Kind = Kind;
    F.TM->addRegRecord(vreg(First).id(), Rec);
  }
  VGPURegHint hint(unsigned R) { return F.TM->getRegHint(F.mf(), vreg(R)); }
  void run() { P->runOnMachineFunction(F.mf()); }
  unsigned count(const char *Opc) {
    unsigned N = 0;
    for (const MachineBasicBlock &B : F.mf())
      for (const MachineInstr &MI : B)
        N += StringRef(VGPUInstrInfo::getOpcodeName(MI.getOpcode())) == Opc;
    return N;
  }
};

const char *Globals = "  @a = external global <4 x float>\n  @b = external global <4 x float>\n"
                      "  @o = external global <4 x float>\n";

} // namespace

//===----------------------------------------------------------------------===//
// Input and output overlap.

TEST(InterfaceRegisters, OutputsThatCopyInputsAreTied) {
  struct Case {
    const char *Name, *Body;
    bool Tied;
  } Cases[] = {
      // The output copies input a whole.
      {"whole copy",
       "%0, %1, %2, %3 = IFAKEMOV4ri 0, @a, 0\n"
       "%4, %5, %6, %7 = MULTICOPY4rr %0, %1, %2, %3, 1000, 1\n",
       true},
      // A second reader of an input register.
      {"input read twice",
       "%0, %1, %2, %3 = IFAKEMOV4ri 0, @a, 0\n"
       "%4, %5, %6, %7 = MULTICOPY4rr %0, %1, %2, %3, 1000, 1\n%9 = FADDrr %0, %0, 1\n",
       false},
      // One component is not an input: the move gives no records at all.
      {"a source that is no input",
       "%0, %1, %2, %3 = IFAKEMOV4ri 0, @a, 0\n%8 = IMPLICIT_DEF\n"
       "%4, %5, %6, %7 = MULTICOPY4rr %0, %1, %2, %8, 1000, 1\n",
       false},
  };
  for (const Case &C : Cases) {
    std::string Body = std::string(C.Body) + "FAKESTOREv4 %4, %5, %6, %7, @o, 0, 1\nEND 0";
    DriverRun R;
    ASSERT_TRUE(R.make(Body, 1, 1, "mk4kv1-unknown-unknown", Globals)) << C.Name;
    // %0 to %3 belong to the input and %4 to %7 to the output. The pass needs these records, so
    // they are added before it runs.
    R.record("a", 0, 4);
    R.record("o", 4, 4, 3);
    R.F.TM->getCompileFlags().UseSimplePipeline = 1;
    R.run();
    for (unsigned K = 0; K != 4; ++K) {
      VGPURegHint In = R.hint(K), Out = R.hint(4 + K);
      if (C.Tied) {
        // The input is one run; the output names its partners.
        EXPECT_EQ(In.Kind, 1u) << C.Name;
        // The high byte is the position in the run and the low byte is how many registers follow:
        // for four registers K = 0 gives 0x003, K = 1 gives 0x102 and K = 3 gives 0x300.
        EXPECT_EQ(In.Word, (K << 8) | (3 - K)) << C.Name;
        EXPECT_EQ(Out.Kind, 10u) << C.Name;
        EXPECT_EQ(Out.Word, vreg(K).id()) << C.Name;
      } else {
        // An untied pair may still have some other hint; only the two kinds that express the tie
        // are excluded.
        EXPECT_NE(In.Kind, 1u) << C.Name;
        EXPECT_NE(Out.Kind, 10u) << C.Name;
      }
    }
  }
}

// The moves take the register's id as an immediate, which is not the plain index 4: a virtual
// register id also has its marker bit set.
TEST(InterfaceRegisters, OutputRegisterMovesOfInputsAreTied) {
  // The standard pipeline's output moves name their output by its record's
  // register and place their sources from the move's component offset.
  const std::string Key = std::to_string(vreg(4).id());
  struct Case {
    const char *Name;
    std::string Moves;
  } Cases[] = {
      {"one move of four", "%4, %5, %6, %7 = OREGMOV4r %0, %1, %2, %3, " + Key + ", 0, 0, 1\n"},
      {"two moves at offsets 0 and 2",
       "%6, %7 = OREGMOV2r %2, %3, " + Key + ", 2, 0, 1\n%4, %5 = OREGMOV2r %0, %1, " + Key +
           ", 0, 0, 1\n"},
  };
  for (const Case &C : Cases) {
    // In the second case the upper half is written first, with offset 2. The ties must still join
    // %2 to %6 and %0 to %4, so they follow the offset and not the order in the block.
    std::string Body = "%0, %1, %2, %3 = IFAKEMOV4ri 0, @a, 0\n" + C.Moves + "END 0";
    DriverRun R;
    ASSERT_TRUE(R.make(Body, 1, 1, "mk4kv1-unknown-unknown", Globals)) << C.Name;
    R.record("a", 0, 4);
    R.record("o", 4, 4, 3);
    R.run();
    for (unsigned K = 0; K != 4; ++K) {
      VGPURegHint In = R.hint(K), Out = R.hint(4 + K);
      EXPECT_EQ(In.Kind, 1u) << C.Name;
      EXPECT_EQ(In.Word, (K << 8) | (3 - K)) << C.Name;
      EXPECT_EQ(Out.Kind, 10u) << C.Name;
      EXPECT_EQ(Out.Word, vreg(K).id()) << C.Name;
    }
  }
}

// With two inputs feeding one output the roles turn round: the output's four registers form the
// run, and each input register names its partner. For K = 2, the first register of b, that is %6.
TEST(InterfaceRegisters, AnOutputFromTwoInputsIsTiedToBoth) {
  std::string Body = "%0, %1 = IFAKEMOV2ri 0, @a, 0\n%2, %3 = IFAKEMOV2ri 0, @b, 0\n"
                     "%4, %5, %6, %7 = MULTICOPY4rr %0, %1, %2, %3, 1000, 1\n"
                     "FAKESTOREv4 %4, %5, %6, %7, @o, 0, 1\nEND 0";
  for (bool Hint2 : {false, true}) {
    DriverRun R;
    ASSERT_TRUE(R.make(Body, 1, 1, "mk4kv1-unknown-unknown", Globals));
    R.record("a", 0, 2);
    R.record("b", 2, 2);
    R.record("o", 4, 4, 3);
    R.F.TM->getCompileFlags().UseSimplePipeline = 1;
    // A record whose first register already has hint kind 2 takes no part.
    if (Hint2)
      R.F.TM->setRegHint(R.F.mf(), vreg(4), {2, 0});
    R.run();
    for (unsigned K = 0; K != 4; ++K) {
      // Only %4, the first output register, was given kind 2 beforehand, yet none of the four
      // inputs may be tied: the whole record drops out.
      if (Hint2) {
        EXPECT_NE(R.hint(K).Kind, 10u);
        continue;
      }
      EXPECT_EQ(R.hint(4 + K).Kind, 1u);
      EXPECT_EQ(R.hint(K).Kind, 10u);
      EXPECT_EQ(R.hint(K).Word, vreg(4 + K).id());
    }
  }
}

//===----------------------------------------------------------------------===//
// Scalar input registers.

namespace {
// Four consecutive indices make up one register's components, so index 4 is SR1_a and index 5 is
// SR1_b.
MCRegister sr(unsigned I) { return VGPU::SGPRCRegClass.getRegister(I); }

DriverRun *vertex(DriverRun &R, const std::string &Body, const char *Triple,
                  unsigned Inputs = 1) {
  std::string G;
  for (unsigned I = 0; I != Inputs; ++I)
    G += "  @i" + std::to_string(I) + " = external global <4 x float>\n";
  G += "  @o = external global <4 x float>\n";
  if (!R.make(Body, 0, 15, Triple, G))
    return nullptr;
  for (unsigned I = 0; I != Inputs; ++I)
    R.record(("i" + std::to_string(I)).c_str(), 4 * I, 4);
  VGPUCompileFlags &CF = R.F.TM->getCompileFlags();
  CF.SGPRVertexAttributes = 1;
  CF.enableSGPR = 1;
  return &R;
}
} // namespace

TEST(InterfaceRegisters, WholeInputsMoveIntoScalarRegisters) {
  // Source 0 of an add reads the scalar register; source 1 needs a copy,
  // which both adds share.
  std::string Body = "%0, %1, %2, %3 = IFAKEMOV4ri 0, @i0, 0\n"
                     "%4 = FADDrr %0, %1, 1\n%5 = FADDrr %2, %1, 1\n"
                     "%6 = FADDrr %4, %5, 1\nEND 0";
  // The same body runs for both targets with the threshold left alone, so only the triple explains
  // the different outcome.
  for (auto [Triple, Accepted] : {std::pair<const char *, bool>{"mk4kv1-unknown-unknown", true},
                                  {"mk3av1-unknown-unknown", false}}) {
    DriverRun R;
    ASSERT_TRUE(vertex(R, Body, Triple)) << Triple;
    R.run();
    MachineRegisterInfo &MRI = R.F.mf().getRegInfo();
    MachineInstr &In = *R.F.mf().front().begin();
    if (Accepted) {
      // %3 has no reader in the body, yet its definition moves as well: an input is taken over as
      // a whole.
      for (unsigned K = 0; K != 4; ++K)
        EXPECT_EQ(In.getOperand(K).getReg(), Register(sr(4 + K))) << Triple;
      EXPECT_EQ(R.count("IMOVrr"), 1u) << Triple;
      // Two steps from the input, because the shared copy of %1 now stands between it and the
      // first add.
      MachineInstr &Add = *std::next(In.getIterator(), 2);
      EXPECT_EQ(Add.getOperand(1).getReg(), Register(sr(4))) << Triple;
      MachineInstr *Copy = MRI.getVRegDef(Add.getOperand(2).getReg());
      ASSERT_TRUE(Copy) << Triple;
      EXPECT_EQ(Copy->getOpcode(), unsigned(VGPU::IMOVrr));
      EXPECT_EQ(Copy->getOperand(1).getReg(), Register(sr(5)));
    } else {
      // Rejected: no copies, the general registers stay.
      EXPECT_EQ(R.count("IMOVrr"), 0u) << Triple;
      EXPECT_EQ(In.getOperand(0).getReg(), vreg(0)) << Triple;
    }
    EXPECT_TRUE(R.F.verifies()) << Triple;
  }
}

TEST(InterfaceRegisters, ScalarCandidatesThatStay) {
  struct Case {
    const char *Name;
    std::string Body;
    unsigned Inputs, Assigned;
  } Cases[] = {
      {"read by a fake store",
       "%0, %1, %2, %3 = IFAKEMOV4ri 0, @i0, 0\nFAKESTOREv4 %0, %1, %2, %3, @o, 0, 1\nEND 0", 1,
       0},
      {"read by a move into a fake store",
       "%0, %1, %2, %3 = IFAKEMOV4ri 0, @i0, 0\n%4 = FMOVrr %0, 1\n"
       "FAKESTOREv1 %4, @o, 0, 1\nEND 0",
       1, 0},
      {"read in another block",
       "bb.0:\nsuccessors: %bb.1\n%0, %1, %2, %3 = IFAKEMOV4ri 0, @i0, 0\n"
       "bb.1:\n%4 = FADDrr %0, %0, 1\nEND 0",
       1, 0},
  };
  for (const Case &C : Cases) {
    DriverRun R;
    ASSERT_TRUE(vertex(R, C.Body, "mk4kv1-unknown-unknown", C.Inputs)) << C.Name;
    R.run();
    // The first instruction is the input, so a virtual destination shows that it was not assigned.
    EXPECT_TRUE(R.F.mf().front().begin()->getOperand(0).getReg().isVirtual()) << C.Name;
  }
  // Seven inputs of four: from SR1_a the sixth ends at SR6_d; the seventh
  // would reach SR7_d and stays.
  std::string Body, Uses;
  // The inputs take numbers 0 to 27 and the adds start at 40, so they cannot collide. All adds are
  // collected separately and placed after the inputs, because the final loop expects the first
  // seven instructions to be the inputs.
  for (unsigned I = 0; I != 7; ++I) {
    unsigned F = 4 * I;
    Body += "%" + std::to_string(F) + ", %" + std::to_string(F + 1) + ", %" +
            std::to_string(F + 2) + ", %" + std::to_string(F + 3) + " = IFAKEMOV4ri 0, @i" +
            std::to_string(I) + ", 0\n";
    for (unsigned K = 0; K != 4; ++K)
      Uses += "%" + std::to_string(40 + F + K) + " = FADDrr %" + std::to_string(F + K) +
              ", %" + std::to_string(F + K) + ", 1\n";
  }
  DriverRun R;
  ASSERT_TRUE(vertex(R, Body + Uses + "END 0", "mk4kv1-unknown-unknown", 7));
  R.run();
  auto It = R.F.mf().front().begin();
  for (unsigned I = 0; I != 7; ++I, ++It) {
    Register D = It->getOperand(0).getReg();
    // Input 5 gets indices 24 to 27. Input 6 would need 28 to 31 and keeps its general registers,
    // without undoing the six before it.
    if (I < 6)
      EXPECT_EQ(D, Register(sr(4 + 4 * I))) << I;
    else
      EXPECT_TRUE(D.isVirtual()) << I;
  }
  EXPECT_TRUE(R.F.verifies());
}

// Only %1 needs a copy, since it shares its add with %0; %2 and %3 are the single scalar source of
// theirs. One copy is weighed against threshold x 4: 0.2 gives 0.8 and is refused, 0.25 gives
// exactly 1 and is accepted.
TEST(InterfaceRegisters, ScalarThresholdWeighsTheCopies) {
  // On Mk3 one copy of four registers is paid for only when "sgpr-th" x 4
  // reaches it.
  std::string Body = "%0, %1, %2, %3 = IFAKEMOV4ri 0, @i0, 0\n"
                     "%4 = FADDrr %0, %1, 1\n%5 = FADDrr %4, %2, 1\n%6 = FADDrr %5, %3, 1\nEND 0";
  // The threshold is a global that other tests in the process read too, so its value is kept and
  // put back at the end.
  float Saved = SGPRInputThresHold;
  for (auto [Threshold, Accepted] :
       {std::pair<float, bool>{0.0f, false}, {0.2f, false}, {0.25f, true}}) {
    SGPRInputThresHold = Threshold;
    DriverRun R;
    ASSERT_TRUE(vertex(R, Body, "mk3av1-unknown-unknown")) << Threshold;
    R.run();
    MachineInstr &In = *R.F.mf().front().begin();
    EXPECT_EQ(In.getOperand(0).getReg() == Register(sr(4)), Accepted) << Threshold;
    EXPECT_EQ(R.count("IMOVrr"), Accepted ? 1u : 0u) << Threshold;
    EXPECT_TRUE(R.F.verifies()) << Threshold;
  }
  SGPRInputThresHold = Saved;
}

TEST(InterfaceRegisters, ThreeSourceReadersTakeOneScalarSourceAtMost) {
  // Source 0 of a three-source add reads the scalar register, the others
  // are copied; with an immediate source the budget is 1, and on Mk4 a
  // budget of 1 copies source 0 too (Mk3 reads it directly).
  struct Case {
    const char *Name, *Triple, *Mad;
    // Counts register sources only; the immediate of the FMAD32rri cases is not checked. Direct
    // has one entry for each of them.
    unsigned Srcs;
    std::vector<bool> Direct;
  } Cases[] = {
      {"three registers", "mk4kv1-unknown-unknown", "%4 = FMAD32rrr %0, %1, %2, 1\n", 3,
       {true, false, false}},
      {"an immediate, Mk4", "mk4kv1-unknown-unknown", "%4 = FMAD32rri %0, %1, 5, 1\n", 2,
       {false, false}},
      {"an immediate, Mk3", "mk3av1-unknown-unknown", "%4 = FMAD32rri %0, %1, 5, 1\n", 2,
       {true, false}},
  };
  float Saved = SGPRInputThresHold;
  SGPRInputThresHold = 1.0f; // Mk3 accepts its copies.
  for (const Case &C : Cases) {
    std::string Body = std::string("%0, %1, %2, %3 = IFAKEMOV4ri 0, @i0, 0\n") + C.Mad +
                       "%5 = FADDrr %4, %3, 1\nEND 0";
    DriverRun R;
    ASSERT_TRUE(vertex(R, Body, C.Triple)) << C.Name;
    R.run();
    MachineRegisterInfo &MRI = R.F.mf().getRegInfo();
    MachineInstr *Mad = nullptr;
    // Found by name, because inserted copies shift its position and the cases use two different
    // opcodes.
    for (MachineInstr &MI : R.F.mf().front())
      if (StringRef(VGPUInstrInfo::getOpcodeName(MI.getOpcode())).starts_with("FMAD32"))
        Mad = &MI;
    ASSERT_TRUE(Mad) << C.Name;
    for (unsigned S = 0; S != C.Srcs; ++S) {
      // Operand 0 is the destination, so source S is operand 1 + S.
      Register Reg = Mad->getOperand(1 + S).getReg();
      if (C.Direct[S]) {
        EXPECT_EQ(Reg, Register(sr(4 + S))) << C.Name << " source " << S;
        continue;
      }
      // Only a virtual register has a definition to look up. If an unexpected physical register is
      // left here, the pointer is null and the assertion below reports it.
      MachineInstr *Copy = Reg.isVirtual() ? MRI.getVRegDef(Reg) : nullptr;
      ASSERT_TRUE(Copy) << C.Name << " source " << S;
      EXPECT_EQ(Copy->getOpcode(), unsigned(VGPU::IMOVrr)) << C.Name << " source " << S;
      EXPECT_EQ(Copy->getOperand(1).getReg(), Register(sr(4 + S))) << C.Name;
    }
    EXPECT_TRUE(R.F.verifies()) << C.Name;
  }
  SGPRInputThresHold = Saved;
}
