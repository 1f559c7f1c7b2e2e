//===- VGPUInlineAdvisor.cpp - The inliner's GPU rules --------------------===//

#include "llvm/VGPU/VGPUInlineAdvisor.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Analysis/AssumptionCache.h"
#include "llvm/Analysis/OptimizationRemarkEmitter.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/Analysis/TargetTransformInfo.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/VGPU/VGPUAttributes.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUInlineImageCalls.h"
#include "llvm/VGPU/VGPUInlineOrder.h"
#include "llvm/VGPU/VGPUTriple.h"
#include "llvm/VGPU/VGPUTypeQueries.h"

using namespace llvm;

namespace vgpu {

// An empty triple counts as no GPU, and getInlineCost then leaves the call to LLVM's own cost
// analysis.
bool VGPUInlineRules::isGPUCall(const CallBase &Call) {
  const Function *Callee = Call.getCalledFunction();
  LLVMContext &Ctx = Callee ? Callee->getContext() : Call.getContext();
  const VGPUTriple &T = getTargetTriple(Ctx);
  return !T.empty() && T.isGPUTarget();
}

// Grants the bonus to a non-local kernel with a single use, or whose users are all calls placed in
// kernels, no two in the same one. One call from each of two kernels qualifies; two calls from one
// kernel do not.
bool VGPUInlineRules::earnsKernelLastCallBonus(const CallBase &Call) {
  const Function *Callee = Call.getCalledFunction();
  if (!Callee || Callee->hasLocalLinkage() || !isKernel(*Callee))
    return false;
  if (Callee->hasOneUse())
    return true; // the call site's callee is the callee
  if (Callee->use_empty())
    return false;
  // The insertion fails for a caller seen before, which is how a second call from the same kernel
  // is caught.
  SmallPtrSet<const Function *, 8> Callers;
  for (const User *U : Callee->users()) {
    const auto *CI = dyn_cast<CallInst>(U);
    if (!CI || !CI->getFunction() || !isKernel(*CI->getFunction()) ||
        !Callers.insert(CI->getFunction()).second)
      return false;
  }
  return true;
}

bool VGPUInlineRules::passesOpaquePointer(const CallBase &Call) {
  if (VGPUInlineImageCalls::passesImageHandle(Call))
    return true;
  // Only the argument itself is examined: a global reached through another instruction or constant
  // expression does not count.
  for (const Use &A : Call.args()) {
    const auto *G = dyn_cast<GlobalValue>(A.get());
    if (G && isOpaqueStructTy(G->getValueType()))
      return true;
  }
  return false;
}

// Computes the threshold and the call-site adjustments without looking at what the callee's
// instructions cost. With a base of 225 the threshold starts at 225 + 112 = 337, falls back to 225
// if a block of the callee branches, and gains 450 for a large argument list.
VGPUInlineFacts VGPUInlineRules::getFacts(const CallBase &Call, int BaseThreshold) {
  VGPUInlineFacts F;
  const Function *Callee = Call.getCalledFunction();
  F.BaseThreshold = BaseThreshold;
  int T = BaseThreshold + BaseThreshold / 2; // the single-block bonus
  // An always-inline callee skips the cost adjustments, so its early cost stays 0 and
  // ExceededEarly is not computed for it.
  bool Always = Callee && Callee->hasFnAttribute(Attribute::AlwaysInline);
  int Cost = 0;
  if (Callee && !Always) {
    // Each argument lowers the cost by one instruction, since inlining removes the work of passing
    // it.
    Cost -= InstrCost * int(Call.arg_size());
    bool LocalLast = Callee->hasLocalLinkage() && Callee->hasOneUse() &&
                     Call.getCalledFunction() == Callee;
    F.LastCallBonus = earnsKernelLastCallBonus(Call);
    if (LocalLast || F.LastCallBonus)
      Cost -= LastCallBonus;
    // An invoke ends its block and has no next instruction, so the front of its normal destination
    // is taken instead.
    const Instruction *Next = Call.getNextNode();
    if (const auto *II = dyn_cast<InvokeInst>(&Call))
      Next = &II->getNormalDest()->front();
    // A call followed by unreachable is on a path that does not continue, so nearly any positive
    // early cost exceeds the threshold.
    if (Next && isa<UnreachableInst>(Next))
      T = 1;
    if (Callee->getCallingConv() == CallingConv::Cold)
      Cost += ColdCCPenalty;
    // Compared before the branch and argument adjustments below, which therefore change Threshold
    // but not this verdict.
    F.ExceededEarly = Cost > T;
  }
  F.EarlyCost = Cost;
  if (Callee) {
    // A vector counts once per element and any other argument once, except a by-value struct,
    // which sets its flag instead. Two <4 x float> arguments make 8 components, enough for the
    // increase below; seven scalars are not.
    for (const Argument &A : Callee->args()) {
      Type *Ty = A.getType();
      if (auto *VT = dyn_cast<FixedVectorType>(Ty))
        F.ArgComponents += int(VT->getNumElements());
      else if (Ty->isPointerTy() && A.hasByValAttr() && A.getParamByValType()->isStructTy())
        F.HasByValStruct = true;
      else
        ++F.ArgComponents;
    }
    // The bonus goes at the first terminator with two or more successors.
    for (const BasicBlock &BB : *Callee)
      if (const Instruction *Term = BB.getTerminator())
        if (Term->getNumSuccessors() >= 2) {
          T -= BaseThreshold / 2;
          break;
        }
  }
  F.PassesOpaquePointer = passesOpaquePointer(Call);
  if (F.ArgComponents > 7 || F.HasByValStruct)
    T += 2 * BaseThreshold;
  F.Threshold = T;
  return F;
}

// Takes the first verdict that applies, so the order matters: attributes and viability come before
// the GPU rules and can still refuse a call that passes an opaque pointer.
InlineCost VGPUInlineRules::getInlineCost(
    CallBase &Call, const InlineParams &Params, TargetTransformInfo &TTI,
    function_ref<AssumptionCache &(Function &)> GetAC,
    function_ref<const TargetLibraryInfo &(Function &)> GetTLI) {
  if (!isGPUCall(Call))
    return llvm::getInlineCost(Call, Params, TTI, GetAC, GetTLI);
  Function *Callee = Call.getCalledFunction();
  if (!Callee)
    return InlineCost::getNever("indirect call");
  if (Callee->isDeclaration())
    return InlineCost::getNever("no definition");
  // An empty result means that the attributes do not decide, and the cost has to.
  if (std::optional<InlineResult> Attr =
          getAttributeBasedInliningDecision(Call, Callee, TTI, GetTLI))
    return Attr->isSuccess() ? InlineCost::getAlways("always inliner")
                             : InlineCost::getNever(Attr->getFailureReason());
  InlineResult Viable = isInlineViable(*Callee);
  if (!Viable.isSuccess())
    return InlineCost::getNever(Viable.getFailureReason());
  std::optional<int> Estimate = getInliningCostEstimate(Call, TTI, GetAC);
  if (!Estimate)
    return InlineCost::getNever("not inlinable");
  VGPUInlineFacts F = getFacts(Call, Params.DefaultThreshold);
  int Cost = *Estimate;
  // LLVM's analysis gave the bonus to local callees only.
  if (F.LastCallBonus)
    Cost -= LastCallBonus;
  // Tested ahead of ExceededEarly, so such a call is inlined whatever its cost.
  if (F.PassesOpaquePointer)
    return InlineCost::getAlways("passes an opaque pointer");
  if (F.ExceededEarly)
    return InlineCost::getNever("cost over threshold after the call-site adjustments");
  return InlineCost::get(Cost, F.Threshold);
}

VGPUInlineAdvisor::VGPUInlineAdvisor(Module &M, FunctionAnalysisManager &FAM,
                                     InlineParams Params, InlineContext IC)
    : InlineAdvisor(M, FAM, IC), Params(Params) {}

std::unique_ptr<InlineAdvice> VGPUInlineAdvisor::getAdviceImpl(CallBase &CB) {
  Function &Caller = *CB.getCaller();
  auto &ORE = FAM.getResult<OptimizationRemarkEmitterAnalysis>(Caller);
  Function *Callee = CB.getCalledFunction();
  // An indirect call has no callee to ask about, so the caller's target information stands in.
  TargetTransformInfo &TTI = FAM.getResult<TargetIRAnalysis>(Callee ? *Callee : Caller);
  auto GetAC = [&](Function &F) -> AssumptionCache & {
    return FAM.getResult<AssumptionAnalysis>(F);
  };
  auto GetTLI = [&](Function &F) -> const TargetLibraryInfo & {
    return FAM.getResult<TargetLibraryAnalysis>(F);
  };
  InlineCost IC = VGPUInlineRules::getInlineCost(CB, Params, TTI, GetAC, GetTLI);
  std::optional<InlineCost> OIC;
  // An InlineCost converts to true when its cost is below its threshold. Otherwise OIC stays
  // empty, which makes the advice a refusal.
  if (IC)
    OIC = IC;
  return std::make_unique<DefaultInlineAdvice>(this, CB, OIC, ORE);
}

InlineAdvisor *createVGPUInlineAdvisor(Module &M, FunctionAnalysisManager &FAM,
                                       InlineParams Params, InlineContext IC) {
  // The factory returns a plain pointer, and LLVM's advisor analysis takes ownership of it.
  return new VGPUInlineAdvisor(M, FAM, Params, IC);
}

void registerVGPUInlineAdvisor(ModuleAnalysisManager &MAM) {
  // The analysis's constructor sets a process-wide flag: construct it once
  // and hand every manager a copy, so that compiling threads do not race on
  // the flag.
  static const PluginInlineAdvisorAnalysis Advisor(createVGPUInlineAdvisor);
  // The manager keeps the first registration of an analysis, so this has to run before anything
  // else registers the same one.
  MAM.registerPass([] { return Advisor; });
  registerVGPUInlineOrder(MAM);
}

} // namespace vgpu
