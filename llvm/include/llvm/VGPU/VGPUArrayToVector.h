//===- VGPUArrayToVector.h - Run-time indexed arrays as vectors -*- C++ -*-===//
//
// "vgpu-array-to-vector": a small private array [N x E] that is indexed at
// run time becomes one <N x T> allocation per component of E (T the lane
// type of E, or E itself): component c of element i lives in lane i of
// allocation c, named after the array with ".c". Every access becomes a
// whole-vector load or store with an extract or insert at the run-time
// index, which SROA and mem2reg then promote to registers.
// "disable-arraytovectorrepl" switches it off; "disable-scalarrepl" keeps
// scalar replacement out of the pipeline on the GPU.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUARRAYTOVECTOR_H
#define LLVM_VGPU_VGPUARRAYTOVECTOR_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IR/PassManager.h"

namespace llvm {
class AllocaInst;
class DataLayout;
class Function;
class Module;
} // namespace llvm

namespace vgpu {

// Whether "disable-scalarrepl" is set.
bool isScalarReplDisabled();

// The largest lane count of an array that may become vectors: the widest
// legal integer of the data layout in bits, at least 32.
unsigned getScalarLoadThreshold(const llvm::DataLayout &DL);

// Replaces A by its component vectors when it qualifies; true when it did.
bool replaceArrayByVectors(llvm::AllocaInst &A, unsigned ShaderKind,
                           unsigned ScalarLoadThreshold);

struct ArrayToVectorPass : llvm::PassInfoMixin<ArrayToVectorPass> {
  static constexpr const char *PassName = "vgpu-array-to-vector";
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &FAM);
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUARRAYTOVECTOR_H
