//===- VGPUADCE.h - Dead-code elimination with the GPU's liveness -*- C++ -*-===//
//
// "vgpu-adce" deletes what nothing live needs, as aggressive dead-code
// elimination does, with the GPU's rules: the sampling, derivative,
// constant-load, interpolation and register-read intrinsics die with their
// results whatever their attributes say; the register reads of inputs that
// must stay (flagged inputs, inputs interpolated at a centroid, sample or
// offset, preamble constants) are kept; the reads of an input array live
// and die together; a global whose reads all died leaves the module.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUADCE_H
#define LLVM_VGPU_VGPUADCE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IR/PassManager.h"

namespace llvm {
class CallInst;
class Function;
class GlobalVariable;
class Instruction;
} // namespace llvm

namespace vgpu {

// A call of one of the GPU intrinsics that may go when its result is unused.
bool isRemovableGPUIntrinsic(const llvm::Instruction &I);
// True for calls of llvm.vgpu.global.iget.reg and llvm.vgpu.global.fget.reg.
bool isGlobalRegisterRead(const llvm::Instruction &I);
// The global a register read addresses; other address forms are fatal.
llvm::GlobalVariable *getRegisterReadGlobal(const llvm::CallInst &Read);

// Runs the elimination on F; with EraseGlobals false the module's globals
// and named metadata stay as they are. True when F changed.
bool runGPUAggressiveDCE(llvm::Function &F, bool EraseGlobals = true);

struct VGPUADCEPass : llvm::PassInfoMixin<VGPUADCEPass> {
  static constexpr const char *PassName = "vgpu-adce";
  llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &);
};

// The liveness alone, on one function, erasing no globals: run before loop
// deletion, which cannot ask isRemovableGPUIntrinsic itself.
struct VGPUADCELivenessPass : llvm::PassInfoMixin<VGPUADCELivenessPass> {
  static constexpr const char *PassName = "vgpu-adce-liveness";
  llvm::PreservedAnalyses run(llvm::Function &F,
                              llvm::FunctionAnalysisManager &);
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUADCE_H
