//===- CompileRequest.h - One compile of the second entry point -*- C++ -*-===//
//
// The record a compile builds from its option list: the option fields (one
// per option the list processor stores by name, from vglc/vcc_options.def),
// the twelve object slots (even slots an object, odd slots its binning
// variant), the outputs and the text parser's state.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_INTERFACE_COMPILEREQUEST_H
#define VGLC_VCC_INTERFACE_COMPILEREQUEST_H

#include "vglc/vcc.h"

#include "llvm/Support/Allocator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct VCCContext;

namespace vcc {

constexpr unsigned ObjectSlotCount = 12;
constexpr unsigned StageCount = 5;

// "DefaultShader", "BinningShader", "VertexShader", ... by slot.
const char *getSlotName(unsigned Slot);

struct ObjectSlot {
  const uint8_t *Object = nullptr; // into the client's program binary
  uint32_t Size = 0;
  VCCOutputRecord *Output = nullptr;
  uintptr_t DXLiteBuffer = 0;
  std::vector<VCCMetadataRequest> MetadataRequests;
  bool DumpMetadataToDebug = false;
  bool DumpObjToDebug = false;
  bool DumpBCToDebug = false;
  uint32_t StageAvailableGprLimits = 0;
  uint32_t StageAvailableConstLimits = 0;
};

} // namespace vcc

struct CompileRequest {
  VCCContext *Context = nullptr;
  InstrumentationSettings Instrumentation{};
  vcc::ObjectSlot Slots[vcc::ObjectSlotCount];
  // The compile trace's opening element and options block were sent.
  bool CompileOpened = false;
  bool OptionsWritten = false;

  // Options stored by name: bools take the low byte, numbers the word,
  // the others the address.
#define VCC_FIELD_Bool(Name) bool Name = false;
#define VCC_FIELD_U32(Name) uint32_t Name = 0;
#define VCC_FIELD_Enum(Name) uint32_t Name = 0;
#define VCC_FIELD_Float(Name) float Name = 0.0f;
#define VCC_FIELD_ADDRESS(Name) uintptr_t Name = 0;
#define VCC_FIELD_String VCC_FIELD_ADDRESS
#define VCC_FIELD_SizedBuffer VCC_FIELD_ADDRESS
#define VCC_FIELD_StageLimits VCC_FIELD_ADDRESS
#define VCC_FIELD_Output VCC_FIELD_ADDRESS
#define VCC_FIELD_Field(Kind, Name) VCC_FIELD_##Kind(Name)
#define VCC_FIELD_Unrecognized(Kind, Name)
#define VCC_FIELD_Special(Kind, Name)
#define VCC_OPTION(Tag, Name, Kind, Handling, Default, Help)                   \
  VCC_FIELD_##Handling(Kind, Name)
#include "vglc/vcc_options.def"
#undef VCC_FIELD_Bool
#undef VCC_FIELD_U32
#undef VCC_FIELD_Enum
#undef VCC_FIELD_Float
#undef VCC_FIELD_ADDRESS
#undef VCC_FIELD_String
#undef VCC_FIELD_SizedBuffer
#undef VCC_FIELD_StageLimits
#undef VCC_FIELD_Output
#undef VCC_FIELD_Field
#undef VCC_FIELD_Unrecognized
#undef VCC_FIELD_Special

  // -1: none; tag 9 and stage blocks store any number, 0 to 4 select one.
  int32_t CurrentStage = -1;
  // The name of each stage; a name given outside any stage is stage 0's.
  const char *ShaderName[vcc::StageCount] = {};
  void *InstStatsOutputs[vcc::ObjectSlotCount] = {};
  void *CompileStatsOutputs[vcc::ObjectSlotCount] = {};
  bool HelpShown = false;
  // Nested option lists and texts being applied, outermost first.
  std::vector<const void *> OpenLists;
  // Values the option text parser builds (created on first use).
  std::unique_ptr<llvm::BumpPtrAllocator> Arena;
  bool ProgramLoaded = false;
  // Chosen by the initial code generation.
  std::string TargetTriple;

  CompileRequest() { PSAALineWidth = 3.0f; }

  const VCCSizedBuffer *programBinary() const {
    return reinterpret_cast<const VCCSizedBuffer *>(ProgramBinary);
  }
  const VCCSizedBuffer *driverData() const {
    return reinterpret_cast<const VCCSizedBuffer *>(DriverData);
  }
  VCCOutputRecord *programBinaryResult() const {
    return reinterpret_cast<VCCOutputRecord *>(ProgramBinaryResult);
  }
  VCCOutputRecord *driverDataResult() const {
    return reinterpret_cast<VCCOutputRecord *>(DriverDataResult);
  }
};

#endif // VGLC_VCC_INTERFACE_COMPILEREQUEST_H
