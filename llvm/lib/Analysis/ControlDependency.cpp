//===- ControlDependency.cpp - Control dependence from post-dominators ----===//
//
// For each edge X -> S, the post-dominator-tree nodes from S up to, but not
// including, X's immediate post-dominator depend on X; a walk that reaches X
// records X itself (a loop branch controls its own block).
//
// LLVM 19's post-dominator tree has a virtual root (a node with a null
// block) and gives blocks in infinite loops nodes of their own under it. The
// walk stops at the virtual root, so such blocks gain dependences on every
// branch above them, which only errs on the conservative side.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/CtrlDepGraph.h"

#include "llvm/Analysis/PostDominators.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Function.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/raw_ostream.h"

#include <mutex>

using namespace llvm;

namespace vgpu {

char CtrlDepGraph::ID = 0;
AnalysisKey CtrlDepAnalysis::Key;

CtrlDepGraph::CtrlDepGraph() : FunctionPass(ID) {
  initializeCtrlDepGraphPass(*PassRegistry::getPassRegistry());
}

CtrlDepGraph::~CtrlDepGraph() = default;

void CtrlDepGraph::record(BasicBlock *X, BasicBlock *Y, BlockList *&List) {
  if (!List) {
    std::unique_ptr<BlockList> &Slot = ControlledBlocks[X];
    if (!Slot) {
      Slot = std::make_unique<BlockList>();
      Order.push_back(X);
    }
    List = Slot.get();
  }
  List->push_back(Y);
  ControllingBlock[Y] = X;
}

void CtrlDepGraph::build(Function &F, const PostDominatorTree &PDT) {
  ControlledBlocks.clear();
  ControllingBlock.clear();
  Order.clear();
  for (BasicBlock &X : F) {
    const Instruction *Term = X.getTerminator();
    if (!Term || Term->getNumSuccessors() < 2)
      continue;
    const DomTreeNode *N = PDT.getNode(&X);
    if (!N)
      continue;
    const DomTreeNode *IPDom = N->getIDom();
    BlockList *List = nullptr;
    for (BasicBlock *S : successors(&X)) {
      const DomTreeNode *Y = PDT.getNode(S);
      // A successor without a node: the others still decide about blocks of
      // their own, so a multi-way branch goes on with them.
      if (!Y)
        continue;
      while (Y && Y != IPDom && Y->getBlock()) {
        record(&X, Y->getBlock(), List);
        if (Y == N)
          break;
        Y = Y->getIDom();
      }
    }
  }
}

const CtrlDepGraph::BlockList *
CtrlDepGraph::getControlledBlocks(const BasicBlock *X) const {
  auto It = ControlledBlocks.find(X);
  return It == ControlledBlocks.end() ? nullptr : It->second.get();
}

BasicBlock *CtrlDepGraph::lookup(const BasicBlock *Y) const {
  auto It = ControllingBlock.find(Y);
  return It == ControllingBlock.end() ? nullptr : It->second;
}

static void printBlockName(raw_ostream &OS, const BasicBlock *B) {
  if (B->hasName())
    OS << '%' << B->getName();
  else
    B->printAsOperand(OS, false);
}

void CtrlDepGraph::print(raw_ostream &OS, const Module *) const {
  for (const BasicBlock *X : Order) {
    printBlockName(OS, X);
    OS << " controls:";
    for (const BasicBlock *Y : *getControlledBlocks(X)) {
      OS << ' ';
      printBlockName(OS, Y);
    }
    OS << '\n';
  }
}

void CtrlDepGraph::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.addRequired<PostDominatorTreeWrapperPass>();
  AU.setPreservesAll();
}

bool CtrlDepGraph::runOnFunction(Function &F) {
  build(F, getAnalysis<PostDominatorTreeWrapperPass>().getPostDomTree());
  return false;
}

bool CtrlDepAnalysis::Result::invalidate(
    Function &, const PreservedAnalyses &PA,
    FunctionAnalysisManager::Invalidator &) {
  auto PAC = PA.getChecker<CtrlDepAnalysis>();
  return !(PAC.preserved() || PAC.preservedSet<AllAnalysesOn<Function>>() ||
           PAC.preservedSet<CFGAnalyses>());
}

CtrlDepAnalysis::Result CtrlDepAnalysis::run(Function &F,
                                             FunctionAnalysisManager &FAM) {
  Result R;
  R.Graph = std::make_unique<CtrlDepGraph>();
  R.Graph->build(F, FAM.getResult<PostDominatorTreeAnalysis>(F));
  return R;
}

PreservedAnalyses CtrlDepPrinterPass::run(Function &F,
                                          FunctionAnalysisManager &FAM) {
  OS << "Control dependences of '" << F.getName() << "':\n";
  FAM.getResult<CtrlDepAnalysis>(F).Graph->print(OS);
  return PreservedAnalyses::all();
}

} // namespace vgpu

static Pass *createCtrlDepGraph() { return new vgpu::CtrlDepGraph(); }

void llvm::initializeCtrlDepGraphPass(PassRegistry &Registry) {
  static std::once_flag Once;
  std::call_once(Once, [&Registry] {
    initializePostDominatorTreeWrapperPassPass(Registry);
    Registry.registerPass(*new PassInfo("CtrlDepGraph analysis",
                                        "CtrlDepGraph", &vgpu::CtrlDepGraph::ID,
                                        createCtrlDepGraph, /*CFGOnly=*/true,
                                        /*is_analysis=*/true));
  });
}
