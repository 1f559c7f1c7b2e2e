//===- VGPULoopUnroll.h - The GPU's loop unrolling decision -----*- C++ -*-===//
//
// "vgpu-loop-unroll" decides per loop how far to unroll, from the module's
// unroll factor and threshold flags, the target's preferences, the loop's
// GPU metrics and its hints, and hands the decision to LLVM's UnrollLoop.
// Beside deciding, it counts the texture samples of every loop weighted by
// trip counts, and records those of each outermost loop that stays a loop in
// the named metadata "vgpu.tex.sam.in.loop",
// "vgpu.tex.sam.in.loop.unroll.if.possible" and
// "vgpu.tex.sam.in.loop.if.not.unroll". Every decision is reported as an
// optimisation remark of "loop-unroll".
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPULOOPUNROLL_H
#define LLVM_VGPU_VGPULOOPUNROLL_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/Transforms/Scalar/LoopPassManager.h"

namespace llvm {
class Loop;
class raw_ostream;
} // namespace llvm

namespace vgpu {

// The texture-sample counts of one loop.
struct LoopTexSam {
  unsigned IfNotUnrolled = 0; // the loop's own samples
  unsigned IfUnrolled = 0;    // all samples once the loop is unrolled
  unsigned InLoop = 0;        // samples that stay inside loops
};

// Appends one node per count to the three named metadata of L's module when
// L is outermost; nested loops record nothing.
void recordLoopTextureSamples(const llvm::Loop &L, const LoopTexSam &C);

struct VGPULoopUnrollPass : llvm::PassInfoMixin<VGPULoopUnrollPass> {
  static constexpr const char *PassName = "vgpu-loop-unroll";
  // -1 takes the option ("unroll-threshold", "unroll-count",
  // "unroll-allow-partial").
  explicit VGPULoopUnrollPass(int Threshold = -1, int Count = -1,
                              int AllowPartial = -1);
  llvm::PreservedAnalyses run(llvm::Loop &L, llvm::LoopAnalysisManager &AM,
                              llvm::LoopStandardAnalysisResults &AR,
                              llvm::LPMUpdater &U);

  unsigned CurrentCount, CurrentThreshold;
  bool CurrentAllowPartial;
  bool UserCount, UserThreshold, UserAllowPartial, UserPragmaThreshold;
  unsigned RuntimeThreshold;

private:
  // The counts of the loops visited in the current function.
  const llvm::Function *CountsOf = nullptr;
  llvm::DenseMap<const llvm::Loop *, LoopTexSam> Counts;
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPULOOPUNROLL_H
