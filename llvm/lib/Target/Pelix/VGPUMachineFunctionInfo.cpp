//===- VGPUMachineFunctionInfo.cpp - Per-function record ------------------===//

#include "VGPUMachineFunctionInfo.h"
#include "VGPUUniformRegState.h"
#include "VGPUAllocRecord.h"
#include "VGPUTargetMachine.h"

using namespace llvm;

VGPUMachineFunctionInfo::VGPUMachineFunctionInfo() = default;
VGPUMachineFunctionInfo::VGPUMachineFunctionInfo(const Function &,
                                                 const TargetSubtargetInfo *) {}

VGPUMachineFunctionInfo::~VGPUMachineFunctionInfo() {
  if (MF)
    eraseVGPUUniformRegState(*MF);
  if (MF)
    static_cast<VGPUTargetMachine &>(const_cast<LLVMTargetMachine &>(
                                         MF->getTarget()))
        .eraseRegHints(*MF);
}

VGPUMachineFunctionInfo &llvm::getVGPUFunctionInfo(MachineFunction &MF) {
  if (!MF.getInfo<VGPUMachineFunctionInfo>())
    MF.initTargetMachineFunctionInfo(MF.getSubtarget());
  auto *FI = MF.getInfo<VGPUMachineFunctionInfo>();
  FI->MF = &MF;
  return *FI;
}

uint32_t llvm::getRegAllocState(MachineFunction &MF) {
  return getVGPUFunctionInfo(MF).RegAllocState;
}
