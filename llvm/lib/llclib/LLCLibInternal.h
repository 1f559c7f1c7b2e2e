//===- LLCLibInternal.h - Steps shared by the driver's halves ---*- C++ -*-===//
#ifndef LLCLIB_LLCLIBINTERNAL_H
#define LLCLIB_LLCLIBINTERNAL_H

#include "llvm/llclib/LLCLib.h"

#include "llvm/Support/Timer.h"

#include <memory>
#include <string>
#include <vector>

namespace llvm {
class Target;
}

namespace llclib {

// The triple check and the target look-up; fills cpuName when empty.
uint32_t lookUpTarget(LLCLibOptions &O, llvm::Module &M, const llvm::Target *&T);
// Keeps 0, 2 and 3, makes 1 into 2 and refuses the rest.
uint32_t checkOptLevel(LLCLibOptions &O);
// Null, with the message written, when the target makes none.
std::unique_ptr<llvm::VGPUTargetMachine>
createTargetMachine(LLCLibOptions &O, llvm::Module &M, const llvm::Target &T);
// Sets the context's triple, initialises the compile flags and publishes
// them and the zeroed IR-pass settings in slots 6 and 5.
void publishFlags(LLCLibOptions &O, llvm::Module &M, llvm::VGPUTargetMachine &TM,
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
