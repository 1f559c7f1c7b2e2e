//===- EncoderBench.cpp - Encoder speed and object size -------------------===//
//
// vglc-encoder-bench --modules DIR [benchmark options]
//
// Encoder/<module>: the module encoder on the machine functions of each .mir
// file of DIR (allocated machine code, as the encoder corpus test keeps it),
// read afresh for every run outside the timing. Counters: instructions
// encoded per second (items_per_second), code words and object bytes of the
// module's GPU object. bench/run.sh encoder runs it on the three.js stages.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "BackendBenchTarget.h"
#include "GPUBenchModule.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetObjGen.h"

#include "llvm/lib/VCC/Object/ShaderObject.h"
#include "llvm/VGPU/VGPUAssert.h"


#include <benchmark/benchmark.h>

#include <algorithm>

using namespace llvm;

namespace {

void BM_Encoder(benchmark::State &State, const ModuleSource *Src) {
  uint64_t Words = 0, Bytes = 0;
  for (auto _ : State) {
    State.PauseTiming();
    auto Mod = std::make_unique<BenchMirModule>();
    if (!Mod->load(State, Src->Text))
      return;
    VGPUEncodedObject Obj;
    VGPUModuleEncoderPass P(*Mod->TM, "", &Obj, 0, 0, false);
    P.setMachineModuleInfo(Mod->MMI.get());
    State.ResumeTiming();
    try {
      P.encodeModule(*Mod->M);
    } catch (const vgpu::FatalError &E) {
      State.SkipWithError(E.what());
      return;
    }
    State.PauseTiming();
    vcc::ShaderObjectReader R(Obj.Bytes.data(), Obj.Bytes.size());
    vcc::ShaderObjectSectionEntry Code;
    if (R.findSection(vcc::SECT_SHADER_CODE, Code))
      Words += Code.count;
    Bytes += Obj.Bytes.size();
    Mod.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(Words));
  double N = double(std::max<int64_t>(State.iterations(), 1));
  State.counters["words"] = benchmark::Counter(double(Words) / N);
  State.counters["object_bytes"] = benchmark::Counter(double(Bytes) / N);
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
    benchmark::RegisterBenchmark(("Encoder/" + S.Name).c_str(), BM_Encoder, &S)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(20);
  return runRegisteredBenchmarks(Args);
}
