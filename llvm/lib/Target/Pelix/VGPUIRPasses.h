//===- VGPUIRPasses.h - The IR passes that run before selection -*- C++ -*-===//
//
// Each pass is a plain class (usable from any pass manager) with a legacy
// wrapper that both backend pipelines create through the factory table; the
// opt plugin carries the new-PM wrappers. The wrappers also register in
// LLVM's pass registry, so that -stop-after and -run-pass find them by name.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_IRPASSES_H
#define VGPU_IRPASSES_H

#include "VGPUIselPrepare.h"

#include "llvm/ADT/DenseSet.h"
#include "llvm/IR/PassManager.h"
#include "llvm/Pass.h"

#include <memory>
#include <string>

namespace llvm {

class PassRegistry;
class VGPUTargetMachine;

extern cl::opt<bool> DisableConvertMetadata;

// Turns the members of each combine group of a block into one combine call.
class VGPUConvertMetadataToCombine {
public:
  bool runOnFunction(Function &F);

private:
  DenseSet<const Instruction *> Processed;
};

// Replaces undefined operands by the zero of their type.
class VGPUUndefInitialization {
public:
  // Returns whether an operand was replaced.
  static bool runOnModule(Module &M);
};

class VGPUISelPrepareLegacy : public FunctionPass {
public:
  static char ID;
  VGPUISelPrepareLegacy();
  VGPUISelPrepareLegacy(VGPUTargetMachine *TM, bool SplitCriticalEdges);
  StringRef getPassName() const override;
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnFunction(Function &F) override;
  VGPUISelPrepare &getImpl() { return Impl; }

private:
  VGPUISelPrepare Impl;
};

class VGPUConvertMetadataToCombineLegacy : public FunctionPass {
public:
  static char ID;
  VGPUConvertMetadataToCombineLegacy();
  StringRef getPassName() const override;
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnFunction(Function &F) override;

private:
  VGPUConvertMetadataToCombine Impl;
};

class VGPUUndefInitializationLegacy : public ModulePass {
public:
  static char ID;
  VGPUUndefInitializationLegacy();
  StringRef getPassName() const override;
  void getAnalysisUsage(AnalysisUsage &AU) const override;
  bool runOnModule(Module &M) override;
};

// New-PM wrappers (the opt plugin). Selection preparation makes a target
// machine for the module's triple on first use; its yield counter lives as
// long as the wrapper.
class VGPUISelPreparePass : public PassInfoMixin<VGPUISelPreparePass> {
public:
  static constexpr const char *PassName = "VGPUISelPrepare";
  VGPUISelPreparePass();
  VGPUISelPreparePass(VGPUISelPreparePass &&);
  ~VGPUISelPreparePass();
  PreservedAnalyses run(Function &F, FunctionAnalysisManager &FAM);

private:
  std::string Triple;
  std::unique_ptr<VGPUTargetMachine> TM;
  std::unique_ptr<VGPUISelPrepare> Impl;
};

class VGPUConvertMetadataToCombinePass
    : public PassInfoMixin<VGPUConvertMetadataToCombinePass> {
public:
  static constexpr const char *PassName = "VGPUConvertMetadataToCombine";
  PreservedAnalyses run(Function &F, FunctionAnalysisManager &);

private:
  VGPUConvertMetadataToCombine Impl;
};

class VGPUUndefInitializationPass
    : public PassInfoMixin<VGPUUndefInitializationPass> {
public:
  static constexpr const char *PassName = "VGPUUndefInitialization";
  PreservedAnalyses run(Module &M, ModuleAnalysisManager &);
};

FunctionPass *createVGPUISelPreparePass(VGPUTargetMachine *TM,
                                        bool SplitCriticalEdges);
FunctionPass *createVGPUConvertMetadataToCombinePass();
ModulePass *createVGPUUndefInitializationPass();

void initializeVGPUISelPreparePass(PassRegistry &R);
void initializeVGPUConvertMetadataToCombinePass(PassRegistry &R);
void initializeVGPUUndefInitializationPass(PassRegistry &R);

// Registers the three passes in LLVM's registry and their factories under
// their class names; once per process.
void registerVGPUIRPasses();
// The factories alone (again after a test replaced them).
void registerVGPUIRPassFactories();

} // namespace llvm

#endif // VGPU_IRPASSES_H
