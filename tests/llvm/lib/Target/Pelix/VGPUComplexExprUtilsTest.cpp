//===- VGPUComplexExprUtilsTest.cpp - Constant-expression breaking --------===//
#include "VGPUIRPassTestSupport.h"

#include "VGPUBreakComplexExprUtils.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

// Breaks every instruction of every function, queued as the passes do.
void breakAll(Module &M) {
  for (Function &F : M)
    for (BasicBlock &BB : F)
      for (Instruction &I : make_early_inc_range(BB)) {
        VGPU::InstructionWorklist W;
        W.push(&I);
        while (Instruction *X = W.pop())
          VGPU::breakConstantExpressions(X, W);
      }
}

TEST(ComplexExprUtils, BreakingTable) {
  struct Case {
    const char *Name;
    const char *IR;
    std::vector<std::string> Checks;
  } Cases[] = {
      {"a constant address is one GEP, reused and moved to the top",
       "@g = global [4 x i32] zeroinitializer\n"
       "define void @main(i32 %v) {\n"
       "  %a = add i32 %v, 1\n"
       "  store i32 %a, ptr getelementptr ([4 x i32], ptr @g, i32 0, i32 2)\n"
       "  store i32 %v, ptr getelementptr ([4 x i32], ptr @g, i32 0, i32 2)\n"
       "  ret void\n}\n",
       {"%1 = getelementptr [4 x i32], ptr @g, i32 0, i32 2\n  %a = add",
        "store i32 %a, ptr %1", "store i32 %v, ptr %1", "NOT:getelementptr (",
        "NOT:getelementptr inbounds"}},
      {"a nested expression breaks bottom up",
       "@g = global [4 x i32] zeroinitializer\n"
       "define void @main(i32 %v) {\n"
       "  store i32 %v, ptr addrspace(1) addrspacecast (ptr getelementptr "
       "([4 x i32], ptr @g, i32 0, i32 1) to ptr addrspace(1))\n  ret void\n}\n",
       {"%1 = getelementptr [4 x i32], ptr @g, i32 0, i32 1",
        "%2 = addrspacecast ptr %1 to ptr addrspace(1)", "store i32 %v, ptr addrspace(1) %2"}},
      {"a PHI's repeated predecessor gets one instruction",
       "@g = global [4 x i32] zeroinitializer\n"
       "define ptr @main(i32 %k) {\nentry:\n"
       "  switch i32 %k, label %other [ i32 1, label %done\n"
       "                                i32 2, label %done ]\n"
       "other:\n  br label %done\n"
       "done:\n  %p = phi ptr [ getelementptr ([4 x i32], ptr @g, i32 0, i32 3), "
       "%entry ], [ getelementptr ([4 x i32], ptr @g, i32 0, i32 3), %entry ], "
       "[ @g, %other ]\n  ret ptr %p\n}\n",
       {"entry:\n  %0 = getelementptr [4 x i32], ptr @g, i32 0, i32 3\n  switch",
        "phi ptr [ %0, %entry ], [ %0, %entry ], [ @g, %other ]"}},
      {"a constant vector with an expression lane is rebuilt",
       "@g = global i32 0\n"
       "define void @main(ptr %p) {\n"
       "  store <4 x i32> <i32 1, i32 ptrtoint (ptr @g to i32), i32 2, i32 3>, "
       "ptr %p\n  ret void\n}\n",
       {"%1 = ptrtoint ptr @g to i32",
        "call <4 x i32> @llvm.vgpu.icreate.map4.v4i32.i32(i32 1, i32 %1, i32 2, i32 3)",
        "store <4 x i32> %2, ptr %p"}},
  };
  for (const Case &C : Cases) {
    IRPassFixture F;
    ASSERT_TRUE(F.parse(C.IR)) << C.Name;
    breakAll(*F.M);
    EXPECT_TRUE(F.verified()) << C.Name;
    expectChecks(F.text(), C.Checks, C.Name);
  }
}

TEST(ComplexExprUtils, CreateMapSizesAndVectors) {
  for (unsigned N = 0; N <= 32; ++N) {
    bool Expected = N == 2 || N == 3 || N == 4 || N == 5 || N == 8 || N == 10 ||
                    N == 14 || N == 16;
    EXPECT_EQ(VGPU::isSupportedCreateMapSize(N), Expected) << N;
  }
  EXPECT_THROW(VGPU::getCreateMapIntrinsic(false, 6), vgpu::FatalError);

  IRPassFixture F;
  ASSERT_TRUE(F.parse("define void @main(float %a) {\n  ret void\n}\n"));
  Function &Main = *F.M->getFunction("main");
  Instruction *Ret = Main.getEntryBlock().getTerminator();
  Value *A = Main.getArg(0);
  std::vector<Value *> Six(6, A);
  Value *V6 = VGPU::buildVector(FixedVectorType::get(A->getType(), 6), Six, 6, Ret);
  Value *V4 = VGPU::buildVector(FixedVectorType::get(A->getType(), 4), Six, 4, Ret);
  ASSERT_TRUE(isa<InsertElementInst>(V6));
  ASSERT_TRUE(isa<CallInst>(V4));
  unsigned Inserts = 0;
  for (Value *X = V6; auto *IE = dyn_cast<InsertElementInst>(X);
       X = IE->getOperand(0))
    ++Inserts;
  EXPECT_EQ(Inserts, 6u);
  EXPECT_EQ(cast<CallInst>(V4)->getCalledFunction()->getName(),
            "llvm.vgpu.fcreate.map4.v4f32.f32");
  EXPECT_TRUE(F.verified());
}

TEST(ComplexExprUtils, MultiplyAddTable) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse(
      "declare float @llvm.vgpu.clamp.f32(float)\n"
      "define void @main(float %a, float %b, float %c, double %d, ptr %p) {\n"
      "  %m1 = fmul float %a, %b\n  %m2 = fmul float %b, %c\n"
      "  %add = fadd float %m1, %m2\n  store float %add, ptr %p\n"
      "  %sub = fsub float %c, %m1\n  store float %sub, ptr %p\n"
      "  %dm = fmul double %d, %d\n  %dadd = fadd double %dm, %d\n"
      "  store double %dadd, ptr %p\n"
      "  %q = fdiv float %a, %b\n  %u1 = fmul float %q, 1.0\n"
      "  store float %u1, ptr %p\n"
      "  %l = load float, ptr %p\n  %u2 = fmul float %l, 1.0\n"
      "  store float %u2, ptr %p\n"
      "  %n = fmul float %l, -1.0\n  store float %n, ptr %p\n  ret void\n}\n"));
  Function &Main = *F.M->getFunction("main");
  std::map<std::string, Instruction *> By;
  for (Instruction &I : Main.getEntryBlock())
    if (I.hasName())
      By[I.getName().str()] = &I;
  // The first operand's multiply fuses.
  EXPECT_TRUE(VGPU::fuseMulAdd(By["add"]));
  EXPECT_TRUE(VGPU::fuseMulSub(By["sub"]));
  EXPECT_FALSE(VGPU::fuseMulAdd(By["dadd"]));
  EXPECT_TRUE(VGPU::simplifyMulByUnit(By["u1"]));
  EXPECT_FALSE(VGPU::simplifyMulByUnit(By["u2"]));
  EXPECT_TRUE(VGPU::simplifyMulByUnit(By["n"]));
  expectChecks(F.text(),
               {"call float @llvm.vgpu.mad.f32(float %a, float %b, float %m2)",
                "@llvm.vgpu.absneg.f32(float %a, i32 1)",
                "@llvm.vgpu.mad.f32(float %2, float %b, float %c)",
                "store double %dadd", "store float %q, ptr %p",
                "store float %u2, ptr %p",
                "@llvm.vgpu.absneg.f32(float %l, i32 1)"},
               "multiply-add");
  EXPECT_TRUE(F.verified());

  // Source modifiers: the float arithmetic and the listed calls.
  EXPECT_TRUE(VGPU::acceptsSourceModifier(By["q"]));
  EXPECT_TRUE(VGPU::acceptsSourceModifier(By["m1"]));
  EXPECT_FALSE(VGPU::acceptsSourceModifier(By["l"]));
  IRBuilder<> B(Main.getEntryBlock().getTerminator());
  Value *Clamp =
      B.CreateCall(F.M->getFunction("llvm.vgpu.clamp.f32"), {Main.getArg(0)});
  EXPECT_TRUE(VGPU::acceptsSourceModifier(cast<Instruction>(Clamp)));
  EXPECT_FALSE(VGPU::acceptsSourceModifier(nullptr));
}

TEST(ComplexExprUtils, WorklistIsFirstInFirstOutWithoutDuplicates) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse("define i32 @main(i32 %a) {\n  %1 = add i32 %a, 1\n"
                      "  %2 = add i32 %1, 2\n  %3 = add i32 %2, 3\n  ret i32 %3\n}\n"));
  std::vector<Instruction *> I;
  for (Instruction &X : F.M->getFunction("main")->getEntryBlock())
    I.push_back(&X);
  VGPU::InstructionWorklist W;
  for (int Round = 0; Round < 3; ++Round) {
    W.push(I[0]);
    W.push(I[1]);
    W.push(I[0]);
    W.push(I[2]);
    W.remove(I[1]);
    EXPECT_EQ(W.size(), 2u);
    EXPECT_EQ(W.pop(), I[0]);
    EXPECT_EQ(W.pop(), I[2]);
    EXPECT_EQ(W.pop(), nullptr);
    EXPECT_TRUE(W.empty());
  }
}

} // namespace
