//===- UniformityAnalysisTest.cpp - Reading the marks, the legacy pass ----===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/VGPU/UniformityAnalysis.h"

#include <gtest/gtest.h>

using namespace llvm;

namespace {

std::unique_ptr<Module> parse(LLVMContext &Ctx, const char *Text) {
  SMDiagnostic Err;
  auto M = parseAssemblyString(Text, Err, Ctx);
  if (!M)
    Err.print("UniformityAnalysisTest", errs());
  return M;
}

Instruction *findInst(Module &M, StringRef Name) {
  for (Function &F : M)
    for (Instruction &I : instructions(F))
      if (I.getName() == Name)
        return &I;
  return nullptr;
}

TEST(UniformityAnalysis, IsMarkedUniformReadsTheMark) {
  LLVMContext Ctx;
  auto M = parse(Ctx, R"(
define i32 @f(i32 %x) {
  %a = add i32 %x, 1
  %b = add i32 %a, 1
  %c = add i32 %b, 1, !uniform !{i64 1}
  %d = add i32 %c, 1, !uniform !{!"3"}
  ret i32 %d
}
)");
  ASSERT_TRUE(M);
  Instruction *A = findInst(*M, "a");
  Instruction *B = findInst(*M, "b");
  EXPECT_FALSE(vgpu::isMarkedUniform(A));
  const struct {
    unsigned Mark;
    bool Uniform;
  } Cases[] = {{0, true}, {1, true}, {2, false}, {3, true}, {4, false}, {7, false}};
  for (const auto &C : Cases) {
    vgpu::setUniformMark(B, C.Mark);
    EXPECT_EQ(vgpu::isMarkedUniform(B), C.Uniform) << C.Mark;
  }
  // A mark of another integer type still counts; a non-integer never.
  EXPECT_TRUE(vgpu::isMarkedUniform(findInst(*M, "c")));
  EXPECT_FALSE(vgpu::isMarkedUniform(findInst(*M, "d")));
}

// The legacy pass as the code-generation step runs it, with its analyses
// computed on the fly per function.
TEST(UniformityAnalysis, LegacyPassMarksLikeTheWrapper) {
  LLVMContext Ctx;
  auto M = parse(Ctx, R"(
declare i32 @llvm.opencl.get.local.id(i32)
define i32 @f(ptr addrspace(2) %p) {
entry:
  %a = load i32, ptr addrspace(2) %p
  %id = call i32 @llvm.opencl.get.local.id(i32 0)
  %c = icmp eq i32 %id, 0
  br i1 %c, label %t, label %j
t:
  %u = add i32 %a, 1
  br label %j
j:
  %r = phi i32 [ %u, %t ], [ %a, %entry ]
  ret i32 %r
}
define i32 @g(i32 %x) {
  %y = add i32 %x, 1
  ret i32 %y
}
)");
  ASSERT_TRUE(M);
  legacy::PassManager PM;
  PM.add(createUniformityAnalysisPass(false));
  EXPECT_TRUE(PM.run(*M));
  EXPECT_EQ(vgpu::getUniformMark(findInst(*M, "a")), 3);
  EXPECT_EQ(vgpu::getUniformMark(findInst(*M, "id")), -1);
  EXPECT_EQ(vgpu::getUniformMark(findInst(*M, "u")), 0);
  EXPECT_EQ(vgpu::getUniformMark(findInst(*M, "r")), -1);
  EXPECT_EQ(vgpu::getUniformMark(findInst(*M, "y")), 3);
}

} // namespace
