//===- SelectionBench.cpp - Instruction selection speed and code size -----===//
//
// vglc-selection-bench --modules DIR [benchmark options]
//
// Selection/<module>: the selection pass on each function of a module (.ll or
// .bc of DIR) after selection preparation, combine-group conversion and
// undef initialisation, with refused instructions given undefined results
// as in the corpus runs. Counters: IR instructions selected per second,
// machine instructions per IR instruction, moves (COPY and the MOV family)
// per function, and per function the loads, the stores and the copies out
// of constant and uniform registers. bench/run.sh selection runs it on the
// three.js stages.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "BackendBenchTarget.h"
#include "GPUBenchModule.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUFastISel.h"
#include "VGPUIRPasses.h"
#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/Function.h"
#include "llvm/Support/CommandLine.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace llvm;

namespace {

void prepare(Module &M, VGPUTargetMachine &TM) {
  std::unique_ptr<FunctionPass> P(createVGPUISelPreparePass(&TM, false));
  std::unique_ptr<FunctionPass> C(createVGPUConvertMetadataToCombinePass());
  for (Function &F : M)
    if (!F.isDeclaration()) {
      P->runOnFunction(F);
      C->runOnFunction(F);
    }
  VGPUUndefInitialization::runOnModule(M);
}

// Loads, stores and copies whose source is a constant or uniform register.
struct MemoryWork {
  uint64_t Functions = 0, Loads = 0, Stores = 0, ConstCopies = 0;
  void count(const MachineFunction &MF) {
    const MachineRegisterInfo &MRI = MF.getRegInfo();
    ++Functions;
    for (const MachineBasicBlock &MBB : MF)
      for (const MachineInstr &MI : MBB) {
        const char *Family = MI.isCopy()
                                 ? "MOV"
                                 : VGPUInstrInfo::getFamilyName(MI.getOpcode());
        Loads += std::strcmp(Family, "LOAD") == 0;
        Stores += std::strcmp(Family, "STORE") == 0;
        if (std::strcmp(Family, "MOV") != 0 || MI.getNumOperands() < 2 ||
            !MI.getOperand(1).isReg() || !MI.getOperand(1).getReg())
          continue;
        Register R = MI.getOperand(1).getReg();
        const TargetRegisterClass *RC =
            R.isVirtual() ? MRI.getRegClass(R)
                          : VGPURegisterInfo::getPhysRegClass(
                                VGPURegisterInfo::toArchReg(R));
        ConstCopies += RC && (VGPURegisterInfo::isConstRegClass(RC) ||
                              VGPURegisterInfo::isUniformGPRClass(RC));
      }
  }
  double per(uint64_t N) const {
    return Functions ? double(N) / double(Functions) : 0;
  }
};

void BM_Selection(benchmark::State &State, const ModuleSource *Src) {
  uint64_t IRInstrs = 0, MachineInstrs = 0, Moves = 0, Functions = 0;
  MemoryWork Work;
  for (auto _ : State) {
    std::unique_ptr<GPUBenchModule> Owner;
    Module *M = freshModule(State, Owner, Src->Text);
    if (!M)
      return;
    std::unique_ptr<VGPUTargetMachine> TM = benchTargetMachine(State, *M);
    if (!TM)
      return;
    TM->getCompileFlags().OwnSelector = 1;
    prepare(*M, *TM);
    auto MMI = std::make_unique<MachineModuleInfo>(TM.get());
    std::unique_ptr<FunctionPass> P(createVGPUInstructionSelectorPass());
    std::vector<MachineFunction *> MFs;
    for (Function &F : *M)
      if (!F.isDeclaration()) {
        MachineFunction &MF = MMI->getOrCreateMachineFunction(F);
        MF.initTargetMachineFunctionInfo(*TM->getSubtargetImpl());
        MFs.push_back(&MF);
        IRInstrs += F.getInstructionCount();
      }
    State.ResumeTiming();
    for (MachineFunction *MF : MFs)
      static_cast<VGPUMachineFunctionPass *>(P.get())->runDirect(*MF);
    State.PauseTiming();
    for (MachineFunction *MF : MFs) {
      ++Functions;
      for (const MachineBasicBlock &MBB : *MF) {
        MachineInstrs += MBB.size();
        for (const MachineInstr &MI : MBB)
          Moves += MI.isCopy() ||
                   (!MI.isPseudo() &&
                    std::strcmp(VGPUInstrInfo::getFamilyName(MI.getOpcode()),
                                "MOV") == 0);
      }
      Work.count(*MF);
    }
    MFs.clear();
    P.reset();
    MMI.reset();
    TM.reset();
    Owner.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(IRInstrs));
  State.counters["ir_instrs"] =
      benchmark::Counter(double(IRInstrs) / double(State.iterations()));
  State.counters["mi_per_ir"] = benchmark::Counter(
      IRInstrs ? double(MachineInstrs) / double(IRInstrs) : 0);
  State.counters["moves_per_function"] =
      benchmark::Counter(Functions ? double(Moves) / double(Functions) : 0);
  State.counters["loads_per_function"] = benchmark::Counter(Work.per(Work.Loads));
  State.counters["stores_per_function"] =
      benchmark::Counter(Work.per(Work.Stores));
  State.counters["const_copies_per_function"] =
      benchmark::Counter(Work.per(Work.ConstCopies));
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<char *> Args;
  std::string Dir = requireModulesOption(Argc, Argv, Args);
  if (Dir.empty())
    return 2;
  initializeVGPUTarget();
  // Instructions without their selectors yet get undefined results.
  static_cast<cl::opt<bool> *>(
      cl::getRegisteredOptions()["vgpu-isel-keep-going"])
      ->setValue(true);
  static const std::vector<ModuleSource> Modules = loadModuleDir(Dir);
  for (const ModuleSource &S : Modules)
    benchmark::RegisterBenchmark(("Selection/" + S.Name).c_str(), BM_Selection,
                                 &S)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(20);
  return runRegisteredBenchmarks(Args);
}
