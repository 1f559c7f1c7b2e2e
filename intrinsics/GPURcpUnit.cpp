//===- GPURcpUnit.cpp - Reciprocal unit of the math emulator -------------===//
//
// 1/x from a quadratic on one of 128 segments of [1, 2).
//
//===----------------------------------------------------------------------===//
#include "intrinsics/GPURcpUnit.h"
#include "intrinsics/GPUMathEmulatorBits.h"

#include <algorithm>

namespace vgpu {

using namespace emu;

GPURcpUnit::GPURcpUnit()
    : Table(std::make_unique<GPUCoefficients[]>(mathtables::RcpEntries)) {
  std::copy(mathtables::RcpCoefficients,
            mathtables::RcpCoefficients + mathtables::RcpEntries, Table.get());
}

GPURcpUnit::~GPURcpUnit() = default;

uint32_t GPURcpUnit::rcp(uint32_t X) const {
  if (isNaN(X))
    return CanonicalNaN;
  switch (flushed(X)) {
  case NegZero:
    return NegInf;
  case NegInf:
    return NegZero;
  case 0:
    return PosInf;
  case PosInf:
    return 0;
  default:
    break;
  }
  const uint32_t S = floatSignBit(X);
  const int32_t E = floatExponent(X);
  const uint32_t M = floatMantissa24(X);
  const int32_t Biased = E + 127;
  // The reciprocal would be denormal; 2^-126 itself stays.
  if (Biased == 254 || (Biased == 253 && M > 0x800000))
    return S << 31;
  if (M == 0x800000)
    return makeFloatBiased(S, static_cast<uint32_t>(127 - E), 0);

  const GPUCoefficients &C = Table[(M >> 16) & 127];
  const uint32_t F = M & 0xFFFF;
  const uint32_t P = static_cast<uint32_t>(mul64(C.C1, F) >> 9);
  const uint32_t Q = ((C.C2 & 0x7FF) * (((F >> 3) * (F >> 3)) >> 9)) >> 10;
  const uint32_t V = C.C0 * 32 - P + Q;
  return makeFloatBiased(S, static_cast<uint32_t>(126 - E) & 255, rnd(V));
}

} // namespace vgpu
