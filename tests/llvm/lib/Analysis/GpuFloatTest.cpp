//===- GpuFloatTest.cpp - Floating-point constants under the GPU's rules --===//
#include "llvm/VGPU/VGPUCommon.h"

#include "FoldTestSupport.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/GpuFloat.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <cmath>

using namespace llvm;
using vgpu::GpuFloat;
using namespace vgpu::test;

namespace {

APFloat single(float V) { return APFloat(V); }
APFloat half(uint16_t B) { return APFloat(APFloat::IEEEhalf(), APInt(16, B)); }
// Patterns are compared rather than values, because float equality cannot tell -0 from +0 and
// never matches a NaN.
uint64_t patternOf(const APFloat &V) {
  return V.bitcastToAPInt().getZExtValue();
}

// Turns the target-independent option on for one scope. The option is global to the process, so
// without the destructor later tests would lose the GPU's rules. The destructor sets false instead
// of the earlier value, so these scopes do not nest.
class ScopedIndependentMath {
public:
  ScopedIndependentMath() {
    // The name must match the registered option, since the map's operator[] yields a null pointer
    // for an unknown one, and the static_cast holds only while the option is a bool.
    Opt = static_cast<cl::opt<bool> *>(
        cl::getRegisteredOptions()["use-target-independent-math"]);
    Opt->setValue(true);
  }
  ~ScopedIndependentMath() { Opt->setValue(false); }

private:
  cl::opt<bool> *Opt;
};

class GpuFloatRules : public FoldTest {};

TEST_F(GpuFloatRules, DenormalOperandsAndExactResultsFlush) {
  // 2^-130 lies below the smallest normal single, 2^-126, yet is exactly representable as a
  // denormal.
  const APFloat Tiny = APFloat(std::ldexp(1.0f, -130));
  GpuFloat Sum(Tiny, Ctx);
  // Flushing is not reported: the status is opOK even though the operand was replaced by zero.
  EXPECT_EQ(Sum.add(APFloat(0.0f), RoundingMode::NearestTiesToEven),
            APFloat::opOK);
  EXPECT_TRUE(Sum.value().isPosZero());

  GpuFloat Neg(-Tiny, Ctx);
  // The flush keeps the sign, so a negative denormal ends as -0.
  Neg.multiply(APFloat(1.0f), RoundingMode::NearestTiesToEven);
  EXPECT_TRUE(Neg.value().isNegZero());

  // 2^-100 * 2^-30 is exact and denormal: flushed. With one more significand
  // bit the product is inexact and stays a denormal.
  GpuFloat Exact(APFloat(std::ldexp(1.0f, -100)), Ctx);
  Exact.multiply(APFloat(std::ldexp(1.0f, -30)),
                 RoundingMode::NearestTiesToEven);
  EXPECT_TRUE(Exact.value().isPosZero());
  GpuFloat Inexact(APFloat(std::ldexp(1.0f, -100)), Ctx);
  // The exact product is 2^-130 * (1 + 2^-23). Denormals are spaced 2^-149 apart and the extra
  // 2^-153 is a sixteenth of that, so it rounds away and leaves 2^-130 with the inexact flag set.
  auto S =
      Inexact.multiply(APFloat(std::ldexp(1.0f + std::ldexp(1.0f, -23), -30)),
                       RoundingMode::NearestTiesToEven);
  EXPECT_EQ(S, APFloat::opUnderflow | APFloat::opInexact);
  EXPECT_TRUE(Inexact.value().isDenormal());
  EXPECT_EQ(patternOf(Inexact.value()), bitsOf(std::ldexp(1.0f, -130)));

  // Doubles keep IEEE rules.
  GpuFloat Double(APFloat(std::ldexp(1.0, -1070)), Ctx);
  // 2^-1070 is a denormal double, above the smallest one, 2^-1074, and survives the addition.
  Double.add(APFloat(0.0), RoundingMode::NearestTiesToEven);
  EXPECT_TRUE(Double.value().isDenormal());
}

TEST_F(GpuFloatRules, RulesOffGiveIEEEResults) {
  // A plain APFloat that refers to no context, so it stays usable after useTriple below destroys
  // the old one.
  const APFloat Tiny = APFloat(std::ldexp(1.0f, -130));
  // A null context is the first of three ways to switch the rules off; the option and a host
  // triple follow.
  GpuFloat NoContext(Tiny, nullptr);
  NoContext.add(APFloat(0.0f), RoundingMode::NearestTiesToEven);
  EXPECT_TRUE(NoContext.value().isDenormal());
  {
    ScopedIndependentMath Off;
    GpuFloat WithOption(Tiny, Ctx);
    WithOption.add(APFloat(0.0f), RoundingMode::NearestTiesToEven);
    EXPECT_TRUE(WithOption.value().isDenormal());
    // 70000 is beyond the largest half, 65504. Rounding to nearest gives infinity, where the GPU's
    // rules would stop at 65504.
    GpuFloat Trunc(APFloat(70000.0f), Ctx);
    bool Loses = false;
    Trunc.convert(APFloat::IEEEhalf(), RoundingMode::NearestTiesToEven, &Loses);
    EXPECT_TRUE(Trunc.value().isPosInfinity());
  }
  useTriple(X86);
  GpuFloat Host(Tiny, Ctx);
  Host.add(APFloat(0.0f), RoundingMode::NearestTiesToEven);
  EXPECT_TRUE(Host.value().isDenormal());
}

TEST_F(GpuFloatRules, HalfToSingle) {
  // 2^-24, the smallest half denormal, is a normal single, so Mk2 can widen it exactly. The NaN
  // case also drops the sign: 0xFE00 is negative and 0x7FC00000 is not.
  struct Case {
    const char *Triple;
    uint16_t Half;
    uint32_t Single;
  } Cases[] = {
      {Mk1, 0x0001, 0x00000000}, // denormal halves read as zero
      {Mk2, 0x0001, bitsOf(std::ldexp(1.0f, -24))},
      {Mk2, 0xFE00, 0x7FC00000}, // any NaN: the canonical one
      {Mk1, 0x3C00, 0x3F800000},
  };
  for (const Case &C : Cases) {
    useTriple(C.Triple);
    GpuFloat V(half(C.Half), Ctx);
    bool Loses = true;
    // The status stays opOK even where Mk1 turns the denormal into zero.
    EXPECT_EQ(V.convert(APFloat::IEEEsingle(), RoundingMode::NearestTiesToEven,
                        &Loses),
              APFloat::opOK);
    EXPECT_EQ(patternOf(V.value()), C.Single) << C.Triple << " " << C.Half;
  }
}

TEST_F(GpuFloatRules, SingleToHalfNarrowsTowardZeroOnTheGPU) {
  // 70000 stops at 65504 (0x7BFF). 1.000732421875 is 1 + 0.75/1024 and is cut to 1.0. 2^-20 is 16
  // steps of 2^-24, hence 0x0010 unless Flush clears it.
  struct Case {
    float In;
    bool Flush;
    uint16_t Out;
  } Cases[] = {
      {70000.0f, true, 0x7BFF},
      {-70000.0f, true, 0xFBFF},
      {1.000732421875f, true, 0x3C00}, // nearest would give 0x3C01
      {std::ldexp(1.0f, -20), true, 0x0000},
      {std::ldexp(1.0f, -20), false, 0x0010},
  };
  // Both requested modes must give the same table, even rounding upward: narrowing to half ignores
  // the mode that is passed in.
  for (RoundingMode RM :
       {RoundingMode::NearestTiesToEven, RoundingMode::TowardPositive}) {
    for (const Case &C : Cases) {
      GpuFloat V(single(C.In), Ctx);
      bool Loses = false;
      V.convert(APFloat::IEEEhalf(), RM, &Loses, /*Bypass=*/false, C.Flush);
      EXPECT_EQ(patternOf(V.value()), C.Out) << C.In;
    }
  }
  // Bypass and conversions to double are LLVM's.
  GpuFloat Bypassed(single(70000.0f), Ctx);
  bool Loses = false;
  Bypassed.convert(APFloat::IEEEhalf(), RoundingMode::NearestTiesToEven, &Loses,
                   /*Bypass=*/true);
  EXPECT_TRUE(Bypassed.value().isPosInfinity());
  // Quad is refused outright: the status is invalid and Loses is set, although 1.0 would fit
  // exactly.
  GpuFloat Quad(single(1.0f), Ctx);
  EXPECT_EQ(Quad.convert(APFloat::IEEEquad(), RoundingMode::NearestTiesToEven,
                         &Loses),
            APFloat::opInvalidOp);
  EXPECT_TRUE(Loses);
}

TEST_F(GpuFloatRules, FloatToIntegerSaturates) {
  // Halves convert at 16 bits and singles at 32 bits, saturating there; only then is the result
  // fitted to Width. So 3e9f into 64 bits still gives 2147483647, and 70000 into 16 bits keeps its
  // low bits, 4464.
  struct Case {
    APFloat In;
    unsigned Width;
    bool Unsigned;
    int64_t Out;
  } Cases[] = {
      {single(3e9f), 32, false, 2147483647},
      {APFloat::getNaN(APFloat::IEEEsingle()), 32, false, 0},
      {single(-1.5f), 32, true, 0},
      {half(0x7C00), 32, true, 65535}, // half +inf at the GPU's 16 bits
      {half(0xFC00), 32, false, -32768},
      {half(0x7BFF), 32, false, 32767}, // 65504 saturates at 16 bits
      {single(3e9f), 64, false, 2147483647},
      {single(70000.0f), 16, false, 70000 - 65536}, // cut to the IR width
  };
  for (const Case &C : Cases) {
    GpuFloat V(C.In, Ctx);
    // The width and signedness of R are inputs as well: they choose the destination of the
    // conversion.
    APSInt R(C.Width, C.Unsigned);
    bool Exact = true;
    EXPECT_EQ(V.convertToInteger(R, RoundingMode::TowardZero, &Exact),
              APFloat::opOK);
    // Saturation, NaN and dropped fractions show up only here, because the status is opOK for each
    // of these cases.
    EXPECT_FALSE(Exact);
    EXPECT_EQ(R.getBitWidth(), C.Width);
    // Unsigned results are zero-extended and signed ones sign-extended, so 65535 and -32768 both
    // compare correctly as 64-bit values.
    EXPECT_EQ(C.Unsigned ? int64_t(R.getZExtValue()) : R.getSExtValue(), C.Out);
  }
  // Ties away is not a GPU mode: refused with a defined result.
  GpuFloat V(single(2.5f), Ctx);
  // 77 is a marker: reading 0 afterwards proves that the refusal writes the result and does not
  // leave it alone.
  APSInt R(APInt(32, 77), false);
  bool Exact = false;
  EXPECT_EQ(V.convertToInteger(R, RoundingMode::NearestTiesToAway, &Exact),
            APFloat::opInvalidOp);
  EXPECT_EQ(R.getSExtValue(), 0);
}

TEST_F(GpuFloatRules, IntegerToFloat) {
  // 65520 is halfway between 65504 and 65536, the first value past the half range, and the tie
  // goes to infinity, while 65519 falls back to 65504. Singles near 2^24 are 2 apart, so 16777217
  // becomes 16777216 or 16777218 depending on the mode.
  struct Case {
    const char *Triple;
    uint64_t In;
    bool Signed;
    RoundingMode RM;
    bool ToHalf;
    uint32_t Out; // half or single pattern
  } Cases[] = {
      {Mk2, 65519, false, RoundingMode::NearestTiesToEven, true, 0x7BFF},
      {Mk2, 65520, false, RoundingMode::NearestTiesToEven, true, 0x7C00},
      {Mk2, 65536, false, RoundingMode::NearestTiesToEven, true, 0x7C00},
      {Mk2, 65536, false, RoundingMode::TowardZero, true, 0x7BFF},
      {Mk2, 65505, false, RoundingMode::TowardPositive, true, 0x7C00},
      {Mk2, 16777217, false, RoundingMode::TowardZero, false, 0x4B800000},
      {Mk2, 16777217, false, RoundingMode::TowardPositive, false, 0x4B800001},
      // A negative value rounds toward the mode's own infinity.
      {Mk2, uint64_t(-16777217), true, RoundingMode::TowardPositive, false,
       0xCB800000},
      {Mk2, uint64_t(-16777217), true, RoundingMode::TowardNegative, false,
       0xCB800001},
  };
  for (const Case &C : Cases) {
    useTriple(C.Triple);
    // The zero only selects the destination format; its value is overwritten by the conversion.
    GpuFloat V(APFloat::getZero(C.ToHalf ? APFloat::IEEEhalf()
                                         : APFloat::IEEEsingle()),
               Ctx);
    // Negative inputs are cut to 32 bits here, and Signed decides how they are read back. Rounding
    // and overflow to infinity both still return opOK.
    EXPECT_EQ(V.convertFromAPInt(APInt(32, C.In), C.Signed, C.RM),
              APFloat::opOK);
    EXPECT_EQ(patternOf(V.value()), C.Out) << C.In;
  }
  GpuFloat V(APFloat::getZero(APFloat::IEEEsingle()), Ctx);
  // As with float to integer, ties away from zero is refused and leaves a defined zero.
  EXPECT_EQ(
      V.convertFromAPInt(APInt(32, 3), false, RoundingMode::NearestTiesToAway),
      APFloat::opInvalidOp);
  EXPECT_TRUE(V.value().isZero());
}

TEST_F(GpuFloatRules, ComparisonReadsDenormalsAsZeroFromMk2) {
  const APFloat Tiny = APFloat(std::ldexp(1.0f, -130));
  useTriple(Mk2);
  EXPECT_EQ(GpuFloat(Tiny, Ctx).compare(APFloat(0.0f)), APFloat::cmpEqual);
  useTriple(Mk1);
  // Mk1 sees the denormal in a comparison, so 2^-130 is greater than zero there.
  EXPECT_EQ(GpuFloat(Tiny, Ctx).compare(APFloat(0.0f)),
            APFloat::cmpGreaterThan);
  // The context is still the Mk1 one; a NaN operand gives an unordered result, and halves compare
  // by value, 1.0 below 2.0.
  EXPECT_EQ(GpuFloat(APFloat(1.0f), Ctx)
                .compare(APFloat::getNaN(APFloat::IEEEsingle())),
            APFloat::cmpUnordered);
  EXPECT_EQ(GpuFloat(half(0x3C00), Ctx).compare(half(0x4000)),
            APFloat::cmpLessThan);
}

TEST_F(GpuFloatRules, Inverses) {
  APFloat Inv(0.0f);
  // 2^-126 is the smallest normal single, so this is the last power of two whose inverse escapes
  // the flush.
  EXPECT_TRUE(
      GpuFloat(APFloat(std::ldexp(1.0f, 126)), Ctx).getExactInverse(&Inv));
  EXPECT_EQ(patternOf(Inv), bitsOf(std::ldexp(1.0f, -126)));
  // 2^-127 is denormal: flushed, so no exact inverse.
  EXPECT_FALSE(
      GpuFloat(APFloat(std::ldexp(1.0f, 127)), Ctx).getExactInverse(nullptr));
  // The out pointer may be null when only the answer is wanted. 1/3 has no finite binary form, so
  // no exact inverse exists.
  EXPECT_FALSE(GpuFloat(APFloat(3.0f), Ctx).getExactInverse(nullptr));
  // The inverse of 2.0 would be exactly 0.5; it is the x87 format that is turned down, here and by
  // getInverse below.
  APFloat X87(APFloat::x87DoubleExtended(), "2.0");
  EXPECT_FALSE(GpuFloat(X87, Ctx).getExactInverse(nullptr));

  // 1/3 in the context's rounding.
  EXPECT_TRUE(GpuFloat(APFloat(3.0f), Ctx).getInverse(&Inv));
  EXPECT_EQ(patternOf(Inv), 0x3EAAAAABu);
  useTriple(Mk1);
  // Mk1 rounds toward zero, so the last digit drops from B to A compared with rounding to nearest.
  EXPECT_TRUE(GpuFloat(APFloat(3.0f), Ctx).getInverse(&Inv));
  EXPECT_EQ(patternOf(Inv), 0x3EAAAAAAu);
  EXPECT_FALSE(GpuFloat(X87, Ctx).getInverse(nullptr));
}

TEST_F(GpuFloatRules, RemainderStepsUseTheContext) {
  // The quotient is cut toward zero and the sign follows the dividend: 7 / 2.5 = 2.8 becomes 2,
  // and 7 - 2 * 2.5 = 2. -5 divides evenly and must leave -0.
  struct Case {
    float A, B, R;
    bool NegZero;
  } Cases[] = {{7.0f, 2.5f, 2.0f, false},
               {-7.0f, 2.5f, -2.0f, false},
               {-5.0f, 2.5f, 0.0f, true},
               {5.0f, 2.5f, 0.0f, false}};
  for (const Case &C : Cases) {
    GpuFloat V(APFloat(C.A), Ctx);
    V.mod(APFloat(C.B), RoundingMode::NearestTiesToEven);
    EXPECT_EQ(V.value().convertToFloat(), C.R) << C.A;
    // The comparison above treats -0 and 0 as equal, so the sign needs its own check.
    EXPECT_EQ(V.value().isNegative(), C.NegZero || C.R < 0) << C.A;
  }
  // The quotient saturates at 32 bits under the rules: 1e10 mod 1 is not 0.
  GpuFloat Big(APFloat(1e10f), Ctx);
  // Even the largest unsigned 32-bit quotient, about 4.29e9, would leave more than 5e9 of the
  // dividend.
  Big.mod(APFloat(1.0f), RoundingMode::NearestTiesToEven);
  EXPECT_NE(Big.value().convertToFloat(), 0.0f);
  GpuFloat Host(APFloat(1e10f), nullptr);
  Host.mod(APFloat(1.0f), RoundingMode::NearestTiesToEven);
  EXPECT_TRUE(Host.value().isZero());
}

TEST_F(GpuFloatRules, ValuesBuiltInTheContextRounding) {
  useTriple(Mk1);
  // 0.1 has no exact single: cutting it gives a last digit of C, rounding to nearest gives D, as
  // the Mk2 check below shows.
  EXPECT_EQ(patternOf(GpuFloat::fromString(APFloat::IEEEsingle(), "0.1", Ctx)),
            0x3DCCCCCCu);
  // 16777217 is a tie between 16777216 and 16777218, so both rounding toward zero and ties to even
  // give 0x4B800000. It is the 0.1 case that tells the two modes apart.
  EXPECT_EQ(
      patternOf(GpuFloat::fromInteger(APFloat::IEEEsingle(), 16777217, Ctx)),
      0x4B800000u);
  useTriple(Mk2);
  EXPECT_EQ(patternOf(GpuFloat::fromString(APFloat::IEEEsingle(), "0.1", Ctx)),
            0x3DCCCCCDu);
  // Halves from 2048 on are 2 apart, so 2049 is a tie and goes to the even neighbour, 2048.
  EXPECT_EQ(patternOf(GpuFloat::fromInteger(APFloat::IEEEhalf(), 2049, Ctx)),
            0x6800u);
  EXPECT_EQ(
      patternOf(GpuFloat::fromString(APFloat::IEEEsingle(), "0x1p-2", Ctx)),
      0x3E800000u);
  // Malformed text raises FatalError instead of giving a partly parsed number.
  EXPECT_THROW(GpuFloat::fromString(APFloat::IEEEsingle(), "1.2.3", Ctx),
               vgpu::FatalError);
}

TEST_F(GpuFloatRules, FloatBits) {
  // The last argument asks for a half: the pattern of 1.5f becomes the half pattern of 1.5. With
  // false, the pattern is kept as a single.
  EXPECT_EQ(patternOf(GpuFloat::fromFloatBits(0x3FC00000, *Ctx, true)),
            0x3E00u);
  EXPECT_EQ(patternOf(GpuFloat::fromFloatBits(0x3FC00001, *Ctx, false)),
            0x3FC00001u);
  // A float that half cannot hold is an internal error, not a rounding.
  EXPECT_THROW(GpuFloat::fromFloatBits(0x3FC00001, *Ctx, true),
               vgpu::FatalError);
  // Widening the smallest half denormal is exact under Mk2; narrowing a double, as below, rounds
  // in the context's mode.
  EXPECT_EQ(GpuFloat(half(0x0001), Ctx).toFloatBits(),
            bitsOf(std::ldexp(1.0f, -24)));
  EXPECT_EQ(GpuFloat(APFloat(1.0 / 3.0), Ctx).toFloatBits(), 0x3EAAAAABu);
  useTriple(Mk1);
  EXPECT_EQ(GpuFloat(APFloat(1.0 / 3.0), Ctx).toFloatBits(), 0x3EAAAAAAu);
  EXPECT_EQ(vgpu::getTargetRoundingMode(*Ctx), RoundingMode::TowardZero);
}

} // namespace
