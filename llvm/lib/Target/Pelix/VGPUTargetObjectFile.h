//===- VGPUTargetObjectFile.h - Object-file lowering -------------*- C++ -*-===//
//
// LLVM's ELF lowering throughout; it also remembers the target machine it
// was initialised with.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_TARGETOBJECTFILE_H
#define VGPU_TARGETOBJECTFILE_H

#include "llvm/CodeGen/TargetLoweringObjectFileImpl.h"

namespace llvm {

class VGPUTargetObjectFile : public TargetLoweringObjectFileELF {
public:
  VGPUTargetObjectFile() = default;
  void Initialize(MCContext &Ctx, const TargetMachine &TM) override;
  const TargetMachine *getTargetMachine() const { return TM; }

private:
  const TargetMachine *TM = nullptr;
};

} // namespace llvm

#endif // VGPU_TARGETOBJECTFILE_H
