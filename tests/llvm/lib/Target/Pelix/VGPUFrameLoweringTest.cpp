//===- VGPUFrameLoweringTest.cpp - Prologues, epilogues, frame offsets ----===//

#include "VGPUFrameLowering.h"
#include "VGPUEncoderTestSupport.h"
#include "VGPUMachineFunctionInfo.h"

#include "llvm/CodeGen/MachineFrameInfo.h"

using namespace llvm;
using namespace vgpu_test;

namespace {

// One function of a shader of the given kind: one block ending with END.
struct Frame {
  MirModule Mod;
  MachineFunction *MF = nullptr;
  Frame(unsigned Kind, const std::string &Name, uint64_t Size, uint32_t EntryBytes = 4,
        bool Saved = false) {
    std::string Text = "--- |\n  @__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 " +
                       std::to_string(Kind) + ", i32 0, i32 0>\n  define void @" + Name +
                       "() { ret void }\n...\n---\nname: " + Name +
                       "\nfailedISel: true\nfixedStack:\n"
                       "  - { id: 0, offset: 0, size: 4, alignment: 4 }\n"
                       "body: |\n  bb.0:\n    END 0\n...\n";
    EXPECT_TRUE(Mod.load(Text, "mk3av1-unknown-unknown")) << Mod.Error;
    MF = Mod.function(Name.c_str());
    if (!MF)
      return;
    MF->getFrameInfo().setStackSize(Size);
    VGPUMachineFunctionInfo &FI = getVGPUFunctionInfo(*MF);
    FI.FixedFrameSize = EntryBytes;
    FI.SavedAroundBarrier = Saved;
  }
  const VGPUFrameLowering &lowering() const { return *Mod.TM->getFrameLowering(); }
  std::string run() {
    lowering().emitPrologue(*MF, MF->front());
    lowering().emitEpilogue(*MF, MF->back());
    return code();
  }
  std::string code() const {
    std::string S;
    const TargetInstrInfo &TII = *MF->getSubtarget().getInstrInfo();
    const TargetRegisterInfo &TRI = *MF->getSubtarget().getRegisterInfo();
    for (const MachineInstr &MI : MF->front()) {
      S += TII.getName(MI.getOpcode()).str();
      for (const MachineOperand &MO : MI.operands()) {
        if (MO.isReg())
          S += std::string(" ") + TRI.getName(MO.getReg());
        else if (MO.isImm())
          S += " " + std::to_string(MO.getImm());
        else if (MO.isFI())
          S += " fi" + std::to_string(MO.getIndex());
        else if (MO.isGlobal())
          S += " @" + MO.getGlobal()->getName().str();
      }
      S += "\n";
    }
    return S;
  }
};

const std::string S4 = "SAVE_TREG16 HW_SP 4 HW_TREG16 HW_TREG16 HW_TREG16 HW_TREG16 1 1\n"
                       "SAVE_TREG32 HW_SP 0 HW_TREG32 HW_TREG32 HW_TREG32 HW_TREG32 1 1\n";
const std::string S8 = "RESTORE_TREG32 HW_TREG32 HW_SP 0 1 1\nRESTORE_TREG16 HW_TREG16 HW_SP 4 1 1\n";
std::string s1(int64_t F) { return "IADDri HW_SP HW_SP " + std::to_string(F) + " 1\n"; }
std::string s2(int64_t F) {
  return "IMOVri HW_TREG32 " + std::to_string(F) + " 1\nIADDrr HW_SP HW_SP HW_TREG32 1\n";
}
const std::string S6 = "IMOVri HW_SP @StackStartAddr 4097\n";

} // namespace

TEST(FrameLowering, PrologueAndEpilogueSequences) {
  struct Case {
    const char *Name;
    unsigned Kind;
    std::string Func;
    uint64_t Size;
    uint32_t EntryBytes;
    bool Saved;
    std::string Code;
  } Cases[] = {
      // Only the entry slot and no barrier save: nothing at all.
      {"kind 15, entry slot only", 15, "main", 4, 4, false, "END 0\n"},
      {"kind 15 after a barrier save", 15, "main", 4, 4, true,
       S6 + s1(4) + s1(-4) + "END 0\n"},
      {"2048 bytes in kind 7", 7, "main", 2048, 8, false,
       S6 + s2(2048) + s2(-2048) + "END 0\n"},
      {"1020 bytes in the mid set", 11, "main", 1020, 4, false,
       S6 + s1(1020) + s1(-1020) + "END 0\n"},
      // A subroutine saved HW_TREG32 at offset 0: the adjustment goes
      // through HW_TREG32 both ways and it is restored after that.
      {"1024-byte subroutine in the mid set", 11, "sub", 1024, 8, false,
       S4 + s2(1024) + s2(-1024) + S8 + "END 0\n"},
      {"1020-byte subroutine in kind 7", 7, "sub", 1020, 8, false,
       S4 + s1(1020) + s1(-1020) + S8 + "END 0\n"},
      // The pre-allocation function has no exception: a subroutine.
      {"pre-allocation function", 7, "__vorx_preallocRegisterFunc", 8, 8, false,
       S4 + s1(8) + s1(-8) + S8 + "END 0\n"},
      {"yield restore", 7, "__vorx_internal_yield_restore", 16, 8, false,
       "IMOVri HW_SP 0 4097\n" + s1(16) + s1(-16) + S8 + "END 0\n"},
  };
  for (const Case &C : Cases) {
    Frame F(C.Kind, C.Func, C.Size, C.EntryBytes, C.Saved);
    EXPECT_EQ(F.run(), C.Code) << C.Name;
    EXPECT_EQ(F.MF->getFrameInfo().isDeadObjectIndex(-1),
              C.Code == "END 0\n") << C.Name;
  }
}

TEST(FrameLowering, MidSetEntryOf1024SavesR0) {
  // An entry function of the mid set moves HW_SP through R0_a, saved at the
  // old stack pointer on entry and in its slot on exit.
  Frame F(11, "main", 1024, 4);
  std::string Code = F.run();
  EXPECT_EQ(Code.find(S6 + "FSTOREp HW_SP 0 R0_a R0_a R0_a R0_a 1 0\nIMOVri R0_a 1024 1\n"
                           "IADDrr HW_SP HW_SP R0_a 1\n"),
            0u)
      << Code;
  size_t Exit = Code.find("IMOVri R0_a -1024 1\nIADDrr HW_SP HW_SP R0_a 1\n"
                          "FLOADp R0_a HW_SP 0 1\nEND 0\n");
  EXPECT_NE(Exit, std::string::npos) << Code;
  // The reload after the entry adjustment and the save before the exit one
  // use the slot of frame index -1.
  EXPECT_NE(Code.find("fi-1"), std::string::npos) << Code;
}

TEST(FrameLowering, EmptyEntryAndStackState) {
  // "main" with an empty frame in a shader that used no stack: nothing, and
  // HW_SP's register is recorded as 0.
  Frame F(0, "main", 0, 0);
  F.Mod.TM->addFunctionRecord(F.MF->getFunction(), &F.MF->getFunction());
  EXPECT_EQ(F.run(), "END 0\n");
  EXPECT_EQ(F.Mod.TM->getFunctionAttr(&F.MF->getFunction(), 16), 0u);
  EXPECT_FALSE(F.Mod.TM->getUsesStack());
  // Once a function used a stack, an empty entry frame still sets HW_SP.
  Frame G(7, "main", 64, 8);
  G.run();
  EXPECT_TRUE(G.Mod.TM->getUsesStack());
  EXPECT_EQ(G.Mod.TM->getTotalStackSize(), 64);
  G.MF->getFrameInfo().setStackSize(0);
  G.MF->front().clear();
  G.lowering().emitPrologue(*G.MF, G.MF->front());
  // A global of its own for each entry function.
  EXPECT_EQ(G.code(), "IMOVri HW_SP @StackStartAddr.1 4097\n");
  EXPECT_EQ(G.Mod.TM->getTotalStackSize(), 64);
}

TEST(FrameLowering, FrameIndexReference) {
  Frame F(7, "main", 64, 8);
  MachineFrameInfo &MFI = F.MF->getFrameInfo();
  int FI = MFI.CreateStackObject(4, Align(4), false);
  MFI.setObjectOffset(FI, 8);
  Register Reg;
  EXPECT_EQ(F.lowering().getFrameIndexReference(*F.MF, FI, Reg).getFixed(), 72);
  EXPECT_EQ(Reg, Register(VGPU::HW_SP));
  EXPECT_FALSE(F.lowering().hasFP(*F.MF));
  MFI.CreateVariableSizedObject(Align(4), nullptr);
  EXPECT_TRUE(F.lowering().hasFP(*F.MF));
  // No callee saves.
  BitVector Saved;
  F.lowering().determineCalleeSaves(*F.MF, Saved);
  EXPECT_TRUE(Saved.none());
}

// The placeholder registers' live-ins, each by its own walk back from the
// blocks that read it first: bb.0 writes HW_TREG32 before reading it, bb.1
// reads HW_SP through a frame index and then writes HW_TREG16, bb.2 reads
// HW_SP and HW_TREG32, bb.3 reads HW_TREG16 and HW_TREG32.
TEST(FrameLowering, PlaceholderLiveInsByRegister) {
  MirModule Mod;
  ASSERT_TRUE(Mod.load(
      "--- |\n  @__vorx_gShaderLang = constant <4 x i32> <i32 7, i32 0, i32 0, i32 0>\n"
      "  define void @main() { ret void }\n...\n---\nname: main\n"
      "failedISel: true\ntracksRegLiveness: false\nfixedStack:\n"
      "  - { id: 0, offset: 0, size: 4, alignment: 4 }\nbody: |\n"
      "  bb.0:\n    successors: %bb.1, %bb.2\n"
      "    $hw_treg32 = IMOVri 5, 1\n"
      "    $r1_b = IADDrr $hw_treg32, $hw_treg32, 1\n"
      "  bb.1:\n    successors: %bb.3\n"
      "    $r0_a = FLOADp %fixed-stack.0, 0, 1, 1\n"
      "    $hw_treg16 = IMOVri 1, 1\n"
      "    $r1_c = IADDrr $hw_treg16, $hw_treg16, 1\n"
      "  bb.2:\n    successors: %bb.3\n"
      "    $hw_sp = IADDrr $hw_sp, $hw_treg32, 1\n"
      "  bb.3:\n"
      "    $r1_a = IADDrr $hw_treg16, $hw_treg32, 1\n"
      "    END 0\n...\n",
      "mk3av1-unknown-unknown"))
      << Mod.Error;
  MachineFunction *MF = Mod.function("main");
  ASSERT_TRUE(MF);
  VGPUFrameLowering::addPlaceholderLiveIns(*MF);
  const TargetRegisterInfo &TRI = *MF->getSubtarget().getRegisterInfo();
  std::vector<std::string> Got;
  for (const MachineBasicBlock &B : *MF) {
    std::string S;
    for (const auto &L : B.liveins())
      S += std::string(S.empty() ? "" : " ") + TRI.getName(L.PhysReg);
    Got.push_back(S);
  }
  EXPECT_EQ(Got, (std::vector<std::string>{"HW_SP HW_TREG16", "HW_SP HW_TREG32",
                                           "HW_SP HW_TREG16 HW_TREG32",
                                           "HW_TREG16 HW_TREG32"}));
}
