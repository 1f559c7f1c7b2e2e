//===- VGPUEarlyPreambleTest.cpp - The early preamble pass ----------------===//
//
// Functions of an entry block (SHPS), one preamble block (SHPE) and a main
// body, through the early preamble pass: what qualifies, the multiply-add
// split, the pressure at SHPE, the entry split and the retyping.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIRTestSupport.h"

#include "VGPUEarlyPreamble.h"
#include "VGPUInstrInfo.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"

#include <regex>

using namespace llvm;
using namespace vglc_test;

namespace {

// Entry, preamble and main-body lines ("\n"-separated) of a three-region
// function; Main2 adds a second main-body block.
std::string regions(const std::string &Entry, const std::string &Pre,
                    const std::string &Main, const std::string &Main2 = "") {
  std::string S = "bb.0:\nsuccessors: %bb.1, %bb.2\n" + Entry + "SHPS %bb.2, 0\n" +
                  "bb.1:\nsuccessors: %bb.2\n" + Pre + "SHPE 0\n" + "bb.2:\n";
  if (Main2.empty())
    return S + Main + "END 0\n";
  return S + "successors: %bb.3\n" + Main + "bb.3:\n" + Main2 + "END 0\n";
}

struct Run {
  MIRFixture F;
  bool Changed = false;
  bool Flag = false;
  std::string Before, After;
  bool Verifies = false;
};

// Runs the pass with the early-preamble flag set on a fresh parse.
std::unique_ptr<Run> runPass(const std::string &Blocks,
                             const std::string &Classes = "",
                             const std::string &Name = "main") {
  auto R = std::make_unique<Run>();
  std::string Text = mirModule(Blocks, 0, 4, "", "mk4kv1-unknown-unknown", Classes);
  // The main body reads preamble values, which the entry block's SHPS
  // edge into the main body does not dominate: the parser's machine
  // verifier is skipped (the rows' class check below still runs).
  Text = std::regex_replace(Text, std::regex("\ntracksRegLiveness: true\n"),
                            "\ntracksRegLiveness: true\nfailedISel: true\n");
  if (Name != "main")
    Text = std::regex_replace(Text, std::regex("\\bmain\\b"), Name);
  EXPECT_TRUE(R->F.read(Text)) << Text;
  if (!R->F.M)
    return R;
  MachineFunction &MF = *R->F.MMI->getMachineFunction(*R->F.M->getFunction(Name));
  R->F.TM->getCompileFlags().EarlyPreamble = 1;
  auto Print = [&] {
    std::string S;
    raw_string_ostream OS(S);
    printMIR(OS, MF);
    return S.substr(S.find("body:"));
  };
  R->Before = Print();
  std::unique_ptr<FunctionPass> P(createVGPUEarlyPreamblePass());
  R->Changed = static_cast<VGPUEarlyPreamble *>(P.get())->runOnMachineFunction(MF);
  R->Flag = R->F.TM->getCompileFlags().EarlyPreamble;
  R->After = Print();
  // The instruction rows admit the registers' classes.
  R->Verifies = true;
  const TargetInstrInfo *TII = MF.getSubtarget().getInstrInfo();
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB) {
      StringRef Err;
      if (!TII->verifyInstruction(MI, Err)) {
        R->Verifies = false;
        R->After += "\n" + Err.str();
      }
    }
  return R;
}

const char *const Use0 = "%1 = FADDrr %0, %0, 1\n";

TEST(EarlyPreamble, FunctionsLeftAlone) {
  // The allocator's helper function: no change reported.
  auto A = runPass(regions("", "%0 = FMOVri 1, 1\n" + std::string(Use0), ""), "",
                   "__vorx_preallocRegisterFunc");
  EXPECT_FALSE(A->Changed);
  EXPECT_EQ(A->Before, A->After);
  // No SHPE: the flag stays.
  auto B = runPass("%0 = FMOVri 1, 1\nEND 0\n");
  EXPECT_TRUE(B->Changed);
  EXPECT_TRUE(B->Flag);
  EXPECT_EQ(B->Before, B->After);
  // A main body of two blocks: untouched, flag kept.
  auto C = runPass(regions("", "%0 = FMOVri 1, 1\n", "%1 = FADDrr %0, %0, 1\n",
                           "%2 = FADDrr %1, %1, 1\n"));
  EXPECT_TRUE(C->Flag);
  EXPECT_EQ(C->Before, C->After);
  // ... unless an earlier preamble block already failed.
  auto D = runPass(regions("", "%0 = FMOVri 1, 1\nJUMP %bb.2, 0\n",
                           "%1 = FADDrr %0, %0, 1\n", "%2 = FADDrr %1, %1, 1\n"));
  EXPECT_FALSE(D->Flag);
}

TEST(EarlyPreamble, ContentCheck) {
  const std::string Tex = "%10, %11, %12, %13 = FSAMi %0, %0, %0, %0, %0, %0, "
                          "%0, %0, %0, 2, 5, 0, 0, 0, 0, 15\n";
  struct Case {
    const char *Name;
    std::string Entry, Pre;
    bool Keeps;
  } Cases[] = {
      {"PHI", "", "%5 = PHI %7, %bb.0\n%0 = FMOVri 1, 1\n", false},
      {"JUMP", "", "%0 = FMOVri 1, 1\nJUMP %bb.2, 0\n", false},
      {"texture", "", "%0 = FMOVri 1, 1\n" + Tex, false},
      {"R0_a", "", "%0 = FADDrr $r0_a, $r0_a, 1\n", false},
      {"C0_a", "", "%0 = FADDrr $c0_a, $c0_a, 1\n", true},
      {"UR0_a", "", "%0 = FADDrr $ur0_a, $ur0_a, 1\n", true},
      {"texture before SHPS", "%0 = FMOVri 1, 1\n" + Tex, "%1 = FMOVri 1, 1\n", true},
      {"ALU only", "", "%0 = FMOVri 1, 1\n%1 = FADDrr %0, %0, 1\n", true},
  };
  for (const Case &C : Cases) {
    auto R = runPass(regions(C.Entry, C.Pre,
                             "%20 = FADDrr %0, %0, 1\n%21 = FADDrr %10, %11, 1\n"));
    EXPECT_EQ(R->Flag, C.Keeps) << C.Name;
    if (!C.Keeps) {
      EXPECT_EQ(R->Before, R->After) << C.Name;
    }
  }
}

TEST(EarlyPreamble, SplitTable) {
  struct Row {
    const char *MulAdd, *Mul, *Add;
    int Half, Keep;
  };
  std::vector<Row> Split;
  std::vector<const char *> Other;
#define VGPU_MAD_SPLIT(M, H, K, Mu, A) Split.push_back({#M, #Mu, #A, H, K});
#define VGPU_MAD_OTHER(M) Other.push_back(#M);
#include "VGPUMadSplitRows.def"
  EXPECT_EQ(Split.size(), 49u);
  EXPECT_EQ(Other.size(), 14u);
  EXPECT_EQ(getVGPUMadSplitRows().size(), 63u);
  // The multiply takes the first two letters of the form, the add "r" and
  // the third.
  for (const Row &R : Split) {
    std::string M = R.MulAdd, Form = M.substr(M.size() - 3);
    EXPECT_EQ(std::string(R.Mul).substr(std::string(R.Mul).size() - 2), Form.substr(0, 2)) << M;
    EXPECT_EQ(std::string(R.Add).substr(std::string(R.Add).size() - 2), "r" + Form.substr(2)) << M;
    for (const char *N : {R.MulAdd, R.Mul, R.Add})
      EXPECT_NE(VGPUInstrInfo::findOpcodeByName(N), 0u) << N;
  }
}

TEST(EarlyPreamble, MultiplyAddSplit) {
  // F = 0x8007F0: multiply flags (F & 0xF0) + 1; add flags
  // ((F >> 2) & 0xC0) + (F & 0x400) + bit 23 when kept + 1.
  auto A = runPass(regions("", "%0 = FMOVri 1, 1\n%1 = FMAD32rrr %0, %0, %0, 8390640\n",
                           "%2 = FADDrr %1, %1, 1\n"));
  EXPECT_TRUE(A->Flag);
  EXPECT_TRUE(std::regex_search(
      A->After, std::regex("%3:ugprc = FMULrr %0, %0, 241\n +%1:ugprc = FADDrr "
                           "%3, %0, 8389825\n")))
      << A->After;
  EXPECT_EQ(A->After.find("FMAD32"), std::string::npos);
  auto B = runPass(regions("", "%0 = HFMOVri 1, 1\n%1 = FMAD16irr 3, %0, %0, 1\n",
                           "%2 = HFADDrr %1, %1, 1\n"),
                   "%0 halfrc;%1 halfrc;%2 halfrc");
  EXPECT_TRUE(B->Flag);
  EXPECT_TRUE(std::regex_search(
      B->After, std::regex("%3:hugprc = HFMULir 3, %0, 1\n +%1:hugprc = HFADDrr %3, %0, 1\n")))
      << B->After;
  auto C = runPass(regions("", "%0 = FMOVri 1, 1\n%1 = UMAD32rrr %0, %0, %0, 1\n",
                           "%2 = FADDrr %1, %1, 1\n"));
  EXPECT_FALSE(C->Flag);
  EXPECT_NE(C->After.find("UMAD32rrr"), std::string::npos);
}

// Full and half registers all live before SHPE, and a chain of Reads
// distinct reads.
std::string pressure(unsigned Full, unsigned Half, unsigned Chain = 0) {
  std::string S, Classes;
  unsigned N = 0;
  std::vector<unsigned> Regs;
  for (unsigned I = 0; I != Full + Half; ++I) {
    bool H = I >= Full;
    S += "%" + std::to_string(N) + (H ? " = HFMOVri 1, 1\n" : " = FMOVri 1, 1\n");
    if (H)
      Classes += "%" + std::to_string(N) + " halfrc;";
    Regs.push_back(N++);
  }
  for (unsigned I = 0; I != Regs.size(); ++I) {
    bool H = I >= Full;
    std::string D = std::to_string(N++);
    S += "%" + D + (H ? " = HFADDrr %" : " = FADDrr %") + std::to_string(Regs[I]) +
         ", %" + std::to_string(Regs[I]) + ", 1\n";
    if (H)
      Classes += "%" + D + " halfrc;";
  }
  if (Chain) {
    S += "%" + std::to_string(N) + " = FMOVri 1, 1\n";
    for (unsigned I = 0; I != Chain; ++I, ++N)
      S += "%" + std::to_string(N + 1) + " = FADDrr %" + std::to_string(N) + ", %" +
           std::to_string(N) + ", 1\n";
  }
  return regions("", S, "%" + std::to_string(N + 1) + " = FMOVri 1, 1\n") + "#" + Classes;
}

TEST(EarlyPreamble, PressureAtSHPE) {
  struct Case {
    unsigned Full, Half, Chain;
    bool Keeps;
  } Cases[] = {{31, 0, 0, true},  {32, 0, 0, false}, {20, 24, 0, false},
               {20, 22, 0, true}, {31, 1, 0, false}, {0, 31, 0, true},
               {0, 32, 0, false}, {0, 0, 100, true}, {0, 0, 101, false}};
  for (const Case &C : Cases) {
    std::string T = pressure(C.Full, C.Half, C.Chain);
    size_t Hash = T.rfind('#');
    auto R = runPass(T.substr(0, Hash), T.substr(Hash + 1));
    EXPECT_EQ(R->Flag, C.Keeps) << C.Full << " full, " << C.Half << " half, "
                                << C.Chain << " reads";
    if (!C.Keeps)
      EXPECT_EQ(R->Before, R->After);
    else
      EXPECT_TRUE(R->Verifies) << R->After;
  }
}

TEST(EarlyPreamble, EntrySplitAndRetyping) {
  auto R = runPass(regions("%0 = FMOVri 1, 1\n%1 = FMOVri 2, 1\n%2 = FMOVri 3, 1\n"
                           "$r5_a = IFAKEMOVri 0, 0, 1\n",
                           "%3 = FADDrr %0, %0, 1\n%4, %10, %11, %12 = "
                           "LDCrr %3, 0, %3, %3, 0, 0, 0, 1\n",
                           "%5 = FADDrr %0, %1, 1\n%6 = FADDrr %4, %3, 1\n"),
                   "");
  EXPECT_TRUE(R->Flag);
  // %0 is read on both sides: a clone with a new register opens the
  // preamble, the original the main body; %1 (main body) moves there, %2
  // (unread) and the fake move stay before SHPS.
  EXPECT_TRUE(std::regex_search(
      R->After, std::regex("bb.0:[\\s\\S]*%2:fullrc = FMOVri 3, 1\n +\\$r5_a = IFAKEMOVri "
                           "0, 0, 1\n +SHPS")))
      << R->After;
  EXPECT_TRUE(std::regex_search(
      R->After, std::regex("bb.1:[\\s\\S]*successors[^\n]*\n[ \n]*%13:ugprc = FMOVri 1, 1\n +%3:ugprc = "
                           "FADDrr %13, %13, 1\n +%4:ugprc, %10:ugprc, %11:ugprc, "
                           "%12:ugprc = LDCUrr")))
      << R->After;
  EXPECT_TRUE(std::regex_search(
      R->After, std::regex("bb.2:\n +%0:fullrc = FMOVri 1, 1\n +%1:fullrc = FMOVri 2, 1\n +"
                           "%5:fullrc = FADDrr %0, %1, 1\n +%6:fullrc = FADDrr %4, %3, 1")))
      << R->After;
  EXPECT_TRUE(R->Verifies) << R->After;
}

TEST(EarlyPreamble, PreambleFunctionsPassTheVerifier) {
  // An entry block that SHPS ends (a branch to the main body, falling into
  // the preamble), a preamble whose values stay in it and a main body of
  // its own: the machine verifier takes it when it is read and after the
  // pass, which qualifies it, splits the multiply-add and retypes the
  // preamble.
  std::string Text = mirModule(
      regions("%0 = FMOVri 1, 1\n",
              "%1 = FMOVri 2, 1\n%2 = FMAD32rrr %1, %1, %0, 1\n"
              "%3, %4, %5, %6 = LDCrr %2, 0, %2, %2, 0, 0, 0, 1\n"
              "%7 = FADDrr %3, %6, 1\n",
              "%8 = FADDrr %0, %0, 1\n"),
      0, 4, "", "mk4kv1-unknown-unknown");
  MIRFixture F;
  ASSERT_TRUE(F.read(Text)) << Text;
  MachineFunction &MF = F.mf();
  ASSERT_TRUE(MF.verify(nullptr, "read", /*AbortOnError=*/false));
  F.TM->getCompileFlags().EarlyPreamble = 1;
  std::unique_ptr<FunctionPass> P(createVGPUEarlyPreamblePass());
  static_cast<VGPUEarlyPreamble *>(P.get())->runOnMachineFunction(MF);
  EXPECT_TRUE(F.TM->getCompileFlags().EarlyPreamble);
  std::string After;
  raw_string_ostream OS(After);
  printMIR(OS, MF);
  EXPECT_NE(After.find("LDCUrr"), std::string::npos) << After;
  EXPECT_EQ(After.find("FMAD32"), std::string::npos) << After;
  EXPECT_TRUE(MF.verify(nullptr, "after the early preamble", /*AbortOnError=*/false))
      << After;
}

} // namespace
