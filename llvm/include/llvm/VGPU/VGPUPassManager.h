//===- VGPUPassManager.h - Manager that drops turned-off passes -*- C++ -*-===//
//
// The code-generation pipeline runs in LLVM's legacy pass manager. This
// manager asks the context's turn-off map about every pass offered to add()
// and deletes the passes it turns off instead of scheduling them; the
// others get the printers the driver's printing options ask for.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUPASSMANAGER_H
#define LLVM_VGPU_VGPUPASSMANAGER_H

#include "llvm/VGPU/PassPrinting.h"

namespace llvm {
class LLVMContext;
} // namespace llvm

namespace vgpu {

class VGPUPassManager : public PrintingPassManager {
public:
  explicit VGPUPassManager(llvm::LLVMContext &Ctx) : Ctx(Ctx) {}

  void add(llvm::Pass *P) override;

private:
  llvm::LLVMContext &Ctx;
};

} // namespace vgpu

#endif // LLVM_VGPU_VGPUPASSMANAGER_H
