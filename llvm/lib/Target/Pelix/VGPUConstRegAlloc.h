//===- VGPUConstRegAlloc.h - Places of constant register groups -*- C++ -*-===//
#ifndef VGPU_CONSTREGALLOC_H
#define VGPU_CONSTREGALLOC_H

namespace llvm {

class FunctionPass;
class MachineFunction;

// The pass's work on MF: false when the module's constants were placed
// already.
bool allocateConstRegs(MachineFunction &MF);
FunctionPass *createVGPUConstRegAllocPass();
void registerVGPUConstRegAlloc();

} // namespace llvm

#endif // VGPU_CONSTREGALLOC_H
