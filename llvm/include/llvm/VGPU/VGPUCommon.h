//===- VGPUCommon.h - Settings every vglc source file relies on -*- C++ -*-===//
//
// Included first by every vglc file that includes LLVM headers. Debian's LLVM
// is a release build: some LLVM classes change layout and vtables without
// NDEBUG, so a file built without it would call the wrong virtual functions.
//
//===----------------------------------------------------------------------===//
#ifndef LLVM_VGPU_VGPUCOMMON_H
#define LLVM_VGPU_VGPUCOMMON_H

#ifndef NDEBUG
#error "vglc is built against a release LLVM: compile with NDEBUG defined"
#endif

#include "llvm/VGPU/VGPUAssert.h"

#endif // LLVM_VGPU_VGPUCOMMON_H
