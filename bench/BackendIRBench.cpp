//===- BackendIRBench.cpp - Time of the backend's IR stage per pass -------===//
//
// vglc-backend-ir-bench --modules DIR [benchmark options]
//
// BackendIR/<module>/<pass>: selection preparation, combine-group
// conversion, literal lowering and undef initialisation (the simple
// pipeline's order), each timed on the module the passes before it left, and
// the uniformity analysis with the preamble on the fresh module (counter
// "preamble": 1 when it made one), and scalarization on the fresh module
// (counters "insts": instructions scalarized a second, "peak_bytes": the
// record allocators' peak), over every module (.ll or .bc) of DIR,
// e.g. the IR shaders that
// `vglcc compile -o` writes for the application shaders of
// ../shared/bench/three (bench/run.sh backend does both).
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "BackendBenchTarget.h"
#include "GPUBenchModule.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUIRPasses.h"
#include "VGPULiteralLowering.h"
#include "VGPUPreambleTransform.h"
#include "VGPUI64Emulate.h"
#include "VGPUScalarization.h"
#include "VGPUTargetMachine.h"

#include "llvm/VGPU/UniformityAnalysis.h"

#include "llvm/IR/Function.h"
#include "llvm/IR/LegacyPassManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

using namespace llvm;

namespace {

const char *const PassNames[] = {
    "VGPUISelPrepare", "VGPUConvertMetadataToCombine",
    "VGPULiteralLoweringPass", "VGPUUndefInitialization",
    "VGPUPreambleTransform", "VGPUScalarization", "VGPUI64Emulate"};
constexpr unsigned PreambleStep = 4;
constexpr unsigned ScalarStep = 5;
constexpr unsigned EmulateStep = 6;

// An i64 fixture beside the loaded modules: carries, a product and shifts.
const char *const I64Fixture =
    "target datalayout = \"e-p:32:32-f16:16:16-f32:32:32-i32:32:32-i8:8:8-"
    "i16:16:16-n8:16:32\"\ntarget triple = \"mk3av1-unknown-unknown\"\n"
    "@__vorx_gShaderLang = constant <4 x i32> <i32 1, i32 15, i32 0, i32 0>\n"
    "define i64 @f(i64 %a, i64 %b, i64 %n) {\n"
    "  %s = add i64 %a, %b\n  %m = mul i64 %s, %b\n  %r = lshr i64 %m, 40\n"
    "  %v = shl i64 %r, %n\n  %c = icmp slt i64 %v, %a\n"
    "  %x = select i1 %c, i64 %v, i64 %s\n  %d = sub i64 %x, %m\n"
    "  ret i64 %d\n}\n";

unsigned countInstructions(const Module &M) {
  unsigned N = 0;
  for (const Function &F : M)
    for (const BasicBlock &BB : F)
      N += unsigned(BB.size());
  return N;
}

void runPass(unsigned K, Module &M, VGPUTargetMachine &TM) {
  if (K == 3) {
    VGPUUndefInitialization::runOnModule(M);
    return;
  }
  if (K == 2) {
    std::unique_ptr<ModulePass> P(
        createVGPULiteralLoweringPass(&TM, nullptr, 0, false));
    P->runOnModule(M);
    return;
  }
  if (K == PreambleStep) {
    legacy::PassManager PM;
    PM.add(createUniformityAnalysisPass(false));
    PM.add(createVGPUPreambleTransformPass(nullptr, true, false));
    PM.run(M);
    return;
  }
  std::unique_ptr<FunctionPass> P(K == 0 ? createVGPUISelPreparePass(&TM, false)
                                         : createVGPUConvertMetadataToCombinePass());
  for (Function &F : M)
    if (!F.isDeclaration())
      P->runOnFunction(F);
}

// Times pass Pass on a fresh module after the passes before it.
void BM_BackendIR(benchmark::State &State, const ModuleSource *Src,
                  unsigned Pass) {
  uint64_t Scalarized = 0;
  size_t PeakBytes = 0;
  double Expansion = 0;
  for (auto _ : State) {
    std::unique_ptr<GPUBenchModule> Owner;
    Module *M = freshModule(State, Owner, Src->Text);
    if (!M)
      return;
    std::unique_ptr<VGPUTargetMachine> TM = benchTargetMachine(State, *M);
    if (!TM)
      return;
    for (unsigned K = 0; K < Pass && Pass < PreambleStep; ++K)
      runPass(K, *M, *TM);
    if (Pass == EmulateStep) {
      // The emulation as kind 15 would see the module.
      if (GlobalVariable *G = M->getGlobalVariable("__vorx_gShaderLang"))
        if (auto *C = dyn_cast_or_null<Constant>(G->getInitializer())) {
          SmallVector<Constant *, 4> Elts;
          for (unsigned I = 0; I != 4; ++I)
            Elts.push_back(I == 1 ? ConstantInt::get(Type::getInt32Ty(M->getContext()), 15)
                                  : C->getAggregateElement(I));
          G->setInitializer(ConstantVector::get(Elts));
        }
      unsigned Before = countInstructions(*M);
      VGPUI64EmulatePass P;
      State.ResumeTiming();
      P.runOnModule(*M);
      State.PauseTiming();
      Expansion = Before ? double(countInstructions(*M)) / Before : 1.0;
      TM.reset();
      Owner.reset();
      State.ResumeTiming();
      continue;
    }
    if (Pass == ScalarStep) {
      VGPUScalarizationPass P;
      State.ResumeTiming();
      P.runOnModule(*M);
      State.PauseTiming();
      Scalarized += P.getScalarizedCount();
      PeakBytes = std::max(PeakBytes, P.getPeakAllocatorBytes());
      TM.reset();
      Owner.reset();
      State.ResumeTiming();
      continue;
    }
    State.ResumeTiming();
    runPass(Pass, *M, *TM);
    State.PauseTiming();
    if (Pass == PreambleStep)
      State.counters["preamble"] =
          M->getFunction("llvm.vgpu.preamble.begin") ? 1 : 0;
    TM.reset();
    Owner.reset();
    State.ResumeTiming();
  }
  if (Pass == ScalarStep) {
    State.counters["insts"] =
        benchmark::Counter(double(Scalarized), benchmark::Counter::kIsRate);
    State.counters["peak_bytes"] = double(PeakBytes);
  }
  if (Pass == EmulateStep)
    State.counters["expansion"] = Expansion;
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<char *> Args;
  std::string Dir = requireModulesOption(Argc, Argv, Args);
  if (Dir.empty())
    return 2;
  initializeVGPUTarget();
  static std::vector<ModuleSource> Modules = loadModuleDir(Dir);
  Modules.push_back({"i64_fixture", I64Fixture});
  for (const ModuleSource &S : Modules)
    for (unsigned K = 0; K <= EmulateStep; ++K)
      benchmark::RegisterBenchmark(
          ("BackendIR/" + S.Name + "/" + PassNames[K]).c_str(), BM_BackendIR,
          &S, K)
          ->Unit(benchmark::kMicrosecond)
          // Each run parses its module afresh: a few runs are enough.
          ->Iterations(20);
  return runRegisteredBenchmarks(Args);
}
