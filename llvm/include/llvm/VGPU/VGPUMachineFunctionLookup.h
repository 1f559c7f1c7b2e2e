//===- VGPUMachineFunctionLookup.h - Function to machine code ---*- C++ -*-===//
//
// The object writer and the encoder reach a function's machine code from IR
// through the machine-function map of the function's own context. As with
// the map itself, a lookup that finds nothing leaves a null entry behind.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUMACHINEFUNCTIONLOOKUP_H
#define LLVM_VGPU_VGPUMACHINEFUNCTIONLOOKUP_H

#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/IR/Function.h"

namespace vgpu {

inline llvm::MachineFunction *
getMachineFunctionFromFunction(const llvm::Function &F) {
  return getMachineFunction(F.getContext(), &F);
}

inline bool hasMachineFunctionFromFunction(const llvm::Function &F) {
  return hasMachineFunction(F.getContext(), &F);
}

} // namespace vgpu

#endif // LLVM_VGPU_VGPUMACHINEFUNCTIONLOOKUP_H
