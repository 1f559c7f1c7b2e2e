//===- GPUNumberFormats.h - GPU conversions and unary routines --*- C++ -*-===//
//
// Host evaluation of the GPU's number-format operations on bit patterns:
// conversions between floats, halves and integers with the GPU's rounding,
// saturation and NaN rules, 16-bit integer re-typing, and the single and half
// precision unary routines used by constant folding. Everything is a pure
// function; modes use the GPURoundingMode numbering.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_INTRINSICS_GPUNUMBERFORMATS_H
#define VGLC_INTRINSICS_GPUNUMBERFORMATS_H

#include "intrinsics/GPUHalf.h"

#include <cstdint>

namespace vgpu {

//===-- Conversions to integers -------------------------------------------===//
// A NaN gives 0; infinities and out-of-range values saturate. Modes outside
// 0..3 truncate.
int32_t floatToInt32(uint32_t FloatBits, uint32_t Mode);
uint32_t floatToUInt32(uint32_t FloatBits, uint32_t Mode);
// The 16-bit result sign-extended (zero-extended for the unsigned one).
int32_t halfToInt16(const GPUHalf &H, uint32_t Mode);
uint32_t halfToUInt16(const GPUHalf &H, uint32_t Mode);

//===-- Conversions from integers -----------------------------------------===//
// Modes outside 0..3 truncate.
uint32_t uint32ToFloatRounded(uint32_t Value, uint32_t Mode);
// Round to nearest, ties to even.
uint32_t uint32ToFloat(uint32_t Value);
uint32_t int32ToFloat(int32_t Value);
// Dst gets mode 0, flag 1 and the correctly rounded pattern; magnitudes of
// 65505 and more take the GPU's overflow results.
void uint32ToHalf(GPUHalf &Dst, uint32_t Value, uint32_t Mode);
void int32ToHalf(GPUHalf &Dst, int32_t Value, uint32_t Mode);

//===-- 16-bit re-typing ---------------------------------------------------===//
uint32_t int16ToUInt16(int32_t Value, uint32_t Saturate);
uint32_t int16ToUInt32(int32_t Value, uint32_t Saturate);
int32_t uint16ToInt16(uint32_t Value, uint32_t Saturate);

//===-- GPUHalf entries used by the floating-point value class ------------===//
// Same result as GPUHalf::toFloatBits.
uint32_t halfToFloatBits(const GPUHalf &H);
// GPUHalf(FloatBits, Mode, /*KeepDenormals=*/false).
GPUHalf makeFlushedHalf(uint32_t FloatBits, uint32_t Mode);

//===-- Unary routines ------------------------------------------------------===//
// A non-zero Saturate word clamps the single-precision result to [0, 1]
// (NaN to 0, positive denormals to 0). Half members read Src exactly and
// narrow the single-precision result toward zero, flushing half denormals;
// Dst gets mode 0 and flag 1.
uint32_t saturateFloat(uint32_t FloatBits);

uint32_t floatAbs(uint32_t X);
uint32_t floatSign(uint32_t X);
uint32_t floatTrunc(uint32_t X, uint32_t Saturate);
uint32_t floatFloor(uint32_t X, uint32_t Saturate);
uint32_t floatCeil(uint32_t X, uint32_t Saturate);
uint32_t floatRoundAZ(uint32_t X, uint32_t Saturate);
uint32_t floatRoundNE(uint32_t X, uint32_t Saturate);
uint32_t floatRcp(uint32_t X, uint32_t Saturate);
uint32_t floatRsq(uint32_t X, uint32_t Saturate);
uint32_t floatSin(uint32_t X, uint32_t Saturate);
uint32_t floatCos(uint32_t X, uint32_t Saturate);
uint32_t floatExp2(uint32_t X, uint32_t Saturate);
uint32_t floatLog2(uint32_t X, uint32_t Saturate);
uint32_t floatSqrt(uint32_t X, uint32_t Saturate);

void halfSign(GPUHalf &Dst, const GPUHalf &Src);
void halfTrunc(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate);
void halfFloor(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate);
void halfCeil(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate);
void halfRoundAZ(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate);
void halfRoundNE(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate);
void halfRcp(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate);
void halfRsq(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate);
void halfSin(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate);
void halfCos(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate);
void halfExp2(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate);
void halfLog2(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate);
void halfSqrt(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate);

} // namespace vgpu

#endif // VGLC_INTRINSICS_GPUNUMBERFORMATS_H
