//===- VGPULoopPreheaders.h - Preheaders for early loop hoisting -*- C++ -*-===//
#ifndef VGPU_VGPULOOPPREHEADERS_H
#define VGPU_VGPULOOPPREHEADERS_H

namespace llvm {

class FunctionPass;
class PassRegistry;

// Splits, just before LLVM's early loop hoisting, the edges into the
// top-level loop headers that it would split itself ("vgpu-loop-preheaders").
FunctionPass *createVGPULoopPreheadersPass();
extern char &VGPULoopPreheadersID;
void initializeVGPULoopPreheadersPass(PassRegistry &R);

} // namespace llvm

#endif // VGPU_VGPULOOPPREHEADERS_H
