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
template <typename T> bool isRequiredPass() {
  if constexpr (llvm::is_detected<HasIsRequired, T>::value)
    return T::isRequired();
  else
    return false;
}
// What stays valid after hiding or restoring: the blocks are untouched.
llvm::PreservedAnalyses preservedByRewrite();
} // namespace detail

// A function pass (or function-to-loop adaptor) run with the Mk1 arithmetic
// out of its reach; it answers to its pass's name.
template <typename PassT>
struct ExactArithmeticGuard : llvm::PassInfoMixin<ExactArithmeticGuard<PassT>> {
  explicit ExactArithmeticGuard(PassT P) : P(std::move(P)) {}
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM) {
    if (!needsExactArithmetic(F))
      return P.run(F, FAM);
    bool Rewritten = hideRoundedArithmetic(F);
    if (Rewritten)
      FAM.invalidate(F, detail::preservedByRewrite());
    llvm::PreservedAnalyses PA = P.run(F, FAM);
    if (restoreRoundedArithmetic(F) || Rewritten) {
      PA.intersect(detail::preservedByRewrite());
      FAM.invalidate(F, PA);
    }
    return PA;
  }
  void printPipeline(llvm::raw_ostream &OS,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> Map) {
    P.printPipeline(OS, Map);
  }
  static llvm::StringRef name() { return PassT::name(); }
  static bool isRequired() { return detail::isRequiredPass<PassT>(); }

private:
  PassT P;
};

// The same for a module pass (the inliner) over every defined function.
template <typename PassT>
struct ExactArithmeticModuleGuard
    : llvm::PassInfoMixin<ExactArithmeticModuleGuard<PassT>> {
  explicit ExactArithmeticModuleGuard(PassT P) : P(std::move(P)) {}
  llvm::PreservedAnalyses run(llvm::Module &M,
                              llvm::ModuleAnalysisManager &MAM) {
    bool Hidden = false;
    for (llvm::Function &F : M)
      if (!F.isDeclaration() && needsExactArithmetic(F))
        Hidden |= hideRoundedArithmetic(F);
    if (Hidden)
      MAM.invalidate(M, llvm::PreservedAnalyses::none());
    auto &FAM =
        MAM.getResult<llvm::FunctionAnalysisManagerModuleProxy>(M).getManager();
    llvm::PreservedAnalyses PA = P.run(M, MAM);
    bool Restored = false;
    for (llvm::Function &F : M)
      if (!F.isDeclaration() && needsExactArithmetic(F) &&
          restoreRoundedArithmetic(F)) {
        FAM.invalidate(F, detail::preservedByRewrite());
        Restored = true;
      }
    if (Restored)
      PA.preserve<llvm::FunctionAnalysisManagerModuleProxy>();
    return PA;
  }
  void printPipeline(llvm::raw_ostream &OS,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)> Map) {
    P.printPipeline(OS, Map);
  }
  static llvm::StringRef name() { return PassT::name(); }
  static bool isRequired() { return detail::isRequiredPass<PassT>(); }

private:
  PassT P;
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUEXACTARITHMETIC_H
