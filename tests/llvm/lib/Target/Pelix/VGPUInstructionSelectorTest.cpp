//===- VGPUInstructionSelectorTest.cpp - The instruction selection pass ===//
//
// The pass on functions of IR text: fixed stack slots by shader kind, what
// it refuses (a fatal error naming the class, or undefined results with the
// keep-going option), PHIs of booleans feeding branches; and the .ll
// fixtures under isel/, run through vgpu-llc and FileCheck.
//
//===----------------------------------------------------------------------===//
#include "VGPUIselFixture.h"
#include "VGPUSelectorTestSupport.h"

#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/IR/DebugProgramInstruction.h"
#include "llvm/IR/IntrinsicInst.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace llvm;
using namespace vglc_test;

namespace {

TEST(InstructionSelectorFrame, FixedStackObjectsByShaderKind) {
  struct Case {
    unsigned Kind, Objects, FrameSize;
  } Cases[] = {{0, 0, 0},  {3, 0, 0}, {4, 1, 4},  {13, 1, 4},
               {15, 1, 4}, {7, 2, 8}, {14, 2, 8}, {20, 2, 8}};
  for (const Case &K : Cases) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse("define void @main() {\n"
                        "  %a = alloca [4 x float]\n"
                        "  %b = alloca i32, i32 0\n"
                        "  ret void\n}\n",
                        K.Kind));
    MachineFunction &MF = F.select();
    const MachineFrameInfo &MFI = MF.getFrameInfo();
    EXPECT_EQ(MFI.getNumFixedObjects(), K.Objects) << "kind " << K.Kind;
    for (unsigned I = 0; I != K.Objects; ++I) {
      int FI = -int(I) - 1; // the first fixed object is -1
      EXPECT_EQ(MFI.getObjectOffset(FI), int64_t(4 * I)) << "kind " << K.Kind;
      EXPECT_EQ(MFI.getObjectSize(FI), 4);
      EXPECT_TRUE(MFI.isImmutableObjectIndex(FI));
    }
    EXPECT_EQ(MF.getInfo<VGPUMachineFunctionInfo>()->FixedFrameSize,
              K.FrameSize);
    // Allocas have their objects (a zero count takes one byte) and no code.
    ASSERT_EQ(MFI.getNumObjects() - MFI.getNumFixedObjects(), 2u);
    EXPECT_EQ(MFI.getObjectSize(0), 16);
    EXPECT_EQ(MFI.getObjectSize(1), 1);
    ASSERT_EQ(MF.size(), 1u);
    ASSERT_EQ(MF.front().size(), 1u);
    EXPECT_EQ(MF.front().front().getOpcode(), unsigned(VGPU::END));
    EXPECT_TRUE(F.machineVerified());
  }
}

TEST(InstructionSelectorFrame, NonConstantAllocaGetsNoObject) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main(i32 %n) {\n"
                      "  %a = alloca i32, i32 %n\n"
                      "  ret void\n}\n",
                      0));
  MachineFunction &MF = F.select();
  EXPECT_EQ(MF.getFrameInfo().getNumObjects(), 0u);
}

TEST(InstructionSelectorFrame, BooleanPHIsFeedBranchesThroughPredicates) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main() {\n"
                      "entry:\n"
                      "  br label %loop\n"
                      "loop:\n"
                      "  %c = phi i1 [ true, %entry ], [ false, %loop ]\n"
                      "  br i1 %c, label %loop, label %exit\n"
                      "exit:\n"
                      "  ret void\n}\n"));
  MachineFunction &MF = F.select();
  EXPECT_TRUE(F.machineVerified());
  std::string Text = F.mir();
  // The PHI is a general half register; the branch tests a predicate made
  // from it.
  expectChecks(Text,
               {"bb.0.entry:", "halfrc = HIMOVri 1, 1",
                "bb.1.loop:", "halfrc = PHI", "HANDri", "predrc = ICMP16ri",
                "halfrc = HIMOVri 0, 1", "BRANCH", "bb.2.exit:", "END 0"},
               "boolean PHI");
  EXPECT_EQ(MF.getInfo<VGPUMachineFunctionInfo>()->FixedFrameSize, 4u);
}

// Records are selected as the calls they stand for and are back in the
// IR afterwards, in their block and place; blocks without records keep
// none, and every block is in the record format again.
TEST(InstructionSelectorDebug, RecordsAreSelectedAndComeBack) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse(
      "declare void @llvm.dbg.value(metadata, metadata, metadata)\n"
      "declare i1 @llvm.vgpu.getone()\n"
      "define void @main() !dbg !4 {\n"
      "entry:\n"
      "  %c = call i1 @llvm.vgpu.getone()\n"
      "  br i1 %c, label %mid, label %exit\n"
      "mid:\n"
      "  call void @llvm.dbg.value(metadata i32 7, metadata !6, metadata "
      "!DIExpression()), !dbg !7\n"
      "  br label %exit\n"
      "exit:\n"
      "  ret void\n}\n"
      "!llvm.dbg.cu = !{!0}\n"
      "!llvm.module.flags = !{!2}\n"
      "!0 = distinct !DICompileUnit(language: DW_LANG_C99, file: !1, "
      "emissionKind: FullDebug)\n"
      "!1 = !DIFile(filename: \"a.glsl\", directory: \"/\")\n"
      "!2 = !{i32 2, !\"Debug Info Version\", i32 3}\n"
      "!3 = !DISubroutineType(types: !{})\n"
      "!4 = distinct !DISubprogram(name: \"main\", scope: !1, file: !1, "
      "line: 1, type: !3, unit: !0, spFlags: DISPFlagDefinition)\n"
      "!5 = !DIBasicType(name: \"int\", size: 32, encoding: DW_ATE_signed)\n"
      "!6 = !DILocalVariable(name: \"v\", scope: !4, file: !1, line: 1, "
      "type: !5)\n"
      "!7 = !DILocation(line: 1, scope: !4)\n"));
  Function &Fn = *F.M->getFunction("main");
  Fn.setIsNewDbgInfoFormat(true);
  F.select();
  expectChecks(F.mir(), {"bb.1.mid:", "DBG_VALUE 7", "bb.2.exit:"},
               "record");
  EXPECT_TRUE(Fn.IsNewDbgInfoFormat);
  unsigned Records = 0;
  for (BasicBlock &BB : Fn) {
    EXPECT_TRUE(BB.IsNewDbgInfoFormat) << BB.getName().str();
    for (Instruction &I : BB) {
      EXPECT_FALSE(isa<DbgInfoIntrinsic>(I)) << BB.getName().str();
      unsigned N = range_size(I.getDbgRecordRange());
      if (N) {
        EXPECT_EQ(BB.getName(), "mid");
      }
      Records += N;
    }
  }
  EXPECT_EQ(Records, 1u);
}

TEST(InstructionSelectorRefusals, UnselectableInstructionsEndTheRequest) {
  struct Case {
    const char *Body;
    const char *Message;
  } Cases[] = {
      {"  %x = fadd float 1.0, 2.0\n"
       "  store float %x, ptr addrspace(8388612) null\n",
       "cannot select: address space 8388612"},
      {"  fence seq_cst\n", "cannot select: fence"},
      {"  call void @llvm.vgpu.barrier()\n",
       "cannot select: call llvm.vgpu.barrier"},
      {"  %v = load float, ptr addrspace(8388612) null\n",
       "cannot select: address space 8388612"},
  };
  for (const Case &K : Cases) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse(std::string("declare void @llvm.vgpu.barrier()\n"
                                    "define void @main() {\n") +
                        K.Body + "  ret void\n}\n"));
    expectSelectionEndsWith(F, K.Message);
  }
  // A terminator without a selector too.
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main() {\n  unreachable\n}\n"));
  EXPECT_THROW(F.select(), vgpu::FatalError);
}

TEST(InstructionSelectorRefusals, KeepGoingGivesUndefinedResultsAndCounts) {
  OptionScope KeepGoing("vgpu-isel-keep-going", true);
  SelectorFixture F;
  ASSERT_TRUE(
      F.parse("declare i32 @llvm.vgpu.ibfe.i32(i32, i32, i32)\n"
              "define float @main() {\n"
              "  %a = add <2 x i32> zeroinitializer, zeroinitializer\n"
              "  %i = extractelement <2 x i32> %a, i32 1\n"
              "  %c = call i32 @llvm.vgpu.ibfe.i32(i32 %i, i32 %i, i32 %i)\n"
              "  %d = call i32 @llvm.vgpu.ibfe.i32(i32 %c, i32 %c, i32 %c)\n"
              "  %f = bitcast i32 %d to float\n"
              "  ret float %f\n}\n"));
  MachineFunction &MF = F.select();
  EXPECT_TRUE(F.machineVerified());
  const auto &Refused = F.TM->getSelectionRefusals();
  EXPECT_EQ(Refused.at("call llvm.vgpu.ibfe.i32"), 2u);
  EXPECT_EQ(Refused.at("add v2i32"), 1u);
  // The extract is the vector's second register: no refusal, no code.
  EXPECT_EQ(Refused.count("extractelement"), 0u);
  // Each result register is defined once; the vector has two.
  unsigned Defs = 0;
  for (const MachineInstr &MI : MF.front())
    Defs += MI.getOpcode() == TargetOpcode::IMPLICIT_DEF;
  EXPECT_EQ(Defs, 4u);
  expectChecks(F.mir(),
               {"IMPLICIT_DEF", "$r1_b = FMOVrr", "END 0, implicit $r1_b"},
               "returned value");
}

TEST(InstructionSelectorFixtures, Frame) { runIselFixture("isel-frame.ll"); }
TEST(InstructionSelectorFixtures, Branches) {
  runIselFixture("isel-branches.ll");
}

} // namespace
