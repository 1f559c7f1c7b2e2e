//===- DeviceProfile.h - Query answers of a typical device ------*- C++ -*-===//
//
// The answers an OpenGL ES 3.2 driver on an Orvane part gives to the
// context's creation queries: its resource limits and every extension
// setting on. vglcc and the tests that compile real shaders answer from
// this table, so that both see the same device.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TOOLS_DEVICEPROFILE_H
#define VGLC_TOOLS_DEVICEPROFILE_H

#include "vglc/vglc.h"

#include <cstddef>
#include <cstdint>

namespace vglc_tools {

struct DeviceAnswer {
  uint32_t Id;
  uint32_t Value[3];
};

// The table; Count receives its length.
const DeviceAnswer *typicalDeviceAnswers(size_t &Count);

// Fills Record for query Id from the table (zero for an unknown id) and
// answers 0, as a query callback does.
int answerTypicalDeviceQuery(uint32_t Id, VGLC_QUERY_RECORD *Record);

} // namespace vglc_tools

#endif // VGLC_TOOLS_DEVICEPROFILE_H
