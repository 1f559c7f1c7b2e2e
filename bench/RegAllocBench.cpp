//===- RegAllocBench.cpp - The greedy allocator on selected MIR -----------===//
//
// vglc-regalloc-bench --modules DIR [benchmark options]
//
// Allocation/<stage>: the allocation part of the pipeline (finalize-isel,
// livevars, phi-node-elimination, twoaddressinstruction, register-coalescer,
// vgpu-regalloc) on each .mir file of DIR, the machine code that selection
// printed for one stage. The time is the allocator's alone, its analyses
// computed. Counters: virtual registers, microseconds per 1000 virtual
// registers, live ranges spilled, split and evicted, and full registers
// used. bench/run.sh regalloc runs it on the three.js stages.
//
//===----------------------------------------------------------------------===//

#include "AllocationChecker.h"
#include "GPUBenchModule.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPURegisterInfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace llvm;
using namespace vglc_test;

namespace {

void BM_Allocation(benchmark::State &State, const ModuleSource *S) {
  AllocationOptions O;
  O.Before = {"finalize-isel", "livevars", "phi-node-elimination",
              "twoaddressinstruction", "register-coalescer"};
  O.Rewrite = false;
  AllocationRun R;
  for (auto _ : State) {
    R = allocateMIR(S->Text, O);
    if (!R.Error.empty()) {
      State.SkipWithError(R.Error.c_str());
      return;
    }
    State.SetIterationTime(R.AllocSeconds);
  }
  unsigned MaxFull = 0;
  for (const auto &[V, P] : R.Assigned)
    if (P >= VGPU::R0_a && P < VGPU::R0_a + 192)
      MaxFull = std::max(MaxFull, P - unsigned(VGPU::R0_a) + 1);
  State.counters["vregs"] = R.VirtRegs;
  State.counters["us_per_1000_vregs"] =
      R.VirtRegs ? R.AllocSeconds * 1e6 * 1000 / R.VirtRegs : 0;
  State.counters["spills"] = R.Spills;
  State.counters["splits"] = R.Splits;
  State.counters["evictions"] = R.Evictions;
  State.counters["full_regs"] = MaxFull;
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<char *> Args;
  std::string Dir = requireModulesOption(Argc, Argv, Args);
  if (Dir.empty())
    return 2;
  static const std::vector<ModuleSource> Files = loadMirDir(Dir);
  for (const ModuleSource &S : Files)
    benchmark::RegisterBenchmark(("Allocation/" + S.Name).c_str(), BM_Allocation,
                                 &S)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->Iterations(5);
  return runRegisteredBenchmarks(Args);
}
