//===- VGPUAddressSpaceVerifier.h - Casts the GPU can perform ---*- C++ -*-===//
//
// On the GPU, bit casts keep a pointer's address space, and from chip
// generation Mk3 on address-space casts only go between the generic space
// and private, global or local memory. LLVM's own verifier knows nothing of
// either; this check runs beside it.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUADDRESSSPACEVERIFIER_H
#define LLVM_VGPU_VGPUADDRESSSPACEVERIFIER_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IR/PassManager.h"

namespace llvm {
class raw_ostream;
} // namespace llvm

namespace vgpu {

constexpr const char *AddrSpaceCastMessage =
    "AddrSpaceCast requires global/local/private <--> generic";
constexpr const char *BitCastSpaceMessage =
    "Bitcast requires pointer types of same addresspace";

// True when the module breaks a GPU rule; each failure is written to OS (the
// message, then the instruction) when OS is given. The rules read the
// triple of the module's context.
bool verifyGPUAddressSpaces(const llvm::Module &M, llvm::raw_ostream *OS);

// "vgpu-verify": a broken module is a fatal error, as with LLVM's verifier.
struct VGPUAddressSpaceVerifierPass
    : llvm::PassInfoMixin<VGPUAddressSpaceVerifierPass> {
  static constexpr const char *PassName = "vgpu-verify";
  llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &);
  static bool isRequired() { return true; }
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUADDRESSSPACEVERIFIER_H
