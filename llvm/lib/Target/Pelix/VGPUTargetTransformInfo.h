//===- VGPUTargetTransformInfo.h - Module constant-store queries -*- C++ -*-===//
//
// The module-level answers of the target's transform info: the chip id the
// module was compiled for and the constant-store limit and reservation that
// literal lowering and the preamble pass read.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TARGETTRANSFORMINFO_H
#define VGPU_TARGETTRANSFORMINFO_H

#include "llvm/VGPU/VGPUCommon.h"

#include <cstdint>

namespace llvm {
class Module;

namespace VGPUTTI {
// The six per-kind constant-store limit words of the device description.
struct DeviceLimits {
  uint32_t Words[6];
};
uint32_t getModuleChipID(const Module &M);
uint32_t getConstantStoreReserved(const Module &M);
uint32_t getConstantStoreLimit(const Module &M, const DeviceLimits *Device);
} // namespace VGPUTTI
} // namespace llvm

#endif // VGPU_TARGETTRANSFORMINFO_H
