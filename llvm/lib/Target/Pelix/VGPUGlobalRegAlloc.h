//===- VGPUGlobalRegAlloc.h - Global allocator options, hint check -*- C++ -*-===//
#ifndef VGPU_GLOBALREGALLOC_H
#define VGPU_GLOBALREGALLOC_H

namespace llvm {

class FunctionPass;

// The global allocator's boolean options other than the hint checker's.
enum class VGPUGRAOption {
  PrintActive,
  StressTest,
  ReuseStackSlot,
  SplitLong,
  CoalescePHI,
  RematCI
};
bool getGRAOption(VGPUGRAOption O);

// The "vgpu-globalregalloc" statistics so far.
unsigned getNumRegHintErrors();
unsigned getNumRegHintWarnings();
unsigned getNumRedundantHintOperands();

FunctionPass *createVGPUVectorHintPass();
void registerVGPUVectorHintPass();

} // namespace llvm

#endif // VGPU_GLOBALREGALLOC_H
