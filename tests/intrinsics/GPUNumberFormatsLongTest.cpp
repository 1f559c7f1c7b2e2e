//===- GPUNumberFormatsLongTest.cpp - Sweeps of conversions and routines -===//
//
// The bit-pattern implementations against the host library and LLVM over
// (strided) all 2^32 floats. NaN results are compared after canonicalisation:
// the GPU routines return 0x7FC00000 for every NaN where the library may keep
// a sign or payload.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "LongSweep.h"
#include "intrinsics/GPUNumberFormats.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/ADT/APSInt.h"
#include "llvm/ADT/bit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace vgpu;

namespace {


uint32_t canonical(uint32_t X) {
  return (X & 0x7FFFFFFF) > 0x7F800000 ? 0x7FC00000u : X;
}

uint32_t fromDouble(double D) { return llvm::bit_cast<uint32_t>(static_cast<float>(D)); }

#define SWEEP_EXPECT_EQ(Got, Want, What)                                       \
  do {                                                                         \
    uint32_t G_ = (Got), W_ = (Want);                                          \
    if (G_ != W_) {                                                            \
      ADD_FAILURE() << What << std::hex << " x=0x" << X << ": 0x" << G_        \
                    << " != 0x" << W_;                                         \
      ++Failures;                                                              \
    }                                                                          \
  } while (false)

TEST(GPUUnaryLong, RoundingRoutinesMatchLibm) {
  unsigned Failures = 0;
  vgpu_test::sweep32(1021, [&](uint32_t X) {
    if (Failures > 10)
      return;
    const float F = llvm::bit_cast<float>(X);
    SWEEP_EXPECT_EQ(floatFloor(X, 0), canonical(llvm::bit_cast<uint32_t>(floorf(F))), "floor");
    SWEEP_EXPECT_EQ(floatCeil(X, 0), canonical(llvm::bit_cast<uint32_t>(ceilf(F))), "ceil");
    SWEEP_EXPECT_EQ(floatTrunc(X, 0), canonical(llvm::bit_cast<uint32_t>(truncf(F))), "trunc");
    SWEEP_EXPECT_EQ(floatRoundAZ(X, 0), canonical(llvm::bit_cast<uint32_t>(roundf(F))),
                    "roundaz");
    SWEEP_EXPECT_EQ(floatRoundNE(X, 0), canonical(llvm::bit_cast<uint32_t>(roundevenf(F))),
                    "roundne");
    SWEEP_EXPECT_EQ(floatAbs(X), llvm::bit_cast<uint32_t>(fabsf(F)), "abs");
    const float Sign = std::isnan(F) ? 0.0f : (F == 0.0f ? F : copysignf(1.0f, F));
    SWEEP_EXPECT_EQ(floatSign(X), llvm::bit_cast<uint32_t>(Sign), "sign");
  });
}

// Reciprocal and square root are correctly rounded single operations: the
// double-precision result rounded once more to single is the same value.
TEST(GPUUnaryLong, ReciprocalAndRootsAreCorrectlyRounded) {
  unsigned Failures = 0;
  vgpu_test::sweep32(1021, [&](uint32_t X) {
    if (Failures > 10)
      return;
    const double D = llvm::bit_cast<float>(X);
    SWEEP_EXPECT_EQ(canonical(floatRcp(X, 0)), canonical(fromDouble(1.0 / D)),
                    "rcp");
    SWEEP_EXPECT_EQ(canonical(floatSqrt(X, 0)),
                    canonical(fromDouble(std::sqrt(D))), "sqrt");
    const float Root = static_cast<float>(std::sqrt(D));
    SWEEP_EXPECT_EQ(canonical(floatRsq(X, 0)),
                    canonical(fromDouble(1.0 / static_cast<double>(Root))),
                    "rsq");
    const uint32_t R = floatRcp(X, 0);
    const double RD = llvm::bit_cast<float>(R);
    const uint32_t Sat =
        std::isnan(RD) || !(RD > 0) || RD < 0x1p-126 ? 0
        : RD > 1.0                                   ? 0x3F800000u
                                                     : R;
    SWEEP_EXPECT_EQ(floatRcp(X, 1), Sat, "rcp.sat");
  });
}

TEST(GPUConversionsLong, FloatToIntegerMatchesAPFloat) {
  const llvm::RoundingMode Modes[4] = {
      llvm::RoundingMode::TowardZero, llvm::RoundingMode::NearestTiesToEven,
      llvm::RoundingMode::TowardPositive, llvm::RoundingMode::TowardNegative};
  unsigned Failures = 0;
  vgpu_test::sweep32(2053, [&](uint32_t X) {
    if (Failures > 10 || (X & 0x7FFFFFFF) > 0x7F800000)
      return;
    for (uint32_t Mode = 0; Mode < 4; ++Mode) {
      // LLVM saturates out-of-range values and reports invalid; the GPU
      // saturates the same way, so the integer results coincide.
      llvm::APFloat F(llvm::APFloat::IEEEsingle(), llvm::APInt(32, X));
      llvm::APSInt S(32, /*isUnsigned=*/false), U(32, /*isUnsigned=*/true);
      bool Exact;
      F.convertToInteger(S, Modes[Mode], &Exact);
      F.convertToInteger(U, Modes[Mode], &Exact);
      SWEEP_EXPECT_EQ(static_cast<uint32_t>(floatToInt32(X, Mode)),
                      static_cast<uint32_t>(S.getSExtValue()), "int32");
      // Negative values give 0 in every mode, even those that round to 0.
      const uint32_t WantU =
          (X >> 31) ? 0u : static_cast<uint32_t>(U.getZExtValue());
      SWEEP_EXPECT_EQ(floatToUInt32(X, Mode), WantU, "uint32");
    }
  });
}

TEST(GPUConversionsLong, IntegerToFloatAndHalfMatchAPFloat) {
  const llvm::RoundingMode Modes[4] = {
      llvm::RoundingMode::TowardZero, llvm::RoundingMode::NearestTiesToEven,
      llvm::RoundingMode::TowardPositive, llvm::RoundingMode::TowardNegative};
  unsigned Failures = 0;
  vgpu_test::sweep32(2053, [&](uint32_t X) {
    if (Failures > 10)
      return;
    for (uint32_t Mode = 0; Mode < 4; ++Mode) {
      llvm::APFloat F(llvm::APFloat::IEEEsingle());
      F.convertFromAPInt(llvm::APInt(32, X), false, Modes[Mode]);
      SWEEP_EXPECT_EQ(uint32ToFloatRounded(X, Mode),
                      static_cast<uint32_t>(F.bitcastToAPInt().getZExtValue()),
                      "u32->f32");
      // Below the half overflow threshold the conversions are IEEE's.
      const int32_t S = static_cast<int32_t>(X);
      const uint32_t Mag = S < 0 ? 0u - X : X;
      if (Mag >= 65505)
        continue;
      llvm::APFloat H(llvm::APFloat::IEEEhalf());
      H.convertFromAPInt(llvm::APInt(32, X), true, Modes[Mode]);
      GPUHalf Dst;
      int32ToHalf(Dst, S, Mode);
      SWEEP_EXPECT_EQ(Dst.bits,
                      static_cast<uint32_t>(H.bitcastToAPInt().getZExtValue()),
                      "i32->f16");
    }
  });
  // uint32ToHalf below the overflow threshold, every value.
  for (uint32_t V = 0; V < 65505; ++V) {
    for (uint32_t Mode = 0; Mode < 4; ++Mode) {
      llvm::APFloat H(llvm::APFloat::IEEEhalf());
      H.convertFromAPInt(llvm::APInt(32, V), false, Modes[Mode]);
      GPUHalf Dst;
      uint32ToHalf(Dst, V, Mode);
      ASSERT_EQ(Dst.bits, H.bitcastToAPInt().getZExtValue())
          << V << " mode " << Mode;
    }
  }
}

TEST(GPUConversionsLong, HalfToIntegerEveryHalf) {
  for (uint32_t B = 0; B <= 0xFFFF; ++B) {
    GPUHalf H;
    H.bits = static_cast<uint16_t>(B);
    const uint32_t F = H.toFloatBits();
    for (uint32_t Mode = 0; Mode < 4; ++Mode) {
      int32_t I = floatToInt32(F, Mode);
      int32_t Want = I < -32767 ? -32768 : (I > 32767 ? 32767 : I);
      ASSERT_EQ(halfToInt16(H, Mode), Want) << std::hex << B;
      uint32_t U = floatToUInt32(F, Mode);
      ASSERT_EQ(halfToUInt16(H, Mode), U > 65534 ? 65535 : U) << std::hex << B;
    }
  }
}

} // namespace
