//===- VGPUMachineModulePasses.cpp - Factories of the module container ---===//
//
// The machine-module passes join the backend's factory table: the module
// set-up runs the analysis before any function, and each function's chain
// ends with the generator, which keeps its machine function alive.
//
//===----------------------------------------------------------------------===//
#include "VGPULocalRegAlloc.h"
#include "VGPUPassConfig.h"
#include "VGPUTargetMachine.h"

#include "../../CodeGen/MachineModule.h"

#include <mutex>

using namespace llvm;

void llvm::registerMachineModulePasses() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    initializeMachineModuleGenPass(*PassRegistry::getPassRegistry());
    registerVGPUPassFactory("MachineModuleAnalysis", [](const VGPUPassArgs &A) {
      unsigned Level = A.TM ? unsigned(A.TM->getOptLevel()) : 0;
      return createMachineModuleAnalysisPass(A.TM, Level);
    });
    registerVGPUPassFactory("MachineModuleGen", [](const VGPUPassArgs &) {
      return createMachineModuleGenPass();
    });
  });
}
