//===- SpirvFrontEndBench.cpp - The SPIR-V front end on three.js modules --===//
//
// vglc-spirv-bench [benchmark options]
//
// glslang's OpenGL modules of three.js's stages (../shared/bench/three, as
// the conformance test makes them: -G --aml --amb --glsl-version 310es
// -Daverage=average_) through the SPIR-V front end alone: decoding, the
// module check and IR generation, stopped before any optimisation. One
// iteration parses every module. The counters give the front end's time
// per 1 000 SPIR-V words, the IR instructions it made per SPIR-V
// instruction of the functions, the modules it accepted and the process's
// peak resident size.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "SpirvConformanceModules.h"
#include "TestClient.h"

#include "gl_core/Context.h"
#include "gl_core/VGLCompiler.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "llvm/IR/Module.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vglc_test::SpirvConformanceModule;

// SPIR-V instructions inside function bodies (OpFunction to OpFunctionEnd).
size_t functionInstructions(const std::vector<uint32_t> &Words) {
  size_t N = 0;
  bool Inside = false;
  for (size_t P = 5; P < Words.size() && Words[P] >> 16; P += Words[P] >> 16) {
    uint32_t Op = Words[P] & 0xFFFF;
    if (Op == 54) // OpFunction
      Inside = true;
    N += Inside;
    if (Op == 56) // OpFunctionEnd
      Inside = false;
  }
  return N;
}

size_t irInstructions(const llvm::Module &M) {
  size_t N = 0;
  for (const llvm::Function &F : M)
    N += F.getInstructionCount();
  return N;
}

const std::vector<SpirvConformanceModule> &threeModules() {
  static const std::vector<SpirvConformanceModule> Modules = [] {
    std::string Dir = VGLC_SHARED_DIR "/bench/three";
    std::string Work = (std::filesystem::temp_directory_path() /
                        ("vglc-spirv-bench-" + std::to_string(::getpid())))
                           .string();
    auto M = vglc_test::glslangStageModules(
        Dir, Work, "-G --aml --amb --glsl-version 310es -Daverage=average_");
    std::error_code EC;
    std::filesystem::remove_all(Work, EC);
    return M;
  }();
  return Modules;
}

double peakResidentKiB() {
  struct rusage U;
  getrusage(RUSAGE_SELF, &U);
  return double(U.ru_maxrss);
}

void BM_SpirvFrontEndThree(benchmark::State &State) {
  const auto &Modules = threeModules();
  if (Modules.empty()) {
    State.SkipWithError("no three.js corpus or no glslangValidator");
    return;
  }
  vglc_test::TestClient Client;
  Client.answerAsTypicalDevice();
  auto *Ctx = static_cast<vglc::Context *>(VGLCCreateContext(&Client.interface()));
  bool OwnPool = !getCurrentPoolAllocatorIfSet();
  if (OwnPool)
    createThreadPool();
  size_t Words = 0, SpirvInstructions = 0;
  for (const auto &M : Modules) {
    Words += M.words.size();
    SpirvInstructions += functionInstructions(M.words);
  }
  double Seconds = 0;
  size_t Accepted = 0, IRCount = 0;
  for (auto _ : State) {
    Accepted = IRCount = 0;
    for (const auto &M : Modules) {
      VGLC_SRCSHADER R{};
      R.stage = M.interfaceStage;
      R.source = M.words.data();
      R.sourceSize = uint32_t(M.words.size() * 4);
      R.options.apiType = 1;
      R.options.entryPoint = "main";
      TInfoSinkPair Sink;
      auto Start = std::chrono::steady_clock::now();
      vglc::VGLCompiler C(M.interfaceStage, &R.options, Ctx,
                          Ctx->getLLVMContext(), &Sink.info);
      GetGlobalPoolAllocator().push();
      unsigned Code = Ctx->runRequest(2, [&] { return C.parse(&R, false); },
                                      &Sink.info);
      Seconds += std::chrono::duration<double>(
                     std::chrono::steady_clock::now() - Start)
                     .count();
      if (Code == 0 && C.getModule()) {
        ++Accepted;
        IRCount += irInstructions(*C.getModule());
      }
      GetGlobalPoolAllocator().pop();
    }
  }
  if (OwnPool)
    destroyThreadPool();
  VGLCDestroyContext(Ctx);
  double Iterations = double(State.iterations());
  State.counters["modules"] = double(Modules.size());
  State.counters["accepted"] = double(Accepted);
  State.counters["us_per_1000_words"] =
      Seconds * 1e6 / Iterations / (double(Words) / 1000.0);
  State.counters["ir_per_spirv_instruction"] =
      SpirvInstructions ? double(IRCount) / double(SpirvInstructions) : 0.0;
  State.counters["peak_rss_KiB"] = peakResidentKiB();
}

BENCHMARK(BM_SpirvFrontEndThree)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
