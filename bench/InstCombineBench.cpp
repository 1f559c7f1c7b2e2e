//===- InstCombineBench.cpp - Time of the GPU instruction combiner --------===//
//
// vglc-instcombine-bench [benchmark options]
//
// Combines generated modules with the late pipeline combiner's switches
// (expand-mem, memset-only, switch4, narrow-stores) on a GPU triple. Each
// module holds functions of GPU multiply-add chains, min/max clamps of
// unsigned sources, a clamped float conversion cut to 16 bits and memsets
// of fixed and variable lengths. The counters
// give per module the combiner's time, its rounds, LLVM's share of the time,
// the memset loops made and the stores merged.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "GPUBenchModule.h"

#include "llvm/Passes/PassBuilder.h"
#include "llvm/VGPU/VGPUInstCombine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace llvm;

namespace {

std::string moduleText(unsigned Functions) {
  std::string S = R"(
declare i32 @llvm.vgpu.umad.i32(i32, i32, i32)
declare i32 @llvm.vgpu.umull16.i32(i32, i32)
declare float @llvm.vgpu.mad.f32(float, float, float)
declare float @llvm.vgpu.max.f32(float, float)
declare float @llvm.vgpu.min.f32(float, float)
declare void @llvm.memset.p0.i32(ptr, i8, i32, i1)
)";
  for (unsigned F = 0; F < Functions; ++F) {
    std::string N = std::to_string(F);
    S += "define float @f" + N +
         "(ptr %p, i32 %x, i32 %n, i8 %b, float %c) {\n"
         "  %m = and i32 %x, 65535\n"
         "  %u = call i32 @llvm.vgpu.umull16.i32(i32 %m, i32 %x)\n"
         "  %a = call i32 @llvm.vgpu.umad.i32(i32 %u, i32 1, i32 %x)\n"
         "  %k = call i32 @llvm.vgpu.umad.i32(i32 300, i32 " + N +
         ", i32 %a)\n"
         "  %i = uitofp i8 %b to float\n"
         "  %h = call float @llvm.vgpu.max.f32(float 0.0, float %i)\n"
         "  %d = call float @llvm.vgpu.mad.f32(float 1.0, float %h, float %c)\n"
         "  %e = sitofp i32 %k to float\n"
         "  %r0 = fadd float %d, %e\n"
         "  %l0 = call float @llvm.vgpu.max.f32(float %c, float 0.0)\n"
         "  %l1 = call float @llvm.vgpu.min.f32(float %l0, float 65535.0)\n"
         "  %lc = fptoui float %l1 to i32\n"
         "  %lt = trunc i32 %lc to i16\n"
         "  %lz = zext i16 %lt to i32\n"
         "  %lf = uitofp i32 %lz to float\n"
         "  %r = fadd float %r0, %lf\n"
         "  call void @llvm.memset.p0.i32(ptr align 4 %p, i8 %b, i32 " +
         std::to_string(8 + F % 57) +
         ", i1 false)\n"
         "  call void @llvm.memset.p0.i32(ptr %p, i8 0, i32 %n, i1 false)\n"
         "  ret float %r\n}\n";
  }
  return S;
}

void BM_LateCombiner(benchmark::State &State) {
  unsigned Functions = unsigned(State.range(0));
  std::string Text = moduleText(Functions);
  vgpu::InstCombineCounts Total;
  unsigned Modules = 0;
  std::unique_ptr<GPUBenchModule> Owner;
  for (auto _ : State) {
    Module *M = freshModule(State, Owner, Text);
    if (!M)
      return;
    LoopAnalysisManager LAM;
    FunctionAnalysisManager FAM;
    CGSCCAnalysisManager CGAM;
    ModuleAnalysisManager MAM;
    PassBuilder PB;
    PB.registerModuleAnalyses(MAM);
    PB.registerCGSCCAnalyses(CGAM);
    PB.registerFunctionAnalyses(FAM);
    PB.registerLoopAnalyses(LAM);
    PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
    ModulePassManager MPM;
    MPM.addPass(createModuleToFunctionPassAdaptor(vgpu::VGPUInstCombinePass(
        {false, true, true, true, true}, &Total)));
    State.ResumeTiming();
    MPM.run(*M, MAM);
    State.PauseTiming();
    Owner.reset();
    ++Modules;
    State.ResumeTiming();
  }
  double PerModule = Modules ? 1.0 / Modules : 0;
  State.counters["combine_s"] = Total.TotalSeconds * PerModule;
  State.counters["rounds"] = Total.Rounds * PerModule;
  State.counters["llvm_share"] =
      Total.TotalSeconds > 0 ? Total.LLVMSeconds / Total.TotalSeconds : 0;
  State.counters["memset_loops"] = Total.MemSetLoops * PerModule;
  State.counters["stores_merged"] = Total.StoresMerged * PerModule;
}
BENCHMARK(BM_LateCombiner)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
