//===- LLCLibDriverTest.cpp - The code-generation driver ------------------===//
//
// The options record, the front half's refusals and their order, the flag
// copies, the pipeline choice and the status words, on small modules.
//
//===----------------------------------------------------------------------===//

#include "LLCLibInternal.h"
#include "llvm/llclib/LLCLib.h"

#include "VGPUTargetMachine.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

constexpr const char *Mk4 = "mk4kv1-mobile-win32";
constexpr const char *Mk2 = "mk2av1-mobile-win32";

// A module of the given kind and language in its own context, whose target
// triple is Triple.
struct TestModule {
  LLVMContext Ctx;
  std::unique_ptr<Module> M;

  TestModule(const std::string &Body, unsigned Kind, unsigned Language = 1,
             const char *Triple = Mk4) {
    std::string Text = "target triple = \"" + std::string(Triple) + "\"\n" +
                       "@__vorx_gShaderLang = constant <2 x i32> <i32 " +
                       std::to_string(Language) + ", i32 " +
                       std::to_string(Kind) + ">\n" + Body;
    SMDiagnostic Err;
    M = parseAssemblyString(Text, Err, Ctx);
    if (!M) {
      std::string S;
      raw_string_ostream OS(S);
      Err.print("test", OS);
      ADD_FAILURE() << OS.str();
    }
    vgpu::setTargetTriple(Ctx, Triple);
  }
};

// One function of one block: N - 1 adds, then the return.
std::string straightLine(unsigned N, const std::string &Extra = "") {
  std::string S = "define void @main(float %x) {\n" + Extra;
  for (unsigned I = 1; I < N; ++I)
    S += "  %a" + std::to_string(I) + " = fadd float %x, %x\n";
  return S + "  ret void\n}\n";
}

struct Options : LLCLibOptions {
  std::string Log;
  raw_string_ostream Stream{Log};
  explicit Options(const char *Triple = Mk4)
      : LLCLibOptions(Triple, uint32_t(std::strlen(Triple)), nullptr, 0) {
    setOption(9, &Stream);
  }
  const std::string &text() { return Stream.str(); }
};

// The driver's result, or ~0 when an internal error ended the run (the
// interface's recovery point is not here).
uint32_t compile(Options &O, Module &M) {
  void *Out = nullptr;
  uint32_t Size = 0;
  uint32_t RC = ~0u;
  try {
    RC = llclibCompile(O, M, nullptr, &Out, &Size, 0, 0);
  } catch (const vgpu::FatalError &) {
  }
  delete[] static_cast<uint8_t *>(Out);
  return RC;
}

TEST(LLCLibDriver, SetOptionAnswersAndStores) {
  Options O;
  uint8_t Zero = 0, One = 1;
  uint32_t Word = 42;
  EXPECT_EQ(O.setOption(70, &Word), 0u);
  EXPECT_EQ(O.setOption(0, &Word), 1u);
  // Option 23 stores whether a pointer was given; the byte is not read.
  EXPECT_EQ(O.setOption(23, &Zero), 1u);
  EXPECT_EQ(O.clearPassSwitch0, 1);
  EXPECT_EQ(O.setOption(23, nullptr), 1u);
  EXPECT_EQ(O.clearPassSwitch0, 0);
  EXPECT_EQ(O.setOption(59, &Word), 1u);
  EXPECT_EQ(O.registerFootprint, 42u);
  EXPECT_EQ(O.setOption(15, &One), 1u);
  EXPECT_EQ(O.quietPassed, 1);
  std::string Name = "shader";
  EXPECT_EQ(O.setOption(55, &Name), 1u);
  EXPECT_EQ(O.unusedName, "shader");
  // Option 9 without a stream falls back to the standard error stream.
  EXPECT_EQ(O.setOption(9, nullptr), 0u);
  EXPECT_EQ(O.errorStream, &llvm::errs());
  // The defaults of the byte flags that start set.
  Options D;
  EXPECT_EQ(D.undefInit, 1);
  EXPECT_EQ(D.perFiberMode, 1);
  EXPECT_EQ(D.flag66, 1);
  EXPECT_EQ(D.cbCaching, 1);
  EXPECT_EQ(D.outputFileType, 1u);
}

TEST(LLCLibDriver, OptimizationLevels) {
  struct Case {
    uint32_t Level;
    uint32_t Code;
    uint32_t Effective;
  } Cases[] = {{0, 0, 0}, {1, 0, 2}, {2, 0, 2}, {3, 0, 3}, {4, 2, 4}, {7, 2, 4}};
  for (const Case &C : Cases) {
    Options O;
    O.optLevel = C.Level;
    EXPECT_EQ(llclib::checkOptLevel(O), C.Code) << C.Level;
    EXPECT_EQ(O.effectiveOptLevel, C.Effective) << C.Level;
    EXPECT_EQ(O.text(), C.Code ? "llclib: invalid optimization level.\n" : "")
        << C.Level;
  }
  // Through the driver: 1 runs as 2 would; 7 stops with its message alone.
  uint32_t Code[2];
  std::string Text[2];
  for (uint32_t Level : {1u, 2u}) {
    TestModule T(straightLine(3), 15);
    Options O;
    O.setOption(8, &Level);
    Code[Level - 1] = compile(O, *T.M);
    Text[Level - 1] = O.text();
  }
  EXPECT_EQ(Code[0], Code[1]);
  EXPECT_EQ(Text[0], Text[1]);
  EXPECT_EQ(Text[0].find("invalid optimization level"), std::string::npos);
  TestModule T(straightLine(3), 0);
  Options O;
  uint32_t Seven = 7;
  O.setOption(8, &Seven);
  EXPECT_EQ(compile(O, *T.M), LLCLibInvalidOptLevel);
  EXPECT_EQ(O.text(), "llclib: invalid optimization level.\n");
}

TEST(LLCLibDriver, TargetRefusals) {
  // The triple check comes before the level check and the target machine:
  // the effective level keeps its default.
  TestModule T(straightLine(3), 0, 1, Mk2);
  Options O(Mk4);
  O.optLevel = 7;
  EXPECT_EQ(compile(O, *T.M), LLCLibTargetError);
  EXPECT_EQ(O.text(),
            "llclib: error: module does not contain a target triple '" +
                std::string(Mk4) + "'.\n");
  EXPECT_EQ(O.effectiveOptLevel, 2u);
  EXPECT_EQ(vgpu::getTargetTriple(T.Ctx).str(), Mk2);

  TestModule X(straightLine(3), 0, 1, "x86_64-unknown-linux-gnu");
  Options OX("x86_64-unknown-linux-gnu");
  EXPECT_EQ(compile(OX, *X.M), LLCLibTargetError);
  EXPECT_EQ(OX.text(),
            "llclib: error: invalid target 'x86_64-unknown-linux-gnu'.\n");

  TestModule U(straightLine(3), 0, 1, "nosuch-unknown-unknown");
  Options OU("nosuch-unknown-unknown");
  EXPECT_EQ(compile(OU, *U.M), LLCLibTargetError);
  EXPECT_EQ(OU.text(), "llclib: error: could not find triple for target "
                       "'nosuch-unknown-unknown'.\n");
}

TEST(LLCLibDriver, RegisterFootprint) {
  struct Case {
    uint32_t Footprint;
    uint32_t Budget;
    bool Warns;
  } Cases[] = {{0, 0, false}, {1, 0, true}, {5, 0, true}, {7, 0, true},
               {8, 8, false}, {64, 64, false}};
  for (const Case &C : Cases) {
    Options O;
    O.registerFootprint = C.Footprint;
    VGPUCompileFlags F;
    applyRegisterFootprint(O, F);
    EXPECT_EQ(F.RegisterBudget, C.Budget) << C.Footprint;
    EXPECT_EQ(O.text().empty(), !C.Warns) << C.Footprint;
  }
  // Through both pipelines the warning comes once.
  for (unsigned Kind : {1u, 2u}) {
    TestModule T(straightLine(3), 15);
    // A linked stage carries its constant-store limit.
    T.M->getOrInsertNamedMetadata("vgpu.constant_store.limits")
        ->addOperand(MDNode::get(
            T.Ctx, {ConstantAsMetadata::get(ConstantInt::get(
                       Type::getInt32Ty(T.Ctx), 208))}));
    Options O;
    O.forcePipeline = Kind;
    uint32_t Five = 5;
    O.setOption(59, &Five);
    compile(O, *T.M);
    EXPECT_EQ(StringRef(O.text()).count(
                  "llclib: Warning: Minimum Register footprint "
                  "expected is 8 got 5 - compiling with default "
                  "footprint!\n"),
              1u)
        << Kind << ": " << O.text();
  }
}

// setCompileFlags on a fresh flags record for module T.
VGPUCompileFlags copiedFlags(TestModule &T, Options &O, const char *Triple = Mk4) {
  VGPUCompileFlags F;
  LLCLibIRPassSettings S;
  setCompileFlags(O, *T.M, vgpu::VGPUTriple(Triple), F, S);
  EXPECT_EQ(S.Bytes[3] + S.Bytes[4] + S.Bytes[5], 3);
  return F;
}

TEST(LLCLibDriver, SingleRegisterPoolAndGlobalAllocator) {
  uint8_t One = 1;
  {
    TestModule T(straightLine(3), 4);
    Options O;
    O.setOption(29, &One);
    EXPECT_EQ(copiedFlags(T, O).singleRegisterPool, 1);
  }
  {
    TestModule T(straightLine(3) +
                     "define void @helper() {\n  ret void\n}\n",
                 4);
    Options O;
    O.setOption(29, &One);
    VGPUCompileFlags F = copiedFlags(T, O);
    EXPECT_EQ(F.singleRegisterPool, 0);
    EXPECT_EQ(F.singlePoolAnyBlock, 0);
  }
  const std::string Call =
      "  %o = call i32 @llvm.vgpu.calculateprtuavoffset(i32 0)\n";
  const std::string Decl = "declare i32 @llvm.vgpu.calculateprtuavoffset(i32)\n";
  struct Case {
    const char *Name;
    std::string Body;
    uint8_t Global;
  } Cases[] = {{"plain", straightLine(3), 1},
               {"one offset call", Decl + straightLine(3, Call), 0}};
  for (const Case &C : Cases) {
    TestModule T(C.Body, 5);
    Options O;
    VGPUCompileFlags F = copiedFlags(T, O);
    EXPECT_EQ(F.GlobalAllocator, C.Global) << C.Name;
    EXPECT_EQ(F.unifiedRAMode, 7u) << C.Name;
  }
  // Kind 15 takes the global allocator for its single function.
  TestModule K(straightLine(3), 15);
  Options O;
  VGPUCompileFlags F = copiedFlags(K, O);
  EXPECT_EQ(F.GlobalAllocator, 1);
  EXPECT_EQ(F.singleFunctionGlobalRA, 1);
  EXPECT_EQ(F.kindBelow4, 0);
}

TEST(LLCLibDriver, SimplePipelineEligibility) {
  const std::string Sampler =
      "  %s = call float @llvm.vgpu.sampler(i32 0)\n";
  const std::string SamplerDecl = "declare float @llvm.vgpu.sampler(i32)\n";
  auto WG = [](unsigned X, unsigned Y, unsigned Z) {
    return "  call void @llvm.opencl.reqd.work.group.size(i32 " +
           std::to_string(X) + ", i32 " + std::to_string(Y) + ", i32 " +
           std::to_string(Z) + ")\n";
  };
  const std::string WGDecl =
      "declare void @llvm.opencl.reqd.work.group.size(i32, i32, i32)\n";
  struct Case {
    const char *Name;
    std::string Body;
    bool Eligible;
  } Cases[] = {
      {"50 instructions", straightLine(50), true},
      {"51 instructions", straightLine(51), false},
      {"50 and no base pointers",
       straightLine(50) + "!vgpu_no_base_pointers = !{}\n", false},
      // On Mk4 the marker also counts three times in 3E + N.
      {"49 and no base pointers",
       straightLine(49) + "!vgpu_no_base_pointers = !{}\n", false},
      {"47 and no base pointers",
       straightLine(47) + "!vgpu_no_base_pointers = !{}\n", true},
      {"one sampler", SamplerDecl + straightLine(3, Sampler), true},
      {"two samplers", SamplerDecl + straightLine(3, Sampler + "  %t = call float "
                                                  "@llvm.vgpu.sampler(i32 1)\n"),
       false},
      {"16x16x1", WGDecl + straightLine(3, WG(16, 16, 1)), false},
      {"16x8x1", WGDecl + straightLine(3, WG(16, 8, 1)), true},
      {"an alloca", straightLine(3, "  %p = alloca i32\n"), false},
      {"two blocks",
       "define void @main() {\n  br label %b\nb:\n  ret void\n}\n", false},
  };
  for (const Case &C : Cases) {
    TestModule T(C.Body, 4);
    vgpu::VGPUTriple Triple(Mk4);
    EXPECT_EQ(isSimplePipelineEligible(*T.M, Triple), C.Eligible) << C.Name;
    EXPECT_EQ(useSimplePipeline(*T.M, Triple), C.Eligible) << C.Name;
  }
  // Before Mk4 the middle kinds take the full pipeline; kind 15 does not
  // look at the chip.
  TestModule Early(straightLine(3), 4, 1, Mk2);
  EXPECT_FALSE(useSimplePipeline(*Early.M, vgpu::VGPUTriple(Mk2)));
  TestModule K15(straightLine(3), 15, 1, Mk2);
  EXPECT_TRUE(useSimplePipeline(*K15.M, vgpu::VGPUTriple(Mk2)));
  // The metadata and the option force the full pipeline.
  TestModule Off(straightLine(3) + "!disable_simplified_pipeline = !{}\n", 4);
  EXPECT_TRUE(isSimplePipelineEligible(*Off.M, vgpu::VGPUTriple(Mk4)));
  EXPECT_FALSE(useSimplePipeline(*Off.M, vgpu::VGPUTriple(Mk4)));
  TestModule On(straightLine(3), 4);
  DisableSimplePipeline = true;
  EXPECT_FALSE(useSimplePipeline(*On.M, vgpu::VGPUTriple(Mk4)));
  DisableSimplePipeline = false;
  EXPECT_TRUE(useSimplePipeline(*On.M, vgpu::VGPUTriple(Mk4)));
}

TEST(LLCLibDriver, OpenCLSinglePoolVote) {
  // 12 i16 results and 12 float results: H >= W, W > 10, but H + W = 24.
  std::string Small = "define void @k(half %h, float %f) {\n";
  for (int I = 0; I < 12; ++I)
    Small += "  %h" + std::to_string(I) + " = fadd half %h, %h\n  %f" +
             std::to_string(I) + " = fadd float %f, %f\n";
  Small += "  ret void\n}\n!opencl.kernels = !{!0}\n!0 = !{ptr @k}\n";
  std::string Large = "define void @k(<4 x half> %h, <4 x float> %f) {\n";
  for (int I = 0; I < 8; ++I)
    Large += "  %h" + std::to_string(I) + " = fadd <4 x half> %h, %h\n  %f" +
             std::to_string(I) + " = fadd <4 x float> %f, %f\n";
  Large += "  ret void\n}\n!opencl.kernels = !{!0}\n!0 = !{ptr @k}\n";
  TestModule S(Small, 7, 7), L(Large, 7, 7);
  Options O;
  EXPECT_FALSE(wantsOpenCLSinglePool(O, *S.M));
  EXPECT_TRUE(wantsOpenCLSinglePool(O, *L.M));
  O.openCLSinglePoolMode = 1;
  EXPECT_TRUE(wantsOpenCLSinglePool(O, *S.M));
  O.openCLSinglePoolMode = 2;
  EXPECT_FALSE(wantsOpenCLSinglePool(O, *L.M));
  // A defined function that is neither a kernel nor the preallocation
  // function rules it out whatever the mode.
  TestModule H(Large + "define void @helper() {\n  ret void\n}\n", 7, 7);
  O.openCLSinglePoolMode = 1;
  EXPECT_FALSE(wantsOpenCLSinglePool(O, *H.M));
}

TEST(LLCLibDriver, StatusWordsAndPassedLines) {
  std::string Kernels;
  for (const char *N : {"a", "b", "c"})
    Kernels += "define void @" + std::string(N) + "() {\n  ret void\n}\n";
  Kernels += "!opencl.kernels = !{!0, !1, !2}\n!0 = !{ptr @a}\n!1 = !{ptr @b}\n"
             "!2 = !{ptr @c}\n";
  TestModule Three(Kernels, 7, 7), One(straightLine(2), 0);
  struct Case {
    const char *Name;
    TestModule &T;
    uint32_t Status;
    uint8_t Validate, Quiet;
    bool Simple, Passed;
    uint32_t Code;
    const char *Text;
  } Cases[] = {
      {"out of registers", One, 1, 1, 0, false, true, 6,
       "llclib: error: run out of registers.\n"},
      {"unsupported", One, 5, 1, 0, false, true, 7,
       "llclib: error: unsupported instructions.\n"},
      {"no validation", One, 0, 0, 0, false, true, 0, ""},
      {"one entry", One, 0, 1, 0, false, true, 0, "PASSED\n"},
      {"three entries", Three, 2, 1, 0, false, true, 0,
       "PASSED (3 entry points)\n"},
      {"quiet", Three, 0, 1, 1, false, true, 0, ""},
      {"simple, failed check", One, 0, 1, 0, true, false, 4, ""},
  };
  for (const Case &C : Cases) {
    Options O;
    O.validateObject = C.Validate;
    O.quietPassed = C.Quiet;
    EXPECT_EQ(llclib::statusCheck(O, *C.T.M, C.Status, C.Simple, C.Passed),
              C.Code)
        << C.Name;
    EXPECT_EQ(O.text(), C.Text) << C.Name;
  }
}

TEST(LLCLibDriver, RunsRestoreTheSlots) {
  for (uint32_t Force : {0u, 1u, 2u}) {
    TestModule T(straightLine(3), 15);
    // A linked stage carries its constant-store limit.
    T.M->getOrInsertNamedMetadata("vgpu.constant_store.limits")
        ->addOperand(MDNode::get(
            T.Ctx, {ConstantAsMetadata::get(ConstantInt::get(
                       Type::getInt32Ty(T.Ctx), 208))}));
    vgpu::setSlot(T.Ctx, vgpu::SlotCompileFlags, 0x1234);
    Options O;
    O.forcePipeline = Force;
    compile(O, *T.M);
    EXPECT_EQ(O.text().find("backend passes not available"), std::string::npos)
        << O.text();
    EXPECT_EQ(vgpu::getSlot(T.Ctx, vgpu::SlotCompileFlags), 0x1234u);
    EXPECT_EQ(vgpu::getSlot(T.Ctx, vgpu::SlotIRPassSettings), 0u);
  }
}

// A Mk4 kernel writing a literal colour to a 1D image.
const char *const LineKernel = R"(
declare void @llvm.opencl.write.image1u.p1.i32.v4i32(ptr addrspace(1), i32, <4 x i32>)
define void @line(ptr addrspace(1) "vgpu.image" "write_only" %img, i32 %x, i32 %y) {
  %u = insertelement <4 x i32> <i32 0, i32 0, i32 0, i32 255>, i32 %y, i32 0
  %l = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  call void @llvm.opencl.write.image1u.p1.i32.v4i32(ptr addrspace(1) %l, i32 %x, <4 x i32> %u)
  ret void
}
!opencl.kernels = !{!0}
!0 = !{ptr @line}
)";

// The object of one compile, empty when the compile fails.
std::string objectOf(Options &O, Module &M) {
  void *Out = nullptr;
  uint32_t Size = 0;
  uint32_t RC = ~0u;
  try {
    RC = llclibCompile(O, M, nullptr, &Out, &Size, 0, 0);
  } catch (const vgpu::FatalError &E) {
    ADD_FAILURE() << E.what();
  }
  std::unique_ptr<uint8_t[]> Owned(static_cast<uint8_t *>(Out));
  if (RC != 0 || !Out)
    return "";
  return std::string(reinterpret_cast<const char *>(Owned.get()), Size);
}

// A Mk4 kernel through the full pipeline: the literals of its colour (0, 0,
// 255) are constant-file registers, and the object's constant table gives
// them their values at the registers the code reads (c0.x, c0.y, c0.z).
TEST(LLCLibDriver, KernelLiteralsReachTheConstantTable) {
  TestModule T(LineKernel, 7, 7);
  Options O;
  O.forcePipeline = 2;
  std::string Obj = objectOf(O, *T.M);
  ASSERT_FALSE(Obj.empty()) << O.text();
  vcc::ShaderObjectReader R(reinterpret_cast<const uint8_t *>(Obj.data()),
                            Obj.size());
  vcc::ShaderObjectSectionEntry E;
  ASSERT_TRUE(R.findSection(vcc::SECT_CONST_TAB, E));
  std::map<uint32_t, uint32_t> Values; // register -> value
  for (uint32_t I = 0; I < E.count; ++I) {
    const uint8_t *At = R.element(E, I);
    ASSERT_NE(At, nullptr);
    Values[vcc::readObjectWord(At + 16)] = vcc::readObjectWord(At);
  }
  EXPECT_EQ(Values, (std::map<uint32_t, uint32_t>{{0, 0}, {1, 0}, {2, 255}}));
}

// A context's kept target machines: compiles that share one give the
// objects machines built for them alone give, whatever came before (the
// full pipeline's compiles on one kept pipeline); a level or an options
// generation of its own builds another.
TEST(LLCLibDriver, KeptTargetMachinesCompileAsFreshOnes) {
  const std::string Kernel = LineKernel;
  // A second kernel: a wider body, other literals.
  const std::string Other = R"(
declare void @llvm.opencl.write.image1u.p1.i32.v4i32(ptr addrspace(1), i32, <4 x i32>)
define void @fill(ptr addrspace(1) "vgpu.image" "write_only" %img, i32 %x, i32 %y) {
  %s = add i32 %x, %y
  %m = mul i32 %s, 3
  %u = insertelement <4 x i32> <i32 7, i32 1, i32 0, i32 128>, i32 %m, i32 1
  %l = bitcast ptr addrspace(1) %img to ptr addrspace(1)
  call void @llvm.opencl.write.image1u.p1.i32.v4i32(ptr addrspace(1) %l, i32 %s, <4 x i32> %u)
  ret void
}
!opencl.kernels = !{!0}
!0 = !{ptr @fill}
)";
  struct Job {
    std::string Body;
    uint32_t Force, Level;
  } Jobs[] = {
      {Kernel, 2, 2},
      {Other, 2, 2},
      {Other, 0, 2},
      {Kernel, 2, 3}, // another level: another machine
  };
  auto run = [&](const Job &J, LLCLibTargetMachines *Kept) {
    TestModule T(J.Body, 7, 7);
    Options O;
    O.forcePipeline = J.Force;
    O.setOption(8, const_cast<uint32_t *>(&J.Level));
    O.targetMachines = Kept;
    std::string Object = objectOf(O, *T.M);
    EXPECT_FALSE(Object.empty()) << O.text();
    return Object;
  };
  std::vector<std::string> Alone;
  for (const Job &J : Jobs)
    Alone.push_back(run(J, nullptr));

  LLCLibTargetMachines Kept;
  for (unsigned I : {0, 1, 2, 0, 2, 1, 0}) {
    EXPECT_TRUE(run(Jobs[I], &Kept) == Alone[I]) << "job " << I;
    EXPECT_EQ(Kept.built(), 1u);
  }
  // Both kernels take one object pipeline on the first machine.
  EXPECT_EQ(Kept.pipelinesBuilt(), 1u);
  EXPECT_GE(Kept.pipelinesReused(), 4u);
  EXPECT_TRUE(run(Jobs[3], &Kept) == Alone[3]);
  EXPECT_TRUE(run(Jobs[1], &Kept) == Alone[1]);
  EXPECT_EQ(Kept.built(), 2u);
  EXPECT_EQ(Kept.kept(), 2u);
  // The same generation keeps them; a new one drops them.
  Kept.noteOptionsGeneration(0);
  EXPECT_EQ(Kept.kept(), 2u);
  Kept.noteOptionsGeneration(1);
  EXPECT_EQ(Kept.kept(), 0u);
  EXPECT_TRUE(run(Jobs[2], &Kept) == Alone[2]);
  EXPECT_EQ(Kept.built(), 3u);
}

} // namespace
