//===- GPUCodeGenPrepare.h - GPU code-generation preparation ----*- C++ -*-===//
//
// Runs around LLVM's own code-generation preparation on GPU targets. The
// early pass spreads the uniformity marks onto unmarked operands, rewrites
// plain IR into the GPU's fused operations sweep after sweep until nothing
// changes, and marks functions whose private memory can use the per-wave
// layout. The late pass re-marks the operands LLVM's part made and turns its
// "sunkaddr" multiplications by powers of two into shifts.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_GPUCODEGENPREPARE_H
#define LLVM_VGPU_GPUCODEGENPREPARE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IR/PassManager.h"

namespace llvm {
class BasicBlock;
class FunctionPass;
class Instruction;
class PassRegistry;
class Value;
FunctionPass *createGPUCodeGenPreparePass();
FunctionPass *createGPUCodeGenPrepareLatePass();
void initializeGPUCodeGenPreparePass(PassRegistry &Registry);
void initializeGPUCodeGenPrepareLatePass(PassRegistry &Registry);
} // namespace llvm

namespace vgpu {

// The 62 llvm.vgpu.[fi]combineN and the 62 llvm.vgpu.[fi]create.mapN.
bool isCombineIntrinsic(unsigned Id);
bool isCreateMapIntrinsic(unsigned Id);
// A non-instruction always passes; an instruction passes when at most one of
// its uses is not a call of a combine intrinsic.
bool hasOneUseIgnoringCombines(const llvm::Value *V);

class GPUCodeGenPrepare {
public:
  // The early step: marks, GPU rewrites to a fixed point, the per-wave
  // private-memory attribute. True when the IR changed.
  bool runOnFunction(llvm::Function &F);
  // The late step, after LLVM's part.
  bool runLateOnFunction(llvm::Function &F);

  // Gives every unmarked instruction operand of I (transitively) I's mark:
  // 1 under a per-wave mark, else 0. Calls of defined functions are not
  // marked or walked through.
  static void markOperandsUniform(llvm::Instruction *I);
  // True for a function whose allocas all fit the per-wave layout.
  static bool allocasFitPerWaveLayout(const llvm::Function &F);
  // LLVM's part asks the target about scaled addresses without naming the
  // access, so the address of an access promoted to a buffer goes through a
  // copy in the access's block while that part runs; the late step takes the
  // copies out again. True when the IR changed.
  static bool pinPromotedAddresses(llvm::Function &F);
  static bool unpinPromotedAddresses(llvm::Function &F);

private:
  bool markBlock(llvm::BasicBlock &BB);
};

struct GPUCodeGenPreparePass : llvm::PassInfoMixin<GPUCodeGenPreparePass> {
  static constexpr const char *PassName = "vgpu-codegenprepare";
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
};

struct GPUCodeGenPrepareLatePass
    : llvm::PassInfoMixin<GPUCodeGenPrepareLatePass> {
  static constexpr const char *PassName = "vgpu-codegenprepare-late";
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
};

} // namespace vgpu

#endif // LLVM_VGPU_GPUCODEGENPREPARE_H
