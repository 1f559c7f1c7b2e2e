//===- VGPUExactArithmetic.h - Mk1 arithmetic out of LLVM folds -*- C++ -*-===//
//
// A Mk1 GPU rounds float and half arithmetic toward zero; LLVM's folders
// (instruction simplification, and every pass that simplifies what it
// clones, forwards or threads) round to nearest. Around each LLVM pass that
// can fold such arithmetic, the guard folds what is constant by the GPU's
// rules and hides the rest in calls that no folder of LLVM's knows; after
// the pass it folds the calls that became constant the same way and turns
// the rest back into instructions. Elsewhere the guard runs its pass alone.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUEXACTARITHMETIC_H
#define LLVM_VGPU_VGPUEXACTARITHMETIC_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PassManager.h"

#include <utility>

namespace vgpu {

// True when F's context rounds arithmetic where LLVM's folders do not.
bool needsExactArithmetic(const llvm::Function &F);
// Folds the GPU-rounded arithmetic of F whose operands are constants, until
// nothing more folds, then hides what is left. True when F changed.
bool hideRoundedArithmetic(llvm::Function &F);
// Folds the hidden arithmetic whose operands became constants and turns the
// rest back into instructions (flags and names kept). True when F changed.
bool restoreRoundedArithmetic(llvm::Function &F);
// Whether F is the declaration that hides one operation.
bool isHiddenArithmetic(const llvm::Function &F);
// Erases the hiding declarations nothing calls any more (a module step: a
// function pass never erases functions).
void eraseHiddenArithmeticDeclarations(llvm::Module &M);

namespace detail {
template <typename T> using HasIsRequired = decltype(T::isRequired());
// What stays valid after hiding or restoring: the blocks are untouched.
llvm::PreservedAnalyses preservedByRewrite();

// A guard answers to its pass's name and prints as its pass.
template <typename DerivedT, typename PassT>
struct GuardBase : llvm::PassInfoMixin<DerivedT> {
  explicit GuardBase(PassT P) : P(std::move(P)) {}
  void printPipeline(llvm::raw_ostream &OS,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> Map) {
    P.printPipeline(OS, Map);
  }
  // Asked before and after every run; a type name is parsed only once.
  static llvm::StringRef name() {
    static const llvm::StringRef Name = PassT::name();
    return Name;
  }
  static bool isRequired() {
    if constexpr (llvm::is_detected<HasIsRequired, PassT>::value)
      return PassT::isRequired();
    else
      return false;
  }

protected:
  PassT P;
};
} // namespace detail

// A function pass (or function-to-loop adaptor) run with the Mk1 arithmetic
// out of its reach.
template <typename PassT>
struct ExactArithmeticGuard
    : detail::GuardBase<ExactArithmeticGuard<PassT>, PassT> {
  using detail::GuardBase<ExactArithmeticGuard<PassT>, PassT>::GuardBase;
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM) {
    if (!needsExactArithmetic(F))
      return this->P.run(F, FAM);
    bool Rewritten = hideRoundedArithmetic(F);
    if (Rewritten)
      FAM.invalidate(F, detail::preservedByRewrite());
    llvm::PreservedAnalyses PA = this->P.run(F, FAM);
    if (restoreRoundedArithmetic(F) || Rewritten) {
      PA.intersect(detail::preservedByRewrite());
      FAM.invalidate(F, PA);
    }
    return PA;
  }
};

// The same for a module pass (the inliner) over every defined function.
template <typename PassT>
struct ExactArithmeticModuleGuard
    : detail::GuardBase<ExactArithmeticModuleGuard<PassT>, PassT> {
  using detail::GuardBase<ExactArithmeticModuleGuard<PassT>, PassT>::GuardBase;
  llvm::PreservedAnalyses run(llvm::Module &M,
                              llvm::ModuleAnalysisManager &MAM) {
    bool Rewritten = false;
    for (llvm::Function &F : M)
      if (needsExactArithmetic(F))
        Rewritten |= hideRoundedArithmetic(F);
    if (Rewritten)
      MAM.invalidate(M, llvm::PreservedAnalyses::none());
    llvm::PreservedAnalyses PA = this->P.run(M, MAM);
    for (llvm::Function &F : M)
      if (needsExactArithmetic(F))
        Rewritten |= restoreRoundedArithmetic(F);
    return Rewritten ? llvm::PreservedAnalyses::none() : PA;
  }
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUEXACTARITHMETIC_H
