// The global load/store replacement: its registration, the legacy pass
// against the new pass manager's, the aggregate flag entered once, and the
// globals it must leave as they are; stage inputs and outputs become
// allocas.
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/ReplaceGlobalLoadStore.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/ModuleTuningFlags.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace llvm;

namespace {

std::unique_ptr<Module> parse(LLVMContext &Ctx, const std::string &Text) {
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(Text, Err, Ctx);
  EXPECT_TRUE(M) << Err.getMessage().str();
  return M;
}

std::string print(const Module &M) {
  std::string S;
  raw_string_ostream OS(S);
  M.print(OS, nullptr);
  return S;
}

unsigned countFlags(const Module &M, StringRef Key) {
  unsigned N = 0;
  SmallVector<Module::ModuleFlagEntry, 8> Flags;
  M.getModuleFlagsMetadata(Flags);
  for (const auto &F : Flags)
    N += F.Key->getString() == Key;
  return N;
}

constexpr const char *StructModule = R"(
@s = internal global { float, float } { float 1.0, float 2.0 }
@t = internal global [2 x i32] [i32 5, i32 6]
define float @main() {
  %x = load float, ptr @s
  %y = load i32, ptr getelementptr ([2 x i32], ptr @t, i32 0, i32 1)
  ret float %x
}
)";

TEST(ReplaceGlobalLoadStore, RegisteredOnceUnderItsArgument) {
  std::vector<std::thread> Threads;
  for (int I = 0; I < 4; ++I)
    Threads.emplace_back([] { delete createReplaceGlobalLoadStorePass(); });
  for (std::thread &T : Threads)
    T.join();
  const PassInfo *PI = PassRegistry::getPassRegistry()->getPassInfo(
      &ReplaceGlobalLoadStorePass::ID);
  ASSERT_NE(PI, nullptr);
  EXPECT_EQ(PI->getPassName(),
            "Tarn - replace global load/store BC instructions");
  EXPECT_EQ(PI->getPassArgument(), "ReplaceGlobalLoadStore");
  EXPECT_FALSE(PI->isCFGOnlyPass());
  EXPECT_FALSE(PI->isAnalysis());
  std::unique_ptr<Pass> P(PI->createPass());
  EXPECT_EQ(P->getPassName(), "Replace global load/store BC instructions");
}

TEST(ReplaceGlobalLoadStore, LegacyPassAndNewPassAgree) {
  LLVMContext Ctx;
  std::unique_ptr<Module> A = parse(Ctx, StructModule);
  std::unique_ptr<Module> B = parse(Ctx, StructModule);
  legacy::PassManager PM;
  PM.add(createReplaceGlobalLoadStorePass());
  EXPECT_TRUE(PM.run(*A));
  ModuleAnalysisManager MAM;
  vgpu::ReplaceGlobalLoadStore().run(*B, MAM);
  EXPECT_EQ(print(*A), print(*B));
  EXPECT_FALSE(verifyModule(*A, &errs()));
  // Two aggregate globals, one flag.
  EXPECT_EQ(countFlags(*A, vgpu::ScalarReplAggregateAllocaFlag), 1u);
  EXPECT_TRUE(vgpu::hasAggregateAllocaFlag(*A));
  EXPECT_EQ(print(*A).find("load float, ptr @s"), std::string::npos);
}

TEST(ReplaceGlobalLoadStore, AnExistingFlagIsNotRepeated) {
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parse(
      Ctx, std::string(StructModule) +
               "!llvm.module.flags = !{!0}\n"
               "!0 = !{i32 1, !\"scalarrepl.has.aggre.alloca\", i32 1}\n");
  EXPECT_TRUE(ReplaceGlobalLoadStorePass::replaceGlobals(*M));
  EXPECT_EQ(countFlags(*M, vgpu::ScalarReplAggregateAllocaFlag), 1u);
  EXPECT_FALSE(verifyModule(*M, &errs()));
}

// The shader's variables are private memory: its global variables (which
// the front end declares) and its copies of the stage inputs and outputs,
// whose prologue copy-in and epilogue copy-out go through named pointers
// that the pass leaves alone. A uniform of the constant list stays.
TEST(ReplaceGlobalLoadStore, StageVariablesBecomeAllocas) {
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parse(Ctx, R"(
@aPosition = external global <4 x float>, align 16
@vColor = external global [2 x <4 x float>], align 16
@shaderGlobal = external global i32
@uTex = external global i32
define void @main() {
  %in = load <4 x float>, ptr addrspace(8388608) null
  store <4 x float> %in, ptr @aPosition
  store <4 x float> zeroinitializer, ptr getelementptr ([2 x <4 x float>], ptr @vColor, i32 0, i32 1)
  %a = load <4 x float>, ptr @aPosition
  store <4 x float> %a, ptr getelementptr ([2 x <4 x float>], ptr @vColor, i32 0, i32 1)
  %c = load <4 x float>, ptr getelementptr ([2 x <4 x float>], ptr @vColor, i32 0, i32 1)
  store <4 x float> %c, ptr addrspace(8388609) inttoptr (i32 16 to ptr addrspace(8388609))
  store i32 1, ptr @shaderGlobal
  %s = load i32, ptr @shaderGlobal
  %t = load i32, ptr @uTex
  ret void
}
!vgpu.named_addrspace.bases = !{!0, !1}
!vgpu.symbols.input = !{!2}
!vgpu.symbols.output = !{!3}
!vgpu.symbols.const = !{!4}
!0 = !{ptr @aPosition}
!1 = !{ptr @vColor}
!2 = !{ptr @aPosition, i32 2, i32 4}
!3 = !{ptr @vColor, i32 3, i32 8}
!4 = !{ptr @uTex, i32 14}
)");
  ASSERT_TRUE(M);
  EXPECT_TRUE(ReplaceGlobalLoadStorePass::replaceGlobals(*M));
  EXPECT_FALSE(verifyModule(*M, &errs()));
  for (const char *Name : {"aPosition", "vColor", "shaderGlobal"}) {
    GlobalVariable *G = M->getGlobalVariable(Name);
    ASSERT_TRUE(G) << Name;
    for (const User *U : G->users())
      EXPECT_FALSE(isa<Instruction>(U) || isa<ConstantExpr>(U)) << Name;
  }
  EXPECT_FALSE(M->getGlobalVariable("uTex")->use_empty());
  // The named-pointer copies stay, now fed from the allocas.
  Function *Main = M->getFunction("main");
  unsigned Allocas = 0, Named = 0;
  for (Instruction &I : Main->getEntryBlock()) {
    Allocas += isa<AllocaInst>(I);
    if (auto *L = dyn_cast<LoadInst>(&I))
      Named += L->getPointerAddressSpace() == 8388608;
    if (auto *S = dyn_cast<StoreInst>(&I))
      Named += S->getPointerAddressSpace() == 8388609;
  }
  EXPECT_EQ(Allocas, 3u);
  EXPECT_EQ(Named, 2u);
  EXPECT_EQ(countFlags(*M, vgpu::ScalarReplAggregateAllocaFlag), 1u);
}

TEST(ReplaceGlobalLoadStore, ModulesLeftAsTheyAre) {
  struct Case {
    const char *Name;
    const char *Text;
  } Cases[] = {
      {"no globals", "define void @main() { ret void }"},
      {"no defined function",
       "@g = internal global i32 0\ndeclare void @f(ptr)"},
      {"an output stored with ordinary stores",
       "@pc_fragColor = global <4 x float> zeroinitializer\n"
       "define void @main() {\n"
       "  store <4 x float> zeroinitializer, ptr @pc_fragColor\n"
       "  ret void\n}"},
      {"a global in a constant",
       "@g = internal global i32 0\n@h = global ptr @g\n"
       "define void @main() {\n  store i32 1, ptr @g\n  ret void\n}"},
      {"a global a call reads",
       "@g = internal global i32 0\ndeclare void @use(ptr)\n"
       "define void @main() {\n  store i32 1, ptr @g\n"
       "  call void @use(ptr @g)\n  ret void\n}"},
      {"a global compared",
       "@g = internal global i32 0\n"
       "define i1 @main(ptr %p) {\n  store i32 1, ptr @g\n"
       "  %c = icmp eq ptr %p, @g\n  ret i1 %c\n}"},
      {"a global used from a second function",
       "@g = internal global i32 0\n"
       "define void @main() {\n  store i32 1, ptr @g\n  ret void\n}\n"
       "define i32 @other() {\n  %v = load i32, ptr @g\n  ret i32 %v\n}"},
      {"a named symbol",
       "@g = internal global i32 0\n"
       "define void @main() {\n  store i32 1, ptr @g\n  ret void\n}\n"
       "!vgpu.symbols.const = !{!0}\n!0 = !{ptr @g, i32 14}"},
      {"a stage output used from a second function",
       "@o = external global i32\n"
       "define void @main() {\n  store i32 1, ptr @o\n  ret void\n}\n"
       "define i32 @other() {\n  %v = load i32, ptr @o\n  ret i32 %v\n}\n"
       "!vgpu.symbols.output = !{!0}\n!0 = !{ptr @o, i32 3}"},
      {"a thread-local global",
       "@g = internal thread_local global i32 0\n"
       "define void @main() {\n  store i32 1, ptr @g\n  ret void\n}"},
  };
  for (const Case &C : Cases) {
    LLVMContext Ctx;
    std::unique_ptr<Module> M = parse(Ctx, C.Text);
    ASSERT_TRUE(M) << C.Name;
    std::string Before = print(*M);
    EXPECT_FALSE(ReplaceGlobalLoadStorePass::replaceGlobals(*M)) << C.Name;
    EXPECT_EQ(print(*M), Before) << C.Name;
  }
}

} // namespace
