//===- VGPUConstantFolder.h - Fold by the GPU number rules -----*- C++ -*-===//
//
// Replaces calls with constant operands by the constants vglc's call folder
// computes (GPU intrinsics, vendor conversions, math intrinsics on the GPU,
// library functions) and casts of constants by their values under the GPU's
// number rules, until nothing more folds. It runs after the canonicalising
// pass, next to LLVM's instruction combining.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUCONSTANTFOLDER_H
#define LLVM_VGPU_VGPUCONSTANTFOLDER_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IR/PassManager.h"

namespace llvm {
class Constant;
class Instruction;
class TargetLibraryInfo;
} // namespace llvm

namespace vgpu {

class VGPUConstantFolder {
public:
  static constexpr const char *PassName = "vgpu-constant-fold";

  explicit VGPUConstantFolder(const llvm::TargetLibraryInfo *TLI) : TLI(TLI) {}

  // The constant I folds to, or null.
  llvm::Constant *foldInstruction(llvm::Instruction &I) const;
  // True when F changed.
  bool runOnFunction(llvm::Function &F);

private:
  const llvm::TargetLibraryInfo *TLI;
};

struct VGPUConstantFoldPass : llvm::PassInfoMixin<VGPUConstantFoldPass> {
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUCONSTANTFOLDER_H
