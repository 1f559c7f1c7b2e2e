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

bool VGPUTargetLowering::isFPImmLegal(const APFloat &Imm, EVT VT,
                                      bool) const {
  // 0, 0.5, 1, 2, 4, e, pi, 1/pi, ln 2, log2 e, log10 2, log2 10; f16 has
  // both roundings of log2 e.
  static const uint32_t F32[] = {0x00000000, 0x3F000000, 0x3F800000,
                                 0x40000000, 0x40800000, 0x402DF854,
                                 0x40490FDB, 0x3EA2F983, 0x3F317218,
                                 0x3FB8AA3B, 0x3E9A209B, 0x40549A78};
  static const uint32_t F16[] = {0x0000, 0x3800, 0x3C00, 0x4000, 0x4400,
                                 0x4170, 0x4248, 0x3518, 0x398C, 0x3DC4,
                                 0x3DC5, 0x34D1, 0x42A5};
  auto In = [](ArrayRef<uint32_t> Table, uint32_t Bits) {
    return is_contained(Table, Bits);
  };
  uint64_t Bits = Imm.bitcastToAPInt().getZExtValue();
  if (VT == MVT::f32 && &Imm.getSemantics() == &APFloat::IEEEsingle())
    return In(F32, uint32_t(Bits) & 0x7FFFFFFFu);
  if (VT == MVT::f16 && &Imm.getSemantics() == &APFloat::IEEEhalf())
    return In(F16, uint32_t(Bits) & 0x7FFFu);
  return false;
}
