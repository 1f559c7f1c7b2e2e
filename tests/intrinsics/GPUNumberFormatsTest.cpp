//===- GPUNumberFormatsTest.cpp - GPU conversions and unary routines -----===//
#include "intrinsics/GPUNumberFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace vgpu;

namespace {

uint32_t bitsOf(float F) {
  uint32_t X;
  std::memcpy(&X, &F, sizeof(X));
  return X;
}

GPUHalf halfOf(uint16_t Bits) {
  GPUHalf H;
  H.bits = Bits;
  return H;
}

constexpr uint32_t PosInf = 0x7F800000, NegInf = 0xFF800000;
constexpr uint32_t QNaN = 0x7FC00000;

//===-- Conversions to integers -------------------------------------------===//

TEST(GPUConversions, FloatToInt32SaturatesAndZeroesNaN) {
  for (uint32_t Mode = 0; Mode < 4; ++Mode) {
    SCOPED_TRACE(Mode);
    EXPECT_EQ(floatToInt32(PosInf, Mode), INT32_MAX);
    EXPECT_EQ(floatToInt32(bitsOf(2147483648.0f), Mode), INT32_MAX);
    EXPECT_EQ(floatToInt32(bitsOf(3.0e38f), Mode), INT32_MAX);
    EXPECT_EQ(floatToInt32(NegInf, Mode), INT32_MIN);
    EXPECT_EQ(floatToInt32(bitsOf(-2147483648.0f), Mode), INT32_MIN);
    EXPECT_EQ(floatToInt32(bitsOf(-3.0e38f), Mode), INT32_MIN);
    EXPECT_EQ(floatToInt32(QNaN, Mode), 0);
    EXPECT_EQ(floatToInt32(0xFFC00001, Mode), 0);
    EXPECT_EQ(floatToInt32(0x80000000, Mode), 0);
    EXPECT_EQ(floatToInt32(bitsOf(2147483520.0f), Mode), 2147483520);
    EXPECT_EQ(floatToInt32(bitsOf(-2147483520.0f), Mode), -2147483520);
  }
}

TEST(GPUConversions, FloatToInt32Modes) {
  struct {
    float X;
    int32_t Trunc, Nearest, Up, Down;
  } Cases[] = {
      {0.5f, 0, 0, 1, 0},
      {0.50000006f, 0, 1, 1, 0},
      {1.5f, 1, 2, 2, 1},
      {2.5f, 2, 2, 3, 2},
      {3.5f, 3, 4, 4, 3},
      {-2.5f, -2, -2, -2, -3},
      {-0.3f, 0, 0, 0, -1},
      {8388609.0f, 8388609, 8388609, 8388609, 8388609},
      {1e-40f, 0, 0, 1, 0}, // a denormal
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.X);
    uint32_t X = bitsOf(C.X);
    EXPECT_EQ(floatToInt32(X, 0), C.Trunc);
    EXPECT_EQ(floatToInt32(X, 1), C.Nearest);
    EXPECT_EQ(floatToInt32(X, 2), C.Up);
    EXPECT_EQ(floatToInt32(X, 3), C.Down);
  }
}

TEST(GPUConversions, FloatToUInt32) {
  for (uint32_t Mode = 0; Mode < 4; ++Mode) {
    SCOPED_TRACE(Mode);
    EXPECT_EQ(floatToUInt32(0x80000000, Mode), 0u);
    EXPECT_EQ(floatToUInt32(bitsOf(-1.0f), Mode), 0u);
    EXPECT_EQ(floatToUInt32(bitsOf(-0.3f), Mode), 0u);
    EXPECT_EQ(floatToUInt32(0xFFC00000, Mode), 0u);
    EXPECT_EQ(floatToUInt32(QNaN, Mode), 0u);
    EXPECT_EQ(floatToUInt32(bitsOf(4294967296.0f), Mode), 0xFFFFFFFFu);
    EXPECT_EQ(floatToUInt32(PosInf, Mode), 0xFFFFFFFFu);
    EXPECT_EQ(floatToUInt32(bitsOf(4294967040.0f), Mode), 4294967040u);
  }
  EXPECT_EQ(floatToUInt32(bitsOf(0.1f), 2), 1u);
  EXPECT_EQ(floatToUInt32(bitsOf(0.1f), 0), 0u);
  EXPECT_EQ(floatToUInt32(bitsOf(2.5f), 1), 2u);
  EXPECT_EQ(floatToUInt32(bitsOf(2.5f), 3), 2u);
  EXPECT_EQ(floatToUInt32(bitsOf(3.5f), 1), 4u);
}

TEST(GPUConversions, HalfToInt16AndUInt16) {
  EXPECT_EQ(halfToUInt16(halfOf(0x8000), 1), 0u);
  EXPECT_EQ(halfToUInt16(halfOf(0xBC00), 2), 0u);
  EXPECT_EQ(halfToUInt16(halfOf(0x7C00), 0), 65535u);
  EXPECT_EQ(halfToUInt16(halfOf(0x7BFF), 0), 65504u);
  EXPECT_EQ(halfToUInt16(halfOf(0x7E00), 0), 0u);
  EXPECT_EQ(halfToUInt16(halfOf(0x3E00), 1), 2u); // 1.5
  EXPECT_EQ(halfToUInt16(halfOf(0x3E00), 0), 1u);
  EXPECT_EQ(halfToInt16(halfOf(0x7BFF), 1), 32767);
  EXPECT_EQ(halfToInt16(halfOf(0xFBFF), 1), -32768);
  EXPECT_EQ(halfToInt16(halfOf(0xFC00), 0), -32768);
  EXPECT_EQ(halfToInt16(halfOf(0x7C00), 0), 32767);
  EXPECT_EQ(halfToInt16(halfOf(0x7E00), 0), 0);
  EXPECT_EQ(halfToInt16(halfOf(0xFE01), 0), 0);
  EXPECT_EQ(halfToInt16(halfOf(0xBE00), 1), -2); // -1.5
  EXPECT_EQ(halfToInt16(halfOf(0xBE00), 2), -1);
  EXPECT_EQ(halfToInt16(halfOf(0xBE00), 3), -2);
  EXPECT_EQ(halfToInt16(halfOf(0xF7FF), 0), -32752); // -32752 stays
}

//===-- Conversions from integers -----------------------------------------===//

TEST(GPUConversions, UInt32ToFloatRounded) {
  EXPECT_EQ(uint32ToFloatRounded(0, 1), 0u);
  EXPECT_EQ(uint32ToFloatRounded(1, 0), 0x3F800000u);
  EXPECT_EQ(uint32ToFloatRounded(16777217, 1), 0x4B800000u);
  EXPECT_EQ(uint32ToFloatRounded(16777217, 2), 0x4B800001u);
  EXPECT_EQ(uint32ToFloatRounded(16777217, 0), 0x4B800000u);
  EXPECT_EQ(uint32ToFloatRounded(16777219, 1), 0x4B800002u);
  EXPECT_EQ(uint32ToFloatRounded(16777219, 3), 0x4B800001u);
  EXPECT_EQ(uint32ToFloatRounded(0xFFFFFFFF, 0), 0x4F7FFFFFu);
  EXPECT_EQ(uint32ToFloatRounded(0xFFFFFFFF, 3), 0x4F7FFFFFu);
  EXPECT_EQ(uint32ToFloatRounded(0xFFFFFFFF, 1), 0x4F800000u);
  EXPECT_EQ(uint32ToFloatRounded(0xFFFFFFFF, 2), 0x4F800000u);
  // The host's own conversion rounds to nearest, ties to even.
  for (uint32_t V : {0u, 7u, 16777217u, 16777219u, 0x80000001u, 0xFFFFFF7Fu,
                     0xFFFFFF80u, 0xFFFFFFFFu})
    EXPECT_EQ(uint32ToFloat(V), bitsOf(static_cast<float>(V))) << V;
  for (int32_t V : {0, -1, 16777217, -16777219, INT32_MIN, INT32_MAX,
                    -2147483520})
    EXPECT_EQ(int32ToFloat(V), bitsOf(static_cast<float>(V))) << V;
}

TEST(GPUConversions, IntegerToHalf) {
  struct {
    int64_t Value; // unsigned when >= 0 and Unsigned is set
    bool Unsigned;
    uint32_t Mode;
    uint16_t Half;
  } Cases[] = {
      {65504, true, 0, 0x7BFF},  {65504, true, 1, 0x7BFF},
      {65504, true, 2, 0x7BFF},  {65504, true, 3, 0x7BFF},
      {65505, true, 0, 0x7BFF},  {65505, true, 1, 0x7BFF},
      {65505, true, 3, 0x7BFF},  {65505, true, 2, 0x7C00},
      {65519, true, 1, 0x7BFF},  {65520, true, 1, 0x7C00},
      {2049, true, 1, 0x6800},   {2049, true, 2, 0x6801},
      {2051, true, 1, 0x6802},   {4095, true, 1, 0x6C00},
      {4095, true, 3, 0x6BFF},   {70000, true, 4, 0x0000},
      {0, true, 2, 0x0000},      {1, true, 0, 0x3C00},
      {0xFFFFFFFF, true, 1, 0x7C00},
      {-65505, false, 2, 0xFBFF}, {-65505, false, 3, 0xFC00},
      {-65505, false, 1, 0xFBFF}, {-65520, false, 1, 0xFC00},
      {-70000, false, 0, 0xFBFF}, {-70000, false, 9, 0x8000},
      {INT32_MIN, false, 1, 0xFC00}, {INT32_MIN, false, 2, 0xFBFF},
      {INT32_MIN, false, 0, 0xFBFF}, {INT32_MIN, false, 3, 0xFC00},
      {-3, false, 4, 0xC200},    {-2049, false, 2, 0xE800},
      {-2049, false, 3, 0xE801}, {65505, false, 2, 0x7C00},
      {40000, false, 1, 0x78E2},
  };
  for (const auto &C : Cases) {
    GPUHalf Dst(0x3F800000, RoundTowardPositive, true);
    if (C.Unsigned)
      uint32ToHalf(Dst, static_cast<uint32_t>(C.Value), C.Mode);
    else
      int32ToHalf(Dst, static_cast<int32_t>(C.Value), C.Mode);
    EXPECT_EQ(Dst.bits, C.Half) << C.Value << " mode " << C.Mode;
    EXPECT_EQ(Dst.mode, 0u);
    EXPECT_EQ(Dst.flag, 1u);
  }
}

TEST(GPUConversions, SixteenBitRetyping) {
  EXPECT_EQ(int16ToUInt16(-1, 1), 0u);
  EXPECT_EQ(int16ToUInt16(-1, 0), 0xFFFFu);
  EXPECT_EQ(int16ToUInt16(0x12345, 1), 0x2345u);
  EXPECT_EQ(int16ToUInt32(-1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(int16ToUInt32(-1, 1), 0u);
  EXPECT_EQ(int16ToUInt32(-32768, 0), 0xFFFF8000u);
  EXPECT_EQ(int16ToUInt32(0x7FFF, 0), 0x7FFFu);
  EXPECT_EQ(int16ToUInt32(0x7FFF, 1), 0x7FFFu);
  EXPECT_EQ(uint16ToInt16(0x8000, 1), 32767);
  EXPECT_EQ(uint16ToInt16(0x8000, 0), -32768);
  EXPECT_EQ(uint16ToInt16(0xFFFF, 0), -1);
  EXPECT_EQ(uint16ToInt16(0x17FFF, 1), 32767);
  EXPECT_EQ(uint16ToInt16(0x7FFF, 1), 32767);
  EXPECT_EQ(uint16ToInt16(0x1234, 1), 0x1234);
}

TEST(GPUConversions, HalfEntries) {
  GPUHalf H;
  H.bits = 0x03FF;
  EXPECT_EQ(halfToFloatBits(H), 0x387FC000u);
  GPUHalf Flushed = makeFlushedHalf(0x38000000, RoundNearestEven);
  EXPECT_EQ(Flushed.bits, 0x0000);
  EXPECT_EQ(Flushed.mode, 1u);
  EXPECT_EQ(GPUHalf(0x38000000, RoundNearestEven, true).bits, 0x0200);
}

//===-- Unary routines ------------------------------------------------------===//

TEST(GPUUnary, SignAndAbs) {
  EXPECT_EQ(floatSign(0x80000000), 0x80000000u);
  EXPECT_EQ(floatSign(0x00000000), 0x00000000u);
  EXPECT_EQ(floatSign(0xFFC00001), 0x00000000u);
  EXPECT_EQ(floatSign(0x7F800001), 0x00000000u);
  EXPECT_EQ(floatSign(0x00000001), 0x3F800000u);
  EXPECT_EQ(floatSign(NegInf), 0xBF800000u);
  EXPECT_EQ(floatAbs(0xFFC00001), 0x7FC00001u);
  EXPECT_EQ(floatAbs(0x80000000), 0u);

  GPUHalf Src, Dst;
  Src.bits = 0x8000;
  Src.mode = 3;
  Src.flag = 0;
  halfSign(Dst, Src);
  EXPECT_EQ(Dst.bits, 0x8000);
  EXPECT_EQ(Dst.mode, 3u);
  EXPECT_EQ(Dst.flag, 0u);
  Src.bits = 0x7E01;
  halfSign(Dst, Src);
  EXPECT_EQ(Dst.bits, 0x0000);
  EXPECT_EQ(Dst.mode, 0u);
  EXPECT_EQ(Dst.flag, 1u);
  Src.bits = 0xFC00;
  halfSign(Dst, Src);
  EXPECT_EQ(Dst.bits, 0xBC00);
  Src.bits = 0x0001;
  halfSign(Dst, Src);
  EXPECT_EQ(Dst.bits, 0x3C00);
}

TEST(GPUUnary, RoundingOperations) {
  using Fn = uint32_t (*)(uint32_t, uint32_t);
  const Fn Rounders[] = {floatFloor, floatCeil, floatTrunc, floatRoundAZ,
                         floatRoundNE};
  for (Fn F : Rounders) {
    EXPECT_EQ(F(0xFFC00001, 0), QNaN);
    EXPECT_EQ(F(0x7F800001, 0), QNaN);
    EXPECT_EQ(F(NegInf, 0), NegInf);
    EXPECT_EQ(F(PosInf, 0), PosInf);
    EXPECT_EQ(F(bitsOf(8388609.0f), 0), bitsOf(8388609.0f));
  }
  struct {
    float X, AZ, NE, Floor, Ceil, Trunc;
  } Cases[] = {
      {0.49999997f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
      {0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f},
      {1.5f, 2.0f, 2.0f, 1.0f, 2.0f, 1.0f},
      {2.5f, 3.0f, 2.0f, 2.0f, 3.0f, 2.0f},
      {3.5f, 4.0f, 4.0f, 3.0f, 4.0f, 3.0f},
      {-0.5f, -1.0f, -0.0f, -1.0f, -0.0f, -0.0f},
      {-0.4f, -0.0f, -0.0f, -1.0f, -0.0f, -0.0f},
      {-0.3f, -0.0f, -0.0f, -1.0f, -0.0f, -0.0f},
      {-2.5f, -3.0f, -2.0f, -3.0f, -2.0f, -2.0f},
      {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f},
      {7.75f, 8.0f, 8.0f, 7.0f, 8.0f, 7.0f},
      {8388607.5f, 8388608.0f, 8388608.0f, 8388607.0f, 8388608.0f, 8388607.0f},
      {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f},
      {1e-40f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.X);
    uint32_t X = bitsOf(C.X);
    EXPECT_EQ(floatRoundAZ(X, 0), bitsOf(C.AZ));
    EXPECT_EQ(floatRoundNE(X, 0), bitsOf(C.NE));
    EXPECT_EQ(floatFloor(X, 0), bitsOf(C.Floor));
    EXPECT_EQ(floatCeil(X, 0), bitsOf(C.Ceil));
    EXPECT_EQ(floatTrunc(X, 0), bitsOf(C.Trunc));
  }
}

TEST(GPUUnary, Saturation) {
  EXPECT_EQ(saturateFloat(QNaN), 0u);
  EXPECT_EQ(saturateFloat(0xFFC00000), 0u);
  EXPECT_EQ(saturateFloat(NegInf), 0u);
  EXPECT_EQ(saturateFloat(0x80000000), 0u);
  EXPECT_EQ(saturateFloat(PosInf), 0x3F800000u);
  EXPECT_EQ(saturateFloat(bitsOf(1.5f)), 0x3F800000u);
  EXPECT_EQ(saturateFloat(bitsOf(0.25f)), bitsOf(0.25f));
  EXPECT_EQ(saturateFloat(0x00000001), 0u);
  EXPECT_EQ(saturateFloat(0x00800000), 0x00800000u);
  EXPECT_EQ(saturateFloat(0x3F800000), 0x3F800000u);
  EXPECT_EQ(floatRcp(bitsOf(0.5f), 1), 0x3F800000u);
  EXPECT_EQ(floatRcp(bitsOf(-4.0f), 1), 0u);
  EXPECT_EQ(floatRcp(bitsOf(4.0f), 1), bitsOf(0.25f));
  EXPECT_EQ(floatSqrt(bitsOf(-1.0f), 1), 0u);
  EXPECT_EQ(floatFloor(QNaN, 1), 0u);
  EXPECT_EQ(floatCeil(bitsOf(0.25f), 1), 0x3F800000u);
}

TEST(GPUUnary, ReciprocalsAndRoots) {
  EXPECT_EQ(floatRsq(0x80000000, 0), NegInf);
  EXPECT_EQ(floatRsq(0x00000000, 0), PosInf);
  EXPECT_EQ(floatRsq(bitsOf(-1.0f), 0), QNaN);
  EXPECT_EQ(floatRsq(NegInf, 0), QNaN);
  EXPECT_EQ(floatRsq(bitsOf(4.0f), 0), bitsOf(0.5f));
  EXPECT_EQ(floatRcp(0x80000000, 0), NegInf);
  EXPECT_EQ(floatRcp(0x00000000, 0), PosInf);
  EXPECT_EQ(floatRcp(bitsOf(3.0f), 0), bitsOf(1.0f / 3.0f));
  EXPECT_EQ(floatRcp(0x7F800001, 0), 0x7FC00001u); // NaN made quiet
  EXPECT_EQ(floatSqrt(bitsOf(-1.0f), 0), QNaN);
  EXPECT_EQ(floatSqrt(0x80000000, 0), 0x80000000u);
  EXPECT_EQ(floatSqrt(bitsOf(2.0f), 0), 0x3FB504F3u);
  EXPECT_EQ(floatLog2(bitsOf(-1.0f), 0), QNaN);
  EXPECT_EQ(floatLog2(0, 0), NegInf);
  EXPECT_EQ(floatSin(PosInf, 0), QNaN);
  EXPECT_EQ(floatCos(NegInf, 0), QNaN);
}

TEST(GPUUnary, ExponentialAndLogarithmUseRoundedLn2) {
  const float Ln2 = 0.6931472f;
  for (float X : {1.0f, 0.5f, -3.25f, 10.0f, 127.0f}) {
    EXPECT_EQ(floatExp2(bitsOf(X), 0), bitsOf(expf(X * Ln2))) << X;
    const float Y = X * X + 0.5f;
    EXPECT_EQ(floatLog2(bitsOf(Y), 0), bitsOf(logf(Y) / Ln2))
        << X;
  }
}

TEST(GPUUnary, HalfMembers) {
  GPUHalf Src, Dst;
  Src.bits = 0x4C00; // 16.0: 65536 narrowed toward zero
  halfExp2(Dst, Src, 0);
  EXPECT_EQ(Dst.bits, 0x7BFF);
  Src.bits = 0x0000;
  halfRcp(Dst, Src, 0);
  EXPECT_EQ(Dst.bits, 0x7C00);
  Src.bits = 0x8000;
  halfRcp(Dst, Src, 0);
  EXPECT_EQ(Dst.bits, 0xFC00);
  Src.bits = 0x7753; // 30000: the reciprocal is below the smallest normal
  halfRcp(Dst, Src, 0);
  EXPECT_EQ(Dst.bits, 0x0000);
  Src.bits = 0x4180; // 2.75
  halfTrunc(Dst, Src, 0);
  EXPECT_EQ(Dst.bits, 0x4000);
  EXPECT_EQ(Dst.mode, 0u);
  EXPECT_EQ(Dst.flag, 1u);
  halfRoundNE(Dst, Src, 0);
  EXPECT_EQ(Dst.bits, 0x4200);
  halfFloor(Dst, Src, 1); // saturated
  EXPECT_EQ(Dst.bits, 0x3C00);
  Src.bits = 0x3555; // 0.333: the square root narrows toward zero
  halfSqrt(Dst, Src, 0);
  GPUHalf Expected(floatSqrt(Src.toFloatBits(), 0), RoundTowardZero, false);
  EXPECT_EQ(Dst.bits, Expected.bits);
  Src.bits = 0xFE00; // NaN in, canonical half NaN out
  halfSin(Dst, Src, 0);
  EXPECT_EQ(Dst.bits, 0x7E00);
  halfCeil(Dst, Src, 0);
  EXPECT_EQ(Dst.bits, 0x7E00);
  Src.bits = 0xBC00;
  halfRsq(Dst, Src, 0);
  EXPECT_EQ(Dst.bits, 0x7E00);
  halfLog2(Dst, Src, 1);
  EXPECT_EQ(Dst.bits, 0x0000);
  Src.bits = 0x4400; // cos(4) saturated to 0
  halfCos(Dst, Src, 1);
  EXPECT_EQ(Dst.bits, 0x0000);
  halfRoundAZ(Dst, Src, 0);
  EXPECT_EQ(Dst.bits, 0x4400);
}

} // namespace
