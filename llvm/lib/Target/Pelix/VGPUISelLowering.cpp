//===- VGPUISelLowering.cpp - Target lowering of the GPU ------------------===//

#include "VGPUISelLowering.h"

#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"

using namespace llvm;

VGPUTargetLowering::VGPUTargetLowering(const TargetMachine &TM,
                                       const VGPUSubtarget &ST)
    : TargetLowering(TM) {
  addRegisterClass(MVT::i1, &VGPU::PredRCRegClass);
  addRegisterClass(MVT::i8, &VGPU::ByteRCRegClass);
  addRegisterClass(MVT::i16, &VGPU::HalfRCRegClass);
  addRegisterClass(MVT::f16, &VGPU::HalfFRCRegClass);
  addRegisterClass(MVT::i32, &VGPU::FullRCRegClass);
  addRegisterClass(MVT::f32, &VGPU::FullFRCRegClass);
  computeRegisterProperties(ST.getRegisterInfo());
}
