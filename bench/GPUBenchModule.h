//===- GPUBenchModule.h - A parsed module on a GPU triple -------*- C++ -*-===//
//
// The benchmarks' module: parsed from text into a fresh context with a GPU
// triple and the intrinsics' attributes; the context goes with it.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_BENCH_GPUBENCHMODULE_H
#define VGLC_BENCH_GPUBENCHMODULE_H

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

class GPUBenchModule {
public:
  explicit GPUBenchModule(const std::string &Text)
      : Ctx(vgpu::createContext()) {
    vgpu::setTargetTriple(*Ctx, "mk3av1-mobile-win32");
    llvm::SMDiagnostic Err;
    M = llvm::parseAssemblyString(Text, Err, *Ctx);
    if (M)
      vgpu::attachIntrinsicAttributes(*M);
  }
  ~GPUBenchModule() {
    M.reset();
    vgpu::destroyContext(Ctx);
  }
  GPUBenchModule(const GPUBenchModule &) = delete;
  GPUBenchModule &operator=(const GPUBenchModule &) = delete;

  // Null when the text does not parse.
  llvm::Module *get() const { return M.get(); }

private:
  llvm::LLVMContext *Ctx;
  std::unique_ptr<llvm::Module> M;
};

// A fresh module of Text in Owner, paused timing around; null after marking
// State as failed.
inline llvm::Module *freshModule(benchmark::State &State,
                                 std::unique_ptr<GPUBenchModule> &Owner,
                                 const std::string &Text) {
  State.PauseTiming();
  Owner = std::make_unique<GPUBenchModule>(Text);
  if (!Owner->get())
    State.SkipWithError("module does not parse");
  return Owner->get();
}

#endif // VGLC_BENCH_GPUBENCHMODULE_H
