//===- GPUMathEmulator.cpp - Model of the GPU's special-function unit ----===//
//
// Table set, operation slots and the single and half precision operations of
// the special-function unit, in the unit's own fixed-point steps.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "intrinsics/GPUMathEmulator.h"
#include "intrinsics/GPUMathEmulatorBits.h"
#include "intrinsics/GPUNumberFormats.h"

#include <algorithm>

namespace vgpu {

using namespace emu;

// Data must hold at least Entries elements. The caller gets a heap copy that it owns, so a table
// lives exactly as long as the unique_ptr it is stored in.
template <typename T>
static std::unique_ptr<T[]> copyTable(const T *Data, unsigned Entries) {
  auto Table = std::make_unique<T[]>(Entries);
  std::copy(Data, Data + Entries, Table.get());
  return Table;
}

// The position in this list is the slot number that run() indexes with, so the order has to follow
// GPUMathOp. The nullptr keeps slot 8 empty and puts halfRsq2 at 9; removing it would move all
// three half-precision operations down by one.
GPUMathEmulator::GPUMathEmulator()
    : Slots{&GPUMathEmulator::rcp,        &GPUMathEmulator::rsq,
            &GPUMathEmulator::log2,       &GPUMathEmulator::exp2,
            &GPUMathEmulator::sin,        &GPUMathEmulator::cos,
            &GPUMathEmulator::sqrt,       &GPUMathEmulator::sinHalfPi,
            nullptr,                      &GPUMathEmulator::halfRsq2,
            &GPUMathEmulator::halfLog2x2, &GPUMathEmulator::halfExp2x2} {
  buildTables();
}

GPUMathEmulator::~GPUMathEmulator() = default;

void GPUMathEmulator::buildTables() {
  using namespace mathtables;
  SinTable = copyTable(SinCoefficients, SinEntries);
  LogTable = copyTable(LogCoefficients, LogEntries);
  SqrtTable = copyTable(SqrtCoefficients, SqrtEntries);
  RsqTable = copyTable(RsqCoefficients, RsqEntries);
  ExpTable = copyTable(ExpCoefficients, ExpEntries);
  HalfRsqTable = copyTable(HalfRsqWords, HalfRsqEntries);
  HalfLogTable = copyTable(HalfLogWords, HalfLogEntries);
  HalfExpTable = copyTable(HalfExpWords, HalfExpEntries);
}

void GPUMathEmulator::run(uint32_t Operand, uint32_t Slot, uint32_t *Out) {
  VGPU_ASSERT(Slot < NumSlots && Slots[Slot],
              "math emulator slot holds no operation");
  // The slots from 9 up are pair operations, so the cleared upper half is still computed, as an
  // operand of +0. Bits 31-16 of the result are therefore not zero: they read 0x7C00 for slot 9,
  // 0xFC00 for slot 10 and 0x3C00 for slot 11. A user of a single half has to take the low 16
  // bits.
  if (Slot >= OpHalfRsq)
    Operand &= 0xFFFF;
  *Out = (this->*Slots[Slot])(Operand);
}

//===----------------------------------------------------------------------===//
// Reciprocal, square roots, exponential
//===----------------------------------------------------------------------===//

uint32_t GPUMathEmulator::rcp(uint32_t X) { return RcpUnit.rcp(X); }

uint32_t GPUMathEmulator::rsq(uint32_t X) {
  if (isNaN(X))
    return CanonicalNaN;
  const uint32_t XF = flushed(X);
  switch (XF) {
  case NegZero:
    return NegInf;
  case NegInf:
    return CanonicalNaN;
  case 0:
    return PosInf;
  case PosInf:
    return 0;
  default:
    break;
  }
  if (XF >> 31)
    return CanonicalNaN;
  const int32_t E = floatExponent(X);
  const uint32_t M = floatMantissa24(X);
  const int32_t K = E >> 1;
  const bool Odd = E & 1;
  // An exact power of four has the factor 1.0, which does not fit the exponent -K - 1 used below.
  // 4.0 leaves here with K = 1 as 2^-1.
  if (!Odd && M == 0x800000)
    return makeFloat(0, -K, 0x800000);
  // The even exponents use entries 0-63 and the odd ones 64-127, picked by the top six fraction
  // bits. The other 17 bits are the offset F into the segment, doubled for odd exponents because m
  // is doubled there too.
  const GPUCoefficients &C =
      RsqTable[(Odd ? 64 : 0) + ((M >> 17) & 63)];
  const uint32_t F = Odd ? (M & 0x1FFFF) * 2 : (M & 0x1FFFF);
  const uint32_t C2 = Odd ? C.C2 * 2 : C.C2 * 8;
  const uint32_t G = F >> 3;
  const uint32_t P = static_cast<uint32_t>(mul64(C.C1 & 0xFFFFF, F) >> 12);
  const uint32_t Q = ((C2 & 0x3FFE) * ((G * G) >> 13)) >> 10;
  // 1/sqrt falls and flattens, so the linear term is subtracted and the quadratic one added;
  // sqrt() has the opposite signs. V carries eight bits below the 24-bit significand, and rnd()
  // rounds them up above one half, so a tie goes down.
  const uint32_t V = C.C0 * 32 - P + Q;
  return makeFloat(0, -K - 1, rnd(V));
}

// Uses the same split into m * 4^K as rsq(), but sqrt(m) lies in [1,2), so the result exponent is
// K itself. Both zeros and +infinity return unchanged, and a denormal returns as the zero of its
// sign.
uint32_t GPUMathEmulator::sqrt(uint32_t X) {
  if (isNaN(X))
    return CanonicalNaN;
  const uint32_t XF = flushed(X);
  switch (XF) {
  case NegZero:
  case 0:
  case PosInf:
    return XF;
  case NegInf:
    return CanonicalNaN;
  default:
    break;
  }
  if (XF >> 31)
    return CanonicalNaN;
  const int32_t E = floatExponent(X);
  const uint32_t M = floatMantissa24(X);
  const int32_t K = E >> 1;
  const bool Odd = E & 1;
  if (!Odd && M == 0x800000)
    return makeFloat(0, K, 0x800000);
  const GPUCoefficients &C =
      SqrtTable[(Odd ? 64 : 0) + ((M >> 17) & 63)];
  const uint32_t F = Odd ? (M & 0x1FFFF) * 2 : (M & 0x1FFFF);
  const uint32_t G = F >> 3;
  const uint32_t P =
      static_cast<uint32_t>(mul64((C.C1 * 2) & 0xFFFFE, F) >> 12);
  const uint32_t Q = ((C.C2 & 0x3FFF) * ((G * G) >> 13)) >> 10;
  const uint32_t V = C.C0 * 32 + P - Q;
  // rndsat() holds a significand of 0xFFFFFF instead of carrying out of it. makeFloat() keeps just
  // the low 23 bits, so a carry would turn a value just below 2^(K+1) into 2^K.
  return makeFloat(0, K, rndsat(V));
}

uint32_t GPUMathEmulator::exp2(uint32_t X) {
  if (isNaN(X))
    return CanonicalNaN;
  const uint32_t XF = flushed(X);
  switch (XF) {
  case NegZero:
  case 0:
    return One;
  case NegInf:
    return 0;
  case PosInf:
    return PosInf;
  default:
    break;
  }
  const bool Negative = X >> 31;
  // Magnitude patterns sort like the values, so an integer compare is enough. -126.0 itself passes
  // and reaches N = -126, the exponent of the smallest normal number; anything lower would need a
  // denormal result.
  if (Negative && (X & 0x7FFFFFFF) > 0x42FC0000) // below -126.0
    return 0;
  const int32_t E = floatExponent(X);
  // Magnitudes of 128 and more. Negative ones have already returned 0 above, so what arrives here
  // is positive and overflows. The test also bounds the left shift below to 7, which keeps W
  // within 31 bits.
  if (E > 6)
    return PosInf;
  // Fixed point with 24 fraction bits.
  const uint32_t M = floatMantissa24(X);
  // M has 23 fraction bits, so E + 1 places it at 24. The cap of 24 clears the 24-bit M completely
  // while keeping the shift count below the word size, so tiny operands become 0.
  const uint32_t W =
      E >= 0 ? M << (E + 1) : M >> std::min<int32_t>(-E - 1, 24);
  int32_t N = static_cast<int32_t>(W >> 24);
  uint32_t T = W & 0xFFFFFF;
  // The table covers fractions in [0,1), so a negative operand is rounded down to an integer and a
  // non-negative rest. -1.5 has N = 1 and T = 0x800000 and becomes N = -2 and T = 0x7FFFFF; the
  // complement is one step short of the exact 0.5. T = 0 needs its own branch, since its
  // complement would be 0xFFFFFF instead of 0.
  if (Negative) {
    if (T != 0) {
      N = -N - 1;
      T ^= 0xFFFFFF;
    } else {
      N = -N;
    }
  }
  const GPUCoefficients &C = ExpTable[T >> 17];
  const uint32_t F = T & 0x1FFFF;
  const uint32_t G = F >> 4;
  const uint32_t P =
      static_cast<uint32_t>(mul64((C.C1 * 4) & 0xFFFFC, F) >> 12);
  const uint32_t Q = (((C.C2 << 4) & 0x3FF0) * ((G * G) >> 13)) >> 10;
  const uint32_t V = C.C0 * 32 + Q + P;
  return makeFloat(0, N, rndsat(V));
}

//===----------------------------------------------------------------------===//
// Logarithm
//===----------------------------------------------------------------------===//

// Position of the highest set bit, or -1 for 0.
static int32_t highBit(uint32_t V) { return V ? 31 - __builtin_clz(V) : -1; }

uint32_t GPUMathEmulator::log2(uint32_t X) {
  if (isNaN(X))
    return CanonicalNaN;
  const uint32_t XF = flushed(X);
  if ((XF & 0x7FFFFFFF) == 0)
    return NegInf;
  if (XF == PosInf)
    return PosInf;
  if (XF >> 31)
    return CanonicalNaN;
  // Without this exit 1.0 would reach the end with F = 0 and P = -1 and be assembled as 0.5.
  if (X == One)
    return 0;

  // The result is built as sign S, integer part N and a fraction. Below 1.0 the exponent is
  // rounded toward zero when a fraction remains: for 0.3, E = -2 and the significand is 1.2, so N
  // = 1 and the fraction is 1 - log2(1.2), about 0.737, giving -1.737. P is the exponent of N, or
  // -1 when N is 0 and the fraction alone sets the exponent.
  const int32_t E = floatExponent(X);
  const uint32_t M = floatMantissa24(X);
  const uint32_t F = M & 0x7FFFFF;
  const uint32_t S = E < 0;
  const uint32_t N = E >= 0 ? E : (F != 0 ? -E - 1 : -E);
  const int32_t P = highBit(N);

  // Segment and evaluation parameters by the distance of the significand
  // from 1 and from 2.
  uint32_t Entry, A, B, K, Cn, U, Z;
  const uint32_t D = 0x1000000 - M;
  // Close to 1 and to 2 the logarithm's distance to an integer becomes tiny, so the offset is
  // scaled up by a larger K to keep its significant bits. U marks significands of 1.5 and more. Cn
  // is 0 in the last two ranges, where the offset is D, measured down from 2, and the quadratic
  // term changes sign.
  if (F < 419) {
    Entry = 194, A = F << 14, B = F << 7, K = 14, Cn = 1, U = 0, Z = 0;
  } else if (F <= 4193) {
    Entry = 194, A = F << 10, B = F << 5, K = 10, Cn = 1, U = 0, Z = 0;
  } else if (F < 419430) {
    Entry = F >> 13, A = (F & 0x1FFF) << 4, B = A >> 2, K = 4, Cn = 1, U = 0,
    Z = 0;
  } else if (F <= 4194303) {
    Entry = 46 + (F >> 16), A = (F & 0xFFFF) << 1, B = A, K = 1, Cn = 1,
    U = 0, Z = 1;
  } else if (F < 7969178) {
    Entry = 46 + (F >> 16), A = F & 0xFFFF, B = A, K = 1, Cn = 1, U = 1,
    Z = 1;
  } else if (F <= 8380218) {
    Entry = (F >> 14) - 318, A = (F & 0x3FFF) << 4, B = A >> 2, K = 5, Cn = 1,
    U = 1, Z = 1;
  } else if (F < 8388096) {
    Entry = 194, A = D << 10, B = A >> 5, K = 11, Cn = 0, U = 1, Z = 1;
  } else {
    Entry = 194, A = D << 14, B = A >> 7, K = 15, Cn = 0, U = 1, Z = 1;
  }

  const GPUCoefficients &C = LogTable[Entry];
  const uint32_t Bs = (B >> 3) & 0xFFFF;
  const uint32_t Q =
      (((C.C2 & 0xFFF) * (((Bs * Bs) >> 11) & 0xFFFFF)) >> 9) >> Z;
  const uint32_t Qs = Cn ? 0u - Q : Q;
  const uint32_t L =
      Qs + static_cast<uint32_t>(mul64(A & 0xFFFFFF, C.C1 & 0x7FFFFF) >> 14);
  const uint32_t T = ((U & Cn) == (U ^ S)) ? L : 0u - L;

  uint32_t R;
  int32_t Xe;
  // W counts steps of 2^-(31+K). If U and S agree it is the wanted fraction; if not, the fraction
  // is one minus the table's value, formed by complement, with ones shifted in from the left. Such
  // a fraction can fall below one half: for 0.74 it is about 0.434, so with N = 0 the top bit is
  // clear and the exponent becomes -2.
  if (U != S) {
    const uint32_t W = ~(C.C0 * 16) + T;
    const uint32_t Shift = K - 1;
    R = (W >> Shift) | (Shift ? ~(0xFFFFFFFFu >> Shift) : 0);
    if (P < 0 && static_cast<int32_t>(R) >= 0) {
      R <<= 1;
      Xe = -2;
    } else {
      Xe = -1;
    }
  } else {
    const uint32_t W = C.C0 * 16 + T;
    if (P < 0) {
      const uint32_t Zc = (W >> 7) == 0 ? 25 : std::min(__builtin_clz(W), 25);
      R = W << Zc;
      Xe = -static_cast<int32_t>(K + Zc);
    } else {
      R = W >> (K - 1);
      Xe = -1;
    }
  }

  // Puts the leading bit of N at bit 23, the implicit bit, and the fraction directly below the
  // last bit of N. For 6.0, N = 2 and P = 1, so G moves right by two. A power of two has no
  // fraction: 8.0 gives N = 3 and I = 0xC00000, exactly 3.0.
  uint32_t I = P < 0 ? 0 : N << (23 - P);
  if (F != 0) {
    const uint32_t G = rndsat(R);
    if (P < 0)
      return makeFloat(S, Xe, G);
    I |= G >> (P + 1);
  }
  return makeFloat(S, P, I);
}

//===----------------------------------------------------------------------===//
// Sine and cosine
//===----------------------------------------------------------------------===//

// x * 2^27 / (2 pi) to about 48 bits for a significand m.
static uint64_t turnsOf(uint32_t M) {
  // The factor 2^27 / (2 pi) is split into 0x0145F000 and the remaining 774.86, held as 0x60DB9391
  // / 2^21. With a 24-bit M both products fit in 64 bits, and the low part keeps its precision
  // until the shift.
  return ((static_cast<uint64_t>(M) * 0x60DB9391u) >> 21) +
         static_cast<uint64_t>(M) * 0x0145F000u;
}

// Significand and exponent of a position within a quarter turn held in the
// 16 bits of Q over the 32 bits of L.
static void quarterTurnPosition(uint32_t Q, uint32_t L, uint32_t &Significand,
                                int32_t &Exponent) {
  const uint32_t V = (L >> 23) | (Q << 9);
  const uint32_t Zc = V == 0 ? 25 : 24 - (31 - __builtin_clz(V));
  // The bits of L that move into Hq are L >> (32 - Zc). The shift is done in two steps because Zc
  // = 0 would otherwise shift a 32-bit value by 32, which is undefined. Bits below the significand
  // are cut off, not rounded. An empty position gives Zc = 25 and reads as 2^-26.
  const uint32_t Hq = (Q << Zc) | ((L >> 1) >> (31 - Zc));
  const uint32_t Lq = L << Zc;
  Significand = (Lq >> 24) | (Hq << 8);
  Exponent = -static_cast<int32_t>(Zc) - 1;
}

uint32_t GPUMathEmulator::sin(uint32_t X) {
  if ((X | 0x80000000) == 0x80800000)
    return X;
  if (isNaN(X))
    return CanonicalNaN;
  const uint32_t XF = flushed(X);
  if ((XF & 0x7FFFFFFF) == 0)
    return XF;
  if ((XF & 0x7FFFFFFF) == PosInf)
    return CanonicalNaN;

  const uint32_t Sign = floatSignBit(X);
  // A quarter turn is 2^48 in Y, before the exponent of X is applied. J moves products of 2^48 and
  // more down by one, so that bit 47 is the leading bit and E tells whether the angle stays below
  // one quarter turn (E < 1) or needs reduction.
  uint64_t Y = turnsOf(floatMantissa24(X));
  const uint32_t J = (Y >> 48) & 1;
  Y >>= J;
  const int32_t E = floatExponent(X) + static_cast<int32_t>(J);

  uint32_t R;
  if (E < 1) {
    R = makeFloat(Sign, E - 1, static_cast<uint32_t>(Y >> 24));
  } else {
    // Whole turns sit at bit 50 and above and are ignored or shifted out. Bit 48 marks an odd
    // quarter, where the position is mirrored by complement, and bit 49 the half turn that flips
    // the sign. 3.0 is 1.91 quarter turns, so it is mirrored to about 0.09. From E = 50 on no bits
    // remain below a whole turn and the position is 2^-26.
    const uint64_t Zv = Y << std::min(E, 63);
    const uint32_t Hi = static_cast<uint32_t>(Zv >> 32);
    const uint32_t Lo = static_cast<uint32_t>(Zv);
    uint32_t Q, L;
    if (Hi & 0x10000) {
      Q = 0xFFFF - (Hi & 0xFFFF);
      L = ~Lo;
    } else {
      Q = Hi & 0xFFFF;
      L = Lo;
    }
    uint32_t Significand;
    int32_t Exponent;
    quarterTurnPosition(Q, L, Significand, Exponent);
    R = makeFloat(Sign ^ ((Hi >> 17) & 1), Exponent, Significand);
  }
  return sinKernel(R, false);
}

uint32_t GPUMathEmulator::cos(uint32_t X) {
  if (isNaN(X))
    return CanonicalNaN;
  const uint32_t XF = flushed(X);
  if ((XF & 0x7FFFFFFF) == 0)
    return One;
  if ((XF & 0x7FFFFFFF) == PosInf)
    return CanonicalNaN;

  uint64_t Y = turnsOf(floatMantissa24(X));
  const uint32_t J = (Y >> 48) & 1;
  Y >>= J;
  const int32_t E = floatExponent(X) + static_cast<int32_t>(J);

  uint32_t Q, L, Qd;
  // Cosine is the sine of the mirrored position, so even quarters are complemented and odd ones
  // used directly, the reverse of sin(). Quarters 1 and 2 are negative, which is the exclusive-or
  // of the two low bits of Qd. 3.0 lies in quarter 1 at 0.91 and gives -sin(0.91 * pi / 2), about
  // -0.99.
  if (E < 1) {
    const uint64_t Zv = Y >> std::min(-E, 48);
    Q = (static_cast<uint32_t>(Zv >> 32) & 0xFFFF) ^ 0xFFFF;
    L = ~static_cast<uint32_t>(Zv);
    Qd = 0;
  } else {
    const uint64_t Zv = Y << std::min(E, 63);
    const uint32_t Hi = static_cast<uint32_t>(Zv >> 32);
    Qd = Hi >> 16;
    Q = Hi & 0xFFFF;
    L = static_cast<uint32_t>(Zv);
    if (!(Qd & 1)) {
      Q ^= 0xFFFF;
      L = ~L;
    }
  }
  uint32_t Significand;
  int32_t Exponent;
  quarterTurnPosition(Q, L, Significand, Exponent);
  const uint32_t R = makeFloat((Qd ^ (Qd >> 1)) & 1, Exponent, Significand);
  return sinKernel(R, false);
}

uint32_t GPUMathEmulator::sinHalfPi(uint32_t X) { return sinKernel(X, true); }

uint32_t GPUMathEmulator::sinKernel(uint32_t R, bool RangeCheck) {
  int32_t E = floatExponent(R);
  uint32_t M = floatMantissa24(R);
  uint32_t F = M & 0x7FFFFF;
  // A full quarter turn is exactly 1 with the sign of R. The test has to precede the E >= 0
  // checks, which would turn it into a NaN.
  if (F == 0 && E == 0)
    return (R & 0x80000000) | One;
  if (isNaN(R))
    return CanonicalNaN;
  // Flushing is limited to raw operands. A position reduced by sin() may have exponent field 0 and
  // still mean a normal significand: 1.5 * 2^-126 gives a position exponent of -127. Flushing it
  // would lose the result.
  if (RangeCheck) {
    if (E >= 0)
      return CanonicalNaN;
    R = flushed(R);
  }
  if ((R & 0x7FFFFFFF) == 0)
    return R;
  // Infinities, and positions beyond a quarter turn that no reduction makes.
  if (E >= 0)
    return CanonicalNaN;

  uint32_t Entry, A, B;
  // Positions below 2^-11 share one entry and keep their implicit bit in A. Above that, an
  // exponent is cut into 8 segments up to E = -4, 16 at -3 and 32 at -2 and -1, where the sine
  // bends most. The offset A shrinks accordingly.
  if (E < -11) {
    Entry = 144, A = F + 0x800000, B = A >> 6;
  } else if (E <= -4) {
    Entry = (E + 11) * 8 + (F >> 20), A = M & 0xFFFFF, B = A >> 2;
  } else if (E == -3) {
    Entry = 128 + (F >> 19), A = M & 0x7FFFF, B = A >> 1;
  } else {
    Entry = 64 + ((E + 2) << 5) + (F >> 18), A = M & 0x3FFFF, B = A;
  }
  const GPUCoefficients &C = SinTable[Entry];
  const uint32_t Bs = (B >> 3) & 0x7FFF;
  const uint32_t Lin = static_cast<uint32_t>(mul64(C.C1 & 0x7FFFFF, A) >> 15);
  const uint32_t Quad =
      static_cast<uint32_t>(mul64(C.C2 & 0x3FFF, (Bs * Bs) >> 11) >> 13);
  int32_t V = static_cast<int32_t>(Lin - Quad + C.C0 * 32);

  int32_t Eo = E;
  // Bit 31 of V weighs 2 relative to 2^E, so the leading bit decides the exponent. A position of
  // 0.4 has E = -2 and a sine of 0.588, or 2.35 * 2^-2: bit 31 is set and the exponent becomes -1.
  // At 0.5 the sine is 1.414 * 2^-1, so V moves up by one and E stays.
  if (V >= 0) {
    if (!(V & 0x40000000)) {
      V = static_cast<int32_t>(static_cast<uint32_t>(V) * 4);
      Eo = E - 1;
    } else {
      V = static_cast<int32_t>(static_cast<uint32_t>(V) * 2);
    }
  } else {
    Eo = E + 1;
  }
  const uint32_t Vu = static_cast<uint32_t>(V);
  const uint32_t G = (Vu >> 8) & 0xFFFFFF;
  return makeFloat(floatSignBit(R), Eo,
                   G + (G != 0xFFFFFF && (Vu & 0xFF) > 128));
}

//===----------------------------------------------------------------------===//
// Half precision
//===----------------------------------------------------------------------===//

static bool isHalfNaN(uint32_t H) { return (H & 0x7FFF) > 0x7C00; }
static uint32_t flushedHalf(uint32_t H) {
  return ((H >> 10) & 31) ? H : (H & 0x8000);
}

uint16_t GPUMathEmulator::halfRsq(uint32_t H) const {
  if (isHalfNaN(H))
    return 0x7E00;
  const uint32_t HF = flushedHalf(H);
  switch (HF) {
  case 0x0000:
    return 0x7C00;
  case 0x7C00:
    return 0x0000;
  case 0x8000:
    return 0xFC00;
  case 0xFC00:
    return 0x7E00;
  default:
    break;
  }
  if (HF & 0x8000)
    return 0x7E00;
  // The bias of 15 is odd, so an odd exponent field means an even exponent, the reverse of rsq().
  // 4.0 has field 17 and M = 0, and (45 - 17) << 9 is the field 14, exactly 0.5.
  const uint32_t E5 = (H >> 10) & 31;
  const uint32_t M = H & 0x3FF;
  const bool Odd = E5 & 1;
  if (Odd && M == 0)
    return static_cast<uint16_t>(((45 - E5) << 9) & 0x7C00);
  const uint32_t W = HalfRsqTable[2 * (M >> 5) + (Odd ? 0 : 1)];
  const uint32_t K = Odd ? 5 : 4;
  const uint32_t R = ((0x8000 | (W >> 6)) & 0xFFFFFFFC) -
                     (((M & 31) * ((W * 8) & 0x7F8)) >> K);
  const uint32_t F10 = R >> 5;
  return static_cast<uint16_t>(
      ((F10 + (F10 != 1023 && (R & 31) > 16)) & 1023) |
      (((44 - E5) & 62) << 9));
}

uint32_t GPUMathEmulator::halfRsq2(uint32_t Pair) {
  return halfRsq(Pair & 0xFFFF) | static_cast<uint32_t>(halfRsq(Pair >> 16))
                                      << 16;
}

uint32_t GPUMathEmulator::halfLog2(uint32_t H) {
  H &= 0xFFFF;
  if (isHalfNaN(H))
    return 0x7E00;
  const uint32_t HF = flushedHalf(H);
  if ((HF & 0x7FFF) == 0)
    return 0xFC00;
  if (HF == 0x7C00)
    return 0x7C00;
  if (HF & 0x8000)
    return 0x7E00;
  if (H == 0x3C00)
    return 0;

  const uint32_t E5 = (H >> 10) & 31;
  const uint32_t M = H & 0x3FF;
  const uint32_t S = E5 < 15;
  const uint32_t N = (E5 >= 15 ? E5 - 15 : 15 - E5) - (M != 0 && E5 < 15);
  const uint32_t T = M >> 9;
  const int32_t P = highBit(N);

  uint32_t Entry, Steps;
  // Significands above 1.5 are measured down from 2 and use the odd entries, the others up from 1
  // with the even entries. Distances below 16 have segments of 8 steps, larger ones of 16. 1.5
  // itself would index entry 65, which belongs to distances 8 to 15, so it shares entry 63 and
  // step 15 with M = 513.
  if (M > 512) {
    const uint32_t Dm = 512 - (M & 511);
    if (Dm < 16) {
      Entry = 1 + ((Dm * 8) & 0x40);
      Steps = Dm & 7;
    } else {
      Entry = 1 + ((Dm >> 3) & 126);
      Steps = Dm & 15;
    }
  } else if (M == 512) {
    Entry = 63;
    Steps = 15;
  } else if (M < 16) {
    Entry = (M * 8) & 0x40;
    Steps = M & 7;
  } else {
    Entry = (M >> 3) & 126;
    Steps = M & 15;
  }
  // The first segment of either side counts its steps from 1. For M = 0 this wraps around, but the
  // return below does not use Steps.
  Steps -= (Entry & 126) == 0;

  if (M == 0) // a power of two other than 1.0: exactly +-N
    return ((static_cast<uint32_t>(P) << 10) + 0x3C00 +
            (((N << (10 - P)) & 1023) | S << 15)) &
           0xFFFF;

  const uint32_t U = HalfLogTable[Entry];
  int32_t Nn = static_cast<int32_t>(U >> 25);
  uint32_t Y = (((U >> 14) & 0x7FF) | 0x800) + ((Steps * (U & 0x3FFF)) >> 1);
  // Moves the leading bit of Y to bit 15 and lowers Nn by the bits the interpolation has carried,
  // so that the value is Y / 2^15 * 2^-Nn.
  if (Y & 0x8000) {
    Nn -= 4;
  } else if (Y & 0x4000) {
    Nn -= 3;
    Y <<= 1;
  } else if (Y & 0x2000) {
    Nn -= 2;
    Y <<= 2;
  } else if (Y & 0x1000) {
    Nn -= 1;
    Y <<= 3;
  } else {
    Y <<= 4;
  }

  uint32_t Bx = 0, R = 0;
  // As in log2(), the fraction is one minus the table's value here. For Nn other than 1 the
  // difference starts with a run of ones above the 11 bits of Y5, which Bx supplies. For Nn = 1 it
  // is below one half and is normalised to Nn = 2 instead.
  if (T != S) {
    if (Nn != 1) {
      Y = ~Y;
      Bx = (1024u << (Nn & 31)) - 2048;
      R = 1;
    } else {
      Y = (~Y) * 2;
      Nn = 2;
    }
  }
  const uint32_t Y5 = Y >> 5;
  const uint32_t V = ((Y5 + (Y5 != 2047 && (Y & 31) > 16)) & 2047) | Bx;

  uint32_t Result;
  if (N == 0) {
    if (R == 0)
      Result = ((V & 1023) | S << 15) +
               ((0x3C00 - (static_cast<uint32_t>(Nn) << 10)) & 0x7C00);
    else
      Result = (((V >> ((Nn - 1) & 31)) & 1023) | S << 15) + 0x3800;
  } else {
    Result = (static_cast<uint32_t>(P) << 10) + 0x3C00 +
             ((((V >> ((Nn + P) & 31)) | (N << (10 - P))) & 1023) | S << 15);
  }
  return Result & 0xFFFF;
}

uint32_t GPUMathEmulator::halfLog2x2(uint32_t Pair) {
  return halfLog2(Pair & 0xFFFF) | halfLog2(Pair >> 16) << 16;
}

uint16_t GPUMathEmulator::halfExp2(uint32_t H) const {
  if (isHalfNaN(H))
    return 0x7E00;
  const uint32_t HF = flushedHalf(H);
  if ((HF & 0x7FFF) == 0)
    return 0x3C00;
  if (HF == 0x7C00)
    return 0x7C00;
  if (HF > 0xCB00) // -infinity and everything below -14.0
    return 0;
  const int32_t Ue = static_cast<int32_t>((H >> 10) & 31) - 15;
  if (Ue >= 4)
    return 0x7C00;
  const bool Negative = H & 0x8000;
  const uint32_t Sig = (H & 0x3FF) | 0x400;
  const uint32_t X =
      Ue >= 0 ? Sig << (Ue + 1) : Sig >> std::min(-Ue - 1, 11);
  int32_t I = static_cast<int32_t>(X >> 11);
  uint32_t T = X & 2047;
  // Same downward split as in exp2(), with 11 fraction bits: -1.5 becomes I = -2 and T = 1023.
  if (Negative) {
    if (T != 0) {
      I = -I - 1;
      T ^= 2047;
    } else {
      I = -I;
    }
  }
  const uint32_t W = HalfExpTable[T >> 5];
  const uint32_t Y =
      (0x2000 | (W >> 6)) + ((((W << 5) & 0x7E0) * (T & 31)) >> 8);
  const uint32_t Y3 = Y >> 3;
  return static_cast<uint16_t>(
      ((Y3 + ((Y & 7) >= 5 && Y3 != 2047)) & 1023) +
      ((0x3C00 + (static_cast<uint32_t>(I) << 10)) & 0x7C00));
}

uint32_t GPUMathEmulator::halfExp2x2(uint32_t Pair) {
  return halfExp2(Pair & 0xFFFF) | static_cast<uint32_t>(halfExp2(Pair >> 16))
                                       << 16;
}

//===----------------------------------------------------------------------===//
// Folding entries
//===----------------------------------------------------------------------===//

uint32_t emulateExp2(uint32_t FloatBits) {
  auto Emulator = std::make_unique<GPUMathEmulator>();
  uint32_t Result = 0;
  Emulator->run(FloatBits, OpExp2, &Result);
  return Result;
}

uint32_t exp2Fallback(uint32_t FloatBits, uint32_t Saturate) {
  return floatExp2(FloatBits, Saturate);
}

} // namespace vgpu
