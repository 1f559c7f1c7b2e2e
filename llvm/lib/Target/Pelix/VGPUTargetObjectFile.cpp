//===- VGPUTargetObjectFile.cpp - Object-file lowering --------------------===//

#include "VGPUTargetObjectFile.h"

using namespace llvm;

// ELF set-up runs first; T is kept by address, not owned, and must outlive its use here.
void VGPUTargetObjectFile::Initialize(MCContext &Ctx, const TargetMachine &T) {
  TargetLoweringObjectFileELF::Initialize(Ctx, T);
  TM = &T;
}
