//===- BackendBenchTarget.h - A target machine for a benchmark's module -*- C++
//-*-===//
//
// The GPU target machine of a module's triple, for the backend benchmarks;
// null, with the benchmark's error set, when the triple has no target. And
// one read of a .mir file of allocated machine code.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_BENCH_BACKENDBENCHTARGET_H
#define VGLC_BENCH_BACKENDBENCHTARGET_H

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MIRParser/MIRParser.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"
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

// One read of a .mir file: its module, target machine and machine functions.
struct BenchMirModule {
  llvm::LLVMContext Ctx;
  std::unique_ptr<llvm::Module> M;
  std::unique_ptr<llvm::VGPUTargetMachine> TM;
  std::unique_ptr<llvm::MachineModuleInfo> MMI;

  bool load(benchmark::State &State, const std::string &Text) {
    auto Parser = llvm::createMIRParser(llvm::MemoryBuffer::getMemBufferCopy(Text), Ctx);
    M = Parser ? Parser->parseIRModule() : nullptr;
    if (!M) {
      State.SkipWithError("the MIR does not parse");
      return false;
    }
    TM = benchTargetMachine(State, *M);
    if (!TM)
      return false;
    M->setDataLayout(TM->createDataLayout());
    MMI = std::make_unique<llvm::MachineModuleInfo>(TM.get());
    if (Parser->parseMachineFunctions(*M, *MMI)) {
      State.SkipWithError("the machine functions do not parse");
      return false;
    }
    // The hazard pass clears the flag in the pipeline; the kept MIR has
    // been through it in spirit.
    TM->getObjGenState().OnlyPlaceholderCode = false;
    TM->getObjGenState().MessageSink = [](const std::string &) {};
    return true;
  }
};

#endif // VGLC_BENCH_BACKENDBENCHTARGET_H
