//===- VGPUISelLowering.cpp - Target lowering of the GPU ------------------===//

#include "VGPUISelLowering.h"

#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"

using namespace llvm;

VGPUTargetLowering::VGPUTargetLowering(const TargetMachine &TM,
                                       const VGPUSubtarget &ST)
    : TargetLowering(TM) {
  // Predicates only where a selector asks for them; the allocator leaves
  // the floating-point subclasses alone.
  addRegisterClass(MVT::i32, &VGPU::FullRCRegClass);
  addRegisterClass(MVT::f32, &VGPU::FullRCRegClass);
  addRegisterClass(MVT::i1, &VGPU::HalfRCRegClass);
  addRegisterClass(MVT::f16, &VGPU::HalfRCRegClass);
  addRegisterClass(MVT::i16, &VGPU::HalfRCRegClass);
  addRegisterClass(MVT::i8, &VGPU::ByteRCRegClass);
  computeRegisterProperties(ST.getRegisterInfo());
  // Branches on combined conditions stay whole.
  setJumpIsExpensive(true);
}

bool VGPUTargetLowering::isLegalAddressingMode(const DataLayout &,
                                               const AddrMode &AM, Type *,
                                               unsigned,
                                               Instruction *I) const {
  if (AM.BaseGV)
    return false;
  if (I && I->getMetadata("promote.to.buffer"))
    return AM.BaseOffs == 0 && AM.Scale == 0 && !AM.ScalableOffset;
  return !AM.ScalableOffset;
}
