//===- VGPUPassTimerBracket.cpp - Request timers around backend passes ---===//
//
// The legacy pass manager times passes only through LLVM's process-wide
// timers; these passes time a backend pass into the timers of the running
// request's LLVM context instead. They change nothing and preserve all.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "VGPUPassTimerBracket.h"

#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"
#include "llvm/Support/Timer.h"
#include "llvm/VGPU/PassTiming.h"

#include <string>

using namespace llvm;

namespace {

void switchTimer(LLVMContext &Ctx, StringRef Name, bool Start) {
  Timer *T = vgpu::getPassTimerByName(Ctx, Name);
  if (!T)
    return;
  if (Start && !T->isRunning())
    T->startTimer();
  else if (!Start && T->isRunning())
    T->stopTimer();
}

// What every timer pass holds: the timer's name and whether it starts it.
struct TimerSwitch {
  std::string Name;
  bool Start;
  void run(LLVMContext &Ctx) const { switchTimer(Ctx, Name, Start); }
};

class ModuleTimerPass : public ModulePass {
public:
  static char ID;
  ModuleTimerPass(std::string Name, bool Start)
      : ModulePass(ID), S{std::move(Name), Start} {}
  bool runOnModule(Module &M) override {
    S.run(M.getContext());
    return false;
  }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
  }
  StringRef getPassName() const override { return "VGPU pass timer"; }

private:
  TimerSwitch S;
};

class FunctionTimerPass : public FunctionPass {
public:
  static char ID;
  FunctionTimerPass(std::string Name, bool Start)
      : FunctionPass(ID), S{std::move(Name), Start} {}
  bool runOnFunction(Function &F) override {
    S.run(F.getContext());
    return false;
  }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
  }
  StringRef getPassName() const override { return "VGPU pass timer"; }

private:
  TimerSwitch S;
};

class MachineTimerPass : public MachineFunctionPass {
public:
  static char ID;
  MachineTimerPass(std::string Name, bool Start)
      : MachineFunctionPass(ID), S{std::move(Name), Start} {}
  bool runOnMachineFunction(MachineFunction &MF) override {
    S.run(MF.getFunction().getContext());
    return false;
  }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  StringRef getPassName() const override { return "VGPU pass timer"; }

private:
  TimerSwitch S;
};

char ModuleTimerPass::ID = 0;
char FunctionTimerPass::ID = 0;
char MachineTimerPass::ID = 0;

template <typename PassT>
std::pair<Pass *, Pass *> bracketOf(StringRef Name) {
  return {new PassT(Name.str(), true), new PassT(Name.str(), false)};
}

} // namespace

std::pair<Pass *, Pass *> vgpu::createPassTimerBracket(const Pass &P,
                                                        StringRef Name) {
  // Immutable passes never run.
  if (const_cast<Pass &>(P).getAsImmutablePass())
    return {nullptr, nullptr};
  if (dynamic_cast<const MachineFunctionPass *>(&P))
    return bracketOf<MachineTimerPass>(Name);
  if (P.getPassKind() == PT_Function)
    return bracketOf<FunctionTimerPass>(Name);
  if (P.getPassKind() == PT_Module)
    return bracketOf<ModuleTimerPass>(Name);
  // Loop and region passes run inside their own managers: a bracket of
  // function passes would split them; they are not timed alone.
  return {nullptr, nullptr};
}
