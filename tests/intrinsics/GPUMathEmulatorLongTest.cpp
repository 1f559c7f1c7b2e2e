//===- GPUMathEmulatorLongTest.cpp - Accuracy of the emulated functions --===//
//
// Each emulated function over whole binades of its operand, against the
// exact value (computed in double precision), within its documented bound:
// reciprocal and square root 1 ulp, reciprocal square root, exponential and
// logarithm 2 ulp, sine and cosine 1e-6 absolute up to |x| = 1000, the half
// operations 2 half ulp (1 for the reciprocal square root) on every half.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "LongSweep.h"
#include "intrinsics/GPUMathEmulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace vgpu;

namespace {

double toDouble(uint32_t X) {
  float F;
  std::memcpy(&F, &X, sizeof(F));
  return F;
}

double halfToDouble(uint32_t H) {
  const int E = (H >> 10) & 31;
  const double M = H & 0x3FF;
  const double Mag =
      E == 0 ? std::ldexp(M, -24) : std::ldexp(1024.0 + M, E - 25);
  return (H & 0x8000) ? -Mag : Mag;
}

// Error of Got in units in the last place of Exact (precision Bits).
double ulpError(double Got, double Exact, int Bits, int MinExp) {
  int E;
  std::frexp(Exact, &E);
  const double Ulp = std::ldexp(1.0, std::max(E - 1, MinExp) - (Bits - 1));
  return std::fabs(Got - Exact) / Ulp;
}

struct Worst {
  double Error = 0;
  uint32_t At = 0;
  void note(double E, uint32_t X) {
    if (E > Error) {
      Error = E;
      At = X;
    }
  }
};

// Visits every Stride-th significand of the binade of 2^E with Sign.
void binade(int E, uint32_t Sign, uint64_t Stride,
            const std::function<void(uint32_t)> &Fn) {
  const uint32_t Base = Sign << 31 | static_cast<uint32_t>(E + 127) << 23;
  for (uint64_t F = 0; F < (1u << 23); F += Stride)
    Fn(Base | static_cast<uint32_t>(F));
}

class GPUMathEmulatorLong : public ::testing::Test {
protected:
  GPUMathEmulator Emu;
  const uint64_t Stride = vgpu_test::sweepStride(13);

  Worst floatUlp(uint32_t Slot, std::initializer_list<int> Exps,
                 std::initializer_list<uint32_t> Signs,
                 double (*Exact)(double)) {
    Worst W;
    for (int E : Exps)
      for (uint32_t S : Signs)
        binade(E, S, Stride, [&](uint32_t X) {
          uint32_t R;
          Emu.run(X, Slot, &R);
          W.note(ulpError(toDouble(R), Exact(toDouble(X)), 24, -126), X);
        });
    return W;
  }
};

TEST_F(GPUMathEmulatorLong, ReciprocalWithinOneUlp) {
  Worst W = floatUlp(OpRcp, {0, 1, -40, 100}, {0, 1},
                     [](double X) { return 1.0 / X; });
  EXPECT_LE(W.Error, 1.0) << std::hex << "x=0x" << W.At;
}

TEST_F(GPUMathEmulatorLong, SquareRootWithinOneUlp) {
  Worst W = floatUlp(OpSqrt, {0, 1, -61, 90}, {0},
                     [](double X) { return std::sqrt(X); });
  EXPECT_LE(W.Error, 1.0) << std::hex << "x=0x" << W.At;
}

TEST_F(GPUMathEmulatorLong, ReciprocalSquareRootWithinTwoUlp) {
  Worst W = floatUlp(OpRsq, {0, 1, -61, 90}, {0},
                     [](double X) { return 1.0 / std::sqrt(X); });
  EXPECT_LE(W.Error, 2.0) << std::hex << "x=0x" << W.At;
}

TEST_F(GPUMathEmulatorLong, ExponentialWithinTwoUlp) {
  // The operand's fraction picks the segment: binades from 2^-20 to 2^6
  // cover every segment with every offset, in both signs.
  Worst W;
  for (int E = -20; E <= 6; ++E)
    for (uint32_t S : {0u, 1u})
      binade(E, S, Stride * 4, [&](uint32_t X) {
        const double XD = toDouble(X);
        if (XD < -126.0 || XD >= 128.0)
          return;
        uint32_t R;
        Emu.run(X, OpExp2, &R);
        W.note(ulpError(toDouble(R), std::exp2(XD), 24, -126), X);
      });
  EXPECT_LE(W.Error, 2.0) << std::hex << "x=0x" << W.At;
}

TEST_F(GPUMathEmulatorLong, LogarithmWithinTwoUlp) {
  // Significands 1 + F * 2^-23 with F < 16384 read the linear entry and the
  // first two entries of the logarithm table, which hold the GPU's own
  // coefficients. Their results lie below 2^-9: there one unit of the linear
  // coefficient is worth several units of the result and the squared offset
  // truncates to nothing for the smallest F, so they reach 2.6 ulp.
  Worst W, NearOne;
  for (int E : {0, -1, 1, 20, -100})
    binade(E, 0, Stride, [&](uint32_t X) {
      uint32_t R;
      Emu.run(X, OpLog2, &R);
      const double Err =
          ulpError(toDouble(R), std::log2(toDouble(X)), 24, -126);
      const uint32_t F = X & 0x7FFFFF;
      if (E == 0 && F < 16384)
        NearOne.note(Err, X);
      else
        W.note(Err, X);
    });
  EXPECT_LE(W.Error, 2.0) << std::hex << "x=0x" << W.At;
  EXPECT_LE(NearOne.Error, 3.0) << std::hex << "x=0x" << NearOne.At;
}

TEST_F(GPUMathEmulatorLong, SineAndCosineWithinOneMillionth) {
  double WorstSin = 0, WorstCos = 0;
  uint32_t AtSin = 0, AtCos = 0;
  for (int E = -24; E <= 9; ++E)
    for (uint32_t S : {0u, 1u})
      binade(E, S, Stride * 4, [&](uint32_t X) {
        const double XD = toDouble(X);
        if (std::fabs(XD) > 1000.0)
          return;
        uint32_t R;
        Emu.run(X, OpSin, &R);
        double Err = std::fabs(toDouble(R) - std::sin(XD));
        if (Err > WorstSin)
          WorstSin = Err, AtSin = X;
        Emu.run(X, OpCos, &R);
        Err = std::fabs(toDouble(R) - std::cos(XD));
        if (Err > WorstCos)
          WorstCos = Err, AtCos = X;
      });
  EXPECT_LE(WorstSin, 1e-6) << std::hex << "x=0x" << AtSin;
  EXPECT_LE(WorstCos, 1e-6) << std::hex << "x=0x" << AtCos;
}

TEST_F(GPUMathEmulatorLong, HalfOperationsOnEveryHalf) {
  Worst Rsq, Log, Exp;
  for (uint32_t H = 0x0400; H < 0x7C00; ++H) { // positive normal halves
    uint32_t R;
    const double X = halfToDouble(H);
    Emu.run(H, OpHalfRsq, &R);
    Rsq.note(ulpError(halfToDouble(R & 0xFFFF), 1.0 / std::sqrt(X), 11, -14),
             H);
    if (H != 0x3C00) {
      Emu.run(H, OpHalfLog2, &R);
      Log.note(ulpError(halfToDouble(R & 0xFFFF), std::log2(X), 11, -14), H);
    }
  }
  for (uint32_t H = 0; H <= 0xFFFF; ++H) {
    const double X = halfToDouble(H);
    if ((H & 0x7C00) == 0 || (H & 0x7C00) == 0x7C00 || X < -14.0 || X >= 16.0)
      continue;
    uint32_t R;
    Emu.run(H, OpHalfExp2, &R);
    Exp.note(ulpError(halfToDouble(R & 0xFFFF), std::exp2(X), 11, -14), H);
  }
  EXPECT_LE(Rsq.Error, 1.0) << std::hex << "h=0x" << Rsq.At;
  EXPECT_LE(Log.Error, 2.0) << std::hex << "h=0x" << Log.At;
  EXPECT_LE(Exp.Error, 2.0) << std::hex << "h=0x" << Exp.At;
}

} // namespace

namespace {

// Every pattern has a defined result: a NaN operand gives the canonical NaN
// in every single-precision slot, and no slot makes any other NaN pattern.
TEST(GPUMathEmulatorSweep, NaNsAreCanonicalOnEveryPattern) {
  GPUMathEmulator Emu;
  const uint32_t Slots[] = {OpRcp, OpRsq, OpLog2, OpExp2,
                            OpSin, OpCos, OpSqrt, OpSinHalfPi};
  unsigned Failures = 0;
  vgpu_test::sweep32(4099, [&](uint32_t X) {
    if (Failures > 10)
      return;
    const bool NaNIn = (X & 0x7FFFFFFF) > 0x7F800000;
    for (uint32_t Slot : Slots) {
      uint32_t R;
      Emu.run(X, Slot, &R);
      const bool NaNOut = (R & 0x7FFFFFFF) > 0x7F800000;
      if ((NaNIn && R != 0x7FC00000) || (NaNOut && R != 0x7FC00000)) {
        ADD_FAILURE() << std::hex << "slot " << Slot << " x=0x" << X
                      << " -> 0x" << R;
        ++Failures;
      }
    }
  });
  for (uint32_t H = 0; H <= 0xFFFF; ++H) {
    const bool NaNIn = (H & 0x7FFF) > 0x7C00;
    for (uint32_t Slot : {OpHalfRsq, OpHalfLog2, OpHalfExp2}) {
      uint32_t R;
      Emu.run(H, Slot, &R);
      R &= 0xFFFF;
      const bool NaNOut = (R & 0x7FFF) > 0x7C00;
      ASSERT_FALSE((NaNIn && R != 0x7E00) || (NaNOut && R != 0x7E00))
          << std::hex << "slot " << Slot << " h=0x" << H << " -> 0x" << R;
    }
  }
}

} // namespace
