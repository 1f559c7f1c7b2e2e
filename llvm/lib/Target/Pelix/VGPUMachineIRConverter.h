//===- VGPUMachineIRConverter.h - Machine functions for an outside consumer -*- C++ -*-===//
//
// "VGPU Machine IR Converter" hands each machine function, with the target
// objects it needs, to a consumer outside the backend that builds or
// rewrites its instructions, and answers with the consumer's word.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_MACHINEIRCONVERTER_H
#define VGPU_MACHINEIRCONVERTER_H

#include "VGPUPassConfig.h"

#include <cstdint>
#include <memory>

namespace llvm {

class VGPUInstrInfo;
class VGPUTargetMachine;

// The per-function record, fields in their documented order; pointers are
// pointer-sized.
struct MachineIRConversionRecord {
  VGPUTargetMachine *TM = nullptr;
  MachineFunction *MF = nullptr;
  uint32_t Zero0 = 0;
  const VGPUInstrInfo *TII = nullptr;
  void *Unset0 = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  uint32_t Zero1 = 0;
  uint32_t Zero2 = 0;
  uint32_t Unset1 = 0;
  uint8_t Zero3 = 0;
  uint8_t Unset2[7] = {};
  uint32_t Zero4 = 0;
  uint32_t Unset3 = 0;
  uint32_t Zero5 = 0;
  uint32_t Unset4 = 0;
  uint32_t Zero6 = 0;
  // 1 on generation 4 (Mk2) or later.
  uint8_t ChipGen4OrLater = 0;
  uint8_t Unset5[3] = {};
  uint32_t Words[4] = {0, 1, 2, 3};
};

// The consumer: its conversion entry answers non-zero when it changed the
// function.
class MachineIRConsumer {
public:
  virtual ~MachineIRConsumer();
  virtual void anchor();
  virtual uint32_t convert(MachineIRConversionRecord &Record) = 0;
};

class VGPUMachineIRConverter : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName = "VGPU Machine IR Converter";
  VGPUMachineIRConverter(VGPUTargetMachine *TM, MachineIRConsumer *Consumer);
  StringRef getPassName() const override { return PassName; }
  bool runOnMachineFunction(MachineFunction &MF) override;
  const MachineIRConversionRecord *getLastRecord() const { return Last.get(); }

private:
  VGPUTargetMachine *TM;
  MachineIRConsumer *Consumer;
  std::unique_ptr<MachineIRConversionRecord> Last;
};

FunctionPass *createVGPUMachineIRConverterPass(VGPUTargetMachine *TM,
                                               MachineIRConsumer *Consumer);

} // namespace llvm

#endif // VGPU_MACHINEIRCONVERTER_H
