//===- VGPUAliasAnalysis.h - GPU address spaces in alias queries -*- C++ -*-===//
//
// GPU address spaces are disjoint memories except where the generic space or
// the module's alias metadata says otherwise. VGPUAAResult decides pointers
// of different spaces and leaves everything else to the next analysis of
// the chain; it goes ahead of BasicAA, whose recursion through GEPs, phis and
// selects asks the whole chain again, so the rules apply at every level.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUALIASANALYSIS_H
#define LLVM_VGPU_VGPUALIASANALYSIS_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/IR/PassManager.h"

namespace vgpu {

// Strips pointer casts, address-space casts into the generic space and calls
// of llvm.vgpu.vkptr.cast.to.workgroup.
const llvm::Value *stripGPUPointerCasts(const llvm::Value *V);

// The GPU step alone: NoAlias or MayAlias (no decision).
llvm::AliasResult gpuAddressSpaceAlias(const llvm::Value *P1,
                                       const llvm::Value *P2);

class VGPUAAResult : public llvm::AAResultBase {
public:
  llvm::AliasResult alias(const llvm::MemoryLocation &LocA,
                          const llvm::MemoryLocation &LocB,
                          llvm::AAQueryInfo &AAQI, const llvm::Instruction *);
  using llvm::AAResultBase::getMemoryEffects;
  using llvm::AAResultBase::getModRefInfo;
  llvm::MemoryEffects getMemoryEffects(const llvm::CallBase *Call,
                                       llvm::AAQueryInfo &AAQI);
  llvm::ModRefInfo getModRefInfo(const llvm::CallBase *Call,
                                 const llvm::MemoryLocation &Loc,
                                 llvm::AAQueryInfo &AAQI);
  bool invalidate(llvm::Function &, const llvm::PreservedAnalyses &,
                  llvm::FunctionAnalysisManager::Invalidator &) {
    return false;
  }

private:
  bool touchesNoMemory(const llvm::CallBase &Call);
  // Whether a callee attribute list says its function touches no memory.
  llvm::DenseMap<const void *, bool> CalleeTouchesNone;
};

class VGPUAA : public llvm::AnalysisInfoMixin<VGPUAA> {
  friend llvm::AnalysisInfoMixin<VGPUAA>;
  static llvm::AnalysisKey Key;

public:
  static constexpr const char *AAName = "vgpu-aa";
  using Result = VGPUAAResult;
  Result run(llvm::Function &, llvm::FunctionAnalysisManager &) {
    return Result();
  }
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUALIASANALYSIS_H
