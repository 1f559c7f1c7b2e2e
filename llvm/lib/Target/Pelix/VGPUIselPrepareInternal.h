//===- VGPUIselPrepareInternal.h - Shared by the prepare files --*- C++ -*-===//
#ifndef VGPU_ISELPREPAREINTERNAL_H
#define VGPU_ISELPREPAREINTERNAL_H

namespace llvm {
class Instruction;

namespace VGPUPrepare {
// LLVM's trivially-dead test, and unused calls of the GPU's pure sampling
// and derivative intrinsics and lifetime markers of undefined size.
bool isGPUTriviallyDead(Instruction *I);
unsigned getMaxYieldCount();
} // namespace VGPUPrepare
} // namespace llvm

#endif // VGPU_ISELPREPAREINTERNAL_H
