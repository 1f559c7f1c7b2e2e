//===- VGPUInitialInstructionsTest.cpp - ITEX, ITEXMUL, IBARY, ICONST ----===//
//
// MIR fixtures through the peephole's function-level phase: samples of plain
// interpolated coordinates become initial textures, interpolations become
// initial interpolations under the shared budget, a copy of one input's
// four components that only feeds the output stores becomes ICONST, and the
// barycentric pair ends in R0_a and R0_b.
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

// A fragment module with the barycentric pair @ij and the inputs @in, @o.
std::string fragment(const std::string &Body, const std::string &Classes,
                     unsigned Kind = 1,
                     const std::string &Triple = "mk4kv1-unknown-unknown") {
  std::string T = mirModule(Body, 1, Kind, "", Triple, Classes);
  size_t At = T.find("  define void @main()");
  T.insert(At, "  @ij = external global <2 x float>\n"
               "  @in = external global <4 x float>\n"
               "  @o = external global <4 x half>\n");
  return T;
}

struct PhaseRun {
  MIRFixture F;
  std::unique_ptr<VGPUPeepholeOptimizer> P;
  bool make(const std::string &Text) {
    if (!F.read(Text))
      return false;
    P.reset(static_cast<VGPUPeepholeOptimizer *>(createVGPUPeepholeOptimizerPass(1, false)));
    return true;
  }
  VGPUCompileFlags &flags() { return F.TM->getCompileFlags(); }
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

// A sample of the coordinates in %2 and %3 (src 0), with its resources and
// descriptor mode, the write mask in the flags operand.
std::string sample(const std::string &Defs, unsigned Sam, unsigned Tex,
                   unsigned Mode, unsigned Mask,
                   const std::string &Coords = "%2, %3") {
  std::string S = Defs + " = FSAMi " + Coords;
  for (int I = 0; I != 7; ++I)
    S += ", undef $hw_null0";
  return S + ", " + std::to_string(Sam) + ", " + std::to_string(Tex) + ", 0, 0, 0, " +
         std::to_string(Mode) + ", " + std::to_string(Mask) + "\n";
}

const char *Prologue = "%0, %1 = IFAKEMOV2ri 2147483669, @ij, 0\n";
const char *HalfSample = "%2 halfrc;%3 halfrc;%4 halfrc;%5 halfrc;%6 halfrc;%7 halfrc;"
                         "%8 halfrc;%9 halfrc;%10 halfrc;%11 halfrc";

std::string barys(unsigned A, unsigned B) {
  return "%2 = BARYi " + std::to_string(A) + ", %0, 262145\n%3 = BARYi " +
         std::to_string(B) + ", %0, 262145\n";
}

} // namespace

//===----------------------------------------------------------------------===//
// Initial textures.

TEST(InitialInstructions, SamplesOfInterpolatedCoordinatesBecomeITEX) {
  struct Case {
    const char *Name, *Defs;
    unsigned Mask, Sam, Tex, Mode;
    bool Formed;
    std::vector<unsigned> Nulls; // physical definitions, by channel (4 none)
  } Cases[] = {
      {"mask x,y", "%4, %5, dead $hw_null2, dead $hw_null3", 3, 0, 0, 0, true, {4, 4, 1, 2}},
      {"mask y,z", "dead $hw_null0, %4, %5, dead $hw_null3", 6, 0, 0, 0, true, {0, 4, 4, 2}},
      {"sampler 15, texture 31", "%4, %5, %6, %7", 15, 15, 31, 0, true, {4, 4, 4, 4}},
      {"sampler 16", "%4, %5, %6, %7", 15, 16, 31, 0, false, {}},
      {"texture 32", "%4, %5, %6, %7", 15, 15, 32, 0, false, {}},
      {"descriptor 6 at 65536", "%4, %5, %6, %7", 15, 65536, 65536, 6, true, {4, 4, 4, 4}},
      {"descriptor 7 past 65536", "%4, %5, %6, %7", 15, 65536, 65537, 7, false, {}},
      {"descriptor mode 3", "%4, %5, %6, %7", 15, 0, 0, 3, false, {}},
  };
  for (const Case &C : Cases) {
    std::string Body = std::string(Prologue) + barys(4, 5) +
                       sample(C.Defs, C.Sam, C.Tex, C.Mode, C.Mask) + "END 0";
    PhaseRun R;
    ASSERT_TRUE(R.make(fragment(Body, HalfSample))) << C.Name;
    R.flags().InitialTexture = 1;
    R.run();
    ASSERT_EQ(R.count("ITEX"), C.Formed ? 1u : 0u) << C.Name;
    EXPECT_EQ(R.count("FSAMi"), C.Formed ? 0u : 1u) << C.Name;
    EXPECT_EQ(R.F.TM->InitialTextureCount, C.Formed ? 1u : 0u) << C.Name;
    EXPECT_TRUE(R.F.verifies()) << C.Name;
    if (!C.Formed)
      continue;
    MachineInstr &I = *R.all("ITEX")[0];
    ASSERT_EQ(I.getNumOperands(), 15u) << C.Name;
    unsigned Next = 4;
    for (unsigned K = 0; K != 4; ++K) {
      Register D = I.getOperand(K).getReg();
      if (C.Nulls[K] == 4)
        EXPECT_EQ(D, vreg(Next++)) << C.Name << " channel " << K;
      else
        EXPECT_EQ(D, Register(VGPU::HW_NULL0 + C.Nulls[K])) << C.Name << " channel " << K;
    }
    // The barycentric pair, the first slot, sampler then texture, the
    // bindless flag.
    EXPECT_EQ(I.getOperand(4).getReg(), Register(VGPU::R0_a)) << C.Name;
    EXPECT_EQ(I.getOperand(5).getReg(), Register(VGPU::R0_b)) << C.Name;
    EXPECT_TRUE(R.F.TM->BaryInputsInitialOnly) << C.Name;
    EXPECT_EQ(I.getOperand(6).getImm(), 4) << C.Name;
    EXPECT_EQ(I.getOperand(7).getImm(), int64_t(C.Sam)) << C.Name;
    EXPECT_EQ(I.getOperand(8).getImm(), int64_t(C.Tex)) << C.Name;
    EXPECT_EQ(I.getOperand(10).getImm(), C.Mode >= 6 ? 1 : 0) << C.Name;
    EXPECT_EQ(I.getOperand(14).getImm(), int64_t(C.Mask)) << C.Name;
    // Right after the fake move, and the interpolations used only by the
    // sample are gone.
    EXPECT_EQ(&*std::next(R.F.mf().front().begin()), &I) << C.Name;
    EXPECT_EQ(R.count("BARYi"), 0u) << C.Name;
  }
}

TEST(InitialInstructions, CoordinateChecks) {
  struct Case {
    const char *Name;
    std::string Body;
    unsigned Itex, Barys;
  } Cases[] = {
      // An interpolation that an ALU instruction also reads stays.
      {"BARYi read by an ALU",
       std::string(Prologue) + barys(4, 5) + sample("%4, %5, %6, %7", 0, 0, 0, 15) +
           "%8 = HFADDrr %2, %2, 1\nEND 0",
       1, 1},
      // Slots 4 and 6 are not consecutive.
      {"slots 4 and 6",
       std::string(Prologue) + barys(4, 6) + sample("%4, %5, %6, %7", 0, 0, 0, 15) + "END 0", 0,
       2},
      // A coordinate that is no interpolation.
      {"coordinate from a move",
       std::string(Prologue) + "%2 = BARYi 4, %0, 262145\n%3 = HFMOVri half 0xH0000, 1\n" +
           sample("%4, %5, %6, %7", 0, 0, 0, 15) + "END 0",
       0, 1},
      // A sample after a kill stays while the kill check is on.
      {"after a kill",
       std::string(Prologue) + barys(4, 5) + "%12 = IMPLICIT_DEF\nKILLFIBER %12, 0\n" +
           sample("%4, %5, %6, %7", 0, 0, 0, 15) + "END 0",
       0, 2},
  };
  for (const Case &C : Cases) {
    PhaseRun R;
    ASSERT_TRUE(R.make(fragment(C.Body, std::string(HalfSample) + ";%12 predrc"))) << C.Name;
    R.flags().InitialTexture = 1;
    R.run();
    EXPECT_EQ(R.count("ITEX"), C.Itex) << C.Name;
    EXPECT_EQ(R.count("BARYi"), C.Barys) << C.Name;
    EXPECT_TRUE(R.F.verifies()) << C.Name;
  }
}

TEST(InitialInstructions, OneTexturePerSlotOnThreeModels) {
  // Two samples of the same interpolations in a kind-0 shader.
  std::string Body = std::string(Prologue) + barys(4, 5) +
                     sample("%4, %5, %6, %7", 0, 0, 0, 15) +
                     sample("%8, %9, %10, %11", 1, 1, 0, 15) + "END 0";
  for (auto [Triple, Itex] : {std::pair<const char *, unsigned>{"mk4kv1-unknown-unknown", 1},
                              {"mk4lv1-unknown-unknown", 1},
                              {"mk4ov1-unknown-unknown", 1},
                              {"mk4mv1-unknown-unknown", 2}}) {
    PhaseRun R;
    ASSERT_TRUE(R.make(fragment(Body, HalfSample, 0, Triple))) << Triple;
    R.flags().InitialTexture = 1;
    R.run();
    EXPECT_EQ(R.count("ITEX"), Itex) << Triple;
    EXPECT_EQ(R.count("FSAMi"), 2 - Itex) << Triple;
  }
}

TEST(InitialInstructions, MultipliedResultsBecomeITEXMUL) {
  struct Case {
    const char *Name, *Factor;
    bool SecondUse, Formed;
    int64_t Kind;
  } Cases[] = {
      {"by 1.0", "0xH3C00", false, true, 5},
      {"by 0.0", "0xH0000", false, true, 4},
      {"by 2.0", "0xH4000", false, false, 0},
      {"a channel with two uses", "0xH3C00", true, false, 0},
  };
  for (const Case &C : Cases) {
    std::string Body = std::string(Prologue) + barys(4, 5) + sample("%4, %5, %6, %7", 0, 0, 0, 15);
    for (unsigned K = 0; K != 4; ++K)
      Body += "%" + std::to_string(8 + K) + " = HFMULri %" + std::to_string(4 + K) + ", half " +
              C.Factor + ", 1\n";
    if (C.SecondUse)
      Body += "%12 = HFADDrr %4, %4, 1\n";
    Body += "FAKESTOREv4 %8, %9, %10, %11, @o, 0, 1\nEND 0";
    PhaseRun R;
    ASSERT_TRUE(R.make(fragment(Body, std::string(HalfSample) + ";%12 halfrc"))) << C.Name;
    R.flags().InitialTexture = 1;
    R.flags().InitialTextureMul = 1;
    R.run();
    ASSERT_EQ(R.count("ITEXMUL"), C.Formed ? 1u : 0u) << C.Name;
    EXPECT_EQ(R.count("ITEX"), C.Formed ? 0u : 1u) << C.Name;
    EXPECT_TRUE(R.F.verifies()) << C.Name;
    if (!C.Formed) {
      EXPECT_EQ(R.count("HFMULri"), 4u) << C.Name;
      continue;
    }
    MachineInstr &M = *R.all("ITEXMUL")[0];
    ASSERT_EQ(M.getNumOperands(), 23u) << C.Name;
    for (unsigned K = 0; K != 4; ++K) {
      EXPECT_EQ(M.getOperand(14 + K).getImm(), int64_t(K)) << C.Name;
      EXPECT_EQ(M.getOperand(18 + K).getImm(), C.Kind) << C.Name;
    }
    // The multiplies are gone; the store reads the new results.
    EXPECT_EQ(R.count("HFMULri"), 0u) << C.Name;
    MachineInstr &St = *R.all("FAKESTOREv4")[0];
    for (unsigned K = 0; K != 4; ++K)
      EXPECT_EQ(St.getOperand(K).getReg(), M.getOperand(K).getReg()) << C.Name;
  }
}

TEST(InitialInstructions, InputMultipliersIntoACopyBecomeITEXMUL) {
  // A sample of two channels, each multiplied by a component of an input,
  // the products gathered by a MULTICOPY2rr: the copy limits the channels,
  // the multiplier names its input component, and the input's slot is the
  // initial input offset.
  std::string Body = std::string(Prologue) +
                     "%20, %21 = IFAKEMOV2ri " + std::to_string(vreg(20).id()) +
                     ", @in, 0\n" + barys(4, 5) +
                     sample("%4, %5, dead $hw_null2, dead $hw_null3", 0, 0, 0, 3) +
                     "%8 = HFMULrr %4, %20, 1\n%9 = HFMULrr %5, %21, 1\n"
                     "%12, %13 = MULTICOPY2rr %8, %9, 1000, 1\n"
                     "FAKESTOREv2 %12, %13, @o, 0, 1\nEND 0";
  PhaseRun R;
  ASSERT_TRUE(R.make(fragment(Body, std::string(HalfSample) +
                                        ";%12 halfrc;%13 halfrc;%20 halfrc;%21 halfrc")));
  VGPUValueRecord Rec;
  Rec.V = R.F.M->getGlobalVariable("in");
  Rec.FirstReg = vreg(20).id();
  Rec.ComponentCount = 2;
  Rec.Kind = 2;
  Rec.LocIndex = 8;
  R.F.TM->addRegRecord(vreg(20).id(), Rec);
  R.flags().InitialTexture = 1;
  R.flags().InitialTextureMul = 1;
  R.run();
  ASSERT_EQ(R.count("ITEXMUL"), 1u);
  EXPECT_EQ(R.count("HFMULrr"), 0u);
  EXPECT_EQ(R.F.TM->InitialInputOffset, 8u);
  MachineInstr &M = *R.all("ITEXMUL")[0];
  const int64_t Kinds[4] = {0, 1, 5, 5};
  for (unsigned K = 0; K != 4; ++K)
    EXPECT_EQ(M.getOperand(18 + K).getImm(), Kinds[K]) << K;
  MachineInstr &Copy = *R.all("MULTICOPY2rr")[0];
  EXPECT_EQ(Copy.getOperand(2).getReg(), M.getOperand(0).getReg());
  EXPECT_EQ(Copy.getOperand(3).getReg(), M.getOperand(1).getReg());
  EXPECT_TRUE(R.F.verifies());
}

//===----------------------------------------------------------------------===//
// Initial interpolations.

namespace {
// Interpolations of slots 0-2 (consecutive registers %2-%4) read by an add.
std::string threeSlots(const char *Tail = "") {
  return std::string(Prologue) +
         "%2 = BARYi 0, %0, 262145\n%3 = BARYi 1, %0, 262145\n%4 = BARYi 2, %0, 262145\n"
         "%5 = FADDrr %2, %3, 1\n%6 = FADDrr %5, %4, 1\n" +
         Tail + "END 0";
}
} // namespace

TEST(InitialInstructions, InterpolationsBecomeIBARYUnderTheBudget) {
  for (unsigned Budget : {4u, 1u}) {
    PhaseRun R;
    ASSERT_TRUE(R.make(fragment(threeSlots(), ""))) << Budget;
    R.flags().InitialBary = 1;
    R.P->InitialTextureMax = Budget;
    R.run();
    std::vector<MachineInstr *> I = R.all("IBARY");
    ASSERT_EQ(I.size(), Budget == 4 ? 2u : 1u) << Budget;
    EXPECT_EQ(R.F.TM->InitialTextureCount, I.size()) << Budget;
    EXPECT_EQ(R.count("BARYi"), Budget == 4 ? 0u : 1u) << Budget;
    EXPECT_TRUE(R.F.verifies()) << Budget;
    // Later ones stand first: the pair of slots 0 and 1 is the last.
    MachineInstr &Pair = *I.back();
    EXPECT_EQ(Pair.getOperand(4).getImm(), 0) << Budget;
    EXPECT_EQ(Pair.getOperand(8).getImm(), 16387) << Budget;
    EXPECT_EQ(Pair.getOperand(1).getReg().id(), Pair.getOperand(0).getReg().id() + 1);
    if (Budget == 4) {
      EXPECT_EQ(I[0]->getOperand(4).getImm(), 2);
      EXPECT_EQ(I[0]->getOperand(1).getReg(), Register(VGPU::HW_NULL1));
      EXPECT_EQ(I[0]->getOperand(8).getImm(), 1);
    }
    // The coordinates end in R0_a and R0_b. Read only by IBARY they need no
    // extension; the BARYi left over reads the first one, and the extension
    // follows it.
    MachineInstr &Src = *R.F.mf().front().begin();
    EXPECT_EQ(Src.getOperand(0).getReg(), Register(VGPU::R0_a));
    EXPECT_EQ(Src.getOperand(1).getReg(), Register(VGPU::R0_b));
    EXPECT_EQ(R.F.TM->BaryInputsInitialOnly, Budget == 4) << Budget;
    std::vector<MachineInstr *> Ext = R.all("EXTENDREGUSE2");
    ASSERT_EQ(Ext.size(), Budget == 4 ? 0u : 1u);
    if (Budget == 1) {
      EXPECT_EQ(std::prev(Ext[0]->getIterator())->getOpcode(), unsigned(VGPU::BARYi));
      EXPECT_TRUE(Ext[0]->getOperand(0).isKill() && Ext[0]->getOperand(1).isKill());
    }
  }
}

TEST(InitialInstructions, UnusedAndLateInterpolationsStay) {
  // A BARYi without a use, and one after the first kill.
  std::string Body = std::string(Prologue) +
                     "%2 = BARYi 0, %0, 262145\n%7 = IMPLICIT_DEF\nKILLFIBER %7, 0\n"
                     "%3 = BARYi 1, %0, 262145\n%5 = FADDrr %3, %3, 1\nEND 0";
  PhaseRun R;
  ASSERT_TRUE(R.make(fragment(Body, "%7 predrc")));
  R.flags().InitialBary = 1;
  R.run();
  EXPECT_EQ(R.count("IBARY"), 0u);
  EXPECT_EQ(R.count("BARYi"), 2u);
  EXPECT_EQ(R.F.TM->InitialTextureCount, 0u);
}

TEST(InitialInstructions, InterpolationOnlyPathNeedsFourSlots) {
  for (unsigned Slots : {3u, 4u}) {
    std::string Body = Prologue;
    for (unsigned S = 0; S != Slots; ++S)
      Body += "%" + std::to_string(2 + S) + " = BARYi " + std::to_string(S) + ", %0, 262145\n";
    Body += "%6, %7, %8, %9 = MULTICOPY4rr %2, %3, %4, %" + std::to_string(Slots == 4 ? 5 : 4) +
            ", 1000, 1\nFAKESTOREv4 %6, %7, %8, %9, @o, 0, 1\nEND 0";
    PhaseRun R;
    ASSERT_TRUE(R.make(fragment(Body, ""))) << Slots;
    R.flags().InitialBaryInterpOnly = 1;
    R.run();
    EXPECT_EQ(R.count("IBARY"), Slots == 4 ? 2u : 0u) << Slots;
    EXPECT_EQ(R.count("BARYi"), Slots == 4 ? 0u : Slots) << Slots;
    EXPECT_TRUE(R.F.verifies()) << Slots;
  }
}

TEST(InitialInstructions, TwoInitialInterpolationsOfOneCopyJoinIntoARun) {
  // On Mk4, with exactly two initial instructions formed, two IBARY whose
  // results feed one MULTICOPY4rr become one run of four new registers when
  // the second's results lie two above the first's.
  struct Case {
    const char *Name, *Second;
    unsigned Formed;
    bool Joined;
  } Cases[] = {
      {"results two apart", "%4, %5", 2, true},
      {"a third initial instruction", "%4, %5", 3, false},
      {"results further apart", "%10, %11", 2, false},
  };
  for (const Case &C : Cases) {
    std::string Second = C.Second;
    std::string Body = std::string(Prologue) + Second +
                       " = IBARY %0, %1, 2, 1, 262145, 262145, 16387\n"
                       "%2, %3 = IBARY %0, %1, 0, 1, 262145, 262145, 16387\n"
                       "%6, %7, %8, %9 = MULTICOPY4rr %2, %3, " + Second +
                       ", 1000, 1\nFAKESTOREv4 %6, %7, %8, %9, @o, 0, 1\nEND 0";
    PhaseRun R;
    ASSERT_TRUE(R.make(fragment(Body, ""))) << C.Name;
    R.F.TM->InitialTextureCount = C.Formed;
    R.run();
    MachineInstr &Copy = *R.all("MULTICOPY4rr")[0];
    Register First = Copy.getOperand(4).getReg();
    const unsigned Words[4] = {3, 258, 513, 768};
    for (unsigned K = 0; K != 4; ++K) {
      Register Reg = Copy.getOperand(4 + K).getReg();
      VGPURegHint H = R.F.TM->getRegHint(R.F.mf(), Reg);
      if (!C.Joined) {
        EXPECT_NE(H.Kind, 5u) << C.Name << " " << K;
        continue;
      }
      EXPECT_EQ(Reg.id(), First.id() + K) << C.Name << " " << K;
      EXPECT_GT(Reg.id(), vreg(11).id()) << C.Name << " " << K;
      EXPECT_EQ(H.Kind, 5u) << C.Name << " " << K;
      EXPECT_EQ(H.Word, Words[K]) << C.Name << " " << K;
      EXPECT_EQ(R.F.mf().getRegInfo().getVRegDef(Reg)->getOpcode(),
                unsigned(VGPU::IBARY))
          << C.Name << " " << K;
    }
    EXPECT_TRUE(R.F.verifies()) << C.Name;
  }
}

TEST(InitialInstructions, BarySourceExtensionsFollowTheInitialInterpolations) {
  // After the interpolations are formed, the extension of the barycentric
  // pair goes, and the extension of an input with a barycentric record
  // moves in front of the instruction after the last IBARY. A BARYi left
  // over keeps both; an input of another kind keeps its place.
  struct Case {
    const char *Name;
    unsigned Budget, RecordKind;
    bool Moved, PairKept;
  } Cases[] = {
      {"all formed", 4, 13, true, false},
      {"an input of kind 2", 4, 2, false, false},
      {"a BARYi left", 1, 13, false, true},
  };
  for (const Case &C : Cases) {
    std::string Body = std::string(Prologue) +
                       "%20 = IFAKEMOVri 2147483669, @w, 0\n"
                       "%2 = BARYi 0, %0, 262145\n%3 = BARYi 1, %0, 262145\n"
                       "%4 = BARYi 2, %0, 262145\nEXTENDREGUSE2 %0, %1, 0\n"
                       "%5 = FADDrr %2, %3, 1\n%6 = FADDrr %5, %4, 1\n"
                       "EXTENDREGUSE %20, 0\nEND 0";
    std::string Text = fragment(Body, "");
    Text.insert(Text.find("  define void @main()"), "  @w = external global float\n");
    PhaseRun R;
    ASSERT_TRUE(R.make(Text)) << C.Name;
    VGPUValueRecord Rec;
    Rec.V = R.F.M->getGlobalVariable("w");
    Rec.FirstReg = vreg(20).id();
    Rec.ComponentCount = 1;
    Rec.Kind = C.RecordKind;
    R.F.TM->addRegRecord(vreg(20).id(), Rec);
    R.flags().InitialBary = 1;
    R.P->InitialTextureMax = C.Budget;
    R.run();
    std::vector<MachineInstr *> I = R.all("IBARY");
    ASSERT_FALSE(I.empty()) << C.Name;
    std::vector<MachineInstr *> Ext = R.all("EXTENDREGUSE");
    ASSERT_EQ(Ext.size(), 1u) << C.Name;
    EXPECT_EQ(Ext[0]->getOperand(0).getReg(), vreg(20)) << C.Name;
    EXPECT_EQ(&*std::next(I.back()->getIterator()) == Ext[0], C.Moved) << C.Name;
    EXPECT_EQ(std::next(Ext[0]->getIterator())->getOpcode() == unsigned(VGPU::END),
              !C.Moved)
        << C.Name;
    // The pair's own extension (now of R0_a and R0_b) stays only with a
    // BARYi left; the last uses then follow it.
    std::vector<MachineInstr *> Pairs = R.all("EXTENDREGUSE2");
    ASSERT_EQ(Pairs.size(), C.PairKept ? 2u : 0u) << C.Name;
    if (C.PairKept) {
      EXPECT_FALSE(Pairs[0]->getOperand(0).isKill()) << C.Name;
      EXPECT_TRUE(Pairs[1]->getOperand(0).isKill()) << C.Name;
      EXPECT_EQ(std::next(Pairs[0]->getIterator()), Pairs[1]->getIterator()) << C.Name;
    }
    EXPECT_TRUE(R.F.verifies()) << C.Name;
  }
}

//===----------------------------------------------------------------------===//
// Initial constants.

TEST(InitialInstructions, FourInputComponentsForTheStoresBecomeICONST) {
  for (bool Conversion : {false, true}) {
    std::string Body = "%0, %1, %2, %3 = IFAKEMOV4ri 2147483669, @in, 0\n"
                       "%4, %5, %6, %7 = MULTICOPY4rr %0, %1, %2, %3, 1000, 1\n"
                       "FAKESTOREv4 %4, %5, %6, %7, @o, 0, 1\n";
    if (Conversion)
      Body += "%8 = CVTr %0, 769, 0\nFAKESTOREv1 %8, @o, 0, 1\n";
    Body += "END 0";
    PhaseRun R;
    ASSERT_TRUE(R.make(fragment(Body, ""))) << Conversion;
    VGPUValueRecord Rec;
    Rec.V = R.F.M->getGlobalVariable("in");
    Rec.FirstReg = vreg(0).id();
    Rec.ComponentCount = 4;
    Rec.Kind = 2;
    Rec.LocIndex = 8;
    R.F.TM->addRegRecord(vreg(0).id(), Rec);
    R.F.TM->InitialConstFormed = true;
    R.flags().InitialConst = 1;
    R.run();
    EXPECT_EQ(R.count("ICONST"), Conversion ? 0u : 1u) << Conversion;
    EXPECT_EQ(R.F.TM->InitialConstFormed, !Conversion) << Conversion;
    if (!Conversion) {
      EXPECT_EQ(R.F.TM->InitialInputOffset, 8u);
      EXPECT_EQ(R.count("MULTICOPY4rr"), 0u);
      MachineInstr &C = *R.all("ICONST")[0];
      EXPECT_EQ(C.getOperand(0).getReg(), vreg(4));
      EXPECT_EQ(C.getOperand(4).getImm(), 0);
      EXPECT_EQ(C.getOperand(5).getImm(), 1);
      EXPECT_TRUE(R.F.verifies());
    }
  }
}

TEST(InitialInstructions, BeforeMk4PairsComeFromTheirGroup) {
  // Two interpolations grouped by a COMBINEVEC2 become one IBARY of both
  // slots; after a kill nothing is formed.
  for (bool Kill : {false, true}) {
    std::string Body = std::string(Prologue) + (Kill ? "%7 = IMPLICIT_DEF\nKILLFIBER %7, 0\n" : "") +
                       "%2 = BARYi 0, %0, 262145\n%3 = BARYi 1, %0, 262145\n"
                       "COMBINEVEC2 %2, %3, 0\n%5 = FADDrr %2, %3, 1\nEND 0";
    PhaseRun R;
    ASSERT_TRUE(R.make(fragment(Body, "%7 predrc", 1, "mk3av1-unknown-unknown"))) << Kill;
    R.flags().InitialBary = 1;
    R.run();
    ASSERT_EQ(R.count("IBARY"), Kill ? 0u : 1u) << Kill;
    EXPECT_EQ(R.count("BARYi"), Kill ? 2u : 0u) << Kill;
    EXPECT_EQ(R.count("COMBINEVEC2"), Kill ? 1u : 0u) << Kill;
    if (!Kill) {
      EXPECT_EQ(R.all("IBARY")[0]->getOperand(8).getImm(), 16387);
    }
    EXPECT_TRUE(R.F.verifies()) << Kill;
  }
}
