//===- PackPSInputs.h - Dense input slots of a fragment stage ---*- C++ -*-===//
//
// "VCC Pack PS Inputs" compacts the input registers of a linked fragment
// module: registers nothing reads take no room, the others are laid out
// back to back with the width their reads need, the symbol nodes record
// the packed positions, and the interpolation and varying-load calls read
// from them. A read the pass cannot account for leaves the module as it
// was.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_PACKPSINPUTS_H
#define LLVM_VGPU_PACKPSINPUTS_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/PassManager.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"

#include <map>

namespace llvm {
class CallInst;
class GlobalVariable;
class MDNode;
class Module;
} // namespace llvm

namespace vgpu {

class PackPSInputs {
public:
  static constexpr const char *PassName = "vgpu-pack-ps-inputs";
  static constexpr const char *DisplayName = "VCC Pack PS Inputs";

  // InterpolatedReadsOnly: register reads count only through the
  // interpolations and varying loads that use them, unused ones are
  // erased, and a register's width has no floor from the inputs' types.
  explicit PackPSInputs(bool InterpolatedReadsOnly = false)
      : InterpolatedReadsOnly(InterpolatedReadsOnly) {}

  // True when the module changed.
  bool runOnModule(llvm::Module &M);

private:
  struct ReadLists {
    llvm::SmallVector<llvm::CallInst *, 4> Interpolations;
    llvm::SmallVector<llvm::CallInst *, 4> VaryingLoads;
  };
  struct RegisterEntry {
    unsigned Width = 0;
    // Keyed by the input's position in "vgpu.symbols.input", so that the
    // walk does not depend on addresses.
    std::map<unsigned, std::pair<llvm::GlobalVariable *, ReadLists>> Inputs;
  };
  struct SymbolEntry {
    VGPUSymbolInfo Info;
    llvm::MDNode *Node = nullptr;
    unsigned Order = 0;
  };

  SymbolEntry *lookupSymbol(llvm::GlobalVariable *G);
  void collectRead(llvm::CallInst &Call);
  // Lays the registers out; false when the layout is the current one (or
  // the run is abandoned because a position does not fit its field).
  bool assignPackedPositions();
  void rewriteReads();

  bool InterpolatedReadsOnly;
  bool Abandoned = false;
  bool SymbolsLoaded = false;
  llvm::Module *M = nullptr;
  std::map<unsigned, RegisterEntry> RegisterMap;
  std::map<llvm::GlobalVariable *, SymbolEntry> SymbolMap;
  llvm::SmallVector<llvm::CallInst *, 4> DeadReads;
};

// The module pass of the new pass manager; required, so that disabling
// passes by name cannot remove it.
struct PackPSInputsPass : llvm::PassInfoMixin<PackPSInputsPass> {
  explicit PackPSInputsPass(bool InterpolatedReadsOnly = false)
      : Impl(InterpolatedReadsOnly) {}
  llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &);
  static bool isRequired() { return true; }
  static llvm::StringRef name() { return PackPSInputs::DisplayName; }
  PackPSInputs Impl;
};

} // namespace vgpu

#endif // LLVM_VGPU_PACKPSINPUTS_H
