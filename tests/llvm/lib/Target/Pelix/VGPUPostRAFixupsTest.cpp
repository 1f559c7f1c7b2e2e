//===- VGPUPostRAFixupsTest.cpp - Register saves at barriers and yields ---===//

#include "VGPUPostRAFixupsMk2.h"
#include "VGPUEncoderTestSupport.h"
#include "VGPUMachineFunctionInfo.h"

#include "llvm/CodeGen/MachineFrameInfo.h"

using namespace llvm;
using namespace vgpu_test;

namespace {

// Runs the register-save pass on one hand-written function at a time and checks which registers it
// stores and reloads around barriers and yields. A fixture builds the module text around a body,
// loads it and looks up "main"; run then applies the pass to that function, and code prints the
// first block in a short form that the tests search. The pass also depends on state kept in the
// target machine, such as work-group size, resume count and function attributes. A test therefore
// sets that state after constructing the fixture and before calling run.
struct Fixup {
  MirModule Mod;
  // Stays null when loading yields no "main"; run and code both need it set.
  MachineFunction *MF = nullptr;
  // Kind lands in the second element of the constant, after the fixed 7. Body goes under a YAML
  // block scalar, so each of its lines needs the two-space indent, and it must end in a newline
  // because the closing "..." is appended directly.
  Fixup(unsigned Kind, const std::string &Body) {
    std::string Text = "--- |\n  @__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 " +
                       std::to_string(Kind) +
                       ", i32 0, i32 0>\n  define void @main() { ret void }\n...\n---\n"
                       "name: main\nfailedISel: true\ntracksRegLiveness: true\nbody: |\n" +
                       Body + "...\n";
    // A gtest fatal assertion cannot be used in a constructor, so a failed load is recorded and
    // the null check below keeps the constructor from crashing.
    EXPECT_TRUE(Mod.load(Text, "mk3av1-unknown-unknown")) << Mod.Error;
    MF = Mod.function("main");
    if (MF)
      Mod.TM->addFunctionRecord(MF->getFunction(), &MF->getFunction());
  }
  bool run() {
    VGPUPostRAFixupsMk2 P;
    return P.runOnMachineFunction(*MF);
  }
  // Opcodes with their registers (saves and reloads by slot).
  std::string code() const {
    std::string S;
    const TargetInstrInfo &TII = *MF->getSubtarget().getInstrInfo();
    const TargetRegisterInfo &TRI = *MF->getSubtarget().getRegisterInfo();
    // Prints the entry block alone, so bodies under test keep their barriers and yields there.
    for (const MachineInstr &MI : MF->front()) {
      S += TII.getName(MI.getOpcode()).str();
      for (const MachineOperand &MO : MI.operands()) {
        // An operand that matches no branch prints nothing. "$r1_a = FMOVri 1, 1" becomes "FMOVri
        // R1_a" and "BAR 0" becomes "BAR", while NOP and IMOVri keep their immediates because the
        // tests look for them.
        if (MO.isReg() && MO.getReg() && !StringRef(TRI.getName(MO.getReg())).starts_with("HW_NULL"))
          S += std::string(" ") + TRI.getName(MO.getReg());
        else if (MO.isFI())
          S += " fi" + std::to_string(MO.getIndex());
        else if (MO.isImm() && (MI.getOpcode() == VGPU::NOP || MI.getOpcode() == VGPU::IMOVri))
          S += " " + std::to_string(MO.getImm());
      }
      S += "\n";
    }
    return S;
  }
};

// One live-in and one definition come ahead of the first barrier, and two definitions lie between
// the barriers. BARYi shares the prefix BAR without being a barrier.
const char *TwoBarriers = "  bb.0:\n    liveins: $r2_a\n    $r1_a = FMOVri 1, 1\n"
                          "    BAR 0\n    $r3_a = FMOVri 2, 1\n    $r4_a = BARYi 0, $r3_a, 1\n"
                          "    BAR 0\n    END 0\n";

} // namespace

// For kind 15 the work-group size decides: 16 x 16 x 1 = 256 fibers and an unrecorded size are
// left alone, while 32 x 32 x 1 = 1024 gets the saves. Kind 4 gets them with no size and a resume
// count of 0.
TEST(PostRAFixups, ModeSelection) {
  struct Case {
    const char *Name;
    unsigned Kind;
    std::array<uint32_t, 3> WG;
    uint32_t ResumeCount;
    bool Applies;
  } Cases[] = {
      {"kind 15, 256 fibers", 15, {16, 16, 1}, 64, false},
      {"kind 15, no recorded size", 15, {0, 0, 0}, 64, false},
      {"kind 15, 1024 fibers beyond the wave limit", 15, {32, 32, 1}, 64, true},
      {"kind 4: always", 4, {0, 0, 0}, 0, true},
      {"kind 7 not marked for yielding", 7, {0, 0, 0}, 0, false},
  };
  for (const Case &C : Cases) {
    Fixup F(C.Kind, TwoBarriers);
    F.Mod.TM->setRequiredWorkGroupSize(*F.MF, C.WG[0], C.WG[1], C.WG[2]);
    F.Mod.TM->raiseModuleResumeCount(C.ResumeCount);
    // Starting from 5 lets the check below tell a written 1 from a value the pass never touched.
    F.Mod.TM->setBarrierEmulation(5);
    EXPECT_EQ(F.run(), C.Applies) << C.Name;
    EXPECT_EQ(F.code().find("NOP") != std::string::npos, C.Applies) << C.Name;
    if (C.Kind == 15) {
      EXPECT_EQ(F.Mod.TM->getBarrierEmulation(), C.Applies ? 1 : 5) << C.Name;
    }
    EXPECT_EQ(getVGPUFunctionInfo(*F.MF).SavedAroundBarrier, C.Applies) << C.Name;
  }
  // The expected name ends in a space, which is part of the comparison.
  std::unique_ptr<FunctionPass> P(createVGPUPostRAFixupsMk2Pass());
  EXPECT_EQ(P->getPassName(), "VGPU Post RA fixups for Mk2 ");
}

TEST(PostRAFixups, BarrierLayout) {
  Fixup F(4, TwoBarriers);
  ASSERT_TRUE(F.run());
  std::string Code = F.code();
  // First barrier: the live-in r2_a and r1_a defined before it, in register
  // order; second: only r3_a and r4_a, defined since (r1_a is not saved
  // again). BARYi is not a save point.
  size_t First = Code.find("NOP 0 12289\n");
  ASSERT_NE(First, std::string::npos) << Code;
  // The newline in the search text matters: without it "BARYi" would match as well.
  size_t Bar1 = Code.find("BAR\n"), Bar2 = Code.find("BAR\n", Bar1 + 1);
  ASSERT_NE(Bar2, std::string::npos) << Code;
  // Runs from the first save point to the next definition in the body, so it holds the saves, the
  // barrier and the reloads, but not the definition of R1_a.
  std::string Around1 = Code.substr(First, Code.find("FMOVri R3_a") - First);
  // The first NOP after barrier one belongs to barrier two, so this part starts behind the
  // definitions of R3_a and R4_a.
  std::string Around2 = Code.substr(Code.find("NOP", Bar1), std::string::npos);
  auto Count = [](const std::string &S, const std::string &Sub) {
    unsigned N = 0;
    for (size_t P = S.find(Sub); P != std::string::npos; P = S.find(Sub, P + 1))
      ++N;
    return N;
  };
  // Two mentions are one store before the barrier and one reload after it.
  EXPECT_EQ(Count(Around1, "R1_a"), 2u) << Around1;
  EXPECT_EQ(Count(Around1, "R2_a"), 2u) << Around1;
  EXPECT_EQ(Count(Around2, "R1_a"), 0u) << Around2;
  EXPECT_EQ(Count(Around2, "R3_a"), 2u) << Around2;
  EXPECT_EQ(Count(Around2, "R4_a"), 2u) << Around2;
  // After each barrier HW_SP is reset and adjusted before the reloads, and
  // reloaded from its own slot last.
  EXPECT_NE(Around1.find("BAR\nIMOVri HW_SP 0 1\nSTACKADJUST HW_SP HW_SP\n"), std::string::npos)
      << Around1;
  // The slot of HW_SP is named twice per barrier, once to save and once to reload: 2 x 2 = 4.
  EXPECT_EQ(Count(Code, "fi-1"), 4u) << Code;
  // Stores in increasing register order before the barrier.
  EXPECT_LT(Around1.find("R1_a"), Around1.find("R2_a"));
  EXPECT_EQ(Count(Code, "BARYi"), 1u);
  EXPECT_EQ(getVGPUFunctionInfo(*F.MF).SavedAroundBarrier, 1);
}

TEST(PostRAFixups, YieldSavesWithoutTheStackRegister) {
  Fixup F(7, "  bb.0:\n    liveins: $r2_a, $r0_d\n    $r1_a = FMOVri 1, 1\n"
             "    YIELD 0, 0, 0\n    END 0\n");
  // Kind 7 without this attribute is the ModeSelection row in which the pass declines.
  F.Mod.TM->setFunctionAttr(&F.MF->getFunction(), 6, 1);
  // R0_d is a live-in just like R2_a, yet once it is the marker it must not be saved.
  F.Mod.TM->setCallGraphMarker(VGPU::R0_d);
  ASSERT_TRUE(F.run());
  std::string Code = F.code();
  EXPECT_EQ(Code.find("NOP"), std::string::npos) << Code;
  EXPECT_EQ(Code.find("HW_SP"), std::string::npos) << Code;
  EXPECT_EQ(Code.find("R0_d"), std::string::npos) << Code;
  EXPECT_NE(Code.find("R1_a"), std::string::npos) << Code;
  // No instruction of the body names R2_a, so finding it proves that the pass inserted a save.
  EXPECT_NE(Code.find("R2_a"), std::string::npos) << Code;
  // The flag records saves around barriers; saves at a yield leave it at 0.
  EXPECT_EQ(getVGPUFunctionInfo(*F.MF).SavedAroundBarrier, 0);
  // A block without save points is only scanned.
  Fixup G(4, "  bb.0:\n    $r1_a = FMOVri 1, 1\n    END 0\n");
  // The result is true although the block is unchanged, so it tells that the mode applies, not
  // that code was inserted.
  EXPECT_TRUE(G.run());
  EXPECT_EQ(G.code(), "FMOVri R1_a\nEND\n");
}
