//===- VGPUPassPlugin.cpp - vglc's passes as an opt plugin ----------------===//
//
// Loaded by `opt -load-pass-plugin`, so that vglc's IR passes and its pass
// instrumentation can be tested on .ll files with FileCheck. Loading the
// plugin also registers the "turn-off" option with opt's command line.
// Each IR pass adds its pipeline-parsing callback in registerCallbacks.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/PassDisabling.h"
#include "llvm/VGPU/PassTiming.h"

#include "llvm/Passes/PassBuilder.h"
#include "llvm/Passes/PassPlugin.h"

using namespace llvm;

static void registerCallbacks(PassBuilder &PB) {
  if (PassInstrumentationCallbacks *PIC =
          PB.getPassInstrumentationCallbacks()) {
    vgpu::registerPassDisabling(*PIC);
    vgpu::registerPassTiming(*PIC);
  }
}

extern "C" __attribute__((visibility("default"))) PassPluginLibraryInfo
llvmGetPassPluginInfo() {
  return {LLVM_PLUGIN_API_VERSION, "VGPUPassPlugin", "1", registerCallbacks};
}
