//===- NamedConstants.h - Names of the driver-filled constants --*- C++ -*-===//
//
// The 67 named constants of the block "$NamedConstantUBO", by index; their
// table is NamedConstants.def.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_NAMEDCONSTANTS_H
#define GL_CORE_NAMEDCONSTANTS_H

#include <cstdint>

constexpr uint32_t NumNamedConstants = 67;

// "UnknownName" and "Unknown Description" for an index of 67 or more.
const char *getNamedConstantName(uint32_t Index);
const char *getNamedConstantDescription(uint32_t Index);

#endif // GL_CORE_NAMEDCONSTANTS_H
