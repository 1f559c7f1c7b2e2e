//===- VGPUNumberPassesTest.cpp - The number passes run in-process --------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "AnalysisManagersTestSupport.h"
#include "VGPUCodeMetrics.h"
#include "VGPUTargetTransformInfo.h"

#include "intrinsics/GPUMathEmulator.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"
#include "llvm/VGPU/VGPUConstantFolder.h"
#include "llvm/VGPU/VGPUConstantFolding.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUExactArithmetic.h"
#include "llvm/VGPU/VGPUNumberCanonicalizer.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace llvm;

namespace {

const char *Source = R"(
define i32 @fptosi() {
  %r = fptosi float 3.0e9 to i32
  ret i32 %r
}
define float @exp2() {
  %r = call float @llvm.exp2.f32(float 0x3FB99999A0000000)
  ret float %r
}
define i32 @urem(i32 %x) {
  %r = urem i32 %x, 0
  ret i32 %r
}
declare float @llvm.exp2.f32(float)
)";

// Runs Check in Made contexts made for the GPU one after another, then
// in a context made elsewhere, whose GPU state is released after.
template <typename Fn> void inMadeAndForeignContexts(Fn Check, int Made) {
  for (int Round = 0; Round != Made; ++Round) {
    LLVMContext *Ctx = vgpu::createContext();
    Check(*Ctx);
    vgpu::destroyContext(Ctx);
  }
  LLVMContext Foreign;
  Check(Foreign);
  vgpu::releaseForeignContextState(&Foreign);
}

class NumberPasses : public ::testing::Test {
protected:
  LLVMContext *Ctx = vgpu::createContext();
  std::unique_ptr<Module> M;

  ~NumberPasses() override {
    M.reset();
    vgpu::destroyContext(Ctx);
  }

  void parse(const std::string &Triple) {
    SMDiagnostic Err;
    M = parseAssemblyString(Source, Err, *Ctx);
    ASSERT_TRUE(M);
    M->setTargetTriple(Triple);
  }

  // The GL-style order: canonicalise, combine, fold.
  void runPipeline() {
    vgpu_test::AnalysisManagers AM;
    FunctionPassManager FPM;
    FPM.addPass(vgpu::VGPUNumberCanonicalizerPass());
    FPM.addPass(InstCombinePass());
    FPM.addPass(vgpu::VGPUConstantFoldPass());
    ModulePassManager MPM;
    MPM.addPass(createModuleToFunctionPassAdaptor(std::move(FPM)));
    MPM.run(*M, AM.MAM);
    EXPECT_FALSE(verifyModule(*M, &errs()));
  }

  Value *returned(const char *Name) {
    Function *F = M->getFunction(Name);
    return cast<ReturnInst>(F->getEntryBlock().getTerminator())
        ->getReturnValue();
  }
};

uint32_t bitsOf(float F) {
  uint32_t B;
  std::memcpy(&B, &F, 4);
  return B;
}

TEST_F(NumberPasses, ModuleTripleReachesAContextWithoutOne) {
  // Our library hands LLVM "<chip>-unknown-unknown".
  parse(vgpu::VGPUTriple("mk3av1-mobile-win32").getLLVMTripleText());
  ASSERT_TRUE(vgpu::getTargetTriple(*Ctx).empty());
  runPipeline();
  EXPECT_TRUE(vgpu::getTargetTriple(*Ctx).isGPUTarget());
  auto *I = dyn_cast<ConstantInt>(returned("fptosi"));
  ASSERT_NE(I, nullptr);
  EXPECT_EQ(I->getSExtValue(), 2147483647);
  auto *E = dyn_cast<ConstantFP>(returned("exp2"));
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->getValueAPF().bitcastToAPInt().getZExtValue(),
            vgpu::emulateExp2(bitsOf(0.1f)));
  auto *R = dyn_cast<ConstantInt>(returned("urem"));
  ASSERT_NE(R, nullptr);
  EXPECT_TRUE(R->isZero());
}

TEST_F(NumberPasses, TheContextsTripleWins) {
  vgpu::setTargetTriple(*Ctx, "x86_64-unknown-linux-gnu");
  parse("mk3av1-unknown-unknown");
  runPipeline();
  // A host target: LLVM's own results.
  EXPECT_TRUE(isa<PoisonValue>(returned("fptosi")));
  EXPECT_TRUE(isa<PoisonValue>(returned("urem")));
}

// The flushing attributes are the ones the context makes for their names:
// in a made context (whose table keeps them), in a second made context after
// the first is gone, and in a foreign context (which keeps no table).
TEST(NumberCanonicalizer, FlushingAttributesAreTheContextsOwn) {
  const char *Names[] = {"denormal-fp-math", "denormal-fp-math-f32"};
  auto Check = [&](LLVMContext &C) {
    SMDiagnostic Err;
    std::unique_ptr<Module> M = parseAssemblyString(
        "define void @f() {\n  ret void\n}\n"
        "define void @g() \"denormal-fp-math\"=\"ieee,ieee\" {\n"
        "  ret void\n}\n"
        "define void @h() {\n  ret void\n}\n"
        "define void @k() noinline {\n  ret void\n}\n",
        Err, C);
    ASSERT_TRUE(M);
    M->setTargetTriple(
        vgpu::VGPUTriple("mk3av1-mobile-win32").getLLVMTripleText());
    for (Function &F : *M)
      EXPECT_TRUE(vgpu::VGPUNumberCanonicalizer().runOnFunction(F));
    for (Function &F : *M) {
      for (const char *Name : Names)
        EXPECT_EQ(F.getFnAttribute(Name),
                  Attribute::get(C, Name, "preserve-sign,preserve-sign"))
            << F.getName().str() << " " << Name;
      // Marked already: a second run adds nothing.
      EXPECT_FALSE(vgpu::VGPUNumberCanonicalizer().runOnFunction(F));
    }
    // The rest of a function's list stays.
    EXPECT_TRUE(M->getFunction("k")->hasFnAttribute(Attribute::NoInline));
    EXPECT_FALSE(M->getFunction("f")->hasFnAttribute(Attribute::NoInline));
    EXPECT_EQ(M->getFunction("f")->getAttributes(),
              M->getFunction("h")->getAttributes());
  };
  inMadeAndForeignContexts(Check, 2);
}

// Math calls become nobuiltin with the rest of their own attribute lists,
// whether a list is met first or again, and a call marked already stays.
TEST(NumberCanonicalizer, NoBuiltinKeepsEachCallsAttributes) {
  auto Check = [](LLVMContext &C) {
    SMDiagnostic Err;
    std::unique_ptr<Module> M = parseAssemblyString(R"(
define float @f(float %x) {
  %a = call float @llvm.sqrt.f32(float %x)
  %b = call float @llvm.sqrt.f32(float %a) "vgpu.tag"="1"
  %c = call float @llvm.sqrt.f32(float %b) nobuiltin
  %d = call float @llvm.sqrt.f32(float %c)
  %e = call float @llvm.sqrt.f32(float %d) "vgpu.tag"="1"
  %g = call float @llvm.fabs.f32(float %e)
  ret float %g
}
declare float @llvm.sqrt.f32(float)
declare float @llvm.fabs.f32(float)
)",
                                                    Err, C);
    ASSERT_TRUE(M) << Err.getMessage().str();
    M->setTargetTriple(
        vgpu::VGPUTriple("mk3av1-mobile-win32").getLLVMTripleText());
    Function &F = *M->getFunction("f");
    std::map<std::string, AttributeList> Before;
    for (Instruction &I : instructions(F))
      if (auto *CI = dyn_cast<CallInst>(&I))
        Before[CI->getName().str()] = CI->getAttributes();
    EXPECT_TRUE(vgpu::VGPUNumberCanonicalizer().runOnFunction(F));
    for (Instruction &I : instructions(F)) {
      auto *CI = dyn_cast<CallInst>(&I);
      if (!CI)
        continue;
      AttributeList Old = Before[CI->getName().str()];
      EXPECT_EQ(CI->getAttributes(), Old.addFnAttribute(C, Attribute::NoBuiltin))
          << CI->getName().str();
    }
    EXPECT_EQ(cast<CallInst>(&*std::next(F.getEntryBlock().begin(), 1))
                  ->getFnAttr("vgpu.tag")
                  .getValueAsString(),
              "1");
    EXPECT_FALSE(vgpu::VGPUNumberCanonicalizer().runOnFunction(F));
  };
  inMadeAndForeignContexts(Check, 1);
}

// Lane moves fold when every operand is a constant and stay otherwise,
// whichever operand holds the value.
TEST(ConstantFolder, LaneMovesFoldOnlyOfConstants) {
  const char *Vec = "<2 x float>";
  struct Case {
    const char *Ret;
    const char *Body;
    bool Folds;
  } Cases[] = {
      {Vec, "insertelement <2 x float> <float 1.0, float 2.0>, float 3.0, i32 0",
       true},
      {Vec, "insertelement <2 x float> %v, float 3.0, i32 0", false},
      {Vec, "insertelement <2 x float> <float 1.0, float 2.0>, float %x, i32 0",
       false},
      {Vec, "insertelement <2 x float> <float 1.0, float 2.0>, float 3.0, i32 %i",
       false},
      {Vec,
       "shufflevector <2 x float> <float 1.0, float 2.0>, <2 x float> poison, "
       "<2 x i32> <i32 1, i32 0>",
       true},
      {Vec,
       "shufflevector <2 x float> <float 1.0, float 2.0>, <2 x float> %v, "
       "<2 x i32> <i32 3, i32 0>",
       false},
      {"float", "extractelement <2 x float> <float 1.0, float 2.0>, i32 1",
       true},
      {"float", "extractelement <2 x float> %v, i32 1", false},
      {"float", "extractelement <2 x float> <float 1.0, float 2.0>, i32 %i",
       false},
  };
  LLVMContext *Ctx = vgpu::createContext();
  for (const Case &C : Cases) {
    SMDiagnostic Err;
    std::string Ret = C.Ret;
    std::string Text = "define " + Ret +
                       " @f(<2 x float> %v, float %x, i32 %i) {\n  %r = " +
                       C.Body + "\n  ret " + Ret + " %r\n}\n";
    std::unique_ptr<Module> M = parseAssemblyString(Text, Err, *Ctx);
    ASSERT_TRUE(M) << Err.getMessage().str() << "\n" << Text;
    Function &F = *M->getFunction("f");
    EXPECT_EQ(vgpu::VGPUConstantFolder(nullptr).runOnFunction(F), C.Folds)
        << C.Body;
    Value *R = cast<ReturnInst>(F.getEntryBlock().getTerminator())
                   ->getReturnValue();
    EXPECT_EQ(isa<Constant>(R), C.Folds) << C.Body;
  }
  vgpu::destroyContext(Ctx);
}

// A chain whose users are laid out before the block that defines its start:
// the first fold puts users on the stack that still stand in it from the
// walk, and each folds once.
TEST(ConstantFolder, UsersBeforeTheirDefinitionFoldOnce) {
  LLVMContext *Ctx = vgpu::createContext();
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(R"(
define float @f() {
entry:
  br label %def
use:
  %u = extractelement <2 x float> %d, i32 1
  %w = insertelement <2 x float> %d, float %u, i32 0
  %x = extractelement <2 x float> %w, i32 0
  %s = fadd float %x, %u
  ret float %s
def:
  %d = insertelement <2 x float> <float 1.0, float 2.0>, float 4.0, i32 1
  br label %use
}
)",
                                                  Err, *Ctx);
  ASSERT_TRUE(M) << Err.getMessage().str();
  Function &F = *M->getFunction("f");
  EXPECT_TRUE(vgpu::VGPUConstantFolder(nullptr).runOnFunction(F));
  EXPECT_FALSE(verifyModule(*M, &errs()));
  // The lane moves are gone; the fadd, no lane move, stays with constant
  // operands.
  unsigned Moves = 0;
  for (Instruction &I : instructions(F))
    Moves += isa<InsertElementInst>(I) || isa<ExtractElementInst>(I);
  EXPECT_EQ(Moves, 0u);
  auto *Add = cast<BinaryOperator>(
      cast<ReturnInst>(F.back().getPrevNode()->getTerminator())
          ->getReturnValue());
  auto *X = dyn_cast<ConstantFP>(Add->getOperand(0));
  auto *U = dyn_cast<ConstantFP>(Add->getOperand(1));
  ASSERT_TRUE(X && U);
  EXPECT_EQ(X->getValueAPF().convertToFloat(), 4.0f);
  EXPECT_EQ(U->getValueAPF().convertToFloat(), 4.0f);
  EXPECT_FALSE(vgpu::VGPUConstantFolder(nullptr).runOnFunction(F));
  M.reset();
  vgpu::destroyContext(Ctx);
}

} // namespace

namespace {

// Hidden Mk1 arithmetic keeps its place in the cost models: the GPU's
// transform info and code metrics count a hidden call as the instruction it
// stands for, so inlining, unrolling and speculation decide as before; the
// identities every rounding keeps still go, and restoring gives the
// function back.
TEST(ExactArithmetic, HiddenArithmeticCostsAsItsInstruction) {
  LLVMContext *Ctx = vgpu::createContext();
  vgpu::setTargetTriple(*Ctx, "mk1av1-mobile-win32");
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(R"(
define <4 x float> @f(<4 x float> %x, float %y, float %z) {
  %m = fmul <4 x float> %x, <float 2.0, float 2.0, float 2.0, float 2.0>
  %a = fadd <4 x float> %m, %x
  %s = fdiv float %y, %z
  %one = fmul float %s, 1.0
  %i = insertelement <4 x float> %a, float %one, i32 0
  ret <4 x float> %i
}
)",
                                                  Err, *Ctx);
  ASSERT_TRUE(M) << Err.getMessage().str();
  Function &F = *M->getFunction("f");
  ASSERT_TRUE(vgpu::needsExactArithmetic(F));
  FunctionAnalysisManager FAM;
  TargetTransformInfo TTI = getVGPUTargetIRAnalysis().run(F, FAM);
  auto Costs = [&] {
    std::vector<int64_t> Out;
    for (Instruction &I : instructions(F))
      Out.push_back(
          *TTI.getInstructionCost(&I, TargetTransformInfo::TCK_SizeAndLatency)
               .getValue());
    return Out;
  };
  auto Metrics = [&] {
    VGPUCodeMetrics CM;
    CM.analyzeBasicBlock(&F.getEntryBlock(), &M->getDataLayout(), &TTI);
    return std::vector<unsigned>{CM.NumInsts, CM.NumCalls, CM.NumExpensiveOps};
  };
  ASSERT_TRUE(vgpu::hideRoundedArithmetic(F));
  // x * 1.0 is gone; the rest is hidden.
  unsigned Hidden = 0;
  for (Instruction &I : instructions(F))
    Hidden += vgpu::getHiddenArithmeticOpcode(&I) != 0;
  EXPECT_EQ(Hidden, 3u);
  std::vector<int64_t> HiddenCosts = Costs();
  std::vector<unsigned> HiddenMetrics = Metrics();
  ASSERT_TRUE(vgpu::restoreRoundedArithmetic(F));
  EXPECT_EQ(Costs(), HiddenCosts);
  EXPECT_EQ(Metrics(), HiddenMetrics);
  EXPECT_EQ(HiddenMetrics[1], 0u);
  vgpu::eraseHiddenArithmeticDeclarations(*M);
  EXPECT_EQ(M->size(), 1u);
  EXPECT_FALSE(verifyModule(*M, &errs()));
  M.reset();
  vgpu::destroyContext(Ctx);
}

} // namespace
