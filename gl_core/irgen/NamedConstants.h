//===- NamedConstants.h - Names of the driver-filled constants --*- C++ -*-===//
//
// The 67 named constants of the block "$NamedConstantUBO", by index; their
// table is NamedConstants.def.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_IRGEN_NAMEDCONSTANTS_H
#define GL_CORE_IRGEN_NAMEDCONSTANTS_H

#include <cstdint>

constexpr uint32_t NumNamedConstants = 67;

// Indices the IR generator and the linker use by number.
enum NamedConstantIndex : uint32_t {
  NcPatchBase32 = 6,
  NcTessFactorBase32 = 7,
  NcPatchBase64 = 8,
  NcTessFactorBase64 = 9,
  NcLWMPrimSize = 11,
  NcVertexCount = 21,
  NcControlPointCount = 22,
  NcControlPointSize = 23,
  NcPatchConstSize = 24,
  NcTessFactorSize = 25,
  NcTessOuterSize = 26,
  NcDisableVPrim = 27,
  NcAtomicCounterBases32 = 29,
  NcAtomicCounterBases64 = 30,
  NcAtomicCounterStride = 31,
  NcSharedMemBase32 = 35,
  NcSharedMemBase64 = 36,
  NcComputeNumWorkGroups = 38,
  NcPatchVerticesIn = 40,
  NcBaseVertex = 41,
  NcViewID = 42,
  NcSampleFrequencyControl = 44,
  NcBaseInstance = 45,
  NcPointSizeScale = 49,
  NcVSFoveationParameters = 51,
  NcFSFoveationParameters = 52,
  NcWorkgroupIDBase = 54,
  NcTextureFovSubsampledConstants = 58,
  NcTextureFovSubsampledScaleFactor = 59,
  NcFragmentSizeArray = 60,
  NcPointSizeFovScale = 63,
  NcFragInvocationCount = 66,
};

// "UnknownName" and "Unknown Description" for an index of 67 or more.
const char *getNamedConstantName(uint32_t Index);
const char *getNamedConstantDescription(uint32_t Index);

#endif // GL_CORE_IRGEN_NAMEDCONSTANTS_H
