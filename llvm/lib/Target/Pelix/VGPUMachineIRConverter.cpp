//===- VGPUMachineIRConverter.cpp - Machine functions for an outside consumer ===//

#include "VGPUMachineIRConverter.h"

#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/VGPU/PhaseTimers.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;

static constexpr unsigned ConverterTimer = 13;

MachineIRConsumer::~MachineIRConsumer() = default;
void MachineIRConsumer::anchor() {}

char VGPUMachineIRConverter::ID = 0;

VGPUMachineIRConverter::VGPUMachineIRConverter(VGPUTargetMachine *TM,
                                               MachineIRConsumer *Consumer)
    : VGPUMachineFunctionPass(ID), TM(TM), Consumer(Consumer) {}

bool VGPUMachineIRConverter::runOnMachineFunction(MachineFunction &MF) {
  VGPU_ASSERT(Consumer, "the machine-IR converter runs without a consumer");
  vgpu::startPhaseTimer(ConverterTimer);
  VGPUTargetMachine *T =
      TM ? TM
         : const_cast<VGPUTargetMachine *>(
               static_cast<const VGPUTargetMachine *>(&MF.getTarget()));
  auto R = std::make_unique<MachineIRConversionRecord>();
  R->TM = T;
  R->MF = &MF;
  R->TII = T->getInstrInfo();
  R->MRI = &MF.getRegInfo();
  R->ChipGen4OrLater = T->getSubtargetImpl()->getTripleGeneration() >= 4;
  Last = std::move(R);
  uint32_t Answer = Consumer->convert(*Last);
  vgpu::stopPhaseTimer(ConverterTimer);
  return Answer != 0;
}

FunctionPass *llvm::createVGPUMachineIRConverterPass(VGPUTargetMachine *TM,
                                                     MachineIRConsumer *Consumer) {
  return new VGPUMachineIRConverter(TM, Consumer);
}
