//===- VGPUGVN.h - Value numbering with the GPU's load rules ----*- C++ -*-===//
//
// "vgpu-gvn" runs the GPU's own load folds and then LLVM's GVN:
//  - a constant-buffer load from the immediate constant buffer (slot 15) at
//    a constant location becomes the constants of __vorx_DX11ICBInfo;
//  - a load from a private array that one block fills with constants, whole
//    and without gaps, becomes the constant stored at its bytes;
//  - on the GPU, equal get.sym.loc.by.enum calls are merged into the one
//    that dominates them and the calls are kept out of scalar PRE.
// "vgpu-gvn<no-pre>" turns scalar PRE off, "vgpu-gvn<no-loads>" runs GVN
// without memory dependence.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUGVN_H
#define LLVM_VGPU_VGPUGVN_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IR/PassManager.h"

#include <cstdint>
#include <vector>

namespace llvm {
class CallInst;
class DataLayout;
class Function;
class GEPOperator;
class LoadInst;
class Type;
class AllocaInst;
class StoreInst;
class raw_ostream;
} // namespace llvm

namespace vgpu {

// Byte size of Ty without alignment padding.
uint64_t getPackedTypeSize(const llvm::DataLayout &DL, llvm::Type *Ty);
// Adds GEP's byte offset to Offset when every index is a constant integer.
bool accumulateConstantGEPOffset(const llvm::GEPOperator &GEP, int64_t &Offset,
                                 const llvm::DataLayout &DL);
// Replaces the extractions of an immediate-constant-buffer load by constants
// and erases them and the call; false when the load does not qualify.
bool foldImmediateConstantBufferLoad(llvm::CallInst &Call);

// The private arrays of a function that one block fills with constants.
class ConstPrivateArrays {
public:
  void collectConstPrivateArrays(llvm::Function &F);
  // Replaces L by the constant stored at its bytes; L is erased.
  bool forwardFromConstPrivateArray(llvm::LoadInst &L);
  bool empty() const { return Arrays.empty(); }

private:
  struct StoreRange {
    uint64_t FirstByte, LastByte;
    llvm::StoreInst *Store;
  };
  struct Array {
    llvm::AllocaInst *Alloca;
    std::vector<StoreRange> Ranges;
  };
  std::vector<Array> Arrays;
};

struct VGPUGVNPass : llvm::PassInfoMixin<VGPUGVNPass> {
  static constexpr const char *PassName = "vgpu-gvn";
  explicit VGPUGVNPass(bool NoPRE = false, bool NoLoads = false)
      : NoPRE(NoPRE), NoLoads(NoLoads) {}
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
  void printPipeline(llvm::raw_ostream &OS,
                     llvm::function_ref<llvm::StringRef(llvm::StringRef)>);
  bool NoPRE, NoLoads;
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUGVN_H
