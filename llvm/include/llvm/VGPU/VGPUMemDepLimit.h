//===- VGPUMemDepLimit.h - Memory-dependence scan limit on the GPU -*- C++ -*-===//
//
// How far back memory dependence scans a block. The request record of the
// second interface (plain slot 0 of the context) begins with three limits:
// local memory, global memory, any other space (0 reads as 500). LLVM 19
// takes one limit per analysis, not per location, so the GPU gets the
// largest the record allows, or 600 (the private-memory default) without a
// record. Off the GPU LLVM's own limit stays.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUMEMDEPLIMIT_H
#define LLVM_VGPU_VGPUMEMDEPLIMIT_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/PassManager.h"

#include <optional>

namespace vgpu {

// The limit for the functions of Ctx; none off the GPU.
std::optional<unsigned> getMemDepScanLimit(llvm::LLVMContext &Ctx);

// Registers LLVM's memory dependence analysis with that limit (before the
// pass builder registers its own; nothing happens off the GPU).
void registerVGPUMemoryDependence(llvm::FunctionAnalysisManager &FAM, llvm::LLVMContext &Ctx);

} // namespace vgpu

#endif // LLVM_VGPU_VGPUMEMDEPLIMIT_H
