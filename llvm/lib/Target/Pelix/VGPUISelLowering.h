//===- VGPUISelLowering.h - Target lowering of the GPU ----------*- C++ -*-===//
//
// The register classes of the value types; instruction selection adds the
// rest.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_ISELLOWERING_H
#define VGPU_ISELLOWERING_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/CodeGen/TargetLowering.h"

#if !LLVM_ENABLE_ABI_BREAKING_CHECKS && !defined(NDEBUG)
#error "TargetLowering's vtable differs without NDEBUG"
#endif

namespace llvm {

class VGPUSubtarget;

class VGPUTargetLowering : public TargetLowering {
public:
  VGPUTargetLowering(const TargetMachine &TM, const VGPUSubtarget &ST);

  // Addresses are plain integer arithmetic: a base, a register scaled by any
  // factor and an offset, never a global. An access whose data was promoted
  // to a buffer keeps its address as it is (a bare base only).
  bool isLegalAddressingMode(const DataLayout &DL, const AddrMode &AM,
                             Type *Ty, unsigned AddrSpace,
                             Instruction *I = nullptr) const override;
  // Code-generation preparation forms no overflow intrinsics.
  bool shouldFormOverflowOp(unsigned Opcode, EVT VT,
                            bool MathUsed) const override {
    return false;
  }
  // The constants an instruction encodes as a floating immediate: a few
  // magnitudes in f32 and f16, the sign aside.
  bool isFPImmLegal(const APFloat &Imm, EVT VT,
                    bool ForCodeSize = false) const override;
};

} // namespace llvm

#endif // VGPU_ISELLOWERING_H
