//===- MachineModule.h - The machine functions of a module ------*- C++ -*-===//
//
// A module's machine functions stay alive until the whole module is
// emitted. LLVM 19's MachineModuleInfo owns them; the container keeps the
// order in which they were finished and, when it was given the module
// information, deletes them through it. The module's context records at
// most one container per module (per-context state, so compiles on two
// threads share nothing).
//
// vgpu::MachineModuleAnalysis creates the container (or adopts the recorded
// one) before any machine function is built; MachineModuleGen ("Machine
// Module Generator (adds MFs to MMod)") ends each function's chain and
// appends the function.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_CODEGEN_MACHINEMODULE_H
#define VGLC_CODEGEN_MACHINEMODULE_H

#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/Pass.h"

#include <vector>

namespace llvm {

class MachineModuleInfo;
class Module;
class PassRegistry;
class TargetMachine;

class MachineModule {
public:
  // Records itself as the container of M (over any record there).
  MachineModule(Module &M, TargetMachine &TM, MachineModuleInfo *MMI = nullptr);
  // Erases the module's record; with module information, deletes the
  // functions of the list through it.
  ~MachineModule();
  MachineModule(const MachineModule &) = delete;
  MachineModule &operator=(const MachineModule &) = delete;

  // The container recorded for M, or null; never creates one.
  static MachineModule *get(const Module &M);

  Module &getModule() const { return M; }
  TargetMachine &getTargetMachine() const { return TM; }
  MachineModuleInfo *getMachineModuleInfo() const { return MMI; }
  void setMachineModuleInfo(MachineModuleInfo *I) { MMI = I; }
  std::vector<MachineFunction *> &functions() { return Functions; }
  void add(MachineFunction &MF) { Functions.push_back(&MF); }
  // The machine function of F while it exists.
  MachineFunction *getFromFunction(const Function &F) const;

private:
  Module &M;
  TargetMachine &TM;
  MachineModuleInfo *MMI;
  std::vector<MachineFunction *> Functions;
};


class MachineModuleGen : public MachineFunctionPass {
public:
  static char ID;
  MachineModuleGen();
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnMachineFunction(MachineFunction &MF) override;
};

void initializeMachineModuleGenPass(PassRegistry &Registry);
ModulePass *createMachineModuleAnalysisPass(TargetMachine *TM, unsigned OptLevel);
MachineFunctionPass *createMachineModuleGenPass();

} // namespace llvm

namespace vgpu {

// LLVM 19 has its own llvm::MachineModuleAnalysis (new pass manager).
class MachineModuleAnalysis : public llvm::ModulePass {
public:
  static char ID;
  MachineModuleAnalysis(llvm::TargetMachine *TM = nullptr, unsigned OptLevel = 0);
  ~MachineModuleAnalysis() override;
  llvm::StringRef getPassName() const override { return "Machine Module Analysis"; }
  void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
  bool runOnModule(llvm::Module &M) override;
  llvm::MachineModule *getContainer() const { return Container; }
  bool ownsContainer() const { return Owns; }

private:
  llvm::TargetMachine *TM;
  llvm::MachineModule *Container = nullptr;
  bool Owns = false;
};

} // namespace vgpu

#endif // VGLC_CODEGEN_MACHINEMODULE_H
