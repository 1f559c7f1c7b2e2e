//===- SpirvFrontEndBench.cpp - The SPIR-V front end on three.js's stages -===//
//
// vglc-spirv-bench [benchmark options] [--module-report FILE]
//
// Set-up: glslang's SPIR-V modules of the stage files of
// ../shared/bench/three, made with -G --aml --amb --glsl-version 310es
// -Daverage=average_ and kept under the build tree (made again when older
// than their file). Without glslangValidator or the corpus the run is
// skipped with a note.
//
// The benchmarks run every module the front end takes through the compile
// request: "spirv_front_end" stops it once the module is decoded to IR (the
// front end), "spirv_export" runs the whole request that hands back the IR
// shader. The counters give the modules, their words and instructions, so
// that the time per 1 000 words follows, and the process's peak resident
// size.
//
// --module-report writes one line a module: its name, stage, words, SPIR-V
// instructions (all, and those of its functions), the exported module's IR
// instructions, their ratio, its front end's time in microseconds (the
// fastest of three) and its verdict with the refusal's first line. "#"
// lines give the peak resident size after the set-up, after the first
// request of every module and after two more passes, and the resident size
// each module leaves behind over a pass of the front end alone and over one
// of the whole request.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "BenchClient.h"
#include "BenchReport.h"
#include "SpirvModuleCounts.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace vglc_bench;

namespace {

double peakResidentKiB() {
  struct rusage R;
  getrusage(RUSAGE_SELF, &R);
  return double(R.ru_maxrss);
}

// The resident size now (not the peak), from /proc; 0 where it is absent.
double residentKiB() {
  std::ifstream In("/proc/self/statm");
  long Pages = 0, Resident = 0;
  if (!(In >> Pages >> Resident))
    return 0;
  return double(Resident) * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

BenchClient &client() {
  static BenchClient C;
  return C;
}

struct Corpus {
  std::vector<SpirvStageModule> Modules;
  std::vector<const SpirvStageModule *> Taken; // by the front end
  size_t Words = 0, Instructions = 0;          // of the taken modules
};

void runModules(benchmark::State &State, const Corpus &C, bool Whole) {
  size_t Accepted = 0;
  for (auto _ : State) {
    Accepted = 0;
    for (const SpirvStageModule *M : C.Taken) {
      if (Whole) {
        Accepted += runWholeRequest(client(), *M) == 0;
      } else {
        Accepted += runFrontEnd(client(), *M);
      }
    }
  }
  State.counters["modules"] = double(C.Taken.size());
  State.counters["accepted"] = double(Accepted);
  State.counters["words"] = double(C.Words);
  State.counters["instructions"] = double(C.Instructions);
  State.counters["per_1000_words"] = benchmark::Counter(
      double(C.Words) / 1000.0, benchmark::Counter::kIsIterationInvariantRate |
                                    benchmark::Counter::kInvert);
  State.counters["maxrss_MiB"] = peakResidentKiB() / 1024.0;
}

double frontEndMicros(const SpirvStageModule &M) {
  return fastestMicros(3, [&] { runFrontEnd(client(), M); });
}

// The counting pass (the first request of every module), the second pass
// for the resident size modules leave behind, and the report's lines.
void measure(Corpus &C, std::ostream *Report) {
  double SetUpPeak = peakResidentKiB();
  std::vector<ModuleMeasure> Measures;
  double LargestStep = 0;
  std::string LargestStepModule;
  for (const SpirvStageModule &M : C.Modules) {
    double Before = peakResidentKiB();
    Measures.push_back(measureModule(client(), M));
    double Step = peakResidentKiB() - Before;
    if (Step > LargestStep) {
      LargestStep = Step;
      LargestStepModule = M.Name;
    }
    if (Measures.back().FrontEnd) {
      C.Taken.push_back(&M);
      C.Words += M.Words.size();
      C.Instructions += Measures.back().Spirv.Instructions;
    }
  }
  double FirstPassPeak = peakResidentKiB();
  // What the modules leave resident once every one has run: over a pass of
  // the front end alone, then over one of the whole request.
  auto Retained = [&](auto Run) {
    double Start = residentKiB();
    for (const SpirvStageModule *M : C.Taken)
      Run(*M);
    return C.Taken.empty() ? 0.0
                           : (residentKiB() - Start) / double(C.Taken.size());
  };
  double FrontEndRetained = Retained(
      [](const SpirvStageModule &M) { runFrontEnd(client(), M); });
  double WholeRetained = Retained(
      [](const SpirvStageModule &M) { runWholeRequest(client(), M); });
  double SecondPassPeak = peakResidentKiB();

  size_t Refused = 0;
  for (size_t I = 0; I < C.Modules.size(); ++I)
    if (!Measures[I].accepted()) {
      ++Refused;
      std::fprintf(stderr, "vglc-spirv-bench: %s refused: %s\n",
                   C.Modules[I].Name.c_str(), Measures[I].Refusal.c_str());
    }
  std::fprintf(stderr, "vglc-spirv-bench: %zu modules, %zu taken by the front "
                       "end, %zu refused\n",
               C.Modules.size(), C.Taken.size(), Refused);
  if (!Report)
    return;
  std::ostream &R = *Report;
  R << "# modules " << C.Modules.size() << '\n'
    << "# refused " << Refused << '\n'
    << "# peak_after_setup_KiB " << SetUpPeak << '\n'
    << "# peak_after_first_pass_KiB " << FirstPassPeak << '\n'
    << "# peak_after_second_pass_KiB " << SecondPassPeak << '\n'
    << "# largest_first_pass_step_KiB " << LargestStep << ' '
    << (LargestStepModule.empty() ? "-" : LargestStepModule) << '\n'
    << "# retained_per_module_KiB " << FrontEndRetained << ' '
    << WholeRetained << '\n';
  for (size_t I = 0; I < C.Modules.size(); ++I) {
    const SpirvStageModule &M = C.Modules[I];
    const ModuleMeasure &X = Measures[I];
    R << M.Name << ' ' << M.Stage << ' ' << X.Spirv.Words << ' '
      << X.Spirv.Instructions << ' ' << X.Spirv.FunctionInstructions << ' '
      << X.IRInstructions << ' ' << X.ratio() << ' '
      << (X.FrontEnd ? frontEndMicros(M) : 0.0) << ' '
      << (X.accepted() ? "ok" : "refused");
    if (!X.accepted())
      R << ' ' << X.Refusal;
    R << '\n';
  }
}

} // namespace

int main(int Argc, char **Argv) {
  std::string ModuleReport;
  std::vector<char *> Args;
  for (int I = 0; I < Argc; ++I) {
    if (std::strcmp(Argv[I], "--module-report") == 0 && I + 1 < Argc)
      ModuleReport = Argv[++I];
    else
      Args.push_back(Argv[I]);
  }
  int N = int(Args.size());
  benchmark::Initialize(&N, Args.data());
  if (benchmark::ReportUnrecognizedArguments(N, Args.data()))
    return 1;

  const std::string Source = std::string(VGLC_SHARED_DIR) + "/bench/three";
  if (!haveGlslangValidator()) {
    std::fprintf(stderr, "vglc-spirv-bench: glslangValidator is not installed "
                         "(package glslang-tools); skipped\n");
    return 0;
  }
  static Corpus C;
  C.Modules = compileStagesToSpirv(Source, VGLC_BENCH_CACHE_DIR);
  if (C.Modules.empty()) {
    std::fprintf(stderr, "vglc-spirv-bench: corpus %s is absent; skipped\n",
                 Source.c_str());
    return 0;
  }
  int Report = silenceStandardOutput();
  if (Report < 0 || !client().live())
    return 1;
  {
    std::ofstream Out;
    if (!ModuleReport.empty()) {
      Out.open(ModuleReport);
      if (!Out)
        return 1;
    }
    measure(C, ModuleReport.empty() ? nullptr : &Out);
    if (!ModuleReport.empty() && !Out)
      return 1;
  }
  if (C.Taken.empty()) {
    std::fprintf(stderr, "vglc-spirv-bench: the front end took no module\n");
    return 1;
  }
  for (bool Whole : {false, true})
    benchmark::RegisterBenchmark(
        Whole ? "spirv_export/three" : "spirv_front_end/three",
        [Whole](benchmark::State &S) { runModules(S, C, Whole); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);

  runBenchmarksReportingTo(Report);
  return 0;
}
