//===- VGPUFastLiveVariables.h - Kill flags of block-local values -*- C++ -*-===//
#ifndef VGPU_FASTLIVEVARIABLES_H
#define VGPU_FASTLIVEVARIABLES_H

namespace llvm {

class FunctionPass;

FunctionPass *createVGPUFastLiveVariablesPass();
void registerVGPUFastLiveVariables();

} // namespace llvm

#endif // VGPU_FASTLIVEVARIABLES_H
