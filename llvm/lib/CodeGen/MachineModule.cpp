//===- MachineModule.cpp - The machine functions of a module --------------===//

#include "MachineModule.h"

#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <mutex>

using namespace llvm;

MachineModule::MachineModule(Module &Mod, TargetMachine &T,
                             MachineModuleInfo *Info)
    : M(Mod), TM(T), MMI(Info) {
  vgpu::setMachineModule(M.getContext(), &M, this);
}

MachineModule::~MachineModule() {
  LLVMContext &Ctx = M.getContext();
  if (vgpu::hasMachineModule(Ctx, &M))
    vgpu::eraseMachineModule(Ctx, &M);
  if (MMI)
    for (MachineFunction *MF : Functions)
      if (MF)
        MMI->deleteMachineFunctionFor(const_cast<Function &>(MF->getFunction()));
  Functions.clear();
}

MachineModule *MachineModule::get(const Module &M) {
  LLVMContext &Ctx = M.getContext();
  if (!vgpu::hasMachineModule(Ctx, &M))
    return nullptr;
  return vgpu::getMachineModule(Ctx, &M);
}

MachineFunction *MachineModule::getFromFunction(const Function &F) const {
  if (MMI)
    return MMI->getMachineFunction(F);
  for (MachineFunction *MF : Functions)
    if (MF && &MF->getFunction() == &F)
      return MF;
  return nullptr;
}

char vgpu::MachineModuleAnalysis::ID = 0;

vgpu::MachineModuleAnalysis::MachineModuleAnalysis(TargetMachine *T,
                                                   unsigned Level)
    : ModulePass(ID), TM(T) {}

vgpu::MachineModuleAnalysis::~MachineModuleAnalysis() {
  if (Owns)
    delete Container;
}

void vgpu::MachineModuleAnalysis::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.setPreservesAll();
}

bool vgpu::MachineModuleAnalysis::runOnModule(Module &M) {
  if (MachineModule *Recorded = MachineModule::get(M)) {
    if (!Container) {
      Container = Recorded;
      Owns = false;
    }
    return false;
  }
  if (Owns)
    delete Container;
  Container = new MachineModule(M, *TM);
  Owns = true;
  return false;
}

char MachineModuleGen::ID = 0;

MachineModuleGen::MachineModuleGen() : MachineFunctionPass(ID) {
  initializeMachineModuleGenPass(*PassRegistry::getPassRegistry());
}

void MachineModuleGen::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.addRequired<MachineModuleInfoWrapperPass>();
  AU.setPreservesAll();
  MachineFunctionPass::getAnalysisUsage(AU);
}

bool MachineModuleGen::runOnMachineFunction(MachineFunction &MF) {
  MachineModule *MM = MachineModule::get(*MF.getFunction().getParent());
  // Without a container (no analysis ran on the module) there is nothing
  // to keep the function in.
  if (!MM)
    return false;
  // The module information owns the function; the container deletes it
  // through the module information when it goes.
  if (!MM->getMachineModuleInfo())
    MM->setMachineModuleInfo(&getAnalysis<MachineModuleInfoWrapperPass>().getMMI());
  MM->add(MF);
  return false;
}

void llvm::initializeMachineModuleGenPass(PassRegistry &Registry) {
  // LLVM's once-only registration replaces the three-state word.
  static std::once_flag Once;
  std::call_once(Once, [&Registry] {
    Registry.registerPass(*new PassInfo(
        "Machine Module Generator (adds MFs to MMod)", "MachineModuleGen",
        &MachineModuleGen::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<MachineModuleGen>), false,
        false));
  });
}

ModulePass *llvm::createMachineModuleAnalysisPass(TargetMachine *TM,
                                                  unsigned OptLevel) {
  return new vgpu::MachineModuleAnalysis(TM, OptLevel);
}

MachineFunctionPass *llvm::createMachineModuleGenPass() {
  return new MachineModuleGen();
}
