//===- VGPUValueTracking.h - GPU facts for LLVM's value tracking -*- C++ -*-===//
//
// LLVM 19's known-bits and speculation queries are closed, so the GPU's
// facts are written into the IR where those queries read them: "!range" on
// the work-item identifier calls and on calls and loads whose
// "valuetracking.knownzero.mask" clears a run of high bits, and the
// speculatable attribute on the side-effect-free GPU intrinsics.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUVALUETRACKING_H
#define LLVM_VGPU_VGPUVALUETRACKING_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/APInt.h"
#include "llvm/IR/PassManager.h"

#include <optional>

namespace llvm {
class Instruction;
} // namespace llvm

namespace vgpu {

constexpr const char *KnownZeroMaskMD = "valuetracking.knownzero.mask";

// The bits known zero in I's result by the GPU rules (metadata mask, group
// and local identifiers); nullopt when I is not an integer value.
std::optional<llvm::APInt> computeGPUKnownZero(const llvm::Instruction &I);

// Whether calls of F may be speculated on the GPU (F's module and context).
bool isSpeculatableGPUIntrinsic(const llvm::Function &F);

struct VGPUValueTrackingPass : llvm::PassInfoMixin<VGPUValueTrackingPass> {
  static constexpr const char *PassName = "vgpu-value-tracking";
  llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &);
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUVALUETRACKING_H
