//===- VGPUInlineImageCalls.cpp - Inline every call passing an image ------===//

#include "llvm/VGPU/VGPUInlineImageCalls.h"

#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

// Needs a direct call to a function with a body, with noinline on neither the call nor the callee.
// Then one pointer argument marked as an image is enough, whether the mark is on the call or on
// the callee's parameter.
bool vgpu::VGPUInlineImageCalls::passesImageHandle(const CallBase &Call) {
  const Function *Callee = Call.getCalledFunction();
  if (!Callee || Callee->isDeclaration() || Callee->hasFnAttribute(Attribute::NoInline) ||
      Call.isNoInline())
    return false;
  for (unsigned I = 0, E = Call.arg_size(); I != E; ++I) {
    if (!Call.getArgOperand(I)->getType()->isPointerTy())
      continue;
    // A variadic call can pass more arguments than the callee has parameters, hence the bound.
    if (Call.getParamAttr(I, ImageAttr).isValid() ||
        (I < Callee->arg_size() && Callee->getAttributes().hasParamAttr(I, ImageAttr)))
      return true;
  }
  return false;
}

// Marks the call sites and not the callees, so other calls of the same function are unaffected.
// The inlining itself is left to a later pass.
bool vgpu::VGPUInlineImageCalls::runOnModule(Module &M) {
  bool Changed = false;
  for (Function &F : M)
    for (Instruction &I : instructions(F)) {
      auto *Call = dyn_cast<CallBase>(&I);
      if (!Call || Call->hasFnAttr(Attribute::AlwaysInline) || !passesImageHandle(*Call))
        continue;
      Call->addFnAttr(Attribute::AlwaysInline);
      Changed = true;
    }
  return Changed;
}

PreservedAnalyses vgpu::VGPUInlineImageCallsPass::run(Module &M,
                                                      ModuleAnalysisManager &) {
  return VGPUInlineImageCalls().runOnModule(M) ? PreservedAnalyses::none()
                                               : PreservedAnalyses::all();
}
