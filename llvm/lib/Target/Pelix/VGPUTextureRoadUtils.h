//===- VGPUTextureRoadUtils.h - Call names and shapes of the texture road -===//
//
// Small helpers the sampling, query, interpolation and constant-load
// routines share: the callee's name, a name test that admits the
// overloads of a stem, component counts, and the resource mode of an
// instruction that takes a resource descriptor.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TEXTUREROADUTILS_H
#define VGPU_TEXTUREROADUTILS_H

#include "llvm/ADT/StringRef.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstrTypes.h"

namespace llvm {
namespace VGPUTexRoad {

inline StringRef calleeName(const Value *V) {
  auto *CI = dyn_cast<CallBase>(V);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  return F ? F->getName() : StringRef();
}

// Whether Name is Stem or one of its overloads (Stem.suffix).
inline bool isNamed(StringRef Name, StringRef Stem) {
  return Name == Stem || (Name.starts_with(Stem) && Name.size() > Stem.size() &&
                          Name[Stem.size()] == '.');
}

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
