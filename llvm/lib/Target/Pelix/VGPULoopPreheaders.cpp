//===- VGPULoopPreheaders.cpp - Preheaders for early loop hoisting --------===//
//
// LLVM's early loop hoisting takes the top-level loops from the back of the
// loop list and, for each one without a preheader, splits the edge from its
// one outside predecessor into its header before it hoists anything. Each
// split brings the pass's dominator tree up to date at once, and in a chain
// of loops every new block renumbers the levels of all the blocks after it.
//
// This pass makes the same splits in the same order right before it: the
// same new blocks with the same numbers, the same layout and loop info. The
// hoisting then builds its dominator tree once, on the split function. The
// tree differs from the one it would have updated only in where each new
// block stands among its dominator's children, and a new block is in no
// loop, so the hoisting's walks inside a loop never see it.
//
//===----------------------------------------------------------------------===//

#include "VGPULoopPreheaders.h"

#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineLoopInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"

#include <mutex>

using namespace llvm;

namespace {

class VGPULoopPreheaders : public MachineFunctionPass {
public:
  static char ID;
  VGPULoopPreheaders() : MachineFunctionPass(ID) {
    initializeVGPULoopPreheadersPass(*PassRegistry::getPassRegistry());
  }
  StringRef getPassName() const override {
    return "Preheaders for early loop hoisting";
  }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    // The hoisting takes over the loop info the splits keep up to date; the
    // dominator tree it builds anew.
    AU.addRequired<MachineLoopInfoWrapperPass>();
    AU.addPreserved<MachineLoopInfoWrapperPass>();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override;
};

} // namespace

char VGPULoopPreheaders::ID = 0;
char &llvm::VGPULoopPreheadersID = VGPULoopPreheaders::ID;

bool VGPULoopPreheaders::runOnMachineFunction(MachineFunction &MF) {
  // The hoisting skips what it would skip, and hoists before allocation
  // only in SSA form.
  if (skipFunction(MF.getFunction()) || !MF.getRegInfo().isSSA())
    return false;
  MachineLoopInfo &MLI = getAnalysis<MachineLoopInfoWrapperPass>().getLI();
  SmallVector<MachineLoop *, 8> Worklist(MLI.begin(), MLI.end());
  bool Changed = false;
  while (!Worklist.empty()) {
    MachineLoop *L = Worklist.pop_back_val();
    if (L->getLoopPreheader())
      continue;
    if (MachineBasicBlock *Pred = L->getLoopPredecessor())
      Changed |= Pred->SplitCriticalEdge(L->getHeader(), *this) != nullptr;
  }
  return Changed;
}

FunctionPass *llvm::createVGPULoopPreheadersPass() {
  return new VGPULoopPreheaders();
}

void llvm::initializeVGPULoopPreheadersPass(PassRegistry &R) {
  static std::once_flag Once;
  std::call_once(Once, [&R] {
    initializeMachineLoopInfoWrapperPassPass(R);
    R.registerPass(*new PassInfo(
        "Preheaders for early loop hoisting", "vgpu-loop-preheaders",
        &VGPULoopPreheaders::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPULoopPreheaders>), false,
        false));
  });
}
