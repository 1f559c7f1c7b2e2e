//===- VGPUPassManager.cpp - Manager that drops turned-off passes --------===//
//
// Passes that a manager schedules on its own (required analyses) do not come
// through add() and are never turned off.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/PassDisabling.h"
#include "llvm/VGPU/VGPUPassManager.h"

#include "llvm/Pass.h"

using namespace llvm;

namespace vgpu {

void VGPUPassManager::add(Pass *P) {
  if (isPassTurnedOff(Ctx, P)) {
    delete P;
    return;
  }
  PrintingPassManager::add(P);
}

} // namespace vgpu
