//===- GPUHalfTest.cpp - Narrowing, widening and comparison of halves ----===//
#include "intrinsics/GPUHalf.h"

#include <gtest/gtest.h>

using namespace vgpu;

namespace {

uint16_t narrow(uint32_t X, uint32_t Mode, bool Keep = true) {
  return GPUHalf(X, Mode, Keep).bits;
}

struct NarrowCase {
  uint32_t Float;
  uint32_t Mode;
  bool Keep;
  uint16_t Half;
};

TEST(GPUHalf, NarrowingEdgeValues) {
  const NarrowCase Cases[] = {
      // Overflow boundary: 65520 is the midpoint between 65504 and 65536.
      {0x477FEF00, 1, true, 0x7BFF},
      {0x477FF000, 1, true, 0x7C00},
      {0x477FF000, 0, true, 0x7BFF},
      {0x477FF000, 3, true, 0x7BFF},
      {0xC77FF000, 2, true, 0xFBFF},
      // |x| >= 2^16 by mode, including the modes outside 0..4.
      {0x47800000, 0, true, 0x7BFF},
      {0xC7800000, 1, true, 0xFC00},
      {0x47800000, 2, true, 0x7C00},
      {0xC7800000, 2, true, 0xFBFF},
      {0x47800000, 3, true, 0x7BFF},
      {0xC7800000, 4, true, 0xFC00},
      {0x47800000, 5, true, 0x0000},
      {0xC7800000, 7, true, 0x8000},
      // Ties and directed rounding in the normal range.
      {0x3F801000, 1, true, 0x3C00},
      {0x3F803000, 1, true, 0x3C02},
      {0x3F803000, 0, true, 0x3C01},
      {0x3F801000, 2, true, 0x3C01},
      {0x3F803000, 2, true, 0x3C02},
      {0xBF801000, 3, true, 0xBC01},
      {0xBF801000, 2, true, 0xBC00},
      {0x3F801000, 5, true, 0x3C00}, // modes above 4 truncate
      {0x3FFFFFFF, 0, true, 0x3FFF},
      {0x3FFFFFFF, 3, true, 0x3FFF},
      {0x3FFFFFFF, 1, true, 0x4000},
      {0x3FFFFFFF, 2, true, 0x4000},
      {0x3FFFFFFF, 4, true, 0x4000},
      // The denormal range and below.
      {0x33800000, 1, true, 0x0001},
      {0x33800000, 1, false, 0x0000},
      {0x33400000, 1, true, 0x0000},
      {0x33400000, 2, true, 0x0000},
      {0xB3400000, 3, true, 0x8000},
      {0x00000001, 4, true, 0x0000},
      {0x387FFFFF, 1, false, 0x0400},
      {0x387FFFFF, 0, true, 0x03FF},
      {0x387FFFFF, 0, false, 0x0000},
      {0x38000000, 1, true, 0x0200},
      {0x38000000, 1, false, 0x0000},
      {0xB8000000, 1, false, 0x8000},
      // Specials.
      {0x7F800000, 0, true, 0x7C00},
      {0xFF800000, 0, true, 0xFC00},
      {0xFFC00001, 1, true, 0x7E00},
      {0x7F800001, 0, true, 0x7E00},
      {0x80000000, 1, true, 0x8000},
  };
  for (const NarrowCase &C : Cases)
    EXPECT_EQ(narrow(C.Float, C.Mode, C.Keep), C.Half)
        << std::hex << "x=0x" << C.Float << " mode " << C.Mode << " keep "
        << C.Keep;
}

TEST(GPUHalf, ConstructorStoresModeAndClearsFlag) {
  GPUHalf H(0x3F803000, RoundTowardPositive, true);
  EXPECT_EQ(H.mode, 2u);
  EXPECT_EQ(H.flag, 0u);
  EXPECT_EQ(H.bits, 0x3C02);
  // setFromFloatBits narrows under the stored mode.
  H.mode = RoundTowardZero;
  H.setFromFloatBits(0x3F803000, true);
  EXPECT_EQ(H.bits, 0x3C01);
}

TEST(GPUHalf, WideningIsExact) {
  const std::pair<uint16_t, uint32_t> Cases[] = {
      {0x7E01, 0x7FC00000}, {0xFE00, 0x7FC00000}, {0xFC00, 0xFF800000},
      {0x7C00, 0x7F800000}, {0x0001, 0x33800000}, {0x03FF, 0x387FC000},
      {0x8000, 0x80000000}, {0x0000, 0x00000000}, {0x3C00, 0x3F800000},
      {0x7BFF, 0x477FE000}, {0x8200, 0xB8000000}, {0x0400, 0x38800000},
  };
  for (auto [Half, Float] : Cases) {
    GPUHalf H;
    H.bits = Half;
    EXPECT_EQ(H.toFloatBits(), Float) << std::hex << Half;
  }
}

TEST(GPUHalf, CompareUnorderedAndInvert) {
  const uint32_t NaN = 0x7FC00000, One = 0x3F800000;
  for (uint32_t P = 0; P <= 4; ++P) {
    EXPECT_FALSE(gpuFloatCompare(NaN, One, false, P, false)) << P;
    EXPECT_TRUE(gpuFloatCompare(One, NaN, true, P, false)) << P;
  }
  EXPECT_TRUE(gpuFloatCompare(NaN, NaN, false, CmpNotEqual, false));
  EXPECT_FALSE(gpuFloatCompare(One, One, false, 6, false));
  EXPECT_TRUE(gpuFloatCompare(One, One, true, 6, false));
  EXPECT_TRUE(gpuFloatCompare(NaN, One, true, 99, true));
}

TEST(GPUHalf, CompareOrderAndDenormalFlush) {
  const uint32_t MinDenorm = 0x00000001, NegZero = 0x80000000;
  EXPECT_FALSE(gpuFloatCompare(MinDenorm, NegZero, false, CmpEqual, false));
  EXPECT_TRUE(gpuFloatCompare(MinDenorm, NegZero, false, CmpGreater, false));
  EXPECT_TRUE(gpuFloatCompare(MinDenorm, NegZero, false, CmpEqual, true));
  EXPECT_TRUE(gpuFloatCompare(0x00000000, NegZero, false, CmpEqual, false));
  EXPECT_FALSE(gpuFloatCompare(0x00000000, NegZero, false, CmpLess, false));
  // Negative values order by magnitude reversed.
  const uint32_t MinusTwo = 0xC0000000, MinusOne = 0xBF800000;
  EXPECT_TRUE(gpuFloatCompare(MinusTwo, MinusOne, false, CmpLess, false));
  EXPECT_TRUE(gpuFloatCompare(MinusTwo, MinusOne, false, CmpLessEqual, false));
  EXPECT_FALSE(gpuFloatCompare(MinusTwo, MinusOne, false, CmpGreaterEqual,
                               false));
  EXPECT_TRUE(gpuFloatCompare(0xFF800000, MinusTwo, false, CmpLess, false));
  EXPECT_TRUE(gpuFloatCompare(MinusOne, MinusOne, false, CmpGreaterEqual,
                              false));
  EXPECT_TRUE(gpuFloatCompare(MinusOne, 0x3F800000, false, CmpNotEqual, false));
  // A negative denormal flushes to -0, which is not below +0.
  EXPECT_FALSE(gpuFloatCompare(0x80000005, 0, false, CmpLess, true));
  EXPECT_TRUE(gpuFloatCompare(0x80000005, 0, false, CmpLess, false));
}

} // namespace
