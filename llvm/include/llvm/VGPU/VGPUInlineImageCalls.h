//===- VGPUInlineImageCalls.h - Inline every call passing an image --------===//
//
// A call that passes an image handle (a parameter or argument marked
// "vgpu.image") must be inlined whatever its cost: the handle cannot travel
// through a call on the GPU. The pass marks such call sites alwaysinline, so
// LLVM's inliner takes them; callees marked noinline are left alone.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUINLINEIMAGECALLS_H
#define LLVM_VGPU_VGPUINLINEIMAGECALLS_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IR/PassManager.h"

namespace llvm {
class CallBase;
}

namespace vgpu {

class VGPUInlineImageCalls {
public:
  static constexpr const char *PassName = "vgpu-inline-image-calls";
  static constexpr const char *ImageAttr = "vgpu.image";

  // Whether the call passes an image handle to a callee it may inline.
  static bool passesImageHandle(const llvm::CallBase &Call);
  // True when M changed.
  bool runOnModule(llvm::Module &M);
};

struct VGPUInlineImageCallsPass : llvm::PassInfoMixin<VGPUInlineImageCallsPass> {
  llvm::PreservedAnalyses run(llvm::Module &M, llvm::ModuleAnalysisManager &);
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUINLINEIMAGECALLS_H
