//===- VGPUBudgetTest.cpp - Register and constant budgets, kernel layout --===//

#include "VGPUTestMachineFunction.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vgpu_test;

namespace {

struct VGPURegisterBudget : MachineInstrTest {
  std::unique_ptr<Module> Parsed;
  Function *parse(const std::string &Text, const char *Fn) {
    SMDiagnostic Err;
    Parsed = parseAssemblyString(Text, Err, Ctx);
    EXPECT_TRUE(Parsed) << Err.getMessage().str();
    return Parsed ? Parsed->getFunction(Fn) : nullptr;
  }
  static std::string kind(unsigned Lang, unsigned Kind) {
    return "@__vorx_gShaderLang = constant <2 x i32> <i32 " + std::to_string(Lang) +
           ", i32 " + std::to_string(Kind) + ">\n";
  }
};

} // namespace

TEST_F(VGPURegisterBudget, GLShaderGetsTheWholeFile) {
  Function *Main = parse(kind(1, 15) + "define void @main() { ret void }\n", "main");
  TM->getCompileFlags().RegisterBudget = 0;
  EXPECT_FALSE(TM->updateRegisterBudget(*Main, 10, 0));
  EXPECT_EQ(TM->getCompileFlags().RegisterBudget, 48u);
  TM->getCompileFlags().RegisterBudget = 20; // a budget below the file stays
  EXPECT_TRUE(TM->updateRegisterBudget(*Main, 10, 0));
  EXPECT_EQ(TM->getCompileFlags().RegisterBudget, 20u);
}

TEST_F(VGPURegisterBudget, FootprintCountsHalvesAndScalarMinimum) {
  MachineRegisterInfo &MRI = MF->getRegInfo();
  VGPUFootprintRecord Rec;
  EXPECT_EQ(TM->estimateRegisterFootprint(*MF, Rec), 2u); // the scalar term alone
  Register F1 = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  for (int I = 0; I < 5; ++I) {
    Register H = MRI.createVirtualRegister(&VGPU::HalfRCRegClass);
    append(VGPU::HFMOVri, {Op::def(H), Op::imm(0), Op::imm(1)});
  }
  append(VGPU::FMOVri, {Op::def(F1), Op::imm(0), Op::imm(1)});
  append(TargetOpcode::COPY, {Op::def(MRI.createVirtualRegister(&VGPU::FullRCRegClass)),
                              Op::reg(F1)}); // generic: not counted
  // 1 full + (5 + 1) / 2 = 4 components: one register.
  EXPECT_EQ(TM->estimateRegisterFootprint(*MF, Rec), 3u);
  EXPECT_EQ(Rec.Full, 1u);
  EXPECT_EQ(Rec.Half, 5u);
}

TEST_F(VGPURegisterBudget, PreallocatedRegisterFunction) {
  std::string Text = "define void @k() { ret void }\n"
                     "define void @helper() { ret void }\n"
                     "!opencl.kernels = !{!0}\n!0 = !{ptr @k}\n";
  parse(Text, "k");
  setUpFor("mk4kv1-unknown-unknown");
  TM->getCompileFlags().PreallocatedRegMode = 1;
  EXPECT_FALSE(TM->usesPreallocRegisterFunc(*Parsed));
  EXPECT_THROW(TM->setPreallocRegisterFuncState(2), vgpu::FatalError);
  TM->setPreallocRegisterFuncState(0);
  SMDiagnostic Err;
  auto Good = parseAssemblyString("define void @k() { ret void }\n"
                                  "define void @__vorx_preallocRegisterFunc() { ret void }\n"
                                  "!opencl.kernels = !{!0}\n!0 = !{ptr @k}\n",
                                  Err, Ctx);
  ASSERT_TRUE(Good);
  EXPECT_TRUE(TM->usesPreallocRegisterFunc(*Good));
}

TEST_F(VGPURegisterBudget, WaveDropIndexes) {
  TM->setStoredWaveMode(1);
  EXPECT_EQ(TM->getRegsUntilWaveDrop(48, 0, 0), 0u);
  unsigned First = TM->getRegsUntilWaveDrop(0, 0, 0);
  EXPECT_GE(First, 1u);
  EXPECT_LE(First, 48u);
  EXPECT_LE(TM->getRegsUntilWaveDrop(47, 0, 0), 1u);
}

TEST_F(VGPURegisterBudget, KernelArgLayout) {
  setUpFor("mk4kv1-unknown-unknown");
  std::string Text = kind(7, 7) +
                     "define void @k(<4 x i32> %a, <4 x i32> %b, <4 x i32> %c) { ret void }\n"
                     "!opencl.kernels = !{!0}\n!0 = !{ptr @k}\n";
  parse(Text, "k");
  uint32_t Start, ImageEnd, ArgEnd;
  uint32_t Budget = TM->computeConstantBudget(*Parsed);
  uint32_t Left = TM->layoutKernelArguments(*Parsed, Start, ImageEnd, ArgEnd, nullptr, true);
  EXPECT_EQ(Start, 80u);
  EXPECT_EQ(ImageEnd, 80u);
  EXPECT_EQ(ArgEnd, 80u + 12);
  EXPECT_EQ(Left, Budget - ArgEnd);
}

TEST_F(VGPURegisterBudget, KernelArgBuffersFromMaxConstantSize) {
  setUpFor("mk4kv1-unknown-unknown");
  std::string Text = kind(7, 7) +
                     "define void @k(ptr addrspace(2) %p, ptr addrspace(2) %q) {\n"
                     "  %v = load i32, ptr addrspace(2) %p\n"
                     "  %w = load i32, ptr addrspace(2) %q\n  ret void\n}\n"
                     "!opencl.kernels = !{!0}\n!0 = !{ptr @k}\n"
                     "!max_constant_size = !{!1}\n!1 = !{ptr @k, !2}\n!2 = !{i32 0, i32 40}\n";
  parse(Text, "k");
  EXPECT_EQ(VGPUTargetMachine::getMaxConstantSize(*Parsed->getFunction("k"), 0), 40);
  EXPECT_EQ(VGPUTargetMachine::getMaxConstantSize(*Parsed->getFunction("k"), 1), -1);
  SmallVector<std::array<uint32_t, 5>, 2> Records;
  uint32_t Start, ImageEnd, ArgEnd;
  TM->layoutKernelArguments(*Parsed, Start, ImageEnd, ArgEnd, &Records, true);
  ASSERT_EQ(Records.size(), 1u); // no entry for %q: no buffer record
  EXPECT_EQ(Records[0][1], 10u);
}

TEST_F(VGPURegisterBudget, WaveModeOfGLShaders) {
  parse(kind(1, 15) + "define void @main() { ret void }\n", "main");
  TM->setWaveModeRule(true, false);
  EXPECT_EQ(TM->getWaveMode(0, *Parsed), 0u); // a fragment shader without registers
  TM->setWaveModeRule(false, false);
  EXPECT_EQ(TM->getWaveMode(4, *Parsed), 2u);
  TM->setStoredWaveMode(0);
  EXPECT_EQ(TM->getWaveMode(60, *Parsed), 1u); // more than 48 registers
  parse(kind(7, 15) + "define void @main() { ret void }\n", "main");
  TM->setStoredWaveMode(0);
  TM->setRequestedWorkGroupSize(16, 16, 2);
  EXPECT_EQ(TM->getWaveMode(4, *Parsed), 2u); // 512 invocations
  TM->setStoredWaveMode(0);
  TM->setRequestedWorkGroupSize(8, 8, 1);
  EXPECT_EQ(TM->getWaveMode(4, *Parsed), 1u);
  parse(kind(2, 15) + "define void @main() { ret void }\n", "main");
  TM->setStoredWaveMode(0);
  EXPECT_EQ(TM->getWaveMode(4, *Parsed), 1u); // any other GL shader
}

// The mid-set compute budget keeps N and sets the per-block instruction bound
// only while no block of the function holds more than 1024 instructions.
TEST_F(VGPURegisterBudget, PerBlockInstructionBound) {
  setUpFor("mk3lv1-mobile-win32");
  Function *Main = parse(kind(7, 11) + "define void @main() { ret void }\n", "main");
  ASSERT_TRUE(Main);
  const VGPUSubtarget &ST = *TM->getSubtargetImpl();
  ASSERT_TRUE(ST.hasShare4Mode());
  ASSERT_TRUE(ST.isWorkgroupRegLimited(512));
  unsigned W = VGPURegisterInfo::getMaxWavesForRegFootprint(ST, 512, false);
  ASSERT_GE(W, 5u);
  TM->addFunctionRecord(*Main, nullptr);
  TM->setFunctionAttr(Main, 0, 1);
  TM->setFunctionAttr(Main, 4, 48);
  TM->setFunctionAttr(Main, 5, 512);
  MachineModuleInfo MMI2(TM.get());
  MachineFunction &MMF = MMI2.getOrCreateMachineFunction(*Main);
  MachineBasicBlock *B = MMF.CreateMachineBasicBlock();
  MMF.push_back(B);
  auto Fill = [&](unsigned N) {
    while (B->size() < N)
      B->push_back(MMF.CreateMachineInstr(VGPUInstrInfo::getOpcodeDesc(VGPU::NOP), DebugLoc(),
                                          /*NoImplicit=*/true));
  };
  for (auto [Count, Bound] : {std::pair<unsigned, uint8_t>{1024, 1}, {1025, 0}}) {
    SCOPED_TRACE(Count);
    Fill(Count);
    TM->getCompileFlags().PerBlockInstrBound = 0;
    TM->getCompileFlags().RegisterBudget = 0;
    EXPECT_TRUE(TM->updateRegisterBudget(*Main, 1, 0, &MMF));
    EXPECT_EQ(TM->getCompileFlags().PerBlockInstrBound, Bound);
  }
  // Without the machine function the IR blocks are counted (one of one).
  TM->getCompileFlags().PerBlockInstrBound = 0;
  EXPECT_TRUE(TM->updateRegisterBudget(*Main, 1, 0));
  EXPECT_EQ(TM->getCompileFlags().PerBlockInstrBound, 1u);
}
