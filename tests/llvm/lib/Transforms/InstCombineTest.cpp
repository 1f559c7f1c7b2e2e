//===- InstCombineTest.cpp - GPU instruction combining in-process ---------===//
//
// InstCombineKnobs: the module knobs, the round limit, the builder's flags,
// the sinking of GPU loads and "turn-off". InstCombineJit: functions run on
// the host before and after combining compute the same values, and the
// memory loops leave memory as the intrinsic would.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "JitHarness.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/VGPU/PassDisabling.h"
#include "llvm/VGPU/VGPUAttributes.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUInstCombine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

using namespace llvm;
using vglc_test::JitHarness;
using vglc_test::JitHostCall;
using vglc_test::JitKernel;

namespace {

constexpr const char *GPUTriple = "mk3av1-mobile-win32";

class CombinerTest : public ::testing::Test {
protected:
  LLVMContext *Ctx = vgpu::createContext();
  std::vector<std::unique_ptr<Module>> Modules;

  CombinerTest() { vgpu::setTargetTriple(*Ctx, GPUTriple); }
  ~CombinerTest() override {
    Modules.clear();
    vgpu::destroyContext(Ctx);
  }

  Module &parse(const std::string &Text) {
    SMDiagnostic Err;
    std::unique_ptr<Module> M = parseAssemblyString(Text, Err, *Ctx);
    if (!M) {
      std::string S;
      raw_string_ostream OS(S);
      Err.print("fixture", OS);
      ADD_FAILURE() << S;
      M = std::make_unique<Module>("empty", *Ctx);
    }
    vgpu::attachIntrinsicAttributes(*M);
    Modules.push_back(std::move(M));
    return *Modules.back();
  }

  Module &clone(Module &M) {
    Modules.push_back(CloneModule(M));
    return *Modules.back();
  }

  // Runs P over every function of M; PIC (when given) sees the run.
  void run(Module &M, vgpu::VGPUInstCombinePass &P,
           PassInstrumentationCallbacks *PIC = nullptr) {
    LoopAnalysisManager LAM;
    FunctionAnalysisManager FAM;
    CGSCCAnalysisManager CGAM;
    ModuleAnalysisManager MAM;
    PassBuilder PB(nullptr, PipelineTuningOptions(), std::nullopt, PIC);
    PB.registerModuleAnalyses(MAM);
    PB.registerCGSCCAnalyses(CGAM);
    PB.registerFunctionAnalyses(FAM);
    PB.registerLoopAnalyses(LAM);
    PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
    FunctionPassManager FPM;
    FPM.addPass(std::move(P));
    ModulePassManager MPM;
    MPM.addPass(createModuleToFunctionPassAdaptor(std::move(FPM)));
    MPM.run(M, MAM);
    std::string Err;
    raw_string_ostream OS(Err);
    EXPECT_FALSE(verifyModule(M, &OS)) << Err;
  }

  void run(Module &M, vgpu::InstCombineSwitches S = {}) {
    vgpu::VGPUInstCombinePass P(S);
    run(M, P);
  }

  static unsigned countCalls(Function &F, StringRef Prefix) {
    unsigned N = 0;
    for (Instruction &I : instructions(F))
      if (auto *CI = dyn_cast<CallInst>(&I))
        if (Function *Callee = CI->getCalledFunction())
          N += Callee->getName().starts_with(Prefix);
    return N;
  }
};

//===----------------------------------------------------------------------===//
// InstCombineKnobs
//===----------------------------------------------------------------------===//

using InstCombineKnobs = CombinerTest;

TEST_F(InstCombineKnobs, ModuleFlagsAndTheirAbsence) {
  vgpu::InstCombiner IC({});
  Module &Bare = parse("");
  IC.readModuleKnobs(&Bare);
  EXPECT_EQ(IC.MaxIterations, 0u);
  EXPECT_FALSE(IC.DisableFortifiedLibCalls);
  EXPECT_FALSE(IC.VectorizeScalarStores);
  EXPECT_FALSE(IC.PreserveNaN);

  Module &Set = parse(R"(
!llvm.module.flags = !{!0, !1, !2}
!spirv_preserve_nan = !{}
!0 = !{i32 1, !"instcombine.max.iterations", i64 4294967299}
!1 = !{i32 1, !"instcombine.disable.fortified.lib.calls", i32 1}
!2 = !{i32 1, !"instcombine.vectorize.scalar.stores", i32 2}
)");
  IC.readModuleKnobs(&Set);
  EXPECT_EQ(IC.MaxIterations, 3u); // the low 32 bits
  EXPECT_TRUE(IC.DisableFortifiedLibCalls);
  EXPECT_TRUE(IC.VectorizeScalarStores);
  EXPECT_TRUE(IC.PreserveNaN);

  // Absent: the limit and the fortified switch keep their values, store
  // merging goes off. A flag that is no integer of 64 bits counts as absent.
  Module &Later = parse(R"(
!llvm.module.flags = !{!0, !1}
!0 = !{i32 1, !"instcombine.max.iterations", !"two"}
!1 = !{i32 1, !"instcombine.disable.fortified.lib.calls", i128 0}
)");
  IC.readModuleKnobs(&Later);
  EXPECT_EQ(IC.MaxIterations, 3u);
  EXPECT_TRUE(IC.DisableFortifiedLibCalls);
  EXPECT_FALSE(IC.VectorizeScalarStores);
  EXPECT_FALSE(IC.PreserveNaN);

  Module &Zero = parse(R"(
!llvm.module.flags = !{!0, !1}
!0 = !{i32 1, !"instcombine.disable.fortified.lib.calls", i32 0}
!1 = !{i32 1, !"instcombine.vectorize.scalar.stores", i32 0}
)");
  IC.readModuleKnobs(&Zero);
  EXPECT_FALSE(IC.DisableFortifiedLibCalls);
  EXPECT_FALSE(IC.VectorizeScalarStores);
}

// LLVM folds %z to 0 in the first round; only the second round's GPU rule
// can then fold the umax.
const char *TwoRounds = R"(
declare i32 @llvm.vgpu.umax.i32(i32, i32)
define i32 @f(i32 %x, i32 %y) {
  %z = mul i32 %x, 0
  %r = call i32 @llvm.vgpu.umax.i32(i32 %z, i32 %y)
  ret i32 %r
}
)";

TEST_F(InstCombineKnobs, IterationLimitStopsTheRounds) {
  struct Case {
    const char *Limit; // module flag text, or null
    bool Folded;
    unsigned MaxRounds;
  } Cases[] = {{nullptr, true, vgpu::VGPUInstCombinePass::RoundCap},
               {"1", false, 1},
               {"3", true, 3}};
  for (const Case &C : Cases) {
    std::string Text = TwoRounds;
    if (C.Limit)
      Text += std::string("!llvm.module.flags = !{!0}\n!0 = !{i32 1, "
                          "!\"instcombine.max.iterations\", i32 ") +
              C.Limit + "}\n";
    Module &M = parse(Text);
    vgpu::InstCombineCounts Counts;
    vgpu::VGPUInstCombinePass P({}, &Counts);
    run(M, P);
    Function &F = *M.getFunction("f");
    EXPECT_EQ(countCalls(F, "llvm.vgpu.umax") == 0, C.Folded)
        << (C.Limit ? C.Limit : "none");
    EXPECT_LE(Counts.Rounds, C.MaxRounds);
    if (C.Folded) {
      auto *Ret = cast<ReturnInst>(F.getEntryBlock().getTerminator());
      EXPECT_EQ(Ret->getReturnValue(), F.getArg(1));
      // The fixed point: the folding round and one that changes nothing.
      EXPECT_EQ(Counts.Rounds, 3u);
    } else {
      EXPECT_EQ(Counts.Rounds, 1u);
    }
  }
}

TEST_F(InstCombineKnobs, FastFunctionsGiveCreatedOperationsAllFlags) {
  Module &M = parse(R"(
declare float @llvm.vgpu.mad.f32(float, float, float)
define float @fast(float %b, float %c) {
  %r = call float @llvm.vgpu.mad.f32(float 1.0, float %b, float %c)
  ret float %r
}
define float @plain(float %b, float %c) {
  %r = call float @llvm.vgpu.mad.f32(float 1.0, float %b, float %c)
  ret float %r
}
)");
  vgpu::addGPUAttr(*M.getFunction("fast"), vgpu::GPUAttr::Fast);
  run(M);
  for (auto [Name, Fast] : {std::pair("fast", true), std::pair("plain", false)}) {
    Function &F = *M.getFunction(Name);
    auto *Ret = cast<ReturnInst>(F.getEntryBlock().getTerminator());
    auto *Add = dyn_cast<BinaryOperator>(Ret->getReturnValue());
    ASSERT_TRUE(Add && Add->getOpcode() == Instruction::FAdd) << Name;
    EXPECT_EQ(Add->getFastMathFlags().isFast(), Fast) << Name;
    EXPECT_EQ(Add->getFastMathFlags().any(), Fast) << Name;
  }
}

TEST_F(InstCombineKnobs, GPULoadsSinkWhenAllUsersAreInTheSuccessor) {
  Module &M = parse(R"(
declare i32 @llvm.vgpu.ildc.i32(ptr, i32, i32, i32)
declare <4 x float> @llvm.vgpu.fsampler.v4f32.i16.v2f32.i8(i32, i16, <2 x float>, i8, <4 x i32>, i16, i16)
define i32 @both(ptr %p, i1 %c, i32 %k) {
entry:
  %v = call i32 @llvm.vgpu.ildc.i32(ptr %p, i32 %k, i32 0, i32 0)
  br i1 %c, label %then, label %exit
then:
  %a = mul i32 %v, %k
  %b = xor i32 %v, %a
  ret i32 %b
exit:
  ret i32 0
}
define i32 @split(ptr %p, i1 %c, i32 %k) {
entry:
  %v = call i32 @llvm.vgpu.ildc.i32(ptr %p, i32 %k, i32 0, i32 0)
  %e = mul i32 %v, %k
  br i1 %c, label %then, label %exit
then:
  %b = xor i32 %v, %e
  ret i32 %b
exit:
  ret i32 %e
}
define <4 x float> @sampler(i1 %c, <2 x float> %uv, <4 x i32> %s) {
entry:
  %t = call <4 x float> @llvm.vgpu.fsampler.v4f32.i16.v2f32.i8(i32 0, i16 0, <2 x float> %uv, i8 0, <4 x i32> %s, i16 0, i16 0)
  br i1 %c, label %then, label %exit
then:
  ret <4 x float> %t
exit:
  ret <4 x float> zeroinitializer
}
)");
  run(M);
  auto BlockOf = [&](const char *Fn, StringRef Callee) -> std::string {
    for (Instruction &I : instructions(*M.getFunction(Fn)))
      if (auto *CI = dyn_cast<CallInst>(&I))
        if (CI->getCalledFunction()->getName().starts_with(Callee))
          return CI->getParent()->getName().str();
    return "gone";
  };
  EXPECT_EQ(BlockOf("both", "llvm.vgpu.ildc"), "then");
  EXPECT_EQ(BlockOf("split", "llvm.vgpu.ildc"), "entry");
  EXPECT_EQ(BlockOf("sampler", "llvm.vgpu.fsampler"), "entry");
}

TEST_F(InstCombineKnobs, TurnOffNamesTheCombinerInstcombine) {
  Module &M = parse(R"(
declare float @llvm.vgpu.mad.f32(float, float, float)
define float @f(float %b, float %c) {
  %r = call float @llvm.vgpu.mad.f32(float 1.0, float %b, float %c)
  ret float %r
}
)");
  vgpu::setTurnOffMap(*Ctx, vgpu::buildTurnOffMap({"instcombine"}));
  PassInstrumentationCallbacks PIC;
  vgpu::registerPassDisabling(PIC);
  PIC.addClassToPassName(vgpu::VGPUInstCombinePass::name(), "instcombine");
  vgpu::VGPUInstCombinePass P;
  run(M, P, &PIC);
  EXPECT_EQ(countCalls(*M.getFunction("f"), "llvm.vgpu.mad"), 1u);
  EXPECT_EQ(vgpu::getTurnOffMap(*Ctx)["instcombine"].Count, 1u);
}

TEST_F(InstCombineKnobs, PipelineTextNamesTheSwitches) {
  std::string S;
  raw_string_ostream OS(S);
  auto Same = [](StringRef N) { return N; };
  vgpu::VGPUInstCombinePass({false, true, true, true, true})
      .printPipeline(OS, Same);
  OS << ' ';
  vgpu::VGPUInstCombinePass().printPipeline(OS, Same);
  EXPECT_EQ(S, "vgpu-instcombine<expand-mem;memset-only;switch4;narrow-stores>"
               " vgpu-instcombine");
  std::optional<vgpu::InstCombineSwitches> P =
      vgpu::VGPUInstCombinePass::parse("vgpu-instcombine<forward-loads;switch4>");
  ASSERT_TRUE(P);
  EXPECT_TRUE(P->ForwardAvailableLoads && P->Switch4);
  EXPECT_FALSE(P->ExpandMemIntrinsics || P->ExpandMemSetOnly || P->Switch5);
  EXPECT_FALSE(vgpu::VGPUInstCombinePass::parse("vgpu-instcombine<fast>"));
  EXPECT_FALSE(vgpu::VGPUInstCombinePass::parse("vgpu-instcombine<switch4"));
}

TEST_F(InstCombineKnobs, LocalIdFoldsUnderAWorkGroupLimitOfOne) {
  for (auto [Limit, Folds] : {std::pair(1, true), std::pair(64, false)}) {
    Module &M = parse(R"(
declare i32 @llvm.opencl.get.local.id(i32)
define i32 @f() {
  %r = call i32 @llvm.opencl.get.local.id(i32 0)
  ret i32 %r
}
!llvm.module.flags = !{!0}
!0 = !{i32 1, !"llvm.workgroup_local_size_limit", i32 )" +
                      std::to_string(Limit) + "}\n");
    run(M);
    EXPECT_EQ(countCalls(*M.getFunction("f"), "llvm.opencl.get.local.id") == 0,
              Folds)
        << Limit;
  }
}

//===----------------------------------------------------------------------===//
// InstCombineJit
//===----------------------------------------------------------------------===//

class InstCombineJit : public CombinerTest {
protected:
  JitHarness Jit;

  InstCombineJit() {
    // 24-bit multiply-add: low 24 bits of both factors, the sum wrapping at
    // the result's width.
    Jit.bind("llvm.vgpu.umad24", [](JitHostCall &C) {
      C.setInt((C.u(0) & 0xFFFFFF) * (C.u(1) & 0xFFFFFF) + C.u(2));
      return true;
    });
    // The folder knows the 16-bit multiplies at 32 bits only.
    Jit.bind("llvm.vgpu.umull16", [](JitHostCall &C) {
      C.setInt((C.u(0) & 0xFFFF) * (C.u(1) & 0xFFFF));
      return true;
    });
    Jit.bind("llvm.vgpu.umad", [](JitHostCall &C) {
      C.setInt((C.u(0) & 0xFFFF) * (C.u(1) & 0xFFFF) + C.u(2));
      return true;
    });
  }

  static const Value *returned(Function &F) {
    for (BasicBlock &BB : F)
      if (auto *R = dyn_cast<ReturnInst>(BB.getTerminator()))
        return R->getReturnValue();
    return nullptr;
  }

  // Inputs of one lane kind: the boundaries (and Extra for floats), then
  // random values.
  static std::vector<uint64_t> inputsFor(const vglc_test::JitLane &L,
                                         std::mt19937_64 &R,
                                         const std::vector<float> &Extra) {
    std::vector<uint64_t> V;
    if (L.K == vglc_test::JitLane::Float) {
      // No denormals: the GPU flushes them, the host's own float
      // operations do not.
      for (float F : {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 255.0f, 3.0f, -7.25f,
                      65536.0f, INFINITY, NAN})
        V.push_back(vglc_test::floatBits(F));
      for (float F : Extra)
        V.push_back(vglc_test::floatBits(F));
      for (int I = 0; I < 4; ++I)
        V.push_back(vglc_test::floatBits(
            float(std::ldexp(double(R() % 100000) - 50000.0, int(R() % 40) - 30))));
      return V;
    }
    uint64_t Mask = L.Bits >= 64 ? ~0ull : (1ull << L.Bits) - 1;
    for (uint64_t B : {0ull, 1ull, 0x7FFFull, 0x8000ull, 0xFFFFull,
                       0x80000000ull, ~0ull, 0x10000ull, 0x1000001ull})
      V.push_back(B & Mask);
    for (int I = 0; I < 5; ++I)
      V.push_back(R() & Mask);
    return V;
  }

  static bool sameResult(const vglc_test::JitLane &L, uint64_t A, uint64_t B) {
    if (A == B)
      return true;
    if (L.K == vglc_test::JitLane::Float)
      return std::isnan(vglc_test::bitsFloat(uint32_t(A))) &&
             std::isnan(vglc_test::bitsFloat(uint32_t(B)));
    return false;
  }

  // Every function of Text computes the same before and after combining,
  // over all combinations of the inputs; the first 16-bit input (integer
  // or half) takes all its values.
  void expectSameValues(const std::string &Text,
                        vgpu::InstCombineSwitches S = {},
                        const std::vector<float> &ExtraFloats = {},
                        bool NaNs = true) {
    Module &Before = parse(Text);
    Module &After = clone(Before);
    run(After, S);
    std::mt19937_64 R(51);
    for (Function &F : Before) {
      if (F.isDeclaration())
        continue;
      Function &G = *After.getFunction(F.getName());
      JitKernel K0 = Jit.compile(F, {returned(F)});
      JitKernel K1 = Jit.compile(G, {returned(G)});
      ASSERT_TRUE(K0.valid() && K1.valid()) << F.getName().str();
      std::vector<std::vector<uint64_t>> Sets;
      size_t Every = SIZE_MAX;
      for (const vglc_test::JitLane &L : K0.inputs()) {
        std::vector<uint64_t> V = inputsFor(L, R, ExtraFloats);
        if (Every == SIZE_MAX && L.Bits == 16 &&
            (L.K == vglc_test::JitLane::Integer ||
             L.K == vglc_test::JitLane::Half)) {
          Every = Sets.size();
          V.clear();
          for (uint64_t H = 0; H <= 0xFFFF; ++H)
            V.push_back(H);
        }
        if (!NaNs && L.K == vglc_test::JitLane::Float)
          llvm::erase_if(V, [](uint64_t B) {
            return std::isnan(vglc_test::bitsFloat(uint32_t(B)));
          });
        if (!NaNs && L.K == vglc_test::JitLane::Half)
          llvm::erase_if(V, [](uint64_t B) { return (B & 0x7FFF) > 0x7C00; });
        Sets.push_back(std::move(V));
      }
      // Beside a full 16-bit sweep the other inputs take three values.
      if (Every != SIZE_MAX)
        for (size_t I = 0; I < Sets.size(); ++I)
          if (I != Every && Sets[I].size() > 3)
            Sets[I] = {Sets[I][0], Sets[I][6], Sets[I].back()};
      std::vector<size_t> At(Sets.size(), 0);
      std::vector<uint64_t> Args(Sets.size());
      unsigned Failures = 0;
      for (;;) {
        for (size_t I = 0; I < Sets.size(); ++I)
          Args[I] = Sets[I][At[I]];
        std::vector<uint64_t> A = K0.run(Args), B = K1.run(Args);
        for (size_t L = 0; L < A.size(); ++L)
          if (!sameResult(K0.outputs()[L], A[L], B[L]) && Failures++ < 5) {
            std::string In;
            for (uint64_t X : Args)
              In += std::to_string(X) + " ";
            ADD_FAILURE() << F.getName().str() << "(" << In << ") lane " << L
                          << ": " << A[L] << " before, " << B[L] << " after";
          }
        size_t I = 0;
        while (I < Sets.size() && ++At[I] == Sets[I].size())
          At[I++] = 0;
        if (I == Sets.size())
          break;
      }
    }
  }
};

TEST_F(InstCombineJit, CallFoldsKeepTheirValues) {
  expectSameValues(R"(
declare float @llvm.vgpu.mad.f32(float, float, float)
declare float @llvm.vgpu.max.f32(float, float)
declare float @llvm.vgpu.min.f32(float, float)
declare i8 @llvm.vgpu.umax.i8(i8, i8)
declare i16 @llvm.vgpu.umin.i16(i16, i16)
declare i32 @llvm.vgpu.mul16(i16, i16)
declare i32 @llvm.vgpu.umul16(i16, i16)
declare i32 @llvm.vgpu.umul24.i32(i32, i32)
declare i32 @llvm.vgpu.umull16.i32(i32, i32)
declare i16 @llvm.vgpu.umull16.i16(i16, i16)
declare i32 @llvm.vgpu.uadd.shr.i32(i32, i32)
declare i32 @llvm.vgpu.umad.i32(i32, i32, i32)
declare i16 @llvm.vgpu.umad.i16(i16, i16, i16)
declare i32 @llvm.vgpu.umad24.i32(i32, i32, i32)
declare i32 @llvm.vgpu.umadsh.i32(i32, i32, i32)
declare float @llvm.vgpu.rcp.f32(float)
declare float @llvm.vgpu.absneg.f32(float, i32)
declare float @llvm.fabs.f32(float)

define float @mad(float %a, float %b, float %c) {
  %x = call float @llvm.vgpu.mad.f32(float 1.0, float %b, float %c)
  %y = call float @llvm.vgpu.mad.f32(float %a, float %b, float -0.0)
  %s = fadd float %y, %x
  ret float %s
}
define float @minmax(i8 %i, float %f) {
  %x = uitofp i8 %i to float
  %a = call float @llvm.vgpu.max.f32(float 255.0, float %x)
  %b = call float @llvm.vgpu.min.f32(float %x, float -0.5)
  %c = call float @llvm.vgpu.max.f32(float 0.0, float %x)
  %d = call float @llvm.vgpu.min.f32(float 256.0, float %x)
  %s = fadd float %a, %b
  %t = fadd float %c, %d
  %u = fadd float %s, %t
  %v = fadd float %u, %f
  ret float %v
}
define i16 @unsigned_minmax(i16 %x, i8 %y) {
  %a = call i16 @llvm.vgpu.umin.i16(i16 %x, i16 -1)
  %b = call i8 @llvm.vgpu.umax.i8(i8 %y, i8 255)
  %c = zext i8 %b to i16
  %r = xor i16 %a, %c
  ret i16 %r
}
define i32 @mul16s(i16 %h, i32 %x) {
  %a = call i32 @llvm.vgpu.mul16(i16 %h, i16 1)
  %b = call i32 @llvm.vgpu.umul16(i16 1, i16 %h)
  %c = call i32 @llvm.vgpu.mul16(i16 %h, i16 0)
  %d = call i32 @llvm.vgpu.umul24.i32(i32 %x, i32 1)
  %e = call i32 @llvm.vgpu.umul24.i32(i32 16777216, i32 %x)
  %s1 = add i32 %a, %b
  %s2 = add i32 %s1, %c
  %s3 = xor i32 %s2, %d
  %s4 = add i32 %s3, %e
  ret i32 %s4
}
define i32 @umull16s(i32 %x, i32 %y) {
  %a = call i32 @llvm.vgpu.umull16.i32(i32 %x, i32 1)
  %b = call i32 @llvm.vgpu.umull16.i32(i32 %x, i32 65535)
  %m = and i32 %y, -1
  %c = call i32 @llvm.vgpu.umull16.i32(i32 %m, i32 %x)
  %t1 = trunc i32 %x to i16
  %t2 = trunc i32 %y to i16
  %d = call i32 @llvm.vgpu.umul16(i16 %t1, i16 %t2)
  %s1 = add i32 %a, %b
  %s2 = xor i32 %s1, %c
  %s3 = add i32 %s2, %d
  ret i32 %s3
}
define i16 @umull16_neg(i16 %x) {
  %r = call i16 @llvm.vgpu.umull16.i16(i16 %x, i16 -1)
  ret i16 %r
}
define i32 @uadd_shr(i32 %x) {
  %a = call i32 @llvm.vgpu.uadd.shr.i32(i32 0, i32 %x)
  ret i32 %a
}
define i32 @umads(i32 %x, i32 %y, i32 %c) {
  %k = call i32 @llvm.vgpu.umad.i32(i32 300, i32 300, i32 %c)
  %o = call i32 @llvm.vgpu.umad.i32(i32 %x, i32 1, i32 %k)
  %n = call i32 @llvm.vgpu.umad.i32(i32 %x, i32 65535, i32 %o)
  %m = call i32 @llvm.vgpu.umad.i32(i32 %y, i32 %n, i32 0)
  ret i32 %m
}
define i16 @umad16(i16 %x, i16 %c) {
  %k = call i16 @llvm.vgpu.umad.i16(i16 300, i16 300, i16 %c)
  %n = call i16 @llvm.vgpu.umad.i16(i16 -1, i16 %x, i16 %k)
  %o = call i16 @llvm.vgpu.umad.i16(i16 1, i16 %x, i16 %n)
  ret i16 %o
}
define i32 @umad24s(i32 %x, i32 %y, i32 %c) {
  %k = call i32 @llvm.vgpu.umad24.i32(i32 300, i32 300, i32 %c)
  %l = call i32 @llvm.vgpu.umad24.i32(i32 16777217, i32 16777219, i32 %k)
  %o = call i32 @llvm.vgpu.umad24.i32(i32 1, i32 %x, i32 %l)
  %p = call i32 @llvm.vgpu.umad24.i32(i32 %y, i32 1, i32 %o)
  %m = call i32 @llvm.vgpu.umad24.i32(i32 %x, i32 %y, i32 0)
  %r = add i32 %p, %m
  ret i32 %r
}
define i32 @umadshs(i32 %x, i32 %y, i32 %c) {
  %a = call i32 @llvm.vgpu.umadsh.i32(i32 1, i32 %y, i32 %c)
  %b = call i32 @llvm.vgpu.umadsh.i32(i32 %x, i32 65536, i32 %a)
  %m = call i32 @llvm.vgpu.umadsh.i32(i32 %x, i32 %y, i32 0)
  %n = call i32 @llvm.vgpu.umadsh.i32(i32 65535, i32 %y, i32 %c)
  %r = add i32 %b, %m
  %s = xor i32 %r, %n
  ret i32 %s
}
define float @rcp_absneg(float %y) {
  %a = call float @llvm.vgpu.rcp.f32(float 4.0)
  %n = call float @llvm.vgpu.absneg.f32(float %y, i32 1)
  %nn = call float @llvm.vgpu.absneg.f32(float %n, i32 1)
  %f = call float @llvm.fabs.f32(float %y)
  %c = call float @llvm.vgpu.absneg.f32(float %f, i32 1)
  %p = fadd float %y, -0.0
  %d = call float @llvm.vgpu.absneg.f32(float %p, i32 1)
  %e = call float @llvm.vgpu.absneg.f32(float %nn, i32 2)
  %s1 = fmul float %a, %nn
  %s2 = fadd float %s1, %c
  %s3 = fadd float %s2, %d
  %s4 = fadd float %s3, %e
  ret float %s4
}
)");
}

// Memory after an expanded memset or memcpy is what the intrinsic leaves.
TEST_F(InstCombineJit, MemoryLoopsWriteWhatTheIntrinsicWrites) {
  std::string Text = R"(
declare void @llvm.memset.p0.i32(ptr, i8, i32, i1)
declare void @llvm.memcpy.p0.p0.i32(ptr, ptr, i32, i1)
define void @setvar(ptr %p, i8 %v, i32 %n) {
  call void @llvm.memset.p0.i32(ptr %p, i8 %v, i32 %n, i1 false)
  ret void
}
define void @copyvar(ptr %d, ptr %s, i32 %n) {
  call void @llvm.memcpy.p0.p0.i32(ptr %d, ptr %s, i32 %n, i1 false)
  ret void
}
)";
  for (unsigned N = 0; N <= 64; ++N) {
    std::string L = std::to_string(N);
    Text += "define void @set" + L + "(ptr %p, i8 %v) {\n"
            "  call void @llvm.memset.p0.i32(ptr %p, i8 %v, i32 " + L +
            ", i1 false)\n  ret void\n}\n";
    Text += "define void @copy" + L + "(ptr %d, ptr %s) {\n"
            "  call void @llvm.memcpy.p0.p0.i32(ptr %d, ptr %s, i32 " + L +
            ", i1 false)\n  ret void\n}\n";
  }
  for (bool SetOnly : {true, false}) {
    Module &M = parse(Text);
    run(M, {false, true, SetOnly, false, false});
    for (Function &F : M) {
      if (F.isDeclaration())
        continue;
      // Nothing is left to a memory intrinsic but what the switches keep.
      bool Copy = F.getName().starts_with("copy");
      unsigned Left = countCalls(F, "llvm.mem");
      if (!SetOnly || !Copy) {
        EXPECT_EQ(Left, 0u) << F.getName().str();
      }
      JitKernel K = Jit.compile(F, {});
      ASSERT_TRUE(K.valid()) << F.getName().str();
      bool Var = F.getName().ends_with("var");
      for (unsigned N = 0; N <= 64; ++N) {
        if (!Var && F.getName() != (Copy ? "copy" : "set") + std::to_string(N))
          continue;
        alignas(16) uint8_t Dest[96], Src[96], Want[96];
        for (unsigned I = 0; I < 96; ++I) {
          Dest[I] = Want[I] = uint8_t(0xA5 ^ I);
          Src[I] = uint8_t(3 * I + 1);
        }
        uint8_t V = uint8_t(0x3C + N);
        for (unsigned I = 0; I < N; ++I)
          Want[I] = Copy ? Src[I] : V;
        uint64_t D = reinterpret_cast<uintptr_t>(Dest);
        uint64_t S = reinterpret_cast<uintptr_t>(Src);
        if (Copy && Var)
          K.run({D, S, N});
        else if (Copy)
          K.run({D, S});
        else if (Var)
          K.run({D, V, N});
        else
          K.run({D, V});
        EXPECT_EQ(std::memcmp(Dest, Want, 96), 0)
            << F.getName().str() << " length " << N << " set-only " << SetOnly;
      }
    }
  }
}

// Truncated trees computed narrow give the wide form's low bits; the
// INT_MIN / -1 case stays wide (the narrow division would trap here).
TEST_F(InstCombineJit, NarrowedTruncationsKeepTheirValues) {
  std::string Text = R"(
declare i32 @llvm.vgpu.mul16(i16, i16)
define i16 @mul(i16 %a, i16 %b) {
  %m = call i32 @llvm.vgpu.mul16(i16 %a, i16 %b)
  %t = trunc i32 %m to i16
  ret i16 %t
}
define i16 @sel(i16 %a, i16 %b) {
  %m = call i32 @llvm.vgpu.mul16(i16 %a, i16 %b)
  %c = icmp ult i16 %a, 300
  %s = select i1 %c, i32 %m, i32 70000
  %t = trunc i32 %s to i16
  ret i16 %t
}
define i16 @div(i16 %a, i16 %b) {
  %m = and i16 %b, 127
  %d = or i16 %m, 1
  %wa = sext i16 %a to i32
  %wd = sext i16 %d to i32
  %q = sdiv i32 %wa, %wd
  %r = srem i32 %wa, %wd
  %s = add i32 %q, %r
  %t = trunc i32 %s to i16
  ret i16 %t
}
define i16 @divmin(i16 %a, i16 %b) {
  %d = or i16 %b, 1
  %wa = sext i16 %a to i32
  %wd = sext i16 %d to i32
  %q = sdiv i32 %wa, %wd
  %t = trunc i32 %q to i16
  ret i16 %t
}
)";
  expectSameValues(Text);
  Module &M = parse(Text);
  run(M);
  for (StringRef Name : {"mul", "sel", "div"})
    for (Instruction &I : instructions(*M.getFunction(Name)))
      EXPECT_FALSE(isa<TruncInst>(I)) << Name.str();
  bool Wide = false;
  for (Instruction &I : instructions(*M.getFunction("divmin")))
    Wide |= I.getOpcode() == Instruction::SDiv && I.getType()->isIntegerTy(32);
  EXPECT_TRUE(Wide);
}

// Clamped conversions become saturating vendor conversions that give what
// the plain and the canonical (saturating) forms give, at the bounds too.
// Three forms stay, as folding them would change a value: the canonical
// float-to-i16 form wraps 65536.0 to 0, a half clamped to 32767.0 (which
// rounds to 32768.0) wraps when truncated, and a half converted to i32
// exceeds the vendor conversion's 16-bit range. A NaN, which has no integer
// value, is left out: the clamp turns it into its inner bound, the vendor
// conversion into 0.
TEST_F(InstCombineJit, ClampedConversionsKeepTheirValues) {
  // The vendor conversions with saturation, toward zero: NaN gives 0, the
  // rest clamps to the destination's range; a half converts at 16 bits.
  struct Range {
    const char *Name;
    double Lo, Hi;
  } Ranges[] = {{"llvm.vorx.f322u16", 0, 65535},
                {"llvm.vorx.f322s16", -32768, 32767},
                {"llvm.vorx.f322u32", 0, 4294967295.0},
                {"llvm.vorx.f322s32", -2147483648.0, 2147483647.0},
                {"llvm.vorx.f162u16", 0, 65535},
                {"llvm.vorx.f162s16", -32768, 32767},
                {"llvm.vorx.f162u32", 0, 65535},
                {"llvm.vorx.f162s32", -32768, 32767}};
  for (const Range &Rg : Ranges)
    Jit.bind(Rg.Name, [Rg](JitHostCall &C) {
      if (C.u(1) != 1 || C.u(2) != 0)
        return false;
      for (unsigned L = 0; L < C.numResultLanes(); ++L) {
        double V = C.f(0, L);
        V = std::isnan(V) ? 0 : std::clamp(std::trunc(V), Rg.Lo, Rg.Hi);
        C.setInt(uint64_t(int64_t(V)), L);
      }
      return true;
    });
  std::string Text = R"(
declare float @llvm.vgpu.min.f32(float, float)
declare float @llvm.vgpu.max.f32(float, float)
declare half @llvm.vgpu.min.f16(half, half)
declare half @llvm.vgpu.max.f16(half, half)
declare i32 @llvm.fptoui.sat.i32.f32(float)
declare i32 @llvm.fptosi.sat.i32.f32(float)
declare i16 @llvm.fptoui.sat.i16.f16(half)
declare i16 @llvm.fptosi.sat.i16.f16(half)
declare float @llvm.vorx.u322f32.f32.i32(i32, i1, i8)
declare float @llvm.vorx.s322f32.f32.i32(i32, i1, i8)
define i16 @u16_trunc(float %x) {
  %a = call float @llvm.vgpu.max.f32(float %x, float 0.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 65535.0)
  %c = fptoui float %b to i32
  %t = trunc i32 %c to i16
  ret i16 %t
}
define i16 @u16_trunc_swapped(float %x) {
  %a = call float @llvm.vgpu.min.f32(float %x, float 65535.0)
  %b = call float @llvm.vgpu.max.f32(float %a, float 0.0)
  %c = fptoui float %b to i32
  %t = trunc i32 %c to i16
  ret i16 %t
}
define i16 @s16_trunc(float %x) {
  %a = call float @llvm.vgpu.min.f32(float %x, float 32767.0)
  %b = call float @llvm.vgpu.max.f32(float %a, float -32768.0)
  %c = fptosi float %b to i64
  %t = trunc i64 %c to i16
  ret i16 %t
}
define i16 @s16_trunc_half_kept(half %x) {
  %a = call half @llvm.vgpu.max.f16(half %x, half 0xHF800)
  %b = call half @llvm.vgpu.min.f16(half %a, half 0xH7800)
  %c = fptosi half %b to i32
  %t = trunc i32 %c to i16
  ret i16 %t
}
define i32 @s32_half_kept(half %x) {
  %a = call half @llvm.vgpu.max.f16(half %x, half 0xHFC00)
  %b = call half @llvm.vgpu.min.f16(half %a, half 0xH7C00)
  %c = fptosi half %b to i32
  ret i32 %c
}
define i16 @u16_canonical(float %x) {
  %a = call float @llvm.vgpu.max.f32(float %x, float 0.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 65535.0)
  %c = call i32 @llvm.fptoui.sat.i32.f32(float %b)
  %t = trunc i32 %c to i16
  ret i16 %t
}
define i16 @u16_canonical_kept(float %x) {
  %a = call float @llvm.vgpu.max.f32(float %x, float 0.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 65536.0)
  %c = call i32 @llvm.fptoui.sat.i32.f32(float %b)
  %t = trunc i32 %c to i16
  ret i16 %t
}
define i32 @u32_canonical(float %x) {
  %a = call float @llvm.vgpu.max.f32(float %x, float 0.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 4294967296.0)
  %c = call i32 @llvm.fptoui.sat.i32.f32(float %b)
  ret i32 %c
}
define i32 @s32_canonical(float %x) {
  %a = call float @llvm.vgpu.max.f32(float %x, float -2147483648.0)
  %b = call float @llvm.vgpu.min.f32(float %a, float 2147483648.0)
  %c = call i32 @llvm.fptosi.sat.i32.f32(float %b)
  ret i32 %c
}
define i16 @u16_half_canonical(half %x) {
  %a = call half @llvm.vgpu.max.f16(half %x, half 0xH0000)
  %b = call half @llvm.vgpu.min.f16(half %a, half 0xH7C00)
  %c = call i16 @llvm.fptoui.sat.i16.f16(half %b)
  ret i16 %c
}
define i16 @s16_half_canonical(half %x) {
  %a = call half @llvm.vgpu.max.f16(half %x, half 0xHF800)
  %b = call half @llvm.vgpu.min.f16(half %a, half 0xH7800)
  %c = call i16 @llvm.fptosi.sat.i16.f16(half %b)
  ret i16 %c
}
define i32 @u32_half_canonical(half %x) {
  %a = call half @llvm.vgpu.max.f16(half %x, half 0xH0000)
  %b = call half @llvm.vgpu.min.f16(half %a, half 0xH7C00)
  %c = call i16 @llvm.fptoui.sat.i16.f16(half %b)
  %e = zext i16 %c to i32
  ret i32 %e
}
define i32 @s32_half_canonical(half %x) {
  %a = call half @llvm.vgpu.max.f16(half %x, half 0xHFC00)
  %b = call half @llvm.vgpu.min.f16(half %a, half 0xH7C00)
  %c = call i16 @llvm.fptosi.sat.i16.f16(half %b)
  %e = sext i16 %c to i32
  ret i32 %e
}
define i16 @s16_trunc_half_canonical(half %x) {
  %a = call half @llvm.vgpu.max.f16(half %x, half 0xHF800)
  %b = call half @llvm.vgpu.min.f16(half %a, half 0xH7800)
  %c = call i16 @llvm.fptosi.sat.i16.f16(half %b)
  %e = sext i16 %c to i32
  %t = trunc i32 %e to i16
  ret i16 %t
}
define i16 @itof_u(i16 %y) {
  %w = zext i16 %y to i32
  %f = call float @llvm.vorx.u322f32.f32.i32(i32 %w, i1 false, i8 0)
  %c = call i32 @llvm.fptoui.sat.i32.f32(float %f)
  %t = trunc i32 %c to i16
  ret i16 %t
}
define i16 @itof_s(i16 %y) {
  %w = sext i16 %y to i32
  %f = call float @llvm.vorx.s322f32.f32.i32(i32 %w, i1 false, i8 0)
  %c = call i32 @llvm.fptosi.sat.i32.f32(float %f)
  %t = trunc i32 %c to i16
  ret i16 %t
}
define i16 @itof_signed_unsigned_kept(i16 %y) {
  %w = sext i16 %y to i32
  %f = call float @llvm.vorx.s322f32.f32.i32(i32 %w, i1 false, i8 0)
  %c = call i32 @llvm.fptoui.sat.i32.f32(float %f)
  %t = trunc i32 %c to i16
  ret i16 %t
}
)";
  expectSameValues(Text, {},
                   {65535.0f, 65535.5f, 65536.5f, 32767.0f, 32767.5f,
                    32768.0f, -32768.0f, -32768.5f, -32769.0f, 2147483648.0f,
                    -2147483648.0f, 4294967296.0f, 3e9f, -INFINITY},
                   /*NaNs=*/false);
  Module &M = parse(Text);
  run(M);
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    bool Kept = F.getName().ends_with("_kept");
    unsigned Conversions = 0;
    for (Instruction &I : instructions(F))
      Conversions += isa<FPToUIInst>(I) || isa<FPToSIInst>(I) ||
                     isa<TruncInst>(I) ||
                     (isa<CallInst>(I) && cast<CallInst>(I)
                                              .getCalledFunction()
                                              ->getName()
                                              .starts_with("llvm.fpto"));
    EXPECT_EQ(Conversions != 0, Kept) << F.getName().str();
  }
}

// Extensions of truncated clamps and of shuffles compute what they did.
TEST_F(InstCombineJit, ExtensionFoldsKeepTheirValues) {
  std::string Text = R"(
declare i32 @llvm.vgpu.umin.i32(i32, i32)
declare i32 @llvm.vgpu.imin.i32(i32, i32)
declare i32 @llvm.vgpu.imax.i32(i32, i32)
define i32 @umin255(i16 %v) {
  %x = sext i16 %v to i32
  %m = call i32 @llvm.vgpu.umin.i32(i32 %x, i32 255)
  %t = trunc i32 %m to i8
  %e = zext i8 %t to i32
  ret i32 %e
}
define i32 @umin256(i16 %v) {
  %x = sext i16 %v to i32
  %m = call i32 @llvm.vgpu.umin.i32(i32 %x, i32 256)
  %t = trunc i32 %m to i8
  %e = zext i8 %t to i32
  ret i32 %e
}
define i32 @clamp8(i16 %v) {
  %x = sext i16 %v to i32
  %lo = call i32 @llvm.vgpu.imax.i32(i32 %x, i32 -128)
  %hi = call i32 @llvm.vgpu.imin.i32(i32 %lo, i32 127)
  %t = trunc i32 %hi to i8
  %e = sext i8 %t to i32
  ret i32 %e
}
define i32 @clamp8_reversed(i16 %v) {
  %x = sext i16 %v to i32
  %hi = call i32 @llvm.vgpu.imin.i32(i32 %x, i32 127)
  %lo = call i32 @llvm.vgpu.imax.i32(i32 %hi, i32 -128)
  %t = trunc i32 %lo to i8
  %e = sext i8 %t to i32
  ret i32 %e
}
define i32 @clamp8_128(i16 %v) {
  %x = sext i16 %v to i32
  %lo = call i32 @llvm.vgpu.imax.i32(i32 %x, i32 -128)
  %hi = call i32 @llvm.vgpu.imin.i32(i32 %lo, i32 128)
  %t = trunc i32 %hi to i8
  %e = sext i8 %t to i32
  ret i32 %e
}
define i64 @wider(i32 %a) {
  %t = trunc i32 %a to i16
  %e = zext i16 %t to i64
  ret i64 %e
}
define <2 x i32> @shuffle(<2 x i32> %a, <2 x i32> %b) {
  %ta = trunc <2 x i32> %a to <2 x i16>
  %tb = trunc <2 x i32> %b to <2 x i16>
  %s = shufflevector <2 x i16> %ta, <2 x i16> %tb, <2 x i32> <i32 0, i32 3>
  %e = zext <2 x i16> %s to <2 x i32>
  ret <2 x i32> %e
}
)";
  expectSameValues(Text);
  Module &M = parse(Text);
  run(M);
  for (StringRef Name : {"umin255", "clamp8", "clamp8_reversed"})
    for (Instruction &I : instructions(*M.getFunction(Name)))
      EXPECT_FALSE(isa<TruncInst>(I) || isa<ZExtInst>(I) ||
                   (isa<SExtInst>(I) && I.getType()->isIntegerTy(32) &&
                    !I.getOperand(0)->getType()->isIntegerTy(16)))
          << Name.str();
}

// Merged and narrowed stores leave memory as the original stores do.
TEST_F(InstCombineJit, MergedAndNarrowedStoresWriteTheSameMemory) {
  Module &Before = parse(R"(
define void @five(ptr %v, i32 %a, i32 %b) {
  %p0 = getelementptr <8 x i32>, ptr %v, i32 0, i32 1
  %p1 = getelementptr <8 x i32>, ptr %v, i32 0, i32 2
  %p2 = getelementptr <8 x i32>, ptr %v, i32 0, i32 3
  %p3 = getelementptr <8 x i32>, ptr %v, i32 0, i32 4
  %p4 = getelementptr <8 x i32>, ptr %v, i32 0, i32 5
  store i32 %a, ptr %p2
  store i32 %b, ptr %p0
  %c = add i32 %a, %b
  store i32 %c, ptr %p1
  store i32 %a, ptr %p4
  store i32 %b, ptr %p3
  ret void
}
define void @lanes(ptr %v, i32 %a, i32 %b) {
  %o = load <4 x i32>, ptr %v, align 16
  %i0 = insertelement <4 x i32> %o, i32 %b, i32 1
  %i1 = insertelement <4 x i32> %i0, i32 %a, i32 0
  store <4 x i32> %i1, ptr %v, align 16
  ret void
}
define void @shuffled(ptr %v, i32 %a, i32 %b) {
  %o = load <4 x i32>, ptr %v, align 16
  %n0 = insertelement <4 x i32> poison, i32 %a, i32 0
  %n = insertelement <4 x i32> %n0, i32 %b, i32 1
  %s = shufflevector <4 x i32> %o, <4 x i32> %n, <4 x i32> <i32 4, i32 5, i32 2, i32 3>
  store <4 x i32> %s, ptr %v, align 16
  ret void
}
!llvm.module.flags = !{!0}
!0 = !{i32 1, !"instcombine.vectorize.scalar.stores", i32 1}
)");
  Module &After = clone(Before);
  run(After, {false, false, false, false, true});
  for (Function &F : Before) {
    Function &G = *After.getFunction(F.getName());
    // Every function now writes with one vector store narrower than eight
    // lanes (the first leaves one scalar beside it).
    unsigned Vectors = 0;
    for (Instruction &I : instructions(G))
      if (auto *S = dyn_cast<StoreInst>(&I))
        if (auto *VT = dyn_cast<FixedVectorType>(
                S->getValueOperand()->getType()))
          Vectors += VT->getNumElements() < 4 || F.getName() == "five";
    EXPECT_EQ(Vectors, 1u) << F.getName().str();
    JitKernel K0 = Jit.compile(F, {}), K1 = Jit.compile(G, {});
    ASSERT_TRUE(K0.valid() && K1.valid());
    alignas(32) uint32_t M0[8], M1[8];
    for (unsigned I = 0; I < 8; ++I)
      M0[I] = M1[I] = 0xC0DE0000u + I;
    for (uint64_t A : {0ull, 0xFFFFFFFFull, 0x8000ull}) {
      K0.run({uint64_t(reinterpret_cast<uintptr_t>(M0)), A, 77});
      K1.run({uint64_t(reinterpret_cast<uintptr_t>(M1)), A, 77});
      EXPECT_EQ(std::memcmp(M0, M1, sizeof M0), 0) << F.getName().str();
    }
  }
}

// A repacked load gives the elements the vector load gives.
TEST_F(InstCombineJit, RepackedLoadsGiveTheSameElements) {
  Module &Before = parse(R"(
define void @bytes(ptr addrspace(1) %p, ptr %q) {
  %v = load <16 x i8>, ptr addrspace(1) %p, align 4
  store <16 x i8> %v, ptr %q, align 1
  ret void
}
define void @shorts(ptr addrspace(1) %p, ptr %q) {
  %v = load <8 x i16>, ptr addrspace(1) %p, align 4
  store <8 x i16> %v, ptr %q, align 1
  ret void
}
define void @halves(ptr addrspace(1) %p, ptr %q) {
  %v = load <8 x half>, ptr addrspace(1) %p, align 4
  store <8 x half> %v, ptr %q, align 1
  ret void
}
)");
  Module &After = clone(Before);
  run(After);
  std::mt19937_64 R(145);
  for (Function &F : Before) {
    Function &G = *After.getFunction(F.getName());
    EXPECT_EQ(countCalls(G, "llvm."), 0u);
    bool Words = false;
    for (Instruction &I : instructions(G))
      if (auto *L = dyn_cast<LoadInst>(&I))
        Words |= L->getType() == FixedVectorType::get(Type::getInt32Ty(*Ctx), 4);
    EXPECT_TRUE(Words) << F.getName().str();
    JitKernel K0 = Jit.compile(F, {}), K1 = Jit.compile(G, {});
    ASSERT_TRUE(K0.valid() && K1.valid());
    for (int Trial = 0; Trial < 8; ++Trial) {
      alignas(16) uint8_t Src[16], Out0[16], Out1[16];
      for (uint8_t &B : Src)
        B = Trial == 0 ? 0xFF : Trial == 1 ? 0x80 : uint8_t(R());
      std::memset(Out0, 0, 16);
      std::memset(Out1, 0x55, 16);
      uint64_t S = reinterpret_cast<uintptr_t>(Src);
      K0.run({S, uint64_t(reinterpret_cast<uintptr_t>(Out0))});
      K1.run({S, uint64_t(reinterpret_cast<uintptr_t>(Out1))});
      EXPECT_EQ(std::memcmp(Out0, Out1, 16), 0) << F.getName().str();
    }
  }
}

} // namespace
