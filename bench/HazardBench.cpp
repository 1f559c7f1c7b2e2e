//===- HazardBench.cpp - Nop and sync insertion on allocated MIR ----------===//
//
// vglc-hazard-bench --modules DIR [benchmark options]
//
// NopInsertion/<stage>: the pre-emit pass, the end-of-input marking and the
// nop inserter on each .mir file of DIR (one stage after allocation and the
// register rewriter, e.g. vgpu-llc -run-pass=VGPURegRewriter
// on the local allocator's output). Counters: nop cycles inserted (NOPs and
// nop fields), (sy) and (ss) flags, instructions, and the static cycles of
// the nop model (one per instruction, plus every nop cycle): the baseline
// the scheduler is measured against.
//
//===----------------------------------------------------------------------===//

#include "GPUBenchModule.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUHazardModel.h"
#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MIRParser/MIRParser.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Target/TargetOptions.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace llvm;

namespace {

struct Counts {
  unsigned Nops = 0, Sy = 0, Ss = 0, Instrs = 0, Cycles = 0;
  std::string Error;
};

Counts insertNops(const std::string &Text, double &Seconds) {
  Counts C;
  initializeVGPUTarget();
  LLVMContext Ctx;
  auto Parser = createMIRParser(MemoryBuffer::getMemBufferCopy(Text, "stage.mir"), Ctx);
  std::unique_ptr<Module> M = Parser ? Parser->parseIRModule() : nullptr;
  std::string Err;
  const Target *T = M ? lookupVGPUTarget(M->getTargetTriple(), Err) : nullptr;
  if (!T) {
    C.Error = "cannot read the stage";
    return C;
  }
  std::unique_ptr<VGPUTargetMachine> TM(static_cast<VGPUTargetMachine *>(
      T->createTargetMachine(M->getTargetTriple(), "", "", TargetOptions(), std::nullopt)));
  M->setDataLayout(TM->createDataLayout());
  MachineModuleInfo MMI(TM.get());
  if (Parser->parseMachineFunctions(*M, MMI)) {
    C.Error = "cannot read the machine functions";
    return C;
  }
  auto Start = std::chrono::steady_clock::now();
  for (const char *Name : {"VGPUPreEmit", "VGPUAttrInserter", "VGPUNopInserter"}) {
    VGPUPassArgs Args;
    Args.TM = TM.get();
    std::unique_ptr<Pass> P(createVGPUPassByName(Name, Args));
    auto *MP = dynamic_cast<VGPUMachineFunctionPass *>(P.get());
    if (!MP) {
      C.Error = std::string("no pass ") + Name;
      return C;
    }
    for (Function &F : *M)
      if (MachineFunction *MF = MMI.getMachineFunction(F))
        MP->runDirect(*MF);
  }
  Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  for (Function &F : *M)
    if (MachineFunction *MF = MMI.getMachineFunction(F))
      for (MachineBasicBlock &B : *MF)
        for (MachineInstr &MI : B) {
          uint64_t Flags = VGPUInstrInfo::hasInstrFlagsOperand(MI)
                               ? VGPUInstrInfo::getInstrFlagsImm(MI)
                               : 0;
          C.Sy += (Flags & VGPUHazard::SyFlag) != 0;
          C.Ss += (Flags & VGPUHazard::SsFlag) != 0;
          unsigned N = VGPUHazard::getNopFieldCycles(MI);
          if (MI.getOpcode() == VGPU::NOP) {
            C.Nops += N;
            C.Cycles += N;
            continue;
          }
          ++C.Instrs;
          C.Nops += N;
          C.Cycles += 1 + N;
        }
  return C;
}

void BM_NopInsertion(benchmark::State &State, const ModuleSource *S) {
  Counts C;
  for (auto _ : State) {
    double Seconds = 0;
    C = insertNops(S->Text, Seconds);
    if (!C.Error.empty()) {
      State.SkipWithError(C.Error.c_str());
      return;
    }
    State.SetIterationTime(Seconds);
  }
  State.counters["nops"] = C.Nops;
  State.counters["sy"] = C.Sy;
  State.counters["ss"] = C.Ss;
  State.counters["instructions"] = C.Instrs;
  State.counters["static_cycles"] = C.Cycles;
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<char *> Args;
  std::string Dir = requireModulesOption(Argc, Argv, Args);
  if (Dir.empty())
    return 2;
  static const std::vector<ModuleSource> Files = loadMirDir(Dir);
  for (const ModuleSource &S : Files)
    benchmark::RegisterBenchmark(("NopInsertion/" + S.Name).c_str(), BM_NopInsertion, &S)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->Iterations(3);
  return runRegisteredBenchmarks(Args);
}
