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

// Indices the IR generator reads by number.
enum NamedConstantIndex : uint32_t {
  NcAtomicCounterBases32 = 29,
  NcAtomicCounterBases64 = 30,
  NcAtomicCounterStride = 31,
  NcComputeNumWorkGroups = 38,
  NcBaseVertex = 41,
  NcSampleFrequencyControl = 44,
  NcBaseInstance = 45,
  NcPointSizeScale = 49,
  NcVSFoveationParameters = 51,
  NcFSFoveationParameters = 52,
  NcWorkgroupIDBase = 54,
  NcFragmentSizeArray = 60,
  NcPointSizeFovScale = 63,
  NcFragInvocationCount = 66,
};

// "UnknownName" and "Unknown Description" for an index of 67 or more.
const char *getNamedConstantName(uint32_t Index);
const char *getNamedConstantDescription(uint32_t Index);

#endif // GL_CORE_IRGEN_NAMEDCONSTANTS_H
