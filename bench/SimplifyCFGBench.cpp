//===- SimplifyCFGBench.cpp - Time of the GPU CFG simplifier --------------===//
//
// vglc-simplifycfg-bench [benchmark options]
//
// Simplifies generated fragment-shader-like modules on a GPU triple with
// kill merging on, with the tuning flags the GL pipeline gives a module
// (if-conversion threshold 30, extra instructions) or with none. Each
// function holds branch diamonds with cheap and
// costly arms, one-sided ifs, kills under conditions, an or-chain of
// equality compares, a uniform getbit branch and a loop. The counters give
// per module the pass's time, its sweeps over the blocks, the blocks it
// simplified, the selects it formed and the conditional branches and
// switches left against those there were.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "GPUBenchModule.h"

#include "llvm/IR/Instructions.h"
#include "llvm/VGPU/ModuleTuningFlags.h"
#include "llvm/VGPU/VGPUSimplifyCFG.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

using namespace llvm;

namespace {

std::string functionText(unsigned F) {
  std::string N = std::to_string(F);
  std::string K = std::to_string(F % 7 + 1);
  return "define float @f" + N +
         "(float %a, float %b, i32 %x, i32 %m, ptr %out) {\n"
         "entry:\n"
         "  %c0 = fcmp olt float %a, %b\n"
         "  br i1 %c0, label %t0, label %e0\n"
         "t0:\n"
         "  %v0 = fmul float %a, 2.0\n"
         "  br label %j0\n"
         "e0:\n"
         "  %w0 = fadd float %b, 1.0\n"
         "  br label %j0\n"
         "j0:\n"
         "  %p0 = phi float [ %v0, %t0 ], [ %w0, %e0 ]\n"
         // A one-sided if with a kill.
         "  %c1 = fcmp ogt float %p0, 0.5\n"
         "  br i1 %c1, label %t1, label %j1\n"
         "t1:\n"
         "  %k1 = fcmp olt float %a, 0.0\n"
         "  call void @llvm.vgpu.kill(i1 %k1)\n"
         "  %v1 = fadd float %p0, %a\n"
         "  br label %j1\n"
         "j1:\n"
         "  %p1 = phi float [ %v1, %t1 ], [ %p0, %j0 ]\n"
         // Two kills in a row.
         "  %k2 = fcmp ogt float %b, 8.0\n"
         "  call void @llvm.vgpu.kill(i1 %k2)\n"
         "  %k3 = fcmp olt float %p1, -8.0\n"
         "  call void @llvm.vgpu.kill(i1 %k3)\n"
         // An or-chain of equalities.
         "  %e1 = icmp eq i32 %x, " + K + "\n"
         "  %e2 = icmp eq i32 %x, 9\n"
         "  %e3 = icmp eq i32 %x, 12\n"
         "  %o1 = or i1 %e1, %e2\n"
         "  %o2 = or i1 %o1, %e3\n"
         "  br i1 %o2, label %hit, label %miss\n"
         "hit:\n"
         "  store float %p1, ptr %out\n"
         "  br label %j2\n"
         "miss:\n"
         "  %q = getelementptr float, ptr %out, i32 1\n"
         "  store float %b, ptr %q\n"
         "  br label %j2\n"
         // A diamond whose arms cost too much to speculate.
         "j2:\n"
         "  %c3 = fcmp une float %p1, %b\n"
         "  br i1 %c3, label %t3, label %e3b\n"
         "t3:\n"
         "  %s1 = call float @llvm.sqrt.f32(float %p1)\n"
         "  %s2 = fdiv float %s1, %b\n"
         "  %s3 = fmul float %s2, %s2\n"
         "  %s4 = fdiv float %s3, %a\n"
         "  br label %j3\n"
         "e3b:\n"
         "  %u1 = fdiv float %a, %b\n"
         "  %u2 = fdiv float %u1, %p1\n"
         "  %u3 = fmul float %u2, %u1\n"
         "  br label %j3\n"
         "j3:\n"
         "  %p3 = phi float [ %s4, %t3 ], [ %u3, %e3b ]\n"
         // A loop over the mask's bits.
         "  br label %loop\n"
         "loop:\n"
         "  %i = phi i32 [ 0, %j3 ], [ %i1, %body ]\n"
         "  %acc = phi float [ %p3, %j3 ], [ %acc1, %body ]\n"
         "  %bit = lshr i32 %m, %i\n"
         "  %lo = and i32 %bit, 1\n"
         "  %on = icmp ne i32 %lo, 0\n"
         "  br i1 %on, label %add, label %body\n"
         "add:\n"
         "  %acc0 = fadd float %acc, 1.0\n"
         "  br label %body\n"
         "body:\n"
         "  %acc1 = phi float [ %acc0, %add ], [ %acc, %loop ]\n"
         "  %i1 = add i32 %i, 1\n"
         "  %more = icmp ult i32 %i1, 4\n"
         "  br i1 %more, label %loop, label %done\n"
         "done:\n"
         "  ret float %acc1\n"
         "}\n";
}

std::string moduleText(unsigned Functions) {
  std::string S = "declare void @llvm.vgpu.kill(i1)\n"
                  "declare float @llvm.sqrt.f32(float)\n";
  for (unsigned F = 0; F < Functions; ++F)
    S += functionText(F);
  return S;
}

struct Branches {
  unsigned Selects = 0, Branches = 0;
};

Branches countBranches(const Module &M) {
  Branches B;
  for (const Function &F : M)
    for (const BasicBlock &BB : F)
      for (const Instruction &I : BB) {
        B.Selects += isa<SelectInst>(I);
        if (auto *Br = dyn_cast<BranchInst>(&I))
          B.Branches += Br->isConditional();
        B.Branches += isa<SwitchInst>(I);
      }
  return B;
}

void BM_SimplifyCFG(benchmark::State &State) {
  unsigned Functions = unsigned(State.range(0));
  bool PipelineFlags = State.range(1) != 0;
  std::string Text = moduleText(Functions);
  vgpu::SimplifyCFGCounts Total;
  double Seconds = 0;
  unsigned Modules = 0, SelectsFormed = 0, BranchesBefore = 0,
           BranchesLeft = 0;
  std::unique_ptr<GPUBenchModule> Owner;
  for (auto _ : State) {
    Module *M = freshModule(State, Owner, Text);
    if (!M)
      return;
    if (PipelineFlags)
      vgpu::setSimplifyCFGModuleFlags(*M, 30, 1);
    Branches Before = countBranches(*M);
    State.ResumeTiming();
    auto Start = std::chrono::steady_clock::now();
    for (Function &F : *M)
      vgpu::CFGSimplifyPass(/*MergeKills=*/true, &Total).runOnFunction(F);
    Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                             Start)
                   .count();
    State.PauseTiming();
    Branches After = countBranches(*M);
    SelectsFormed += After.Selects - Before.Selects;
    BranchesBefore += Before.Branches;
    BranchesLeft += After.Branches;
    Owner.reset();
    ++Modules;
    State.ResumeTiming();
  }
  double PerModule = Modules ? 1.0 / Modules : 0;
  State.counters["pass_s"] = Seconds * PerModule;
  State.counters["sweeps"] = Total.Sweeps * PerModule;
  State.counters["blocks_simplified"] = Total.BlocksSimplified * PerModule;
  State.counters["selects_formed"] = SelectsFormed * PerModule;
  State.counters["branches_before"] = BranchesBefore * PerModule;
  State.counters["branches_left"] = BranchesLeft * PerModule;
}
BENCHMARK(BM_SimplifyCFG)
    ->ArgNames({"functions", "pipeline_flags"})
    ->Args({8, 1})
    ->Args({64, 1})
    ->Args({64, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
