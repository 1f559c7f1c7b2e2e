//===- GPURcpUnit.h - Reciprocal unit of the math emulator ------*- C++ -*-===//
//
// The GPU's single-precision reciprocal: special values, one segment of a
// 128-entry quadratic table and the unit's rounding. It owns its table.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_INTRINSICS_GPURCPUNIT_H
#define VGLC_INTRINSICS_GPURCPUNIT_H

#include "intrinsics/GPUMathEmulatorTables.h"

#include <cstdint>
#include <memory>

namespace vgpu {

class GPURcpUnit {
public:
  GPURcpUnit();
  ~GPURcpUnit();
  GPURcpUnit(const GPURcpUnit &) = delete;
  GPURcpUnit &operator=(const GPURcpUnit &) = delete;

  // 1/x on a float bit pattern.
  uint32_t rcp(uint32_t X) const;

private:
  std::unique_ptr<GPUCoefficients[]> Table;
};

} // namespace vgpu

#endif // VGLC_INTRINSICS_GPURCPUNIT_H
