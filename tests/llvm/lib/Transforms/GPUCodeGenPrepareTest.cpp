//===- GPUCodeGenPrepareTest.cpp - Intrinsic families, legacy order -------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/VGPU/GPUCodeGenPrepare.h"
#include "llvm/VGPU/UniformityAnalysis.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <gtest/gtest.h>

#include <string>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

namespace {

unsigned idOf(const std::string &Name) {
  for (unsigned Id = VI::FirstVGPUIntrinsic; Id < VI::EndOfVGPUIntrinsics; ++Id)
    if (VI::getBaseName(Id) == Name)
      return Id;
  return 0;
}

TEST(GPUCodeGenPrepare, IntrinsicFamiliesAreExactlyTheirRuns) {
  unsigned Combines = 0, Maps = 0;
  for (unsigned N = 2; N <= 32; ++N)
    for (const char *Kind : {"f", "i"}) {
      unsigned C = idOf(std::string("llvm.vgpu.") + Kind + "combine" +
                        std::to_string(N));
      unsigned M = idOf(std::string("llvm.vgpu.") + Kind + "create.map" +
                        std::to_string(N));
      ASSERT_NE(C, 0u);
      ASSERT_NE(M, 0u);
      EXPECT_TRUE(vgpu::isCombineIntrinsic(C));
      EXPECT_FALSE(vgpu::isCreateMapIntrinsic(C));
      EXPECT_TRUE(vgpu::isCreateMapIntrinsic(M));
      EXPECT_FALSE(vgpu::isCombineIntrinsic(M));
    }
  for (unsigned Id = 1; Id < VI::EndOfVGPUIntrinsics; ++Id) {
    Combines += vgpu::isCombineIntrinsic(Id);
    Maps += vgpu::isCreateMapIntrinsic(Id);
  }
  EXPECT_EQ(Combines, 62u);
  EXPECT_EQ(Maps, 62u);
}

// The code-generation step's order: the marks, then the early and the late
// part of the preparation, as hand-registered legacy passes.
TEST(GPUCodeGenPrepare, LegacyPassesRunInTheirOrder) {
  LLVMContext Ctx;
  vgpu::setTargetTriple(Ctx, "mk3av1-mobile-win32");
  SMDiagnostic Err;
  auto M = parseAssemblyString(R"(
define i16 @f(ptr addrspace(2) %p, i16 %z, i32 %x, i32 %y) {
  %a = load i16, ptr addrspace(2) %p
  %q = mul i16 %a, %a
  %r = add i16 %q, %z
  %j = and i32 %y, 31
  %s = shl i32 %x, %j
  %w = add i32 %s, 1
  %t = trunc i32 %w to i16
  %u = add i16 %r, %t
  ret i16 %u
}
)",
                               Err, Ctx);
  ASSERT_TRUE(M);
  legacy::FunctionPassManager FPM(M.get());
  FPM.add(createGPUCodeGenPreparePass());
  FPM.add(createGPUCodeGenPrepareLatePass());
  legacy::PassManager PM;
  PM.add(createUniformityAnalysisPass(false));
  PM.run(*M);
  FPM.doInitialization();
  for (Function &F : *M)
    FPM.run(F);
  FPM.doFinalization();
  Function &F = *M->getFunction("f");
  bool Imad = false, Masked = false;
  for (Instruction &I : instructions(F)) {
    if (auto *CI = dyn_cast<CallInst>(&I))
      Imad |= CI->getCalledFunction()->getName() == "llvm.vgpu.imad.i16";
    if (I.getOpcode() == Instruction::And)
      Masked = true;
    // The new call is an unmarked operand of a marked add: it gets 0.
    if (isa<CallInst>(I)) {
      EXPECT_EQ(vgpu::getUniformMark(&I), 0);
    }
  }
  EXPECT_TRUE(Imad);
  EXPECT_FALSE(Masked);
  EXPECT_TRUE(F.hasFnAttribute("perwavepmlayoutsafe"));
}

} // namespace
