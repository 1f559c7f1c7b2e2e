//===- GPUHalf.h - Half values with the GPU's narrowing rules ---*- C++ -*-===//
//
// One half-precision bit pattern together with the rounding mode used to
// narrow single-precision results into it. Narrowing follows the GPU's own
// overflow, underflow and denormal rules; widening is exact. Values cross this
// interface as raw bit patterns so that the host's floating-point unit never
// touches them. gpuFloatCompare compares single-precision patterns the way the
// GPU does, optionally treating denormals as zero.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_INTRINSICS_GPUHALF_H
#define VGLC_INTRINSICS_GPUHALF_H

#include <cstdint>

namespace vgpu {

// Rounding-mode numbering of the GPU's number formats. RoundAwayFromZero is
// known only to GPUHalf.
enum GPURoundingMode : uint32_t {
  RoundTowardZero = 0,
  RoundNearestEven = 1,
  RoundTowardPositive = 2,
  RoundTowardNegative = 3,
  RoundAwayFromZero = 4,
};

class GPUHalf {
public:
  // bits 15: sign, 14-10: biased exponent (bias 15), 9-0: fraction.
  uint16_t bits = 0;
  // The GPURoundingMode used by setFromFloatBits.
  uint32_t mode = 0;
  // Set to 1 (with mode 0) by users that fill an object field by field;
  // nothing reads it.
  uint32_t flag = 0;

  GPUHalf() = default;
  // Stores Mode, clears flag and narrows FloatBits.
  GPUHalf(uint32_t FloatBits, uint32_t Mode, bool KeepDenormals);
  virtual ~GPUHalf();

  // Narrows a single-precision pattern into bits under mode.
  void setFromFloatBits(uint32_t FloatBits, bool KeepDenormals);
  // Widens bits to single precision, exactly; every NaN reads as 0x7FC00000.
  uint32_t toFloatBits() const;
};

// Predicate codes of gpuFloatCompare.
enum GPUComparePredicate : uint32_t {
  CmpLess = 0,
  CmpLessEqual = 1,
  CmpGreater = 2,
  CmpGreaterEqual = 3,
  CmpEqual = 4,
  CmpNotEqual = 5,
};

// The answer of Predicate on (A, B), exclusive-or Invert. With FlushDenormals
// an operand whose exponent field is 0 compares as a zero of its sign.
bool gpuFloatCompare(uint32_t A, uint32_t B, bool Invert, uint32_t Predicate,
                     bool FlushDenormals);

} // namespace vgpu

#endif // VGLC_INTRINSICS_GPUHALF_H
