//===- GpuFloat.cpp - Floating-point constants under the GPU's rules ------===//
//
// The GPU rules sit on top of LLVM's APFloat: each operation decides from the
// context whether they apply, and either hands the value to the bit-exact
// number-format routines or adjusts LLVM's result (denormal flushing).
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/GpuFloat.h"

#include "intrinsics/GPUHalf.h"
#include "intrinsics/GPUNumberFormats.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Error.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <algorithm>
#include <climits>

using namespace llvm;

// Folds floating-point constants the way the GPU computes them, by wrapping an APFloat and an
// optional context. Arithmetic, conversions and comparison first ask rulesInForce, which needs a
// context, the option below off, denormal flushing on in the context and a half or single value;
// otherwise they go to plain APFloat. The four basic operations share one template that flushes
// denormals around LLVM's own operation, while conversions and comparison pass raw bits to the
// number-format routines. Remainder and reciprocals are composed from those operations on
// temporary objects that carry the same context.
static cl::opt<bool>
    UseTargetIndependentMath("use-target-independent-math",
                             cl::desc("Use target independent math emulation"),
                             cl::init(false));

namespace vgpu {

bool useTargetIndependentMath() { return UseTargetIndependentMath; }

RoundingMode getTargetRoundingMode(LLVMContext &Ctx) {
  // The context keeps the classic numbering: 0 nearest-even, 1 upward,
  // 2 downward, 3 toward zero, 4 nearest-away.
  switch (getDefaultRoundingMode(Ctx)) {
  case 1:
    return RoundingMode::TowardPositive;
  case 2:
    return RoundingMode::TowardNegative;
  case 3:
    return RoundingMode::TowardZero;
  case 4:
    return RoundingMode::NearestTiesToAway;
  // Covers 0 and every number outside 1 to 4.
  default:
    return RoundingMode::NearestTiesToEven;
  }
}

// Returns false and leaves Code untouched for a mode the routines have no code for, such as
// NearestTiesToAway, which a context default of 4 produces. Callers must test the result before
// using Code.
bool getGPURoundingCode(RoundingMode RM, uint32_t &Code) {
  switch (RM) {
  case RoundingMode::TowardZero:
    Code = RoundTowardZero;
    return true;
  case RoundingMode::NearestTiesToEven:
    Code = RoundNearestEven;
    return true;
  case RoundingMode::TowardPositive:
    Code = RoundTowardPositive;
    return true;
  case RoundingMode::TowardNegative:
    Code = RoundTowardNegative;
    return true;
  default:
    return false;
  }
}

namespace {

// Formats are compared by address, which works because APFloat hands out one static object per
// format. bfloat is 16 bits wide too but does not match.
bool isHalfOrSingle(const fltSemantics &S) {
  return &S == &APFloat::IEEEhalf() || &S == &APFloat::IEEEsingle();
}
bool isHalf(const fltSemantics &S) { return &S == &APFloat::IEEEhalf(); }

// V must be a single: the cast would silently drop the upper half of a double's bits.
uint32_t singleBits(const APFloat &V) {
  return static_cast<uint32_t>(V.bitcastToAPInt().getZExtValue());
}

APFloat singleFromBits(uint32_t Bits) {
  return APFloat(APFloat::IEEEsingle(), APInt(32, Bits));
}
APFloat halfFromBits(uint16_t Bits) {
  return APFloat(APFloat::IEEEhalf(), APInt(16, Bits));
}

// Exact IEEE widening of a half or single value to single bits.
uint32_t widenToSingleBits(const APFloat &V) {
  if (&V.getSemantics() == &APFloat::IEEEsingle())
    return singleBits(V);
  APFloat W = V;
  bool Loses = false;
  // The rounding mode has no effect, since a single holds every half value. A half denormal
  // becomes a normal single: 0x0001 (2^-24) widens to 0x33800000.
  W.convert(APFloat::IEEEsingle(), RoundingMode::NearestTiesToEven, &Loses);
  return singleBits(W);
}

// The triple that decides the Mk1 differences: denormal halves and the
// comparison's denormal reading are Mk2-and-later features.
bool isMk2OrLaterGPU(LLVMContext &Ctx) {
  const VGPUTriple &T = getTargetTriple(Ctx);
  return T.isGPUTarget() && isMk2OrLater(T.getChipID());
}

} // namespace

bool GpuFloat::isDenormal(const APFloat &V) { return V.isDenormal(); }

// The context test comes first because getFlushDenormals dereferences it. Only the format of V
// counts, so a double never comes under the rules.
bool GpuFloat::rulesInForceFor(const APFloat &V) const {
  return Ctx && !useTargetIndependentMath() && getFlushDenormals(*Ctx) &&
         isHalfOrSingle(V.getSemantics());
}

bool GpuFloat::rulesInForce() const { return rulesInForceFor(Value); }

// The sign survives: a negative denormal becomes -0.
void GpuFloat::flushIfDenormal(APFloat &V) const {
  if (V.isDenormal())
    V = APFloat::getZero(V.getSemantics(), V.isNegative());
}

// Runs Fn on Value in place, with denormal operands read as zero and an exact denormal result
// written as zero. In single, 2^-126 * 0.5 is exactly 2^-127, so APFloat reports opOK and the
// result becomes +0. The returned status is that of Fn; flushing is not reported in it.
template <typename Op>
GpuFloat::opStatus GpuFloat::arithmetic(const APFloat &RHS, RoundingMode RM,
                                        Op Fn) {
  // A copy, so that flushing does not touch the caller's operand and RHS may refer to Value
  // itself.
  APFloat Other = RHS;
  bool Rules = rulesInForce();
  if (Rules) {
    flushIfDenormal(Value);
    flushIfDenormal(Other);
  }
  opStatus S = Fn(Value, Other, RM);
  // An inexact or underflowing denormal result stays: the hardware flushes
  // only what it produced exactly.
  if (Rules && S == APFloat::opOK)
    flushIfDenormal(Value);
  return S;
}

GpuFloat::opStatus GpuFloat::add(const APFloat &RHS, RoundingMode RM) {
  return arithmetic(RHS, RM, [](APFloat &L, const APFloat &R, RoundingMode M) {
    return L.add(R, M);
  });
}

GpuFloat::opStatus GpuFloat::subtract(const APFloat &RHS, RoundingMode RM) {
  return arithmetic(RHS, RM, [](APFloat &L, const APFloat &R, RoundingMode M) {
    return L.subtract(R, M);
  });
}

GpuFloat::opStatus GpuFloat::multiply(const APFloat &RHS, RoundingMode RM) {
  return arithmetic(RHS, RM, [](APFloat &L, const APFloat &R, RoundingMode M) {
    return L.multiply(R, M);
  });
}

GpuFloat::opStatus GpuFloat::divide(const APFloat &RHS, RoundingMode RM) {
  return arithmetic(RHS, RM, [](APFloat &L, const APFloat &R, RoundingMode M) {
    return L.divide(R, M);
  });
}

// Computes Value - trunc(Value / RHS) * RHS in separate rounded steps, so the result can differ
// from APFloat's exact remainder. For 7.5 and 2 the quotient 3.75 is cut to 3, the product is 6
// and the result 1.5. Zeros, infinities and NaNs go to APFloat. Denormal flushing need not be on
// to get here; the steps check that themselves.
GpuFloat::opStatus GpuFloat::mod(const APFloat &RHS, RoundingMode RM) {
  if (!Ctx || useTargetIndependentMath() || !Value.isFiniteNonZero() ||
      !RHS.isFiniteNonZero())
    return Value.mod(RHS);
  RoundingMode Default = getTargetRoundingMode(*Ctx);
  bool WasNegative = Value.isNegative();
  GpuFloat Quotient(Value, Ctx);
  // RHS is not zero here, but divide flushes a denormal divisor to zero when the rules are in
  // force. Value is still unchanged on this exit, because the division ran on a copy.
  if (Quotient.divide(RHS, Default) == APFloat::opDivByZero)
    return APFloat::opDivByZero;
  APSInt Whole(64, /*isUnsigned=*/false);
  bool Exact = false;
  // Outside the rules, a quotient beyond the signed 64-bit range ends here, again with Value
  // unchanged.
  if (Quotient.convertToInteger(Whole, RoundingMode::TowardZero, &Exact) ==
      APFloat::opInvalidOp)
    return APFloat::opInvalidOp;
  // The zero only supplies the format, which convertFromAPInt takes from the current value.
  GpuFloat Product(APFloat::getZero(Value.getSemantics()), Ctx);
  Product.convertFromAPInt(Whole, /*IsSigned=*/true, Default);
  Product.multiply(RHS, RM);
  // Overwrites Value, which is why its sign was saved earlier. -6 mod 3 gives -6 - (-6) = +0 in
  // nearest mode, and the saved sign turns it into -0. Only this last step's status is returned.
  opStatus S = subtract(Product.value(), RM);
  if (Value.isZero())
    Value = APFloat::getZero(Value.getSemantics(), WasNegative);
  return S;
}

// RM matters only where APFloat does the work, and Flush only for single to half. LosesInfo may be
// null.
GpuFloat::opStatus GpuFloat::convert(const fltSemantics &To, RoundingMode RM,
                                     bool *LosesInfo, bool Bypass, bool Flush) {
  bool Dummy = false;
  bool &Loses = LosesInfo ? *LosesInfo : Dummy;
  const fltSemantics &From = Value.getSemantics();
  // rulesInForce looks at the source format, so past this point Value is a half or a single.
  if (&To == &APFloat::IEEEdouble() || Bypass || !rulesInForce())
    return Value.convert(To, RM, &Loses);
  if (&From == &To) {
    Loses = false;
    return APFloat::opOK;
  }
  // A target other than half, single or double is refused, and Value stays as it was.
  if (!isHalfOrSingle(To)) {
    Loses = true;
    return APFloat::opInvalidOp;
  }
  uint32_t Source = widenToSingleBits(Value);
  if (isHalf(From)) {
    // Half to single: the GPU reads half operands through its narrowing, which
    // keeps half denormals only from Mk2 on; every NaN becomes the canonical
    // one.
    GPUHalf H(Source, RoundTowardZero, /*KeepDenormals=*/isMk2OrLaterGPU(*Ctx));
    uint32_t Bits = H.toFloatBits();
    // Bits are compared, not values, so a NaN whose payload changed counts as a loss, as does a
    // denormal read as zero.
    Loses = Bits != Source;
    Value = singleFromBits(Bits);
    return APFloat::opOK;
  }
  // Single to half: the GPU narrows toward zero; elsewhere the context's
  // default mode decides. The caller's mode is not the hardware's.
  uint32_t Code = RoundTowardZero;
  if (!getTargetTriple(*Ctx).isGPUTarget())
    if (!getGPURoundingCode(getTargetRoundingMode(*Ctx), Code))
      Code = RoundTowardZero;
  GPUHalf H(Source, Code, /*KeepDenormals=*/!Flush);
  // Loss shows up only here, as the status is opOK either way. Narrowing 1 + 2^-11 (0x3F801000)
  // toward zero gives half 0x3C00, which widens to 0x3F800000, so Loses is true.
  Loses = H.toFloatBits() != Source;
  Value = halfFromBits(H.bits);
  return APFloat::opOK;
}

// Result is read before it is written: its width and signedness select the conversion.
GpuFloat::opStatus GpuFloat::convertToInteger(APSInt &Result, RoundingMode RM,
                                              bool *IsExact) const {
  if (!rulesInForce())
    return Value.convertToInteger(Result, RM, IsExact);
  // Under the rules exactness is not worked out, so the flag is false even for 2.0.
  if (IsExact)
    *IsExact = false;
  unsigned Width = Result.getBitWidth();
  bool Signed = Result.isSigned();
  uint32_t Code;
  if (!getGPURoundingCode(RM, Code)) {
    Result = APSInt(APInt::getZero(Width), !Signed);
    return APFloat::opInvalidOp;
  }
  uint64_t Wide;
  if (isHalf(Value.getSemantics())) {
    GPUHalf H;
    H.bits = static_cast<uint16_t>(Value.bitcastToAPInt().getZExtValue());
    // Going through int64_t fills the upper bits with the sign: -3 becomes 0xFFFFFFFFFFFFFFFD,
    // which the signed resize below relies on.
    Wide = Signed ? uint64_t(int64_t(halfToInt16(H, Code)))
                  : uint64_t(halfToUInt16(H, Code));
  } else {
    uint32_t Bits = singleBits(Value);
    Wide = Signed ? uint64_t(int64_t(floatToInt32(Bits, Code)))
                  : uint64_t(floatToUInt32(Bits, Code));
  }
  // The GPU converts at its own width; the result is extended (or cut) to the
  // requested one.
  APInt Bits(64, Wide);
  // Cutting keeps the low bits and does not saturate: 300 stored in 8 bits becomes 44.
  Result = APSInt(Signed ? Bits.sextOrTrunc(Width) : Bits.zextOrTrunc(Width),
                  !Signed);
  return APFloat::opOK;
}

// The current Value supplies the target format and is then replaced. A mode without a GPU code
// leaves it unchanged and returns opInvalidOp.
GpuFloat::opStatus GpuFloat::convertFromAPInt(const APInt &Input, bool IsSigned,
                                              RoundingMode RM) {
  bool Negative = IsSigned && Input.isNegative();
  // Negating the smallest signed value wraps to the same bits, which read as unsigned are the
  // right magnitude: 0x80000000 is 2^31.
  APInt Magnitude = Negative ? -Input : Input;
  if (!rulesInForce() || Magnitude.getActiveBits() > 32)
    return Value.convertFromAPInt(Input, IsSigned, RM);
  uint32_t Code;
  if (!getGPURoundingCode(RM, Code))
    return APFloat::opInvalidOp;
  uint32_t M = static_cast<uint32_t>(Magnitude.getZExtValue());
  if (isHalf(Value.getSemantics())) {
    GPUHalf H;
    if (Negative)
      // Every magnitude past 2^31 overflows half alike.
      int32ToHalf(H, int32_t(0u - std::min(M, 0x80000000u)), Code);
    else
      uint32ToHalf(H, M, Code);
    // The half travels as single bits; the way back is exact, as fromFloatBits demands, because
    // the value came from a half.
    Value = fromFloatBits(H.toFloatBits(), *Ctx, /*AsHalf=*/true);
    return APFloat::opOK;
  }
  // The magnitude is rounded; directed modes swap for a negative value so
  // that the result still rounds toward the mode's infinity.
  if (Negative && Code == RoundTowardPositive)
    Code = RoundTowardNegative;
  else if (Negative && Code == RoundTowardNegative)
    Code = RoundTowardPositive;
  // Example for the swapped modes: -16777217 rounded toward positive rounds its magnitude down to
  // 16777216, and the sign bit then gives -16777216, the larger neighbour.
  uint32_t Bits = uint32ToFloatRounded(M, Code);
  if (Negative)
    Bits |= 0x80000000u;
  Value = singleFromBits(Bits);
  return APFloat::opOK;
}

// Tries greater, equal and less in turn; when none holds, an operand is a NaN and the result is
// unordered. RHS should be a half or single like Value, since a wider format would be rounded on
// the way to single bits.
GpuFloat::cmpResult GpuFloat::compare(const APFloat &RHS) const {
  if (!rulesInForce())
    return Value.compare(RHS);
  uint32_t A = widenToSingleBits(Value);
  uint32_t B = widenToSingleBits(RHS);
  bool Flush = isMk2OrLaterGPU(*Ctx);
  if (gpuFloatCompare(A, B, false, CmpGreater, Flush))
    return APFloat::cmpGreaterThan;
  if (gpuFloatCompare(A, B, false, CmpEqual, Flush))
    return APFloat::cmpEqual;
  if (gpuFloatCompare(A, B, false, CmpLess, Flush))
    return APFloat::cmpLessThan;
  return APFloat::cmpUnordered;
}

// Both reciprocal functions refuse formats not listed here, such as bfloat and the x87 80-bit
// format.
static bool hasInverseFormat(const fltSemantics &S) {
  return &S == &APFloat::IEEEhalf() || &S == &APFloat::IEEEsingle() ||
         &S == &APFloat::IEEEdouble() || &S == &APFloat::IEEEquad();
}

// Succeeds for 4.0 (0.25) and fails for 3.0. Inverse may be null to ask the question only, and is
// written only on success.
bool GpuFloat::getExactInverse(APFloat *Inverse) const {
  const fltSemantics &Sem = Value.getSemantics();
  if (!hasInverseFormat(Sem) || !Value.isFiniteNonZero() || Value.isDenormal())
    return false;
  // Only a power of two has an exact reciprocal.
  if (Value.getExactLog2Abs() == INT_MIN)
    return false;
  GpuFloat Reciprocal(fromInteger(Sem, 1, Ctx), Ctx);
  if (Reciprocal.divide(Value, RoundingMode::NearestTiesToEven) !=
      APFloat::opOK)
    return false;
  const APFloat &R = Reciprocal.value();
  // The reciprocal of 2^127 in single is the denormal 2^-127. Under the rules divide has already
  // flushed it to zero, otherwise it is still denormal, so both tests are needed.
  if (R.isZero() || R.isDenormal())
    return false;
  if (Inverse)
    *Inverse = R;
  return true;
}

// True means only that the format is supported: the division status is ignored, so 3.0 gives a
// rounded result and 0 gives an infinity.
bool GpuFloat::getInverse(APFloat *Inverse) const {
  VGPU_ASSERT(Ctx, "a reciprocal in the context's rounding needs a context");
  const fltSemantics &Sem = Value.getSemantics();
  if (!hasInverseFormat(Sem))
    return false;
  GpuFloat Reciprocal(fromInteger(Sem, 1, Ctx), Ctx);
  Reciprocal.divide(Value, getTargetRoundingMode(*Ctx));
  if (Inverse)
    *Inverse = Reciprocal.value();
  return true;
}

// Rounds when the format lacks the precision: 16777217 becomes 16777216 in single under
// nearest-even. Without a context the mode is nearest-even.
APFloat GpuFloat::fromInteger(const fltSemantics &Sem, uint64_t Value,
                              LLVMContext *Ctx) {
  APFloat Result(Sem);
  Result.convertFromAPInt(APInt(64, Value), /*IsSigned=*/false,
                          Ctx ? getTargetRoundingMode(*Ctx)
                              : RoundingMode::NearestTiesToEven);
  return Result;
}

APFloat GpuFloat::fromString(const fltSemantics &Sem, StringRef Text,
                             LLVMContext *Ctx) {
  APFloat Result(Sem);
  Expected<APFloat::opStatus> Status =
      Result.convertFromString(Text, Ctx ? getTargetRoundingMode(*Ctx)
                                         : RoundingMode::NearestTiesToEven);
  if (!Status) {
    // An Error dropped without being handled aborts in builds that check for it, so it is consumed
    // before the assertion reports the text.
    consumeError(Status.takeError());
    LLVMAssert("malformed floating-point text", __FILE__, __LINE__);
  }
  return Result;
}

// With AsHalf the value must fit half precision exactly: 0x3FC00000 (1.5) becomes 0x3E00, while
// the single nearest 0.1 fails the check.
APFloat GpuFloat::fromFloatBits(uint32_t FloatBits, LLVMContext &Ctx,
                                bool AsHalf) {
  APFloat Single = singleFromBits(FloatBits);
  if (!AsHalf)
    return Single;
  bool Loses = false;
  Single.convert(APFloat::IEEEhalf(), getTargetRoundingMode(Ctx), &Loses);
  VGPU_ASSERT(!Loses, "float value is not exact in half precision");
  return Single;
}

// Works on a copy, so Value keeps its format. A double is rounded in the context's mode and the
// loss is not reported.
uint32_t GpuFloat::toFloatBits() const {
  VGPU_ASSERT(Ctx, "float bits of a constant need its context");
  APFloat Copy = Value;
  bool Loses = false;
  Copy.convert(APFloat::IEEEsingle(), getTargetRoundingMode(*Ctx), &Loses);
  return singleBits(Copy);
}

} // namespace vgpu
