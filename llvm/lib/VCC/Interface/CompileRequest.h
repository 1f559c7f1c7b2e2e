//===- CompileRequest.h - One compile of the second entry point -*- C++ -*-===//
//
// The fields of a compile request that loading and writing a program binary
// use: the twelve object slots (even slots an object, odd slots its binning
// variant) and the buffers and flags the options name.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_INTERFACE_COMPILEREQUEST_H
#define VGLC_VCC_INTERFACE_COMPILEREQUEST_H

#include "vglc/vcc.h"

#include <cstdint>
#include <string>

struct VCCContext;

namespace vcc {

constexpr unsigned ObjectSlotCount = 12;

// "DefaultShader", "BinningShader", "VertexShader", ... by slot.
const char *getSlotName(unsigned Slot);

struct ObjectSlot {
  const uint8_t *Object = nullptr; // into the client's program binary
  uint32_t Size = 0;
  VCCOutputRecord *Output = nullptr;
};

} // namespace vcc

struct CompileRequest {
  VCCContext *Context = nullptr;
  vcc::ObjectSlot Slots[vcc::ObjectSlotCount];
  const VCCSizedBuffer *ProgramBinary = nullptr;
  const VCCSizedBuffer *DriverData = nullptr;
  VCCOutputRecord *DriverDataResult = nullptr;
  VCCOutputRecord *ProgramBinaryResult = nullptr;
  bool DumpObjFile = false;
  bool CompilePipeline = false;
  // The name for stage 0 (also a name given outside any stage).
  std::string ShaderName;
  bool ProgramLoaded = false;
};

#endif // VGLC_VCC_INTERFACE_COMPILEREQUEST_H
