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
};

} // namespace llvm

#endif // VGPU_ISELLOWERING_H
