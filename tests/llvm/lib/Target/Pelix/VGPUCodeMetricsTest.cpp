//===- VGPUCodeMetricsTest.cpp - GPU work in block metrics ----------------===//

#include "VGPUCodeMetrics.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"

#include "gtest/gtest.h"

using namespace llvm;

namespace {

const char *Body =
    "declare float @llvm.sqrt.f32(float)\n"
    "declare half @llvm.vgpu.mad(half, half, half)\n"
    "declare <4 x float> @llvm.vgpu.fsampler(i32, i32)\n"
    "declare i32 @llvm.vgpu.tex(i32)\n"
    "declare i32 @llvm.vgpu.get.sym.loc.by.enum(i32)\n"
    "declare float @llvm.vgpu.fldc(i32)\n"
    "declare <4 x float> @llvm.opencl.read.image2(i32)\n"
    "declare <4 x float> @llvm.opencl.read.image2d(i32)\n"
    "declare void @llvm.vgpu.work.group.barrier()\n"
    "define internal void @once() { ret void }\n"
    "define float @f(<4 x float> %v, i32 %x, half %h, float %y) {\n"
    "  %e = extractelement <4 x float> %v, i32 1\n"
    "  %n = xor i32 %x, -1\n"
    "  %c = call float @llvm.vgpu.fldc(i32 0)\n"
    "  %s = call float @llvm.sqrt.f32(float %y)\n"
    "  %m = call half @llvm.vgpu.mad(half %h, half %h, half %h)\n"
    "  %sym = call i32 @llvm.vgpu.get.sym.loc.by.enum(i32 7)\n"
    "  %t = call i32 @llvm.vgpu.tex(i32 %sym)\n"
    "  %smp = call <4 x float> @llvm.vgpu.fsampler(i32 0, i32 %t)\n"
    "  %smp2 = call <4 x float> @llvm.vgpu.fsampler(i32 1, i32 %t)\n"
    "  %r = call <4 x float> @llvm.opencl.read.image2(i32 0)\n"
    "  %r2 = call <4 x float> @llvm.opencl.read.image2d(i32 0)\n"
    "  call void @llvm.vgpu.work.group.barrier()\n"
    "  call void @once()\n"
    "  %a = fadd half %h, %h\n"
    "  %d = fdiv float %y, %y\n"
    "  ret float %e\n"
    "}\n";

VGPUCodeMetrics measure(LLVMContext &Ctx, unsigned Kind) {
  std::string Text = "@__vorx_gShaderLang = constant <2 x i32> <i32 1, i32 " +
                     std::to_string(Kind) + ">\n" + Body;
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(Text, Err, Ctx);
  EXPECT_TRUE(M) << Err.getMessage().str();
  VGPUCodeMetrics CM;
  const BasicBlock &BB = M->getFunction("f")->getEntryBlock();
  CM.analyzeBasicBlock(&BB, &M->getDataLayout(), nullptr);
  CM.NumBBInsts.clear(); // the block dies with the module
  return CM;
}

} // namespace

TEST(VGPUCodeMetrics, GPUWorkAndFreeIdioms) {
  LLVMContext Ctx;
  VGPUCodeMetrics Frag = measure(Ctx, 1), Compute = measure(Ctx, 7);
  EXPECT_TRUE(Frag.freeShaderIdioms);
  EXPECT_FALSE(Compute.freeShaderIdioms);
  // The extract, the not and the constant load are free in kind 1 only.
  EXPECT_EQ(Compute.NumInsts - Frag.NumInsts, 3u);
  EXPECT_EQ(Frag.NumExpensiveOps, 2u); // sqrt, fdiv
  EXPECT_EQ(Frag.HalfTypeCost, 2u);    // mad on half, fadd on half
  EXPECT_EQ(Frag.OtherTypeCost, 0u);
  EXPECT_EQ(Compute.OtherTypeCost, 1u); // the xor
  EXPECT_EQ(Frag.NumSamplerCalls, 2u);
  EXPECT_EQ(Frag.SampledTextureSymbols.size(), 1u);
  EXPECT_EQ(Frag.NumTextureReadWrites, 1u); // not the depth form
  EXPECT_TRUE(Frag.hasNonDuplicableCall);
  EXPECT_EQ(Frag.NumInlineCandidates, 1u);
  EXPECT_EQ(Frag.NumCalls, 1u);
  EXPECT_EQ(Frag.NumRets, 1u);
  EXPECT_EQ(Frag.NumBlocks, 1u);
  EXPECT_GE(Compute.NumVectorInsts, 5u);
}
