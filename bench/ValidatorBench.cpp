//===- ValidatorBench.cpp - Instruction validator speed ------------------===//
//
// vglc-validator-bench --modules DIR [benchmark options]
//
// Validator/<module>: the instruction validator on every machine function
// of each .mir file of DIR (allocated machine code, as the encoder corpus
// test keeps it), read afresh outside the timing; counter ns_per_1000 is
// the time per 1,000 instructions. ValidatorMaps: building the opcode maps
// of the move/convert, memory and texture checkers, which every validated
// function does once.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "BackendBenchTarget.h"
#include "GPUBenchModule.h"

#include "VGPUInstructionValidator.h"
#include "VGPUInstructionValidatorChecks.h"

#include "llvm/VGPU/VGPUAssert.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace llvm;

namespace {

void BM_Validator(benchmark::State &State, const ModuleSource *Src) {
  uint64_t Instructions = 0;
  double Seconds = 0;
  for (auto _ : State) {
    State.PauseTiming();
    auto Mod = std::make_unique<BenchMirModule>();
    if (!Mod->load(State, Src->Text))
      return;
    VGPUInstructionValidator V(Mod->TM.get());
    State.ResumeTiming();
    auto Start = std::chrono::steady_clock::now();
    try {
      for (Function &F : *Mod->M)
        if (MachineFunction *MF = Mod->MMI->getMachineFunction(F))
          V.runOnMachineFunction(*MF);
    } catch (const vgpu::FatalError &E) {
      State.SkipWithError(E.what());
      return;
    }
    Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                             Start)
                   .count();
    State.PauseTiming();
    for (Function &F : *Mod->M)
      if (MachineFunction *MF = Mod->MMI->getMachineFunction(F))
        for (MachineBasicBlock &MBB : *MF)
          Instructions += MBB.size();
    Mod.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(Instructions));
  State.counters["ns_per_1000"] = benchmark::Counter(
      Instructions ? Seconds * 1e12 / double(Instructions) : 0);
}

void BM_ValidatorMaps(benchmark::State &State, const ModuleSource *Src) {
  auto Mod = std::make_unique<BenchMirModule>();
  if (!Mod->load(State, Src->Text))
    return;
  for (auto _ : State) {
    vgpu_iv::MVnCVTChecker Moves(*Mod->TM);
    vgpu_iv::LDSTChecker Memory(*Mod->TM);
    vgpu_iv::TextureChecker Texture(*Mod->TM);
    vgpu_iv::initMVnCVTSpecs(Moves);
    vgpu_iv::initLDSTSpecs(Memory);
    vgpu_iv::initTextureSpecs(Texture);
    benchmark::DoNotOptimize(Memory.LDSTSpecMap.size());
  }
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<char *> Args;
  std::string Dir = requireModulesOption(Argc, Argv, Args);
  if (Dir.empty())
    return 2;
  initializeVGPUTarget();
  static const std::vector<ModuleSource> Modules = loadMirDir(Dir);
  for (const ModuleSource &S : Modules)
    benchmark::RegisterBenchmark(("Validator/" + S.Name).c_str(), BM_Validator, &S)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(20);
  if (!Modules.empty())
    benchmark::RegisterBenchmark("ValidatorMaps", BM_ValidatorMaps, &Modules.front())
        ->Unit(benchmark::kMicrosecond);
  return runRegisteredBenchmarks(Args);
}
