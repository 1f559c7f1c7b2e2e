//===- GPUNumberFormatsUnary.cpp - GPU unary routines on the host --------===//
//
// Single and half precision unary operations as the GPU evaluates them for
// constant folding. The rounding operations work on bit patterns; the
// transcendental ones use the host's IEEE arithmetic and math library in the
// default mode, with invalid results made the canonical quiet NaN.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "intrinsics/GPUNumberFormats.h"
#include "llvm/ADT/bit.h"

#include <cmath>
#include <cstring>

namespace vgpu {

namespace {

constexpr uint32_t CanonicalNaN = 0x7FC00000;
constexpr uint32_t One = 0x3F800000;
constexpr uint32_t Ln2 = 0x3F317218;

bool isNaN(uint32_t X) { return (X & 0x7FFFFFFF) > 0x7F800000; }


// Result of a host operation on X: a NaN operand comes back quiet, and a NaN
// made from a non-NaN operand is an invalid operation.
uint32_t hostResult(uint32_t X, float R) {
  uint32_t Bits = llvm::bit_cast<uint32_t>(R);
  if (!isNaN(Bits))
    return Bits;
  return isNaN(X) ? (X | 0x00400000) : CanonicalNaN;
}

uint32_t maybeSaturate(uint32_t R, uint32_t Saturate) {
  return Saturate ? saturateFloat(R) : R;
}

// Integer part of a non-NaN value; the sign stays.
uint32_t truncBits(uint32_t X) {
  const uint32_t E = (X >> 23) & 0xFF;
  if (E >= 127 + 23)
    return X;
  if (E < 127)
    return X & 0x80000000;
  return X & ~((1u << (127 + 23 - E)) - 1);
}

// Weight of the integer-part unit in the pattern of a value in [1, 2^23).
uint32_t unitBits(uint32_t X) { return 1u << (127 + 23 - ((X >> 23) & 0xFF)); }

// |X| rounded to an integer, ties away from zero or to even; the sign of X
// is kept. X is not a NaN.
uint32_t roundBits(uint32_t X, bool TiesToEven) {
  const uint32_t Sign = X & 0x80000000;
  const uint32_t A = X & 0x7FFFFFFF;
  const uint32_t E = A >> 23;
  if (E >= 127 + 23)
    return X;
  if (E < 126)
    return Sign;
  if (E == 126) // [0.5, 1)
    return Sign | ((TiesToEven && A == 0x3F000000) ? 0 : One);
  const uint32_t Unit = unitBits(A);
  const uint32_t Frac = A & (Unit - 1);
  const uint32_t Half = Unit >> 1;
  uint32_t R = A - Frac;
  const bool Odd = (((A & 0x7FFFFF) | 0x800000) & Unit) != 0;
  if (Frac > Half || (Frac == Half && (!TiesToEven || Odd)))
    R += Unit; // a carry into the exponent is the next power of two
  return Sign | R;
}

using FloatFn = uint32_t (*)(uint32_t, uint32_t);

// Narrows a float member's result into Dst toward zero, flushing denormals.
void halfApply(FloatFn Fn, GPUHalf &Dst, const GPUHalf &Src,
               uint32_t Saturate) {
  const uint32_t X = Src.toFloatBits();
  Dst.mode = RoundTowardZero;
  Dst.flag = 1;
  Dst.setFromFloatBits(Fn(X, Saturate), /*KeepDenormals=*/false);
}

} // namespace

uint32_t saturateFloat(uint32_t R) {
  if (isNaN(R) || (R >> 31) || R == 0)
    return 0;
  if ((R & 0x7F800000) == 0) // positive denormal: min() sees it as zero
    return 0;
  if (R > One)
    return One;
  return R;
}

uint32_t floatAbs(uint32_t X) { return X & 0x7FFFFFFF; }

uint32_t floatSign(uint32_t X) {
  if (isNaN(X))
    return 0;
  if ((X & 0x7FFFFFFF) == 0)
    return X;
  return (X >> 31) ? 0xBF800000 : One;
}

uint32_t floatTrunc(uint32_t X, uint32_t Saturate) {
  if (isNaN(X))
    return maybeSaturate(CanonicalNaN, Saturate);
  return maybeSaturate(truncBits(X), Saturate);
}

uint32_t floatFloor(uint32_t X, uint32_t Saturate) {
  if (isNaN(X))
    return maybeSaturate(CanonicalNaN, Saturate);
  uint32_t T = truncBits(X);
  if (T != X && (X >> 31)) {
    // A negative value with a fraction: one unit further from zero.
    T = (T & 0x7FFFFFFF) == 0 ? 0xBF800000 : T + unitBits(T);
  }
  return maybeSaturate(T, Saturate);
}

uint32_t floatCeil(uint32_t X, uint32_t Saturate) {
  if (isNaN(X))
    return maybeSaturate(CanonicalNaN, Saturate);
  uint32_t T = truncBits(X);
  if (T != X && !(X >> 31))
    T = T == 0 ? One : T + unitBits(T);
  return maybeSaturate(T, Saturate);
}

uint32_t floatRoundAZ(uint32_t X, uint32_t Saturate) {
  if (isNaN(X))
    return maybeSaturate(CanonicalNaN, Saturate);
  return maybeSaturate(roundBits(X, /*TiesToEven=*/false), Saturate);
}

uint32_t floatRoundNE(uint32_t X, uint32_t Saturate) {
  if (isNaN(X))
    return maybeSaturate(CanonicalNaN, Saturate);
  return maybeSaturate(roundBits(X, /*TiesToEven=*/true), Saturate);
}

uint32_t floatRcp(uint32_t X, uint32_t Saturate) {
  return maybeSaturate(hostResult(X, 1.0f / llvm::bit_cast<float>(X)), Saturate);
}

uint32_t floatRsq(uint32_t X, uint32_t Saturate) {
  const float Root = std::sqrt(llvm::bit_cast<float>(X));
  return maybeSaturate(hostResult(X, 1.0f / Root), Saturate);
}

uint32_t floatSin(uint32_t X, uint32_t Saturate) {
  return maybeSaturate(hostResult(X, ::sinf(llvm::bit_cast<float>(X))), Saturate);
}

uint32_t floatCos(uint32_t X, uint32_t Saturate) {
  return maybeSaturate(hostResult(X, ::cosf(llvm::bit_cast<float>(X))), Saturate);
}

uint32_t floatExp2(uint32_t X, uint32_t Saturate) {
  const float Y = llvm::bit_cast<float>(X) * llvm::bit_cast<float>(Ln2);
  return maybeSaturate(hostResult(X, ::expf(Y)), Saturate);
}

uint32_t floatLog2(uint32_t X, uint32_t Saturate) {
  const float L = ::logf(llvm::bit_cast<float>(X));
  return maybeSaturate(hostResult(X, L / llvm::bit_cast<float>(Ln2)), Saturate);
}

uint32_t floatSqrt(uint32_t X, uint32_t Saturate) {
  return maybeSaturate(hostResult(X, std::sqrt(llvm::bit_cast<float>(X))), Saturate);
}

void halfSign(GPUHalf &Dst, const GPUHalf &Src) {
  if ((Src.bits & 0x7FFF) == 0) {
    Dst.bits = Src.bits;
    Dst.mode = Src.mode;
    Dst.flag = Src.flag;
    return;
  }
  const bool NaN = (Src.bits & 0x7FFF) > 0x7C00;
  Dst.mode = RoundTowardZero;
  Dst.flag = 1;
  uint32_t R = NaN ? 0 : ((Src.bits & 0x8000) ? 0xBF800000 : One);
  Dst.setFromFloatBits(R, /*KeepDenormals=*/false);
}

void halfTrunc(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate) {
  halfApply(floatTrunc, Dst, Src, Saturate);
}
void halfFloor(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate) {
  halfApply(floatFloor, Dst, Src, Saturate);
}
void halfCeil(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate) {
  halfApply(floatCeil, Dst, Src, Saturate);
}
void halfRoundAZ(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate) {
  halfApply(floatRoundAZ, Dst, Src, Saturate);
}
void halfRoundNE(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate) {
  halfApply(floatRoundNE, Dst, Src, Saturate);
}
void halfRcp(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate) {
  halfApply(floatRcp, Dst, Src, Saturate);
}
void halfRsq(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate) {
  halfApply(floatRsq, Dst, Src, Saturate);
}
void halfSin(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate) {
  halfApply(floatSin, Dst, Src, Saturate);
}
void halfCos(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate) {
  halfApply(floatCos, Dst, Src, Saturate);
}
void halfExp2(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate) {
  halfApply(floatExp2, Dst, Src, Saturate);
}
void halfLog2(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate) {
  halfApply(floatLog2, Dst, Src, Saturate);
}
void halfSqrt(GPUHalf &Dst, const GPUHalf &Src, uint32_t Saturate) {
  halfApply(floatSqrt, Dst, Src, Saturate);
}

} // namespace vgpu
