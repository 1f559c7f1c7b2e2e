//===- GLPipelineBench.cpp - Time of the GL main pipeline and rerolling ---===//
//
// vglc-gl-pipeline-bench [--modules DIR] [benchmark options]
//
// GLPipeline/<module>: both GL pipelines over each module (.ll or .bc) of
// DIR, e.g. the IR shaders that `vglcc compile -o` writes for the
// application shaders of ../shared/bench/three; without DIR, over a
// generated module of loops, private arrays and texture samples. The
// counters give the pipeline's total and each pass's milliseconds per run.
// Reroll/<groups>: "loop-reroll" on one block of that many groups of 24
// instructions (600 groups: 14403 instructions).
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "GPUBenchModule.h"

#include "gl_core/GLPassManagerBuilder.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPULoopPasses.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// The module measured when no directory is given. Its loop runs eight times (%i from 0 to 7) and
// %k = %i & 3 walks the four-entry private array twice, so the samples are scaled by 1, 0.5, 0.25,
// 0.125 and then the same again. The sum is stored through %o, which keeps the samples and the
// array reads from being dead code.
std::string generatedModule() {
  return R"(
@__vorx_gShaderLang = internal constant <4 x i32> <i32 1, i32 1, i32 0, i32 0>
declare <4 x float> @llvm.vgpu.fsampler.v4f32(i32, i32, <2 x float>)

define void @main(ptr %o, i32 %n, float %x) {
entry:
  %tab = alloca [4 x float], align 4
  %t0 = getelementptr [4 x float], ptr %tab, i32 0, i32 0
  %t1 = getelementptr [4 x float], ptr %tab, i32 0, i32 1
  %t2 = getelementptr [4 x float], ptr %tab, i32 0, i32 2
  %t3 = getelementptr [4 x float], ptr %tab, i32 0, i32 3
  store float 1.0, ptr %t0, align 4
  store float 0.5, ptr %t1, align 4
  store float 0.25, ptr %t2, align 4
  store float 0.125, ptr %t3, align 4
  br label %h
h:
  %i = phi i32 [ 0, %entry ], [ %i1, %h ]
  %acc = phi <4 x float> [ zeroinitializer, %entry ], [ %a, %h ]
  %f = sitofp i32 %i to float
  %c = insertelement <2 x float> undef, float %f, i32 0
  %s = call <4 x float> @llvm.vgpu.fsampler.v4f32(i32 0, i32 0, <2 x float> %c)
  %k = and i32 %i, 3
  %w = getelementptr [4 x float], ptr %tab, i32 0, i32 %k
  %wv = load float, ptr %w, align 4
  %wb = insertelement <4 x float> undef, float %wv, i32 0
  %ws = shufflevector <4 x float> %wb, <4 x float> undef, <4 x i32> zeroinitializer
  %m = fmul <4 x float> %s, %ws
  %a = fadd <4 x float> %acc, %m
  %i1 = add i32 %i, 1
  %e = icmp slt i32 %i1, 8
  br i1 %e, label %h, label %done
done:
  %q = getelementptr <4 x float>, ptr %o, i32 %n
  store <4 x float> %a, ptr %q, align 16
  ret void
}
)";
}

std::vector<ModuleSource> loadModules(const std::string &Dir) {
  std::vector<ModuleSource> Out;
  // An empty Dir still yields one entry, so a run without the option registers one benchmark
  // instead of none.
  if (Dir.empty()) {
    Out.push_back({"generated", generatedModule()});
    return Out;
  }
  return loadModuleDir(Dir);
}

// ",timer!wall_time!<name>,<ms>" entries of the report, by name.
std::map<std::string, double> passTimes(LLVMContext &Ctx) {
  SmallString<1024> Report;
  vgpu::writePassTimingReport(Ctx, Report);
  std::map<std::string, double> Out;
  StringRef R = Report;
  const StringRef Key = ",timer!wall_time!";
  // For an entry ",timer!wall_time!foo,1.5,..." Rest starts at "foo,1.5,...", the name is cut at
  // the first comma and the value at the next one or at the end of the report. A name with no
  // comma after it ends the scan.
  for (size_t At = R.find(Key); At != StringRef::npos; At = R.find(Key, At + 1)) {
    StringRef Rest = R.substr(At + Key.size());
    size_t Comma = Rest.find(',');
    if (Comma == StringRef::npos)
      break;
    StringRef Name = Rest.take_front(Comma), Value = Rest.drop_front(Comma + 1);
    Value = Value.take_until([](char C) { return C == ','; });
    double Ms = 0;
    // getAsDouble returns true on failure, so a value that is not a number is left out. Entries
    // with the same name add up.
    if (!Value.getAsDouble(Ms))
      Out[Name.str()] += Ms;
  }
  return Out;
}

// Each iteration parses its own module, because the pipeline changes the one it is given.
// freshModule leaves the timing paused, so only the pipeline call is measured; an early return
// marks the state as failed and sets no counters.
void BM_GLPipeline(benchmark::State &State, const ModuleSource *Src) {
  std::map<std::string, double> Passes;
  double Total = 0;
  for (auto _ : State) {
    std::unique_ptr<GPUBenchModule> Owner;
    Module *M = freshModule(State, Owner, Src->Text);
    if (!M)
      return;
    unsigned char On = 1;
    // The slot gets the address of On, a local of this iteration, and is set back to null below
    // before the module is freed.
    vgpu::setSlotPtr<unsigned char>(M->getContext(), vgpu::SlotPassTiming, &On);
    vglc::GLPipelineRequest Q;
    Q.Stage = 1;
    // The module may hold loops: the loop passes run.
    Q.ShaderFlags = 1u << 4;
    std::string Error;
    State.ResumeTiming();
    // This second clock sits inside the resumed region, so total_ms leaves out the cost of pausing
    // and resuming.
    auto Start = std::chrono::steady_clock::now();
    unsigned R = vglc::runGLPipeline(*M, Q, Error);
    Total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start)
                 .count();
    State.PauseTiming();
    if (R != 0) {
      State.SkipWithError(("pipeline refused the module: " + Error).c_str());
      return;
    }
    // The report is read from the module's context, so this has to come before Owner.reset(),
    // which destroys that context.
    for (const auto &[Name, Ms] : passTimes(M->getContext()))
      Passes[Name] += Ms;
    vgpu::setSlotPtr<unsigned char>(M->getContext(), vgpu::SlotPassTiming, nullptr);
    Owner.reset();
    State.ResumeTiming();
  }
  double N = double(State.iterations());
  State.counters["total_ms"] = Total / N;
  for (const auto &[Name, Ms] : Passes)
    State.counters[Name] = Ms / N;
}

// Builds one straight block. A group is an address, a load, 19 chained multiplies, an add, an
// address and a store: 24 instructions. The first store, the last store and the return add 3, so
// 600 groups give 600 * 24 + 3 = 14403.
std::string rerollText(unsigned Groups) {
  std::string S = "define void @f(ptr %in, ptr %out, ptr %res, float %x) {\n"
                  "entry:\n  store float 0.0, ptr %res\n";
  std::string Prev = "%x";
  for (unsigned K = 0; K < Groups; ++K) {
    std::string G = std::to_string(K);
    S += "  %g" + G + " = getelementptr float, ptr %in, i32 " + G + "\n";
    S += "  %l" + G + " = load float, ptr %g" + G + "\n";
    std::string Last = "%l" + G;
    for (unsigned J = 0; J < 19; ++J) {
      std::string N = "%m" + G + "_" + std::to_string(J);
      S += "  " + N + " = fmul float " + Last + ", %x\n";
      Last = N;
    }
    // Each group adds to the sum of the group before it, starting from %x, so the groups form one
    // serial reduction and also store every partial sum.
    S += "  %s" + G + " = fadd float " + Prev + ", " + Last + "\n";
    S += "  %o" + G + " = getelementptr float, ptr %out, i32 " + G + "\n";
    S += "  store float %s" + G + ", ptr %o" + G + "\n";
    Prev = "%s" + G;
  }
  // With no groups Prev is still "%x", so the text stays valid.
  return S + "  store float " + Prev + ", ptr %res\n  ret void\n}\n";
}

void BM_Reroll(benchmark::State &State) {
  // The text is built once; each iteration parses it again, since rerolling rewrites the function.
  const std::string Text = rerollText(unsigned(State.range(0)));
  size_t Rerolled = 0;
  for (auto _ : State) {
    std::unique_ptr<GPUBenchModule> Owner;
    Module *M = freshModule(State, Owner, Text);
    if (!M)
      return;
    Function &F = *M->getFunction("f");
    // Taken before rerolling, while the timing is still paused, so it is the size of the input
    // block.
    State.counters["instructions"] = double(F.getEntryBlock().size());
    State.ResumeTiming();
    Rerolled += vgpu::rerollLoops(F);
    State.PauseTiming();
    Owner.reset();
    State.ResumeTiming();
  }
  State.counters["rerolled"] = double(Rerolled) / double(State.iterations());
}
// The larger size has 2400 * 24 + 3 = 57603 instructions, about four times the smaller, which
// shows how the time grows with the block.
BENCHMARK(BM_Reroll)->Arg(600)->Arg(2400)->Unit(benchmark::kMillisecond);

} // namespace

int main(int Argc, char **Argv) {
  std::vector<char *> Args;
  std::string Dir = takeModulesOption(Argc, Argv, Args);
  // The benchmarks registered below keep pointers to these elements, so the vector must stay alive
  // and unchanged until the runs are over.
  static const std::vector<ModuleSource> Modules = loadModules(Dir);
  for (const ModuleSource &S : Modules)
    benchmark::RegisterBenchmark(("GLPipeline/" + S.Name).c_str(), BM_GLPipeline, &S)
        ->Unit(benchmark::kMillisecond);
  // Args still begins with the program name, as Initialize expects, and Initialize lowers N as it
  // removes the flags it knows.
  int N = int(Args.size());
  benchmark::Initialize(&N, Args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
