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
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// A module as text (bitcode is turned into text once, so that every run
// parses a fresh copy the same way).
struct ModuleSource {
  std::string Name, Text;
};

// The modules (.ll or .bc) of Dir in name order; unreadable files are left
// out.
inline std::vector<ModuleSource> loadModuleDir(const std::string &Dir) {
  std::vector<ModuleSource> Out;
  std::vector<std::filesystem::path> Files;
  for (const auto &E : std::filesystem::directory_iterator(Dir))
    if (E.path().extension() == ".ll" || E.path().extension() == ".bc")
      Files.push_back(E.path());
  std::sort(Files.begin(), Files.end());
  for (const auto &P : Files) {
    auto Buf = llvm::MemoryBuffer::getFile(P.string());
    if (!Buf)
      continue;
    std::string Text;
    if (P.extension() == ".bc") {
      llvm::LLVMContext Ctx;
      llvm::Expected<std::unique_ptr<llvm::Module>> M =
          llvm::parseBitcodeFile((*Buf)->getMemBufferRef(), Ctx);
      if (!M) {
        llvm::consumeError(M.takeError());
        continue;
      }
      llvm::raw_string_ostream OS(Text);
      (*M)->print(OS, nullptr);
    } else {
      Text = (*Buf)->getBuffer().str();
    }
    Out.push_back({P.filename().string(), std::move(Text)});
  }
  return Out;
}

// The machine code files (.mir) of Dir in name order, each named by its stem.
inline std::vector<ModuleSource> loadMirDir(const std::string &Dir) {
  std::vector<std::filesystem::path> Files;
  for (const auto &E : std::filesystem::directory_iterator(Dir))
    if (E.path().extension() == ".mir")
      Files.push_back(E.path());
  std::sort(Files.begin(), Files.end());
  std::vector<ModuleSource> Out;
  for (const auto &P : Files) {
    std::ifstream In(P, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    Out.push_back({P.stem().string(), S.str()});
  }
  return Out;
}

// The DIR of "--modules DIR" ("" without one); the other arguments go to
// Args for the benchmark library.
inline std::string takeModulesOption(int Argc, char **Argv,
                                     std::vector<char *> &Args) {
  std::string Dir;
  for (int I = 0; I < Argc; ++I) {
    if (std::string(Argv[I]) == "--modules" && I + 1 < Argc)
      Dir = Argv[++I];
    else
      Args.push_back(Argv[I]);
  }
  return Dir;
}

// takeModulesOption for a benchmark that cannot run without the option:
// without it the usage goes to stderr and the answer is empty.
inline std::string requireModulesOption(int Argc, char **Argv,
                                        std::vector<char *> &Args) {
  std::string Dir = takeModulesOption(Argc, Argv, Args);
  if (Dir.empty())
    std::fprintf(stderr, "usage: %s --modules DIR [benchmark options]\n",
                 Argv[0]);
  return Dir;
}

// Runs the registered benchmarks with the arguments takeModulesOption left
// for the benchmark library; main's result.
inline int runRegisteredBenchmarks(std::vector<char *> &Args) {
  int N = int(Args.size());
  benchmark::Initialize(&N, Args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#endif // VGLC_BENCH_GPUBENCHMODULE_H
