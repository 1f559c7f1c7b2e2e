//===- VGPUPreambleTransform.h - Uniform work into a preamble ---*- C++ -*-===//
//
// The preamble transformation moves the uniform work of a shader's main
// function (or a kernel) into a region bracketed by two marker calls at the
// start of the entry block, which the backend runs once per draw; the
// results reach the main body through preamble constants in the constant
// file. hoistIntoPreamble serves other passes that move single uniform
// computations there later.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_PREAMBLETRANSFORM_H
#define VGPU_PREAMBLETRANSFORM_H

#include "llvm/ADT/SetVector.h"
#include "llvm/IR/PassManager.h"
#include "llvm/IR/ValueMap.h"
#include "llvm/Pass.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace llvm {

class CallInst;
class GlobalVariable;
class PassRegistry;
class PostDominatorTree;
class VGPUTargetMachine;

extern cl::opt<bool> CLEnablePreamble;
extern cl::opt<bool> DebugPreamble;
extern cl::opt<bool> CFGPreamble;
extern cl::opt<bool> StressEarlyPreamble;

namespace VGPU {

class VGPUPreambleTransformPass : public ModulePass {
public:
  static char ID;
  // The registry's constructor: no target machine, bindless-aware set.
  VGPUPreambleTransformPass();
  VGPUPreambleTransformPass(VGPUTargetMachine *TM, bool BindlessAware,
                            bool EarlyStress);
  ~VGPUPreambleTransformPass() override;

  StringRef getPassName() const override;
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnModule(Module &M) override;
  // The run without a pass manager (post-dominators are built here).
  bool transformModule(Module &M);

  // The begin and end marker calls of F, made (splitting off "main_shader")
  // when F has no end marker.
  std::pair<CallInst *, CallInst *> getOrCreatePreambleMarkers(Function &F);
  // Places a copy of I (with its operands when WithOperands) in the
  // preamble and returns it; null when I already lies there or, with
  // RequireUniform, when a copied instruction is not uniform.
  Instruction *hoistIntoPreamble(Instruction *I, bool WithOperands,
                                 bool RequireUniform, bool AtStart);

  uint32_t getConstantBudget() const { return Budget; }

private:
  uint32_t computeBudget(Module &M);
  bool isProfitable(Function &F);
  bool extractPreamble(Function &F);
  void pruneDivergentBranches(Function &Copy);
  void selectOutputs(Function &Copy);
  bool isWorthPassing(Value *V);
  Value *convertForStore(Instruction *V, unsigned ToBits);
  Value *convertForRead(Instruction *V, Type *To, Instruction *InsertAfter);
  void rewriteMainBody(Function &F);
  void removeDeadCode(Function &F, bool PreambleMode);
  void dumpGraph(Function &F, bool IsMain);
  bool hasBindlessCB() const;

  Module *M = nullptr;
  VGPUTargetMachine *TM = nullptr;
  std::vector<Instruction *> UniformList;
  std::set<Function *> DeleteSet;
  uint32_t Budget = 0;
  bool BindlessAware = false;
  bool EarlyStress = false;
  ValueToValueMapTy VMap;
  std::map<Value *, GlobalVariable *> Outputs;
};

} // namespace VGPU

// New-PM wrapper (the compile driver and the opt plugin): no target machine.
class VGPUPreambleTransformNewPass
    : public PassInfoMixin<VGPUPreambleTransformNewPass> {
public:
  static constexpr const char *PassName = "VGPUPreambleTransform";
  PreservedAnalyses run(Module &M, ModuleAnalysisManager &);
};

ModulePass *createVGPUPreambleTransformPass(VGPUTargetMachine *TM,
                                            bool BindlessAware,
                                            bool EarlyStress);
void initializeVGPUPreambleTransformPassPass(PassRegistry &R);

} // namespace llvm

#endif // VGPU_PREAMBLETRANSFORM_H
