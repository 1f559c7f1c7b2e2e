//===- VGPULocalAddrAlloc.h - Local-memory offsets of a module --*- C++ -*-===//
//
// "Local Address Allocation for VGPU ": every global variable in local memory
// (address space 3) gets its byte offset, the three variables of the
// work-group runtime sit in the reserved region, and each kernel's local
// bytes are held under its name. The first machine function of a module
// lays out the whole module; later ones find the done flag.
//
//===----------------------------------------------------------------------===//
#ifndef VGPU_LOCALADDRALLOC_H
#define VGPU_LOCALADDRALLOC_H

namespace llvm {

class FunctionPass;
class GlobalValue;

// The runtime's lock pointers and its extra variable, by exact name.
bool isSpecialLMVar(const GlobalValue &GV);

FunctionPass *createVGPULocalAddrAllocPass();
void registerVGPULocalAddrAlloc();

} // namespace llvm

#endif // VGPU_LOCALADDRALLOC_H
