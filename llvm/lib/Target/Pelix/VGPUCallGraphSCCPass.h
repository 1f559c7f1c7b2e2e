//===- VGPUCallGraphSCCPass.h - Call-graph facts and RenderScript -*- C++ -*-===//
//
// Two module passes of the full route: "VGPUCallGraphSCC" records which
// kernels reach each function, leaf flags and call depths, and the per-kernel
// facts of the intrinsics a kernel calls; VGPURenderscriptPass marks kernels
// that may read global memory after writing it and narrows 64-bit indices on
// 32-bit chips.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_CALLGRAPHSCCPASS_H
#define VGPU_CALLGRAPHSCCPASS_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/Pass.h"

#include <map>
#include <set>

namespace llvm {

class CallGraphNode;
class Function;
class Module;
class PassRegistry;
class VGPUTargetMachine;

class VGPUCallGraphSCCPass : public ModulePass {
public:
  static char ID;
  explicit VGPUCallGraphSCCPass(VGPUTargetMachine *TM = nullptr);
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnModule(Module &M) override;

private:
  VGPUTargetMachine *TM;
  unsigned walkCallees(CallGraphNode *N, const Function *Kernel,
                       std::set<const Function *> &Path);
  void scanKernel(Function &F);
};

class VGPURenderscriptPass : public ModulePass {
public:
  static char ID;
  explicit VGPURenderscriptPass(VGPUTargetMachine *TM = nullptr);
  StringRef getPassName() const override { return "VGPU Renderscript Pass"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnModule(Module &M) override;

  void findReadAfterWriteKernels(Module &M);
  bool narrowModuleGEPIndices(Module &M);
  // The memory-effect flags of a function or the class of a declaration:
  // 1 reads after a write, 2 reads, 4 writes global memory.
  unsigned getEffects(const Function *F) const {
    auto It = Effects.find(F);
    return It == Effects.end() ? 0 : It->second;
  }

private:
  VGPUTargetMachine *TM;
  Module *Mod = nullptr;
  std::map<const Function *, unsigned> Effects;
  void analyzeFunction(const Function *F, std::set<const Function *> &Visited);
};

ModulePass *createVGPUCallGraphSCCPass(VGPUTargetMachine *TM);
ModulePass *createVGPURenderscriptPass(VGPUTargetMachine *TM);
void initializeVGPUCallGraphSCCPassPass(PassRegistry &R);
void registerVGPUCallGraphPasses();

} // namespace llvm

#endif // VGPU_CALLGRAPHSCCPASS_H
