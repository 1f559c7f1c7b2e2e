//===- RegAllocBench.cpp - The greedy allocator on selected MIR -----------===//
//
// vglc-regalloc-bench --modules DIR [benchmark options]
//
// Allocation/<stage>: the allocation part of the pipeline (finalize-isel,
// livevars, phi-node-elimination, twoaddressinstruction, register-coalescer,
// vgpu-regalloc) on each .mir file of DIR, the machine code that selection
// printed for one stage. The time is the allocator's alone, its analyses
// computed. Counters: virtual registers, microseconds per 1000 virtual
// registers, live ranges spilled, split and evicted, and full registers
// used. bench/run.sh regalloc runs it on the three.js stages.
//
// vglc-regalloc-bench --global --modules DIR: GlobalAllocation/<stage>, the
// local and then the global allocator on machine code the full pipeline
// printed before allocation. Counters: functions each allocator finished,
// the local outcome (declined, gave up), the vec4 footprint, the high-water
// mark of each file, the waves that footprint allows, the moves the global
// allocator added (edge, split, PHI), spill stores and reloads (stack,
// local memory), rematerializations, evictions, shrink steps, and
// microseconds per 1000 instructions. bench/run.sh regalloc reports the
// footprint's mean and maximum and the spill counts.
// --gra-stress-test runs the global allocator at the least budget it
// accepts, --reg-limit=N at a footprint of N registers; a stage that ends
// out of registers counts out_of_registers 1.
//
//===----------------------------------------------------------------------===//

#include "AllocationChecker.h"
#include "GPUBenchModule.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUEvictor.h"
#include "VGPUGlobalRegAlloc.h"
#include "VGPUInstrInfo.h"
#include "VGPUMachineFunctionInfo.h"
#include "VGPUPassConfig.h"
#include "VGPURegisterInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MIRParser/MIRParser.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Target/TargetOptions.h"

#include <benchmark/benchmark.h>

#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace llvm;
using namespace vglc_test;

namespace {

void BM_Allocation(benchmark::State &State, const ModuleSource *S) {
  AllocationOptions O;
  O.Before = {"finalize-isel", "livevars", "phi-node-elimination",
              "twoaddressinstruction", "register-coalescer"};
  O.Rewrite = false;
  AllocationRun R;
  for (auto _ : State) {
    R = allocateMIR(S->Text, O);
    if (!R.Error.empty()) {
      State.SkipWithError(R.Error.c_str());
      return;
    }
    State.SetIterationTime(R.AllocSeconds);
  }
  unsigned MaxFull = 0;
  for (const auto &[V, P] : R.Assigned)
    if (P >= VGPU::R0_a && P < VGPU::R0_a + 192)
      MaxFull = std::max(MaxFull, P - unsigned(VGPU::R0_a) + 1);
  State.counters["vregs"] = R.VirtRegs;
  State.counters["us_per_1000_vregs"] =
      R.VirtRegs ? R.AllocSeconds * 1e6 * 1000 / R.VirtRegs : 0;
  State.counters["spills"] = R.Spills;
  State.counters["splits"] = R.Splits;
  State.counters["evictions"] = R.Evictions;
  State.counters["full_regs"] = MaxFull;
}

// The allocation state each function leaves the local allocator in.
struct StateProbe : MachineFunctionPass {
  static char ID;
  std::vector<uint32_t> States;
  StateProbe() : MachineFunctionPass(ID) {}
  bool runOnMachineFunction(MachineFunction &MF) override {
    States.push_back(getRegAllocState(MF));
    return false;
  }
};
char StateProbe::ID = 0;

// The register footprint of --reg-limit (0: the chip's).
unsigned RegLimit = 0;

void BM_GlobalAllocation(benchmark::State &State, const ModuleSource *S) {
  initializeVGPUTarget();
  initializeCodeGen(*PassRegistry::getPassRegistry());
  std::vector<uint32_t> States;
  unsigned Instrs = 0, HW[6] = {}, Moves[3] = {}, Footprint = 0, Waves = 0;
  unsigned Spill[4] = {}, Evictions = 0, ShrinkSteps = 0, Remats = 0;
  bool OutOfRegisters = false;
  double Seconds = 0;
  for (auto _ : State) {
    LLVMContext Ctx;
    auto Parser =
        createMIRParser(MemoryBuffer::getMemBufferCopy(S->Text, S->Name), Ctx);
    std::unique_ptr<Module> M = Parser ? Parser->parseIRModule() : nullptr;
    std::string Err;
    const Target *T =
        M ? lookupVGPUTarget(M->getTargetTriple(), Err) : nullptr;
    if (!T) {
      State.SkipWithError("module does not parse");
      return;
    }
    std::unique_ptr<VGPUTargetMachine> TM(static_cast<VGPUTargetMachine *>(
        T->createTargetMachine(M->getTargetTriple(), "", "", TargetOptions(),
                               std::nullopt)));
    M->setDataLayout(TM->createDataLayout());
    legacy::PassManager PM;
    auto *MMIWP = new MachineModuleInfoWrapperPass(TM.get());
    if (Parser->parseMachineFunctions(*M, MMIWP->getMMI())) {
      delete MMIWP;
      State.SkipWithError("machine code does not parse");
      return;
    }
    PM.add(MMIWP);
    VGPUPassArgs Args;
    Args.TM = TM.get();
    PM.add(createVGPUPassByName("VGPULocalRegAlloc", Args));
    auto *Probe = new StateProbe();
    PM.add(Probe);
    auto *GRA = static_cast<VGPUGlobalRegAlloc *>(
        createVGPUPassByName("VGPUGlobalRegAlloc", Args));
    PM.add(GRA);
    Instrs = 0;
    for (Function &F : *M)
      if (MachineFunction *MF = MMIWP->getMMI().getMachineFunction(F))
        for (MachineBasicBlock &B : *MF)
          Instrs += B.size();
    if (RegLimit)
      TM->getCompileFlags().RegisterBudget = RegLimit;
    auto Start = std::chrono::steady_clock::now();
    try {
      PM.run(*M);
    } catch (const vgpu::FatalError &E) {
      // Status 1: the stage does not fit its registers.
      if (TM->getStatusCode() != 1) {
        State.SkipWithError(E.what());
        return;
      }
      OutOfRegisters = true;
    }
    Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                            Start)
                  .count();
    State.SetIterationTime(Seconds);
    States = Probe->States;
    std::copy(GRA->getMoveCounts(), GRA->getMoveCounts() + 3, Moves);
    Evictions = GRA->getEvictor().NumEvicted;
    ShrinkSteps = GRA->getEvictor().NumShrinkSteps;
    Remats = GRA->getEvictor().NumRemats;
    std::fill(std::begin(Spill), std::end(Spill), 0u);
    std::fill(std::begin(HW), std::end(HW), 0u);
    Footprint = 0;
    for (Function &F : *M) {
      MachineFunction *MF = MMIWP->getMMI().getMachineFunction(F);
      if (!MF)
        continue;
      const auto *TII = MF->getSubtarget<VGPUSubtarget>().getInstrInfo();
      for (MachineBasicBlock &B : *MF)
        for (MachineInstr &MI : B) {
          int FI;
          unsigned Opc = MI.getOpcode();
          Spill[0] += bool(TII->isStoreToStackSlot(MI, FI));
          Spill[1] += bool(TII->isLoadFromStackSlot(MI, FI));
          Spill[2] += Opc == VGPU::SPILLBUFSTORE32 || Opc == VGPU::SPILLBUFSTORE16;
          Spill[3] += Opc == VGPU::SPILLBUFLOAD32 || Opc == VGPU::SPILLBUFLOAD16;
          for (MachineOperand &MO : MI.operands()) {
            unsigned File, Pos;
            if (MO.isReg() && MO.getReg().isPhysical() &&
                GRARegState::locate(MO.getReg().id(), File, Pos))
              HW[File] = std::max(HW[File], Pos + 1);
          }
        }
      Footprint = std::max(Footprint, VGPURegisterInfo::getUsedRegFootprint(*MF));
      Waves = MF->getSubtarget<VGPUSubtarget>().getMaxWavesForRegs(
          Footprint, VGPU::getShaderKind(*M));
    }
  }
  unsigned Local = 0, Declined = 0, GaveUp = 0;
  for (uint32_t St : States) {
    Local += St == VGPUMachineFunctionInfo::RADone;
    Declined += St == VGPUMachineFunctionInfo::RADeclined;
    GaveUp += St == VGPUMachineFunctionInfo::RAFailed;
  }
  State.counters["functions_local"] = Local;
  State.counters["functions_global"] = States.size() - Local;
  State.counters["local_declined"] = Declined;
  State.counters["local_gave_up"] = GaveUp;
  State.counters["vec4_footprint"] = Footprint;
  const char *Names[6] = {"hw_full", "hw_half", "hw_pred",
                          "hw_scalar", "hw_uniform", "hw_uniform_half"};
  for (unsigned F = 0; F != 6; ++F)
    State.counters[Names[F]] = HW[F];
  State.counters["waves"] = Waves;
  State.counters["moves_edge"] = Moves[0];
  State.counters["moves_split"] = Moves[1];
  State.counters["moves_phi"] = Moves[2];
  State.counters["spill_stores_stack"] = Spill[0];
  State.counters["reloads_stack"] = Spill[1];
  State.counters["spill_stores_local"] = Spill[2];
  State.counters["reloads_local"] = Spill[3];
  State.counters["remats"] = Remats;
  State.counters["evictions"] = Evictions;
  State.counters["shrink_steps"] = ShrinkSteps;
  State.counters["out_of_registers"] = OutOfRegisters;
  State.counters["us_per_1000_instrs"] =
      Instrs ? Seconds * 1e6 * 1000 / Instrs : 0;
}

} // namespace

int main(int Argc, char **Argv) {
  std::vector<char *> Args, Rest;
  bool Global = false;
  for (int I = 0; I < Argc; ++I) {
    if (std::string(Argv[I]) == "--global")
      Global = true;
    else if (std::string(Argv[I]) == "--gra-stress-test") {
      if (cl::Option *O = cl::getRegisteredOptions().lookup("gra-stress-test"))
        static_cast<cl::opt<bool> *>(O)->setValue(true);
    } else if (std::strncmp(Argv[I], "--reg-limit=", 12) == 0) {
      RegLimit = unsigned(std::strtoul(Argv[I] + 12, nullptr, 10));
      if (RegLimit && RegLimit < 8) {
        std::fprintf(stderr, "%s: --reg-limit must be 0 or at least 8\n", Argv[0]);
        return 2;
      }
    } else
      Rest.push_back(Argv[I]);
  }
  std::string Dir = requireModulesOption(int(Rest.size()), Rest.data(), Args);
  if (Dir.empty())
    return 2;
  static const std::vector<ModuleSource> Files = loadMirDir(Dir);
  for (const ModuleSource &S : Files)
    benchmark::RegisterBenchmark(
        ((Global ? "GlobalAllocation/" : "Allocation/") + S.Name).c_str(),
        Global ? BM_GlobalAllocation : BM_Allocation, &S)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->Iterations(5);
  return runRegisteredBenchmarks(Args);
}
