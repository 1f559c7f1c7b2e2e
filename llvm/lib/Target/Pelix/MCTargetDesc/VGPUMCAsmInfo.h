//===- VGPUMCAsmInfo.h - Assembly information of the GPU --------*- C++ -*-===//
#ifndef VGPU_MCASMINFO_H
#define VGPU_MCASMINFO_H

#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/MC/MCAsmInfo.h"

namespace llvm {

// LLVM's defaults but for pointer size (8 only for triples beginning
// "mk3_64"), comments, label prefix, code directives, no 64-bit data
// directive, the bss section directive, power-of-two alignment and the weak
// directive.
class VGPUMCAsmInfo : public MCAsmInfo {
public:
  explicit VGPUMCAsmInfo(StringRef TripleText);
};

} // namespace llvm

#endif // VGPU_MCASMINFO_H
