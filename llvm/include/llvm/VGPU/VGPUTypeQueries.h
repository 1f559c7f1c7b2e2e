//===- VGPUTypeQueries.h - Type tests LLVM's Type class lacks ---*- C++ -*-===//
//
// Image and pipe objects are pointers to struct types without a body. This
// test is on the type itself: a pointer to such a struct is not one.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUTYPEQUERIES_H
#define LLVM_VGPU_VGPUTYPEQUERIES_H

#include "llvm/IR/DerivedTypes.h"

namespace vgpu {

inline bool isOpaqueStructTy(const llvm::Type *T) {
  const auto *ST = llvm::dyn_cast_or_null<llvm::StructType>(T);
  return ST && ST->isOpaque();
}

} // namespace vgpu

#endif // LLVM_VGPU_VGPUTYPEQUERIES_H
