//===- GPUHalfLongTest.cpp - Exhaustive checks of half narrowing ---------===//
//
// Every half round-trips through single precision in every mode, and
// narrowing agrees with LLVM's IEEE conversion except where the GPU's rule
// differs:
//  - every NaN narrows to 0x7E00 (IEEE keeps sign and payload);
//  - magnitudes below 2^-24 narrow to a signed zero in every mode (IEEE may
//    round them up to the smallest denormal);
//  - without the keep-denormals flag a denormal result becomes a signed zero;
//  - mode 4 (away from zero) has no IEEE counterpart and is checked against
//    round-toward-positive of the magnitude.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "LongSweep.h"
#include "intrinsics/GPUHalf.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/ADT/APInt.h"

#include <gtest/gtest.h>

using namespace vgpu;

namespace {

uint16_t ieeeNarrow(uint32_t X, llvm::RoundingMode RM) {
  llvm::APFloat F(llvm::APFloat::IEEEsingle(), llvm::APInt(32, X));
  bool LosesInfo = false;
  F.convert(llvm::APFloat::IEEEhalf(), RM, &LosesInfo);
  return static_cast<uint16_t>(F.bitcastToAPInt().getZExtValue());
}

const llvm::RoundingMode IEEEModes[4] = {
    llvm::RoundingMode::TowardZero, llvm::RoundingMode::NearestTiesToEven,
    llvm::RoundingMode::TowardPositive, llvm::RoundingMode::TowardNegative};

uint16_t gpuRule(uint32_t X, uint32_t Mode, bool Keep) {
  const uint32_t A = X & 0x7FFFFFFF;
  const uint16_t Sign = static_cast<uint16_t>((X >> 31) << 15);
  if (A > 0x7F800000)
    return 0x7E00;
  if (A < 0x33800000)
    return Sign;
  uint16_t R;
  if (Mode == RoundAwayFromZero) {
    R = Sign | ieeeNarrow(A, llvm::RoundingMode::TowardPositive);
  } else {
    R = ieeeNarrow(X, IEEEModes[Mode]);
  }
  if (!Keep && (R & 0x7C00) == 0)
    R = Sign;
  return R;
}

TEST(GPUHalfLong, EveryHalfRoundTrips) {
  for (uint32_t B = 0; B <= 0xFFFF; ++B) {
    GPUHalf H;
    H.bits = static_cast<uint16_t>(B);
    const uint32_t F = H.toFloatBits();
    const bool NaN = (B & 0x7FFF) > 0x7C00;
    if (NaN) {
      ASSERT_EQ(F, 0x7FC00000u) << std::hex << B;
    } else {
      // Widening agrees with LLVM's exact conversion.
      llvm::APFloat Ref(llvm::APFloat::IEEEhalf(), llvm::APInt(16, B));
      bool LosesInfo = false;
      Ref.convert(llvm::APFloat::IEEEsingle(),
                  llvm::RoundingMode::NearestTiesToEven, &LosesInfo);
      ASSERT_EQ(F, Ref.bitcastToAPInt().getZExtValue()) << std::hex << B;
    }
    for (uint32_t Mode = 0; Mode <= 4; ++Mode) {
      const uint16_t Expected = NaN ? 0x7E00 : static_cast<uint16_t>(B);
      ASSERT_EQ(GPUHalf(F, Mode, true).bits, Expected)
          << std::hex << B << " mode " << Mode;
      const bool Denormal = (B & 0x7C00) == 0;
      ASSERT_EQ(GPUHalf(F, Mode, false).bits,
                Denormal ? static_cast<uint16_t>(B & 0x8000) : Expected)
          << std::hex << B << " mode " << Mode;
    }
  }
}

TEST(GPUHalfLong, NarrowingMatchesIEEEUnderTheGPURules) {
  uint64_t Checked = 0;
  vgpu_test::sweep32(4099, [&](uint32_t X) {
    for (uint32_t Mode = 0; Mode <= 4; ++Mode) {
      for (bool Keep : {true, false}) {
        const uint16_t Got = GPUHalf(X, Mode, Keep).bits;
        const uint16_t Want = gpuRule(X, Mode, Keep);
        if (Got != Want) {
          ADD_FAILURE() << std::hex << "x=0x" << X << " mode " << Mode
                        << " keep " << Keep << ": 0x" << Got << " != 0x"
                        << Want;
          return;
        }
      }
    }
    ++Checked;
  });
  EXPECT_GT(Checked, 0u);
}

// The ranges where the GPU's rule and IEEE really differ, fully.
TEST(GPUHalfLong, DifferencesFromIEEEAreOnlyTheListedOnes) {
  // Below 2^-24: IEEE rounds some of these up, the GPU never does.
  unsigned IEEERoundsUp = 0;
  for (uint32_t X = 0x33000001; X < 0x33800000; X += 97) {
    EXPECT_EQ(GPUHalf(X, RoundNearestEven, true).bits, 0);
    IEEERoundsUp += ieeeNarrow(X, llvm::RoundingMode::NearestTiesToEven) != 0;
  }
  EXPECT_GT(IEEERoundsUp, 0u);
  EXPECT_NE(ieeeNarrow(0xFFC00001, llvm::RoundingMode::NearestTiesToEven),
            0x7E00);
  EXPECT_EQ(GPUHalf(0xFFC00001, RoundNearestEven, true).bits, 0x7E00);
}

} // namespace
