//===- BackendBenchTarget.h - A target machine for a benchmark's module -*- C++
//-*-===//
//
// The GPU target machine of a module's triple, for the backend benchmarks;
// null, with the benchmark's error set, when the triple has no target.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_BENCH_BACKENDBENCHTARGET_H
#define VGLC_BENCH_BACKENDBENCHTARGET_H

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUTargetMachine.h"

#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetOptions.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

inline std::unique_ptr<llvm::VGPUTargetMachine>
benchTargetMachine(benchmark::State &State, const llvm::Module &M) {
  std::string Err;
  const llvm::Target *T = llvm::lookupVGPUTarget(M.getTargetTriple(), Err);
  if (!T) {
    State.SkipWithError(("no target: " + Err).c_str());
    return nullptr;
  }
  return std::unique_ptr<llvm::VGPUTargetMachine>(
      static_cast<llvm::VGPUTargetMachine *>(T->createTargetMachine(
          M.getTargetTriple(), "", "", llvm::TargetOptions(), std::nullopt)));
}

#endif // VGLC_BENCH_BACKENDBENCHTARGET_H
