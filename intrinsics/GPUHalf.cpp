//===- GPUHalf.cpp - Half values with the GPU's narrowing rules ----------===//
//
// Narrowing and widening between single and half precision on bit patterns,
// and the GPU's single-precision comparison.
//
//===----------------------------------------------------------------------===//
#include "intrinsics/GPUHalf.h"

namespace vgpu {

GPUHalf::GPUHalf(uint32_t FloatBits, uint32_t Mode, bool KeepDenormals)
    : mode(Mode), flag(0) {
  setFromFloatBits(FloatBits, KeepDenormals);
}

GPUHalf::~GPUHalf() = default;

// Overflow result (|x| >= 2^16) by rounding mode.
static uint16_t overflowPattern(uint32_t Mode, bool Negative) {
  switch (Mode) {
  case RoundTowardZero:
    return Negative ? 0xFBFF : 0x7BFF;
  case RoundNearestEven:
  case RoundAwayFromZero:
    return Negative ? 0xFC00 : 0x7C00;
  case RoundTowardPositive:
    return Negative ? 0xFBFF : 0x7C00;
  case RoundTowardNegative:
    return Negative ? 0xFC00 : 0x7BFF;
  default:
    return Negative ? 0x8000 : 0x0000;
  }
}

void GPUHalf::setFromFloatBits(uint32_t X, bool KeepDenormals) {
  const uint32_t S = X >> 31;
  const uint32_t E = (X >> 23) & 0xFF;
  const uint32_t F = X & 0x7FFFFF;
  const uint16_t Sign = static_cast<uint16_t>(S << 15);

  if (E == 0xFF) {
    bits = F == 0 ? static_cast<uint16_t>(Sign | 0x7C00) : 0x7E00;
    return;
  }
  if (E < 103) {
    bits = Sign;
    return;
  }
  if (E >= 143) {
    bits = overflowPattern(mode, S != 0);
    return;
  }

  uint32_t H, M, D, Half;
  const bool Denormal = E <= 112;
  if (!Denormal) {
    H = E - 112;
    M = F >> 13;
    D = F & 0x1FFF;
    Half = 0x1000;
  } else {
    H = 0;
    M = (0x200 + (F >> 14)) >> (112 - E);
    D = F & ((1u << (126 - E)) - 1);
    Half = 1u << (125 - E);
  }

  bool Increment = false;
  switch (mode) {
  case RoundNearestEven:
    Increment = D > Half || (D == Half && (M & 1));
    break;
  case RoundTowardPositive:
    Increment = D != 0 && S == 0;
    break;
  case RoundTowardNegative:
    Increment = D != 0 && S != 0;
    break;
  case RoundAwayFromZero:
    Increment = D != 0;
    break;
  default:
    break;
  }
  if (Increment && ++M == 1024) {
    // A carry out of the fraction moves to the next binade; from the
    // denormal range that is the smallest normal value.
    M = 0;
    ++H;
  }
  if (H == 0 && !KeepDenormals)
    M = 0;
  // H reaches 31 only through a carry, which leaves M at 0: infinity.
  bits = static_cast<uint16_t>(Sign | H << 10 | M);
}

uint32_t GPUHalf::toFloatBits() const {
  const uint32_t S = static_cast<uint32_t>(bits >> 15) << 31;
  const uint32_t H = (bits >> 10) & 31;
  const uint32_t M = bits & 0x3FF;
  if (H == 31)
    return M != 0 ? 0x7FC00000u : (S | 0x7F800000u);
  if (H != 0)
    return S | (H + 112) << 23 | M << 13;
  if (M == 0)
    return S;
  uint32_t P = 31 - __builtin_clz(M);
  return S | (103 + P) << 23 | ((M << (23 - P)) & 0x7FFFFF);
}

// Maps a non-NaN single-precision pattern to an integer key that orders like
// the value; +0 and -0 get the same key.
static int64_t orderKey(uint32_t X) {
  int64_t Magnitude = X & 0x7FFFFFFF;
  return (X >> 31) ? -Magnitude : Magnitude;
}

bool gpuFloatCompare(uint32_t A, uint32_t B, bool Invert, uint32_t Predicate,
                     bool FlushDenormals) {
  if (FlushDenormals) {
    if ((A & 0x7F800000) == 0)
      A &= 0x80000000;
    if ((B & 0x7F800000) == 0)
      B &= 0x80000000;
  }
  auto IsNaN = [](uint32_t X) { return (X & 0x7FFFFFFF) > 0x7F800000; };
  bool Answer = false;
  if (IsNaN(A) || IsNaN(B)) {
    Answer = Predicate == CmpNotEqual;
  } else {
    int64_t KA = orderKey(A), KB = orderKey(B);
    switch (Predicate) {
    case CmpLess:
      Answer = KA < KB;
      break;
    case CmpLessEqual:
      Answer = KA <= KB;
      break;
    case CmpGreater:
      Answer = KA > KB;
      break;
    case CmpGreaterEqual:
      Answer = KA >= KB;
      break;
    case CmpEqual:
      Answer = KA == KB;
      break;
    case CmpNotEqual:
      Answer = KA != KB;
      break;
    default:
      Answer = false;
      break;
    }
  }
  return Answer != Invert;
}

} // namespace vgpu
