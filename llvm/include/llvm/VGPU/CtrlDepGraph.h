//===- CtrlDepGraph.h - Control dependence of basic blocks ------*- C++ -*-===//
//
// Y is control dependent on X when Y post-dominates a successor of X but does
// not strictly post-dominate X: the branch ending X decides whether Y runs.
// Built from the post-dominator tree; the uniformity marks spread divergence
// through it, and the GL lowering reads the reverse lookup.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_CTRLDEPGRAPH_H
#define LLVM_VGPU_CTRLDEPGRAPH_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/PassManager.h"
#include "llvm/Pass.h"

#include <memory>
#include <vector>

namespace llvm {
class BasicBlock;
class PostDominatorTree;
class PassRegistry;
void initializeCtrlDepGraphPass(PassRegistry &Registry);
} // namespace llvm

namespace vgpu {

class CtrlDepGraph : public llvm::FunctionPass {
public:
  using BlockList = std::vector<llvm::BasicBlock *>;
  static char ID;

  CtrlDepGraph();
  ~CtrlDepGraph() override;

  // Rebuilds both maps for the function PDT was computed on.
  void build(llvm::Function &F, const llvm::PostDominatorTree &PDT);

  // Blocks control dependent on X, in the order found (a block may appear
  // more than once); null when X controls none.
  const BlockList *getControlledBlocks(const llvm::BasicBlock *X) const;
  // The branching block Y was last found dependent on, or null.
  llvm::BasicBlock *lookup(const llvm::BasicBlock *Y) const;

  void print(llvm::raw_ostream &OS, const llvm::Module *M = nullptr) const override;

  void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
  bool runOnFunction(llvm::Function &F) override;
  llvm::StringRef getPassName() const override { return "CtrlDepGraph analysis"; }

private:
  // List is X's list once found: the walks from X's successors look X up
  // only at its first dependent.
  void record(llvm::BasicBlock *X, llvm::BasicBlock *Y, BlockList *&List);

  llvm::DenseMap<const llvm::BasicBlock *, std::unique_ptr<BlockList>>
      ControlledBlocks;
  llvm::DenseMap<const llvm::BasicBlock *, llvm::BasicBlock *> ControllingBlock;
  // Function order of the branching blocks, for printing.
  std::vector<llvm::BasicBlock *> Order;
};

// New-PM analysis "vgpu-ctrl-dep".
class CtrlDepAnalysis : public llvm::AnalysisInfoMixin<CtrlDepAnalysis> {
  friend llvm::AnalysisInfoMixin<CtrlDepAnalysis>;
  static llvm::AnalysisKey Key;

public:
  static constexpr const char *PassName = "vgpu-ctrl-dep";
  struct Result {
    std::unique_ptr<CtrlDepGraph> Graph;
    bool invalidate(llvm::Function &, const llvm::PreservedAnalyses &PA,
                    llvm::FunctionAnalysisManager::Invalidator &);
  };
  Result run(llvm::Function &F, llvm::FunctionAnalysisManager &FAM);
};

// "print<vgpu-ctrl-dep>": one line per branching block with its dependents.
class CtrlDepPrinterPass : public llvm::PassInfoMixin<CtrlDepPrinterPass> {
  llvm::raw_ostream &OS;

public:
  explicit CtrlDepPrinterPass(llvm::raw_ostream &OS) : OS(OS) {}
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
  static bool isRequired() { return true; }
};

} // namespace vgpu

#endif // LLVM_VGPU_CTRLDEPGRAPH_H
