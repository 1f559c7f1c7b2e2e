//===- VGPUInlineAdvisorTest.cpp - The inliner's GPU rules in process -----===//
#include "llvm/VGPU/VGPUCommon.h"

#include "AnalysisManagersTestSupport.h"

#include "llvm/Analysis/AssumptionCache.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Transforms/IPO/ModuleInliner.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUInlineAdvisor.h"

#include "gtest/gtest.h"

#include <map>

using namespace llvm;
using vgpu::VGPUInlineRules;

namespace {

// Each test parses a small module from text, picks a call site with call() and compares the rules'
// answer with worked numbers. getFacts exposes the intermediate values (argument components, early
// cost, threshold), while cost() runs the whole decision. The members are destroyed in reverse
// order, so the assumption caches go before the module they describe, and the module before its
// context.
class VGPUInlineRulesTest : public ::testing::Test {
public:
  LLVMContext Ctx;
  std::unique_ptr<Module> M;
  std::map<Function *, std::unique_ptr<AssumptionCache>> ACs;

  // The target is set on the context, not written into the module, so a test can switch it between
  // checks without parsing again.
  void gpu(bool On) {
    vgpu::setTargetTriple(Ctx, On ? "mk2av1-mobile-win32" : "x86_64-unknown-linux-gnu");
  }
  // A non-fatal EXPECT is used because gtest's ASSERT macros need a function that returns void.
  Module &parse(const std::string &IR) {
    SMDiagnostic Err;
    M = parseAssemblyString(IR, Err, Ctx);
    EXPECT_TRUE(M) << Err.getMessage().str();
    return *M;
  }
  // The first call in F.
  CallBase &call(const char *F, unsigned Nth = 0) {
    // Nth counts calls from zero in instruction order. With Nth = 1 the first call compares 1 with
    // 0 and is passed over, leaving 0, so the second call matches.
    for (Instruction &I : instructions(*M->getFunction(F)))
      if (auto *CB = dyn_cast<CallBase>(&I))
        if (Nth-- == 0)
          return *CB;
    ADD_FAILURE() << "no call in " << F;
    // ADD_FAILURE records the failure but does not leave the function, and there is no call to
    // return a reference to.
    std::abort();
  }
  // Builds the analyses the cost model asks for and passes Threshold as the base threshold. The
  // InlineCost that comes back reads as true when the cost is below the final threshold; isAlways
  // and isNever mark decisions made without that comparison.
  InlineCost cost(CallBase &CB, int Threshold) {
    TargetTransformInfo TTI(M->getDataLayout());
    TargetLibraryInfoImpl TLII(Triple(M->getTargetTriple()));
    TargetLibraryInfo TLI(TLII);
    // Caches are made on first request and kept in the fixture, so the returned reference outlives
    // this call. The keys are functions of the module in M, so an entry is only good for that
    // module.
    auto GetAC = [&](Function &F) -> AssumptionCache & {
      auto &AC = ACs[&F];
      if (!AC)
        AC = std::make_unique<AssumptionCache>(F);
      return *AC;
    };
    auto GetTLI = [&](Function &) -> const TargetLibraryInfo & { return TLI; };
    return VGPUInlineRules::getInlineCost(CB, getInlineParams(Threshold), TTI, GetAC, GetTLI);
  }
};

// A callee of some forty instructions.
std::string bigBody(const char *Arg) {
  // Each mul takes the previous result, from "%t0 = mul i32 %x, 3" to "%t39 = mul i32 %t38, 42",
  // and the last one is returned, so no instruction is dead. The text ends after the ret; the
  // caller supplies the define line and the closing brace.
  std::string S;
  std::string Prev = Arg;
  for (int I = 0; I < 40; ++I) {
    std::string N = "%t" + std::to_string(I);
    S += "  " + N + " = mul i32 " + Prev + ", " + std::to_string(I + 3) + "\n";
    Prev = N;
  }
  return S + "  ret i32 " + Prev + "\n";
}

TEST_F(VGPUInlineRulesTest, ArgumentComponentsRaiseTheThreshold) {
  parse("%S = type { i32, i32 }\n"
        "declare void @s8(i32, i32, i32, i32, i32, i32, i32, i32)\n"
        "declare void @s7(i32, i32, i32, i32, i32, i32, i32)\n"
        "declare void @v4s4(<4 x float>, i32, i32, i32, i32)\n"
        "declare void @byval(ptr byval(%S))\n"
        "declare void @ptrs(ptr, ptr)\n"
        "define void @f(<4 x float> %v, ptr %p) {\n"
        "  call void @s8(i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0)\n"
        "  call void @s7(i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0)\n"
        "  call void @v4s4(<4 x float> %v, i32 0, i32 0, i32 0, i32 0)\n"
        "  call void @byval(ptr byval(%S) %p)\n"
        "  call void @ptrs(ptr %p, ptr %p)\n"
        "  ret void\n}\n");
  // A scalar or pointer counts as one component and <4 x float> as four, so @v4s4 reaches 4 + 4 =
  // 8 with only five arguments. Eight components raise the threshold and seven do not. The byval
  // struct counts none but raises it by itself.
  struct Case {
    unsigned Call;
    int Components;
    bool ByVal, Raised;
  } Cases[] = {{0, 8, false, true}, {1, 7, false, false}, {2, 8, false, true},
               {3, 0, true, true},  {4, 2, false, false}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Call);
    vgpu::VGPUInlineFacts F = VGPUInlineRules::getFacts(call("f", C.Call), 100);
    EXPECT_EQ(F.ArgComponents, C.Components);
    EXPECT_EQ(F.HasByValStruct, C.ByVal);
    // 100 + the single-block bonus of 50, plus twice the base when raised.
    EXPECT_EQ(F.Threshold, C.Raised ? 350 : 150);
  }
  gpu(true);
  // @s8 is only declared, so even a threshold of 100000 cannot make the call inlinable.
  EXPECT_TRUE(cost(call("f", 0), 100000).isNever()); // nothing to inline
}

TEST_F(VGPUInlineRulesTest, KernelLastCallBonus) {
  // @helper, @once and @n are left out of the kernel list on purpose. @l is called by the kernel
  // @mixed and by @helper, which denies it the bonus, while @m has @once as its single caller.
  parse("define void @k() { ret void }\n"
        "define void @k1() { call void @k() \n ret void }\n"
        "define void @k2() { call void @k() \n ret void }\n"
        "define void @twice() { call void @j() \n call void @j() \n ret void }\n"
        "define void @j() { ret void }\n"
        "define void @mixed() { call void @l() \n ret void }\n"
        "define void @helper() { call void @l() \n ret void }\n"
        "define void @l() { ret void }\n"
        "define void @once() { call void @m() \n ret void }\n"
        "define void @m() { ret void }\n"
        "define void @plain() { call void @n() \n ret void }\n"
        "define void @n() { ret void }\n"
        "!opencl.kernels = !{!0, !1, !2, !3, !4, !5, !6, !7, !8}\n"
        "!0 = !{ptr @k}\n!1 = !{ptr @k1}\n!2 = !{ptr @k2}\n!3 = !{ptr @twice}\n"
        "!4 = !{ptr @j}\n!5 = !{ptr @mixed}\n!6 = !{ptr @l}\n!7 = !{ptr @m}\n"
        "!8 = !{ptr @plain}\n");
  struct Case {
    const char *Caller;
    unsigned Nth;
    bool Bonus;
  } Cases[] = {
      {"k1", 0, true},     // one call from each of two kernels
      {"k2", 0, true},     //
      {"twice", 0, false}, // two calls from one kernel
      {"mixed", 0, false}, // one of the callers is no kernel
      {"once", 0, true},   // a single use earns it from anywhere
      {"plain", 0, false}, // the callee is no kernel
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Caller);
    EXPECT_EQ(VGPUInlineRules::earnsKernelLastCallBonus(call(C.Caller, C.Nth)), C.Bonus);
  }
  gpu(true);
  // @k takes no arguments, so no argument adjustment mixes with the bonus and the early cost is
  // exactly its negative.
  vgpu::VGPUInlineFacts F = VGPUInlineRules::getFacts(call("k1"), 100);
  EXPECT_EQ(F.EarlyCost, -VGPUInlineRules::LastCallBonus);
}

TEST_F(VGPUInlineRulesTest, DecisionsOnAndOffTheGPU) {
  parse("%img = type opaque\n"
        "@image = external global %img\n"
        "define i32 @big(ptr %p, i32 %x) {\n" +
        bigBody("%x") +
        "}\n"
        "define i32 @bigni(ptr %p, i32 %x) noinline {\n" +
        bigBody("%x") +
        "}\n"
        "define coldcc i32 @cold(i32 %a, i32 %b, i32 %c, i32 %d, i32 %e, i32 %f, i32 %g,\n"
        "                         i32 %h) {\n"
        "  %s = add i32 %a, %b\n  ret i32 %s\n}\n"
        "define i32 @f(i32 %x) {\n"
        "  %a = call i32 @big(ptr @image, i32 %x)\n"
        "  %b = call i32 @bigni(ptr @image, i32 %x)\n"
        "  %c = call i32 @big(ptr null, i32 %x)\n"
        "  %d = call coldcc i32 @cold(i32 1, i32 2, i32 3, i32 4, i32 5, i32 6, i32 7, i32 8)\n"
        "  ret i32 %a\n}\n");
  gpu(true);
  // A pointer to an opaque struct: taken however large; noinline still wins.
  EXPECT_TRUE(cost(call("f", 0), -1000).isAlways());
  // The threshold of 10000 would cover the forty multiplications, and the argument is the same
  // image, so the refusal can only come from noinline.
  EXPECT_TRUE(cost(call("f", 1), 10000).isNever());
  // The same callee without the image follows its cost.
  EXPECT_FALSE(bool(cost(call("f", 2), 0)));
  // The null pointer carries no opaque type, so the threshold decides: 0 is too low for the body
  // and 1000 is enough.
  EXPECT_TRUE(bool(cost(call("f", 2), 1000)));
  // The cold callee: 2000 - 40 is over 1500 after the call-site adjustments,
  // so it is refused although its raised threshold (3500) would cover it.
  vgpu::VGPUInlineFacts F = VGPUInlineRules::getFacts(call("f", 3), 1000);
  EXPECT_TRUE(F.ExceededEarly);
  EXPECT_EQ(F.EarlyCost, 2000 - 40);
  // The base of 1000 gains half of itself for the single block, giving the 1500 the early check
  // compares against. The eight scalar arguments then add twice the base: 1500 + 2000 = 3500.
  EXPECT_EQ(F.Threshold, 3500);
  EXPECT_TRUE(cost(call("f", 3), 1000).isNever());
  // With a base of 1400 the early limit is 1400 + 700 = 2100, so 1960 passes and the analysis goes
  // on to the full comparison.
  EXPECT_FALSE(VGPUInlineRules::getFacts(call("f", 3), 1400).ExceededEarly);
  EXPECT_TRUE(bool(cost(call("f", 3), 1400))); // 1960 is no longer over 2100

  // Off the GPU the decision is LLVM's: no opaque-pointer rule.
  gpu(false);
  // These two results differ only by threshold, so the image argument no longer forces the call
  // inline.
  EXPECT_FALSE(bool(cost(call("f", 0), -1000)));
  EXPECT_TRUE(bool(cost(call("f", 0), 1000)));
}

// The advisor behind LLVM's module inliner.
TEST_F(VGPUInlineRulesTest, ModuleInlinerAsksTheAdvisor) {
  parse("%img = type opaque\n"
        "@image = external global %img\n"
        "define i32 @big(ptr %p, i32 %x) {\n" +
        bigBody("%x") +
        "}\n"
        "define i32 @f(i32 %x) {\n"
        "  %a = call i32 @big(ptr @image, i32 %x)\n"
        "  %b = call i32 @big(ptr null, i32 %a)\n"
        "  ret i32 %b\n}\n");
  gpu(true);
  // The advisor is registered in the same module analysis manager that the run below receives,
  // since the inliner pass gets its advisor from there.
  vgpu_test::AnalysisManagers AM(
      [](vgpu_test::AnalysisManagers &AM) { vgpu::registerVGPUInlineAdvisor(AM.MAM); });
  ModulePassManager MPM;
  // At a threshold of 0 the body of @big is too expensive to inline on cost, so the opaque-pointer
  // rule alone can remove a call.
  MPM.addPass(ModuleInlinerPass(getInlineParams(0)));
  MPM.run(*M, AM.MAM);
  unsigned Calls = 0;
  // @big contains no calls, so inlining it adds none to @f, and whatever is counted here was there
  // from the start. The null first argument identifies the survivor as the second call.
  for (Instruction &I : instructions(*M->getFunction("f")))
    if (auto *CB = dyn_cast<CallBase>(&I)) {
      ++Calls;
      EXPECT_EQ(CB->getArgOperand(0), ConstantPointerNull::get(PointerType::get(Ctx, 0)));
    }
  EXPECT_EQ(Calls, 1u); // the image call is gone, the other stays
}

} // namespace
