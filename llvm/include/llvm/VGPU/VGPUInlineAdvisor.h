//===- VGPUInlineAdvisor.h - The inliner's GPU rules ------------*- C++ -*-===//
//
// On the GPU an inline decision differs from LLVM's in four places: the
// last-call bonus also goes to kernels with external linkage, a cost that is
// over the threshold right after the call-site adjustments refuses the call
// even when the argument raise would cover it, a call that passes a pointer
// to an opaque struct (an image) is always taken, and calls with more than
// seven argument components or a by-value struct get twice the base
// threshold more. LLVM's analysis gives the cost; the rules are applied
// here, and off the GPU the decision is LLVM's.
//
// The advisor is reached through LLVM's plugin advisor analysis of the
// module analysis manager it is registered with.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUINLINEADVISOR_H
#define LLVM_VGPU_VGPUINLINEADVISOR_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/Analysis/InlineAdvisor.h"
#include "llvm/Analysis/InlineCost.h"

namespace vgpu {

// What the GPU rules see of one call.
struct VGPUInlineFacts {
  int BaseThreshold = 0;
  int Threshold = 0; // with the single-block bonus and the raise
  int EarlyCost = 0; // after the call-site adjustments
  bool ExceededEarly = false;
  int ArgComponents = 0;
  bool HasByValStruct = false;
  bool PassesOpaquePointer = false;
  bool LastCallBonus = false; // for a kernel of other than local linkage
};

class VGPUInlineRules {
public:
  static constexpr int InstrCost = 5;
  static constexpr int LastCallBonus = 15000;
  static constexpr int ColdCCPenalty = 2000;

  static bool isGPUCall(const llvm::CallBase &Call);
  // The kernel form of the last-call bonus (callees of non-local linkage).
  static bool earnsKernelLastCallBonus(const llvm::CallBase &Call);
  static bool passesOpaquePointer(const llvm::CallBase &Call);
  static VGPUInlineFacts getFacts(const llvm::CallBase &Call, int BaseThreshold);

  // LLVM's getInlineCost with the GPU rules when the call is on the GPU.
  static llvm::InlineCost
  getInlineCost(llvm::CallBase &Call, const llvm::InlineParams &Params,
                llvm::TargetTransformInfo &TTI,
                llvm::function_ref<llvm::AssumptionCache &(llvm::Function &)> GetAC,
                llvm::function_ref<const llvm::TargetLibraryInfo &(llvm::Function &)> GetTLI);
};

class VGPUInlineAdvisor : public llvm::InlineAdvisor {
  llvm::InlineParams Params;

public:
  VGPUInlineAdvisor(llvm::Module &M, llvm::FunctionAnalysisManager &FAM,
                    llvm::InlineParams Params, llvm::InlineContext IC);

protected:
  std::unique_ptr<llvm::InlineAdvice> getAdviceImpl(llvm::CallBase &CB) override;
};

llvm::InlineAdvisor *createVGPUInlineAdvisor(llvm::Module &M,
                                             llvm::FunctionAnalysisManager &FAM,
                                             llvm::InlineParams Params,
                                             llvm::InlineContext IC);

// Makes the inliners that use MAM ask VGPUInlineAdvisor. LLVM's plugin flag
// is process-wide: every module analysis manager of the process that runs an
// inliner afterwards must have been given the advisor too. The inline order
// (VGPUInlineOrder.h) is registered with it.
void registerVGPUInlineAdvisor(llvm::ModuleAnalysisManager &MAM);

} // namespace vgpu

#endif // LLVM_VGPU_VGPUINLINEADVISOR_H
