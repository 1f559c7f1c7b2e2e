//===- VGPUTextureRoadUtils.h - Shared helpers of the texture road -------===//
//
// Small helpers the sampling, query, interpolation and constant-load
// routines share: component counts, and the resource mode of an
// instruction that takes a resource descriptor.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TEXTUREROADUTILS_H
#define VGPU_TEXTUREROADUTILS_H

#include "llvm/IR/DerivedTypes.h"

namespace llvm {
namespace VGPUTexRoad {

inline unsigned componentCount(Type *T) {
  if (auto *VT = dyn_cast<FixedVectorType>(T))
    return VT->getNumElements();
  return 1;
}

// The resource mode of a descriptor operand: an immediate slot 0 (4 with
// a bindless index), a register slot 1 when uniform else 2 (5 and 6 with a
// bindless index).
inline unsigned getDescriptorMode(bool ImmediateSlot, bool Uniform,
                                  bool Bindless) {
  if (ImmediateSlot)
    return Bindless ? 4 : 0;
  if (Uniform)
    return Bindless ? 5 : 1;
  return Bindless ? 6 : 2;
}

} // namespace VGPUTexRoad
} // namespace llvm

#endif // VGPU_TEXTUREROADUTILS_H
