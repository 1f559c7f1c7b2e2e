//===- MultiViewExpansion.h - One position per view -------------*- C++ -*-===//
//
// "MultiView Expansion Pass": when only the position of the last stage
// before rasterization depends on the view index, "main" becomes a loop over
// the views that computes each view's position into a local array, and the
// exit writes every view's position to its own output "gl_Position[i]". The
// module then carries "vgpu_enable_mulitple_position". A refused expansion
// leaves the module unchanged.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_MULTIVIEWEXPANSION_H
#define LLVM_VGPU_MULTIVIEWEXPANSION_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/PassManager.h"

#include <cstdint>
#include <set>

namespace llvm {
class Function;
class GlobalVariable;
class LoadInst;
class Module;
class NamedMDNode;
} // namespace llvm

namespace vgpu {

class CtrlDepGraph;
class VGPUTargetFeatures;

// The marker the expansion leaves (spelled so).
constexpr const char *MultiplePositionMarker = "vgpu_enable_mulitple_position";

class MultiViewExpansionPass {
public:
  static constexpr const char *PassName = "multiviewexpansion";
  static constexpr const char *DisplayName = "MultiView Expansion Pass";
  static constexpr const char *Description =
      "multiview expansion optimization";

  // The registry's default: no chip features, stage 6, no views, no mask.
  MultiViewExpansionPass() = default;
  MultiViewExpansionPass(const VGPUTargetFeatures *ChipFeatures, uint32_t Stage,
                         uint32_t NumViews, bool UseViewMask,
                         uint32_t ViewMask)
      : numViews(NumViews), viewMask(ViewMask), useViewMask(UseViewMask),
        chipFeatures(ChipFeatures), stage(Stage) {}

  // Expands M when it can; true when it did. GetGraph gives the
  // control-dependence graph of "main".
  bool runOnModule(llvm::Module &M,
                   llvm::function_ref<const CtrlDepGraph *(llvm::Function &)>
                       GetGraph);

  uint32_t numViews = 0;
  uint32_t viewMask = 0;
  bool useViewMask = false;
  const VGPUTargetFeatures *chipFeatures = nullptr;
  uint32_t stage = 6;

private:
  bool initialize(llvm::Module &M);
  bool canExpand();
  bool isViewIndependent();
  void expand();

  llvm::Module *module = nullptr;
  llvm::NamedMDNode *basesList = nullptr;
  llvm::GlobalVariable *viewIndexInput = nullptr;
  // Every load of the view index in "main"; the first is the Part's
  // viewIndexLoad.
  llvm::SmallVector<llvm::LoadInst *, 2> viewIndexLoads;
  llvm::Function *mainFunction = nullptr;
  const CtrlDepGraph *controlDeps = nullptr;
};

MultiViewExpansionPass
createMultiViewExpansionPass(const VGPUTargetFeatures *ChipFeatures,
                             uint32_t Stage, uint32_t NumViews,
                             bool UseViewMask, uint32_t ViewMask);

// The new pass manager's module pass over the control-dependence analysis.
struct MultiViewExpansionModulePass
    : llvm::PassInfoMixin<MultiViewExpansionModulePass> {
  explicit MultiViewExpansionModulePass(MultiViewExpansionPass Impl = {})
      : Impl(Impl) {}
  llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &AM);
  static llvm::StringRef name() { return MultiViewExpansionPass::DisplayName; }
  MultiViewExpansionPass Impl;
};

} // namespace vgpu

#endif // LLVM_VGPU_MULTIVIEWEXPANSION_H
