//===- VGPULoopPasses.h - vglc's own loop transformations -------*- C++ -*-===//
//
// "precompute-loop-expr": a costly integer expression of one induction
// variable that runs over constants becomes a load from a private constant
// table holding its value for every value of the variable.
// "post-inc": an address of an invariant base and an affine index of the
// canonical induction variable is carried around the loop in a pointer phi.
// It is a function pass over the loops: loop passes get no post-dominator
// tree.
// "loop-reroll": a very long block repeating one group of instructions that
// ends in a store becomes a counted loop over one copy of the group.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPULOOPPASSES_H
#define LLVM_VGPU_VGPULOOPPASSES_H

#include "llvm/VGPU/VGPUCommon.h"
#include "llvm/VGPU/VGPUExactArithmetic.h"

#include "llvm/IR/PassManager.h"

namespace llvm {
class BasicBlock;
class DominatorTree;
class Function;
class LoopInfo;
class PostDominatorTree;
class ScalarEvolution;
} // namespace llvm

namespace vgpu {

// Loops nested deeper than this are left as they are by the passes that
// ask scalar evolution: it works out a counter carried into nested loops by
// recursion through every enclosing loop (a few kilobytes of stack a
// level), which from about 150 levels overflows a driver worker's 512 KB.
constexpr unsigned MaxOptimizedLoopDepth = 64;
// Functions with more loops than this are left as they are by the same
// passes: a counter carried from loop to loop through loops bounded at run
// time gives each loop's exit value a maximum over the bounds of every
// earlier loop, and the passes rebuild those expressions loop by loop, in
// time that grows with the cube of the number of loops.
constexpr unsigned MaxOptimizedLoops = 128;

// True when F's loops are nested at most MaxOptimizedLoopDepth deep and
// number at most MaxOptimizedLoops.
bool isLoopNestOptimized(llvm::Function &F,
                         llvm::FunctionAnalysisManager &FAM);

// A function pass (or function-to-loop adaptor) of the loop group, run on
// functions whose loops isLoopNestOptimized accepts.
template <typename PassT>
struct LoopDepthGuard : detail::GuardBase<LoopDepthGuard<PassT>, PassT> {
  using detail::GuardBase<LoopDepthGuard<PassT>, PassT>::GuardBase;
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM) {
    if (!isLoopNestOptimized(F, FAM))
      return llvm::PreservedAnalyses::all();
    return this->P.run(F, FAM);
  }
};

// True when at least one expression was replaced by a table load.
bool precomputeLoopExpressions(llvm::Function &F, llvm::LoopInfo &LI,
                               llvm::ScalarEvolution &SE);

struct PrecomputeLoopPass : llvm::PassInfoMixin<PrecomputeLoopPass> {
  static constexpr const char *PassName = "precompute-loop-expr";
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
};

bool rewritePostIncrements(llvm::Function &F, llvm::LoopInfo &LI,
                           llvm::DominatorTree &DT,
                           llvm::PostDominatorTree &PDT);

struct PostIncrementPass : llvm::PassInfoMixin<PostIncrementPass> {
  static constexpr const char *PassName = "post-inc";
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
};

// Rebuilds the longest repetition in BB as a loop when it covers at least
// Threshold instructions; true when BB changed.
bool rerollBlock(llvm::BasicBlock &BB, unsigned Threshold);
// Rerolls the blocks of F with the threshold of its shader kind.
bool rerollLoops(llvm::Function &F);

struct LoopRerollPass : llvm::PassInfoMixin<LoopRerollPass> {
  static constexpr const char *PassName = "loop-reroll";
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPULOOPPASSES_H
