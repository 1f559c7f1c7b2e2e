//===- VGPUNumberCanonicalizer.h - Keep LLVM off GPU numbers ---*- C++ -*-===//
//
// LLVM 19 folds casts, remainders and math intrinsics by IEEE-754 and host
// rules. On a GPU target this pass runs before LLVM's folders and rewrites
// what they would fold differently into forms whose folding is the GPU's:
// float-to-integer casts become the saturating intrinsics at the GPU's
// conversion width, float-to-half truncations and Mk1 integer-to-float
// conversions become vendor conversions that only vglc's folder folds,
// constant zero divisors of remainders become 1 (the GPU's remainder by zero
// is 0), calls of math intrinsics that vglc folds with the GPU's routines are
// marked nobuiltin, and functions get preserve-sign denormal attributes where
// the GPU flushes.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUNUMBERCANONICALIZER_H
#define LLVM_VGPU_VGPUNUMBERCANONICALIZER_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IR/PassManager.h"

namespace vgpu {

class VGPUNumberCanonicalizer {
public:
  static constexpr const char *PassName = "vgpu-canonicalize-numbers";

  // True when F changed.
  bool runOnFunction(llvm::Function &F);
};

struct VGPUNumberCanonicalizerPass
    : llvm::PassInfoMixin<VGPUNumberCanonicalizerPass> {
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUNUMBERCANONICALIZER_H
