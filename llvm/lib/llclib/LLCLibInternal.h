//===- LLCLibInternal.h - Steps shared by the driver's halves ---*- C++ -*-===//
#ifndef LLCLIB_LLCLIBINTERNAL_H
#define LLCLIB_LLCLIBINTERNAL_H

#include "llvm/llclib/LLCLib.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/Support/Timer.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"
#include "llvm/VGPU/PassPrinting.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class MachineModuleInfoWrapperPass;
class Target;
}

namespace llclib {

// A code-generation pipeline kept with its target machine for the modules
// that follow, with the stream its encoder writes into and what building it
// left on the machine, given again before each later run.
struct KeptCodeGen {
  llvm::SmallString<0> Bytes;
  llvm::raw_svector_ostream Object{Bytes};
  vgpu::PrintingPassManager PM;
  llvm::MachineModuleInfoWrapperPass *MMIWP = nullptr;
  llvm::TargetOptions Options;
  bool O0WantsFastISel = false;
  bool PseudoI32Mul = false;
  uint8_t PeepholeAfterSelection = 0;
};
struct KeptCodeGens {
  // By what their construction reads (getVGPUFullPipelineKey).
  std::map<std::string, std::unique_ptr<KeptCodeGen>> Pipelines;
  unsigned Built = 0, Reused = 0;
};

// The triple check and the target look-up; fills cpuName when empty.
uint32_t lookUpTarget(LLCLibOptions &O, llvm::Module &M, const llvm::Target *&T);
// Keeps 0, 2 and 3, makes 1 into 2 and refuses the rest.
uint32_t checkOptLevel(LLCLibOptions &O);
// The target machine of one compile: one of the context's kept machines,
// given back reset when the lease ends (dropped when an exception ends it),
// or one built for this compile alone.
class TargetMachineLease {
public:
  TargetMachineLease() = default;
  explicit TargetMachineLease(std::unique_ptr<llvm::VGPUTargetMachine> Own)
      : Own(std::move(Own)), TM(this->Own.get()) {}
  TargetMachineLease(llvm::VGPUTargetMachine *Kept, LLCLibTargetMachines *From,
                     std::string Key, KeptCodeGens *Pipelines)
      : TM(Kept), From(From), Key(std::move(Key)), Pipelines(Pipelines) {}
  TargetMachineLease(TargetMachineLease &&Other) noexcept;
  TargetMachineLease &operator=(TargetMachineLease &&Other) noexcept;
  ~TargetMachineLease() { release(); }

  llvm::VGPUTargetMachine *get() const { return TM; }
  llvm::VGPUTargetMachine *operator->() const { return TM; }
  llvm::VGPUTargetMachine &operator*() const { return *TM; }
  explicit operator bool() const { return TM != nullptr; }
  void release();
  // The pipelines kept with a kept machine; null for a machine of this
  // compile alone.
  KeptCodeGens *keptPipelines() const { return TM ? Pipelines : nullptr; }

private:
  std::unique_ptr<llvm::VGPUTargetMachine> Own;
  llvm::VGPUTargetMachine *TM = nullptr;
  LLCLibTargetMachines *From = nullptr;
  std::string Key;
  KeptCodeGens *Pipelines = nullptr;
};

// Empty, with the message written, when the target makes none.
TargetMachineLease createTargetMachine(LLCLibOptions &O, llvm::Module &M,
                                       const llvm::Target &T);
// Sets the context's triple, initialises the compile flags and publishes
// them and the zeroed IR-pass settings in slots 6 and 5.
void publishFlags(LLCLibOptions &O, llvm::Module &M, llvm::VGPUTargetMachine &TM,
                  LLCLibIRPassSettings &Settings);
// What both pipelines' flag set-ups begin with: the optimisation level
// checked, then the flags published.
uint32_t beginFlagSetUp(LLCLibOptions &O, llvm::Module &M,
                        llvm::VGPUTargetMachine &TM,
                        LLCLibIRPassSettings &Settings);
// The run's flags from the options: safe-mode nops, scheduler, combiners,
// caching, validation and the two footprints.
void copyRunFlags(LLCLibOptions &O, llvm::VGPUCompileFlags &F);
uint32_t statusCheck(LLCLibOptions &O, llvm::Module &M, uint32_t Status,
                     bool Simple, bool Passed);
void reportAbsent(LLCLibOptions &O, const std::vector<std::string> &Names);

// Runs a timer for a scope; pause and resume stop it around pass runs.
class TimerRun {
public:
  explicit TimerRun(llvm::Timer *T) : T(T) { resume(); }
  ~TimerRun() { pause(); }
  void pause() {
    if (T && T->isRunning())
      T->stopTimer();
  }
  void resume() {
    if (T && !T->isRunning())
      T->startTimer();
  }

private:
  llvm::Timer *T;
};

} // namespace llclib

#endif // LLCLIB_LLCLIBINTERNAL_H
