//===- VGPUHalfFloatTest.cpp - Single to half conversion ------------------===//

#include "VGPUTargetObjGen.h"

#include "gtest/gtest.h"

#include <cstring>

using llvm::HalfFloatConverter;

namespace {

uint32_t bitsOf(float F) {
  uint32_t B;
  std::memcpy(&B, &F, 4);
  return B;
}

uint16_t convert(uint32_t Bits, uint32_t Mode) {
  HalfFloatConverter C(Mode);
  C.convert(Bits);
  return C.result();
}

TEST(VGPUHalfFloat, EdgeCases) {
  const uint32_t AllModes = ~0u;
  struct Case {
    uint32_t Input;
    uint32_t Mode; // AllModes: the same in 0 to 4
    uint16_t Result;
  } Cases[] = {
      {0x3F800000, AllModes, 0x3C00}, // 1.0
      {0xC0000000, AllModes, 0xC000}, // -2.0
      {bitsOf(65520.0f), 0, 0x7BFF},  {bitsOf(65520.0f), 1, 0x7BFF},
      {bitsOf(1.0e6f), AllModes, 0x7BFF}, {bitsOf(-1.0e6f), AllModes, 0xFBFF},
      {0x7FC00000, AllModes, 0x7E00}, {0xFFC00001, AllModes, 0x7E00}, // quiet NaNs
      {0x7F800001, AllModes, 0x7E00}, {0xFF800001, AllModes, 0x7E00}, // signalling
      {0xFF800000, AllModes, 0xFC00}, {0x7F800000, AllModes, 0x7C00}, // infinities
      {0x38000000, AllModes, 0x0000}, // 2^-15, a half subnormal
      {0xB5800000, AllModes, 0x8000}, // -2^-20
      {0x387FFFFF, 1, 0x0400},        // rounds up into the smallest normal
      {0x387FFFFF, 0, 0x0000},
      {0x3F801000, 1, 0x3C00},        // 1 + 2^-11, exactly half-way
      {0x3F801000, 4, 0x3C01},
      {0x3F803000, 1, 0x3C02},        // 1 + 3 x 2^-11
      {0x3F801000, 2, 0x3C01},        // toward +infinity
      {0xBF801000, 2, 0xBC00},
      {0xBF801000, 3, 0xBC01},        // toward -infinity
      {0x00000001, AllModes, 0x0000}, // single subnormal
      {0x80000000, AllModes, 0x8000},
  };
  for (const Case &C : Cases) {
    for (uint32_t Mode = 0; Mode <= 4; ++Mode) {
      if (C.Mode == AllModes || C.Mode == Mode) {
        EXPECT_EQ(convert(C.Input, Mode), C.Result)
            << std::hex << C.Input << " mode " << Mode;
      }
    }
  }
}

// Mode 1 is IEEE rounding to nearest even over the normal half range; only
// overflow differs (the largest finite half instead of infinity).
TEST(VGPUHalfFloat, ModeOneMatchesFloat16OverTheNormalRange) {
  unsigned Mismatches = 0;
  for (uint32_t Sign = 0; Sign != 2; ++Sign)
    for (uint32_t E = 113; E <= 142; ++E)
      for (uint32_t M = 0; M != (1u << 23); ++M) {
        uint32_t Bits = Sign << 31 | E << 23 | M;
        float F;
        std::memcpy(&F, &Bits, 4);
        _Float16 H = static_cast<_Float16>(F);
        uint16_t Want;
        std::memcpy(&Want, &H, 2);
        if ((Want & 0x7FFF) == 0x7C00)
          Want = uint16_t((Want & 0x8000) | 0x7BFF);
        if (convert(Bits, 1) != Want && ++Mismatches < 5)
          ADD_FAILURE() << std::hex << Bits << " gives " << convert(Bits, 1)
                        << ", _Float16 " << Want;
      }
  EXPECT_EQ(Mismatches, 0u);
}

TEST(VGPUHalfFloat, ALUCategories) {
  for (unsigned C = 0; C != 10; ++C)
    EXPECT_EQ(llvm::isALUCategory(C), C == 2 || C == 3 || C == 4) << C;
}

} // namespace
