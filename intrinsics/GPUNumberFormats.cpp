//===- GPUNumberFormats.cpp - GPU conversions between numbers ------------===//
//
// Conversions between single, half and integer values under the GPU's
// rounding modes, computed on bit patterns in integer arithmetic.
//
//===----------------------------------------------------------------------===//
#include "intrinsics/GPUNumberFormats.h"

namespace vgpu {

namespace {

// A finite, non-negative single value split into its integer part and the
// discarded fraction, compared against one half.
struct SplitMagnitude {
  uint64_t Int = 0;      // integer part (exact; below 2^32 when not Big)
  bool Big = false;      // integer part is 2^32 or more
  bool Inexact = false;  // fraction is not zero
  int HalfOrder = -1;    // fraction <, =, > one half: -1, 0, 1
};

SplitMagnitude splitMagnitude(uint32_t X) {
  SplitMagnitude R;
  const int E = static_cast<int>((X >> 23) & 0xFF);
  const uint32_t F = X & 0x7FFFFF;
  // Denormals are not flushed in these conversions: the smallest one is inexact, so
  // RoundTowardPositive takes it to 1.
  if (E == 0) {
    R.Inexact = F != 0;
    return R;
  }
  const int Exp = E - 127;
  const uint32_t M = F | 0x800000;
  if (Exp < 0) {
    R.Inexact = true;
    R.HalfOrder = Exp == -1 ? (F == 0 ? 0 : 1) : -1;
    return R;
  }
  // Int stays 0 for such values, and infinities and NaNs land here as well. Callers have to deal
  // with all of them before they round.
  if (Exp >= 32) {
    R.Big = true;
    return R;
  }
  if (Exp >= 23) {
    R.Int = static_cast<uint64_t>(M) << (Exp - 23);
    return R;
  }
  // Shift is 1 to 23 here, so Half is at least 1. 2.5 has Exp = 1 and Shift = 22: Int is 2 and Rem
  // equals Half, a tie that roundNearestEven() leaves at 2, while 3.5 goes to 4.
  const uint32_t Shift = 23 - Exp;
  const uint32_t Rem = M & ((1u << Shift) - 1);
  const uint32_t Half = 1u << (Shift - 1);
  R.Int = M >> Shift;
  R.Inexact = Rem != 0;
  R.HalfOrder = Rem < Half ? -1 : (Rem == Half ? 0 : 1);
  return R;
}

// Ties-to-even rounding of a split magnitude.
uint64_t roundNearestEven(const SplitMagnitude &S) {
  if (S.HalfOrder > 0 || (S.HalfOrder == 0 && (S.Int & 1)))
    return S.Int + 1;
  return S.Int;
}

bool isNaN(uint32_t X) { return (X & 0x7FFFFFFF) > 0x7F800000; }

// Signed conversion of a finite value whose integer part is below 2^31.
int64_t roundSigned(uint32_t X, uint32_t Mode) {
  const bool Negative = X >> 31;
  const SplitMagnitude S = splitMagnitude(X & 0x7FFFFFFF);
  const int64_t Trunc = static_cast<int64_t>(S.Int);
  int64_t Magnitude = Trunc;
  // Rounding works on the magnitude, so a directed mode adds 1 just when its direction leads away
  // from zero for this sign: -2.5 gives -3 toward negative and -2 toward positive. Modes without a
  // case, RoundTowardZero among them, truncate.
  switch (Mode) {
  case RoundNearestEven:
    Magnitude = static_cast<int64_t>(roundNearestEven(S));
    break;
  case RoundTowardPositive:
    Magnitude = Trunc + (!Negative && S.Inexact);
    break;
  case RoundTowardNegative:
    Magnitude = Trunc + (Negative && S.Inexact);
    break;
  default:
    break;
  }
  return Negative ? -Magnitude : Magnitude;
}

// Unsigned conversion of a finite, non-negative value below 2^32.
uint64_t roundUnsigned(uint32_t X, uint32_t Mode) {
  const SplitMagnitude S = splitMagnitude(X);
  // The value is not negative, so RoundTowardNegative is the same as truncation and falls to the
  // default.
  switch (Mode) {
  case RoundNearestEven:
    return roundNearestEven(S);
  case RoundTowardPositive:
    return S.Int + S.Inexact;
  default:
    return S.Int;
  }
}

} // namespace

int32_t floatToInt32(uint32_t X, uint32_t Mode) {
  const bool Negative = X >> 31;
  if ((X & 0x7FFFFFFF) == 0x7F800000)
    return Negative ? INT32_MIN : INT32_MAX;
  if (isNaN(X))
    return 0;
  // Every magnitude of 2^31 or more saturates; no single value lies between
  // 2147483520 and 2^31.
  if (((X >> 23) & 0xFF) >= 127 + 31)
    return Negative ? INT32_MIN : INT32_MAX;
  return static_cast<int32_t>(roundSigned(X, Mode));
}

uint32_t floatToUInt32(uint32_t X, uint32_t Mode) {
  // The sign is tested before anything else, so -0.0, -infinity and a NaN with its sign bit set
  // all give 0, whatever the mode.
  if (X >> 31)
    return 0;
  if (X == 0x7F800000)
    return UINT32_MAX;
  if (isNaN(X))
    return 0;
  if (((X >> 23) & 0xFF) >= 127 + 32)
    return UINT32_MAX;
  // Single values of 2^23 and more have no fraction, so rounding cannot carry a value below 2^32
  // up to it, and the cast loses nothing.
  return static_cast<uint32_t>(roundUnsigned(X, Mode));
}

uint32_t halfToUInt16(const GPUHalf &H, uint32_t Mode) {
  const uint32_t X = H.toFloatBits();
  if (X >> 31)
    return 0;
  if (X == 0x7F800000)
    return 65535;
  if (isNaN(X))
    return 0;
  uint64_t R = roundUnsigned(X, Mode);
  return R > 65534 ? 65535 : static_cast<uint32_t>(R);
}

int32_t halfToInt16(const GPUHalf &H, uint32_t Mode) {
  const uint32_t X = H.toFloatBits();
  if (X == 0x7F800000)
    return 32767;
  if (X == 0xFF800000)
    return -32768;
  if (isNaN(X))
    return 0;
  // A finite half is at most 65504 in magnitude, well inside the range roundSigned() requires, but
  // it can exceed 16 bits signed; the limits below saturate it.
  int64_t R = roundSigned(X, Mode);
  if (R < -32767)
    return -32768;
  if (R > 32767)
    return 32767;
  return static_cast<int32_t>(R);
}

uint32_t uint32ToFloatRounded(uint32_t Value, uint32_t Mode) {
  if (Value == 0)
    return 0;
  // The count of leading zeros is undefined for 0, hence the early return. Shifted has its top bit
  // at 31: the upper 24 bits are the significand, the low 8 the part to round, and 158 - K is the
  // biased exponent.
  const uint32_t K = __builtin_clz(Value);
  const uint32_t Shifted = Value << K;
  uint32_t Exponent = 158 - K;
  uint32_t M = Shifted >> 8;
  const uint32_t R = Shifted & 0xFF;
  if (Mode == RoundNearestEven)
    M += R == 0x80 ? (M & 1) : (R >> 7);
  else if (Mode == RoundTowardPositive)
    M += R != 0;
  // Rounding may carry out of the significand. 0xFFFFFFFF rounds to M = 0x1000000 under
  // RoundNearestEven; the exponent goes from 158 to 159 and the masked fraction is 0, which is
  // 2^32.
  if (M == (1u << 24))
    ++Exponent;
  return Exponent << 23 | (M & 0x7FFFFF);
}

uint32_t uint32ToFloat(uint32_t Value) {
  return uint32ToFloatRounded(Value, RoundNearestEven);
}

uint32_t int32ToFloat(int32_t Value) {
  // Negating in unsigned arithmetic keeps INT32_MIN defined: its magnitude is 0x80000000 and the
  // result 0xCF000000. Rounding the magnitude is correct because ties-to-even does not depend on
  // the sign.
  const uint32_t Magnitude =
      Value < 0 ? 0u - static_cast<uint32_t>(Value) : static_cast<uint32_t>(Value);
  const uint32_t Sign = Value < 0 ? 0x80000000u : 0;
  return Sign | uint32ToFloatRounded(Magnitude, RoundNearestEven);
}

// Correctly rounded half of the integer Sign * M under Mode, with the GPU's
// overflow results for magnitudes of 65505 and more.
static uint16_t integerToHalfPattern(uint32_t M, bool Negative, uint32_t Mode) {
  const uint16_t S = Negative ? 0x8000 : 0;
  if (M >= 65505) {
    switch (Mode) {
    case RoundTowardZero:
      return S | 0x7BFF;
    case RoundNearestEven:
      // 65520 is halfway between 65504, the largest finite half, and 65536. The tie goes to
      // infinity, so 65519 is the last magnitude that stays finite.
      return S | (M <= 65519 ? 0x7BFF : 0x7C00);
    case RoundTowardPositive:
      return Negative ? 0xFBFF : 0x7C00;
    case RoundTowardNegative:
      return Negative ? 0xFC00 : 0x7BFF;
    default:
      return S;
    }
  }
  if (M == 0)
    return 0;
  const uint32_t P = 31 - __builtin_clz(M);
  uint32_t Exponent = P + 15;
  uint32_t G, R = 0, Half = 0;
  // Integers up to 2047 fit the 11-bit significand and are exact, so R stays 0 and no mode changes
  // them. Above that, R holds the bits cut off and Half their midpoint.
  if (P > 10) {
    G = M >> (P - 10);
    R = M & ((1u << (P - 10)) - 1);
    Half = 1u << (P - 11);
  } else {
    G = M << (10 - P);
  }
  bool Increment = false;
  if (R != 0) {
    switch (Mode) {
    case RoundNearestEven:
      Increment = R > Half || (R == Half && (G & 1));
      break;
    case RoundTowardPositive:
      Increment = !Negative;
      break;
    case RoundTowardNegative:
      Increment = Negative;
      break;
    default:
      break;
    }
  }
  // G is incremented just when Increment holds. 4095 has G = 2047 and a tie, so it rounds to 2048;
  // the exponent field goes from 26 to 27 and the fraction to 0, which is 4096.
  if (Increment && ++G == 2048)
    ++Exponent;
  return static_cast<uint16_t>(S | Exponent << 10 | (G & 0x3FF));
}

void uint32ToHalf(GPUHalf &Dst, uint32_t Value, uint32_t Mode) {
  // Mode applies to this conversion alone. The object is left with mode 0, so a later
  // setFromFloatBits() on Dst rounds toward zero.
  Dst.mode = 0;
  Dst.flag = 1;
  Dst.bits = integerToHalfPattern(Value, false, Mode);
}

void int32ToHalf(GPUHalf &Dst, int32_t Value, uint32_t Mode) {
  const uint32_t Magnitude =
      Value < 0 ? 0u - static_cast<uint32_t>(Value) : static_cast<uint32_t>(Value);
  Dst.mode = 0;
  Dst.flag = 1;
  Dst.bits = integerToHalfPattern(Magnitude, Value < 0, Mode);
}

// The sign is read from bit 31, not bit 15, so Value has to arrive sign-extended. -1 gives 0 when
// saturating and 0xFFFF otherwise.
uint32_t int16ToUInt16(int32_t Value, uint32_t Saturate) {
  if (Value < 0 && Saturate)
    return 0;
  return static_cast<uint32_t>(Value) & 0xFFFF;
}

uint32_t int16ToUInt32(int32_t Value, uint32_t Saturate) {
  const uint32_t Low = static_cast<uint32_t>(Value) & 0xFFFF;
  if (Saturate)
    return Value < 0 ? 0 : Low;
  return Value < 0 ? (Low | 0xFFFF0000u) : Low;
}

// Here bit 15 decides, and higher bits of Value are ignored. 0x8000 gives 32767 when saturating
// and -32768 when reinterpreted.
int32_t uint16ToInt16(uint32_t Value, uint32_t Saturate) {
  if (Saturate)
    return (Value & 0x8000) ? 32767 : static_cast<int32_t>(Value & 0x7FFF);
  return static_cast<int16_t>(Value & 0xFFFF);
}

uint32_t halfToFloatBits(const GPUHalf &H) { return H.toFloatBits(); }

GPUHalf makeFlushedHalf(uint32_t FloatBits, uint32_t Mode) {
  return GPUHalf(FloatBits, Mode, /*KeepDenormals=*/false);
}

} // namespace vgpu
