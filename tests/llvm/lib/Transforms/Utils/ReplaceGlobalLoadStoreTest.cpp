// The global load/store replacement: its registration, the legacy pass
// against the new pass manager's, the aggregate flag entered once, and the
// globals it must leave as they are.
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

// A stage input and output that the module also reaches through their
// named address spaces: the direct accesses are the shader's own copies and
// become allocas; the named-pointer accesses, the globals and their nodes
// stay for the link. A listed global without a named space keeps its uses.
// A declared variable the module writes (a geometry stage's emit counter)
// becomes an alloca that starts as zero, so a read before the first write
// is defined.
TEST(ReplaceGlobalLoadStore, InterfaceCopiesBecomeAllocas) {
  constexpr const char *Text = R"(
@vColor = external global <4 x float>, align 16
@aColor = external global <4 x float>, align 16
@gl_VertexID = external global i32, align 4
@emit_counter = external global i32
define i32 @main() {
  %c = load i32, ptr @emit_counter
  store i32 1, ptr @emit_counter
  %in = load <4 x float>, ptr addrspace(8388609) null, align 16
  store <4 x float> %in, ptr @aColor, align 16
  %id = load i32, ptr @gl_VertexID, align 4
  %a = load <4 x float>, ptr @aColor, align 16
  store <4 x float> %a, ptr @vColor, align 16
  %e = getelementptr <4 x float>, ptr @vColor, i32 0, i32 1
  store float 2.0, ptr %e, align 4
  %out = load <4 x float>, ptr @vColor, align 16
  store <4 x float> %out, ptr addrspace(8388608) null, align 16
  ret i32 %c
}
!vgpu.named_addrspace.bases = !{!0, !1}
!vgpu.symbols.input = !{!2, !3}
!vgpu.symbols.output = !{!4}
!0 = !{ptr @vColor}
!1 = !{ptr @aColor}
!2 = !{ptr @aColor, i32 2}
!3 = !{ptr @gl_VertexID, i32 4}
!4 = !{ptr @vColor, i32 3}
)";
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parse(Ctx, Text);
  ASSERT_TRUE(M);
  EXPECT_TRUE(ReplaceGlobalLoadStorePass::replaceGlobals(*M));
  EXPECT_FALSE(verifyModule(*M, &errs()));
  for (const char *Name : {"vColor", "aColor", "emit_counter"}) {
    GlobalVariable *G = M->getGlobalVariable(Name);
    ASSERT_TRUE(G) << Name;
    EXPECT_TRUE(G->use_empty()) << Name;
  }
  GlobalVariable *Id = M->getGlobalVariable("gl_VertexID");
  ASSERT_TRUE(Id);
  EXPECT_FALSE(Id->use_empty());
  std::string Out = print(*M);
  EXPECT_NE(Out.find("alloca <4 x float>"), std::string::npos) << Out;
  EXPECT_NE(Out.find("load <4 x float>, ptr addrspace(8388609) null"),
            std::string::npos)
      << Out;
  EXPECT_NE(Out.find("ptr addrspace(8388608) null"), std::string::npos)
      << Out;
  EXPECT_NE(Out.find("!0 = !{ptr @vColor}"), std::string::npos) << Out;
  // The allocas come first, each followed by its zero before any of the
  // shader's own accesses.
  Function *Main = M->getFunction("main");
  ASSERT_TRUE(Main);
  auto It = Main->getEntryBlock().begin();
  for (int K = 0; K < 3; ++K)
    EXPECT_TRUE(isa<AllocaInst>(*It++));
  for (int K = 0; K < 3; ++K, ++It) {
    auto *S = dyn_cast<StoreInst>(&*It);
    ASSERT_TRUE(S);
    EXPECT_TRUE(isa<Constant>(S->getValueOperand()) &&
                cast<Constant>(S->getValueOperand())->isNullValue());
    EXPECT_TRUE(isa<AllocaInst>(S->getPointerOperand()));
  }
  auto *First = dyn_cast<LoadInst>(&*It);
  ASSERT_TRUE(First);
  EXPECT_TRUE(isa<AllocaInst>(First->getPointerOperand()));
}

// A helper the inliner left ahead of main: main's own variable (a
// module-scope matrix it only writes through element addresses) still
// becomes an alloca, not a global the backend would have to place.
TEST(ReplaceGlobalLoadStore, MainAfterAHelper) {
  constexpr const char *Text = R"(
@out0 = external global [2 x <4 x half>], align 4
define float @isOk(float %x) {
  ret float %x
}
define void @main(<4 x half> %v) {
  store <4 x half> %v, ptr @out0, align 8
  store <4 x half> %v, ptr getelementptr inbounds (i8, ptr @out0, i32 8), align 8
  ret void
}
)";
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parse(Ctx, Text);
  ASSERT_TRUE(M);
  EXPECT_TRUE(ReplaceGlobalLoadStorePass::replaceGlobals(*M));
  EXPECT_FALSE(verifyModule(*M, &errs()));
  EXPECT_TRUE(M->getGlobalVariable("out0")->use_empty());
  EXPECT_TRUE(isa<AllocaInst>(M->getFunction("main")->getEntryBlock().front()));
}

// A declared variable written only through element addresses the
// front end computed as instructions is still the shader's own: it
// becomes an alloca; so does one the shader only reads (it starts at
// zero).
TEST(ReplaceGlobalLoadStore, WrittenThroughAnElementAddress) {
  constexpr const char *Text = R"(
@out0 = external global [4 x <4 x half>], align 4
@ext = external global [2 x float], align 4
define float @main(<4 x half> %v) {
  %e = getelementptr inbounds [4 x <4 x half>], ptr @out0, i32 0, i32 2
  %c = bitcast ptr %e to ptr
  store <4 x half> %v, ptr %c, align 8
  %r = getelementptr inbounds [2 x float], ptr @ext, i32 0, i32 1
  %x = load float, ptr %r, align 4
  ret float %x
}
)";
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parse(Ctx, Text);
  ASSERT_TRUE(M);
  EXPECT_TRUE(ReplaceGlobalLoadStorePass::replaceGlobals(*M));
  EXPECT_FALSE(verifyModule(*M, &errs()));
  EXPECT_TRUE(M->getGlobalVariable("out0")->use_empty());
  EXPECT_TRUE(M->getGlobalVariable("ext")->use_empty());
}

// A declared variable starts as zero when it is small; an array of 2^28
// elements becomes an alloca without 2^28 stores of its start.
TEST(ReplaceGlobalLoadStore, OnlySmallDeclaredVariablesAreCleared) {
  for (const char *Type : {"[4 x float]", "[268435456 x float]"}) {
    SCOPED_TRACE(Type);
    std::string Text = std::string("@g = external global ") + Type +
                       "\ndefine float @main(i32 %k) {\n"
                       "  %e = getelementptr inbounds " + Type +
                       ", ptr @g, i32 0, i32 %k\n"
                       "  store float 1.0, ptr %e\n"
                       "  %x = load float, ptr @g\n"
                       "  ret float %x\n}\n";
    LLVMContext Ctx;
    std::unique_ptr<Module> M = parse(Ctx, Text.c_str());
    ASSERT_TRUE(M);
    EXPECT_TRUE(ReplaceGlobalLoadStorePass::replaceGlobals(*M));
    EXPECT_FALSE(verifyModule(*M, &errs()));
    EXPECT_TRUE(M->getGlobalVariable("g")->use_empty());
    unsigned Stores = 0;
    for (Instruction &I : M->getFunction("main")->getEntryBlock())
      Stores += isa<StoreInst>(I);
    EXPECT_EQ(Stores, Type[1] == '4' ? 5u : 1u);
  }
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
      {"a declaration whose address the module takes (a sampler)",
       "@g = external global i16\n"
       "define i16 @main() {\n  %v = ptrtoint ptr @g to i16\n  ret i16 %v\n}"},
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
       "!vgpu.symbols.output = !{!0}\n!0 = !{ptr @g, i32 2}"},
      {"a stage input the module reads only directly",
       "@gl_ViewID_OVR = external global i32\n"
       "define i32 @main() {\n  %v = load i32, ptr @gl_ViewID_OVR\n"
       "  ret i32 %v\n}\n"
       "!vgpu.symbols.input = !{!0}\n!0 = !{ptr @gl_ViewID_OVR, i32 2}"},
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
