//===- VGPUAnalysisRulesTest.cpp - GPU rules around LLVM's analyses -------===//
//
// The memory-dependence scan limit, and what LLVM 19's simplifier does with
// floating-point adds and remainders by zero on and off the GPU.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "AnalysisManagersTestSupport.h"

#include "llvm/Analysis/InstructionSimplify.h"
#include "llvm/Analysis/MemoryDependenceAnalysis.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUMemDepLimit.h"
#include "llvm/VGPU/VGPUNumberCanonicalizer.h"

#include "gtest/gtest.h"

using namespace llvm;

namespace {

const char *const Source = R"(
define float @fadd_select(float %x, i1 %c) {
  %s = select i1 %c, float 0.0, float -0.0
  %r = fadd nsz float %x, %s
  ret float %r
}
define float @fadd_identity(float %x) {
  %r = fadd float %x, -0.0
  ret float %r
}
define float @fsub_phi(float %x, i1 %c) {
entry:
  br i1 %c, label %a, label %b
a:
  br label %j
b:
  br label %j
j:
  %p = phi float [ 0.0, %a ], [ -0.0, %b ]
  %r = fsub nsz float %x, %p
  ret float %r
}
define i32 @urem_zero(i32 %x) {
  %r = urem i32 %x, 0
  ret i32 %r
}
define i32 @srem_zero(i32 %x) {
  %r = srem i32 %x, 0
  ret i32 %r
}
)";

class VGPUAnalysisRules : public ::testing::Test {
protected:
  LLVMContext *Ctx = vgpu::createContext();
  std::unique_ptr<Module> M;

  ~VGPUAnalysisRules() override {
    M.reset();
    vgpu::destroyContext(Ctx);
  }
  void parse(bool GPU) {
    vgpu::setTargetTriple(*Ctx, GPU ? "mk2av1-mobile-win32" : "x86_64-unknown-linux-gnu");
    SMDiagnostic Err;
    M = parseAssemblyString(Source, Err, *Ctx);
    ASSERT_TRUE(M) << Err.getMessage().str();
  }
  // The instruction that F returns.
  Instruction *result(const char *F) {
    auto *Ret = cast<ReturnInst>(&*std::prev(instructions(*M->getFunction(F)).end()));
    return dyn_cast<Instruction>(Ret->getReturnValue());
  }
  // The analysis managers as the GL pipeline sets them up.
  struct Managers : vgpu_test::AnalysisManagers {
    explicit Managers(LLVMContext &Ctx)
        : AnalysisManagers([&](AnalysisManagers &AM) {
            vgpu::registerVGPUMemoryDependence(AM.FAM, Ctx);
          }) {}
  };
  Value *simplify(const char *F) {
    return simplifyInstruction(result(F), SimplifyQuery(M->getDataLayout()));
  }
};

TEST_F(VGPUAnalysisRules, MemoryDependenceScanLimit) {
  parse(true);
  EXPECT_EQ(vgpu::getMemDepScanLimit(*Ctx), std::optional<unsigned>(600)); // no record
  struct Case {
    uint32_t Words[3];
    unsigned Limit;
  } Cases[] = {
      {{0, 200, 0}, 500}, // the zero words read as 500
      {{0, 700, 0}, 700},
      {{800, 0, 100}, 800},
      {{100, 200, 300}, 300},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Limit);
    vgpu::SlotScope Record(*Ctx, vgpu::SlotSecondInterfaceRequest,
                           reinterpret_cast<uintptr_t>(C.Words));
    EXPECT_EQ(vgpu::getMemDepScanLimit(*Ctx), std::optional<unsigned>(C.Limit));
    // The analysis the pipeline's manager gives a function carries it.
    Managers AM(*Ctx);
    Function &F = *M->getFunction("urem_zero");
    EXPECT_EQ(AM.FAM.getResult<MemoryDependenceAnalysis>(F).getDefaultBlockScanLimit(),
              C.Limit);
  }
  parse(false);
  EXPECT_EQ(vgpu::getMemDepScanLimit(*Ctx), std::nullopt);
  Managers AM(*Ctx);
  Function &F = *M->getFunction("urem_zero");
  EXPECT_EQ(AM.FAM.getResult<MemoryDependenceAnalysis>(F).getDefaultBlockScanLimit(),
            MemoryDependenceAnalysis().run(F, AM.FAM).getDefaultBlockScanLimit()); // LLVM's
}

// LLVM 19 threads no floating-point add or subtract over a select or phi,
// on or off the GPU; its identity folds stay.
TEST_F(VGPUAnalysisRules, FloatingPointAddsAreNotThreaded) {
  for (bool GPU : {true, false}) {
    SCOPED_TRACE(GPU);
    parse(GPU);
    EXPECT_EQ(simplify("fadd_select"), nullptr);
    EXPECT_EQ(simplify("fsub_phi"), nullptr);
    EXPECT_EQ(simplify("fadd_identity"), M->getFunction("fadd_identity")->getArg(0));
  }
}

// A remainder by zero is 0 on the GPU once the canonicaliser has run; LLVM's
// simplifier alone gives poison.
TEST_F(VGPUAnalysisRules, RemainderByZero) {
  parse(false);
  for (const char *F : {"urem_zero", "srem_zero"})
    EXPECT_TRUE(isa_and_nonnull<PoisonValue>(simplify(F))) << F;
  parse(true);
  Managers AM(*Ctx);
  for (const char *F : {"urem_zero", "srem_zero"}) {
    SCOPED_TRACE(F);
    Function &Fn = *M->getFunction(F);
    vgpu::VGPUNumberCanonicalizerPass().run(Fn, AM.FAM);
    Value *R = cast<ReturnInst>(Fn.getEntryBlock().getTerminator())->getReturnValue();
    if (auto *I = dyn_cast<Instruction>(R))
      R = simplifyInstruction(I, SimplifyQuery(M->getDataLayout()));
    auto *C = dyn_cast_or_null<ConstantInt>(R);
    ASSERT_TRUE(C);
    EXPECT_TRUE(C->isZero());
  }
}

} // namespace
