//===- GPUMathEmulatorTest.cpp - Special-function unit model -------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "intrinsics/GPUMathEmulator.h"
#include "intrinsics/GPUNumberFormats.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vgpu;

namespace {

uint32_t bitsOf(float F) {
  uint32_t X;
  std::memcpy(&X, &F, sizeof(X));
  return X;
}

constexpr uint32_t PosInf = 0x7F800000, NegInf = 0xFF800000;
constexpr uint32_t QNaN = 0x7FC00000, One = 0x3F800000;

struct Case {
  uint32_t In;
  uint32_t Out;
};

class GPUMathEmulatorTest : public ::testing::Test {
protected:
  GPUMathEmulator Emu;

  void check(uint32_t Slot, std::initializer_list<Case> Cases) {
    for (const Case &C : Cases) {
      uint32_t Out = 0xDEADBEEF;
      Emu.run(C.In, Slot, &Out);
      EXPECT_EQ(Out, C.Out) << std::hex << "slot " << Slot << " x=0x" << C.In;
    }
  }
};

TEST_F(GPUMathEmulatorTest, Reciprocal) {
  check(OpRcp, {{bitsOf(2.0f), bitsOf(0.5f)},
                {bitsOf(-0.25f), bitsOf(-4.0f)},
                {0x7E800000, 0x00800000},
                {0x7E800001, 0x00000000},
                {0xFE800001, 0x80000000},
                {0xFF000000, 0x80000000},
                {0x00000001, PosInf},
                {0x80000001, NegInf},
                {0x80000000, NegInf},
                {NegInf, 0x80000000},
                {PosInf, 0x00000000},
                {0xFFC00001, QNaN},
                {0x00800000, 0x7E800000}});
}

TEST_F(GPUMathEmulatorTest, ReciprocalSquareRoot) {
  check(OpRsq, {{bitsOf(4.0f), bitsOf(0.5f)},
                {bitsOf(0.25f), bitsOf(2.0f)},
                {0x80000000, NegInf},
                {0x80000001, NegInf}, // a denormal counts as -0
                {bitsOf(-1.0f), QNaN},
                {NegInf, QNaN},
                {0, PosInf},
                {PosInf, 0},
                {0x7F800001, QNaN}});
  // 2.0 goes through entry 64: its first coefficient is sqrt(1/2) * 2^26.
  uint32_t R;
  Emu.run(bitsOf(2.0f), OpRsq, &R);
  EXPECT_EQ(R, 0x3F3504F3u);
}

TEST_F(GPUMathEmulatorTest, SquareRoot) {
  check(OpSqrt, {{bitsOf(4.0f), bitsOf(2.0f)},
                 {bitsOf(0.25f), bitsOf(0.5f)},
                 {0x80000000, 0x80000000},
                 {0x00000001, 0x00000000},
                 {0x80000001, 0x80000000},
                 {bitsOf(-4.0f), QNaN},
                 {NegInf, QNaN},
                 {PosInf, PosInf},
                 {bitsOf(2.0f), 0x3FB504F3}});
}

TEST_F(GPUMathEmulatorTest, Exponential) {
  check(OpExp2, {{One, bitsOf(2.0f)},
                 {bitsOf(0.5f), 0x3FB504F3},
                 {bitsOf(-1.0f), bitsOf(0.5f)},
                 {bitsOf(-126.0f), 0x00800000},
                 {bitsOf(-126.5f), 0x00000000},
                 {bitsOf(-125.5f), 0x00B504F3},
                 {0x42FFFAE1, 0x7F7E3B37}, // 127.99
                 {bitsOf(128.0f), PosInf},
                 {bitsOf(10.0f), bitsOf(1024.0f)},
                 {0x00000001, One},
                 {0x807FFFFF, One},
                 {0x80000000, One},
                 {NegInf, 0},
                 {PosInf, PosInf},
                 {0x7FC00001, QNaN}});
}

TEST_F(GPUMathEmulatorTest, Logarithm) {
  check(OpLog2, {{bitsOf(2.0f), One},
                 {bitsOf(0.5f), bitsOf(-1.0f)},
                 {bitsOf(1024.0f), bitsOf(10.0f)},
                 {bitsOf(3.0f), 0x3FCAE00D},
                 {0x3F800001, 0x3438AA3C},
                 {0x3F7FFFFF, 0xB3B8AA3C},
                 {0x3FFFFFFF, 0x3F7FFFFF},
                 {0x00800000, bitsOf(-126.0f)},
                 {0x00000001, NegInf},
                 {0x80000000, NegInf},
                 {One, 0},
                 {PosInf, PosInf},
                 {NegInf, QNaN},
                 {bitsOf(-2.0f), QNaN},
                 {0xFFC00000, QNaN}});
}

TEST_F(GPUMathEmulatorTest, Sine) {
  check(OpSin, {{One, 0x3F576AA3},
                {0x40490FDB, 0xB3BBBD2D}, // pi
                {bitsOf(100.0f), 0xBF01A12D},
                {bitsOf(-3.0f), 0xBE1081C3},
                {0x00800000, 0x00800000},
                {0x80800000, 0x80800000},
                {0x01000000, 0x00FFFFFF},
                {0x7F7FFFFF, 0x32C90FDA},
                {0x80000001, 0x80000000},
                {PosInf, QNaN},
                {0x7FC00000, QNaN}});
}

TEST_F(GPUMathEmulatorTest, Cosine) {
  check(OpCos, {{One, 0x3F0A5140},
                {0x40490FDB, bitsOf(-1.0f)},
                {0x3FC90FDB, 0xB33BBD2D}, // pi/2
                {bitsOf(100.0f), 0x3F5CC0EE},
                {0x00000001, One},
                {0x80000000, One},
                {NegInf, QNaN}});
}

TEST_F(GPUMathEmulatorTest, SineOfHalfPiTimes) {
  check(OpSinHalfPi, {{bitsOf(0.5f), 0x3F3504F2},
                      {One, One},
                      {bitsOf(-1.0f), bitsOf(-1.0f)},
                      {bitsOf(1.5f), QNaN},
                      {0x00000001, 0},
                      {0x80000001, 0x80000000},
                      {0x3F7FFFEF, One},
                      {PosInf, QNaN}});
}

TEST_F(GPUMathEmulatorTest, HalfReciprocalSquareRoot) {
  check(OpHalfRsq, {{0x4400, 0x7C003800},
                    {0x4000, 0x7C0039A8},
                    {0x3C01, 0x7C003BFF},
                    {0x7BFF, 0x7C001C00},
                    {0x0400, 0x7C005800},
                    {0x0001, 0x7C007C00},
                    {0xBC00, 0x7C007E00},
                    {0x8000, 0x7C00FC00},
                    {0xFC00, 0x7C007E00},
                    {0x7C00, 0x7C000000},
                    {0x7E01, 0x7C007E00}});
  EXPECT_EQ(Emu.halfRsq2(0x44003C00), 0x38003C00u);
}

TEST_F(GPUMathEmulatorTest, HalfLogarithm) {
  const std::pair<uint16_t, uint16_t> Cases[] = {
      {0x4000, 0x3C00}, {0x3800, 0xBC00}, {0x0400, 0xCB00}, {0x4200, 0x3E57},
      {0x3E00, 0x38AE}, {0x3E01, 0x38AE}, {0x3C08, 0x21BF}, {0x3FF8, 0x3BF4},
      {0x3BFF, 0x91C5}, {0x7BFF, 0x4BFF}, {0x3C00, 0x0000}, {0x0001, 0xFC00},
      {0x8000, 0xFC00}, {0x7C00, 0x7C00}, {0xFC00, 0x7E00}, {0xC000, 0x7E00},
      {0x7E00, 0x7E00}, {0x6400, 0x4900}, // 1024 -> 10.0
  };
  for (auto [In, Out] : Cases)
    EXPECT_EQ(Emu.halfLog2(In), Out) << std::hex << In;
  // The slot passes only the low half; the high half is log2(+0).
  uint32_t R;
  Emu.run(0xABCD3C00, OpHalfLog2, &R);
  EXPECT_EQ(R, 0xFC000000u);
  EXPECT_EQ(Emu.halfLog2x2(0x38004000), 0xBC003C00u);
}

TEST_F(GPUMathEmulatorTest, HalfExponential) {
  check(OpHalfExp2, {{0x0000, 0x3C003C00},
                     {0x3C00, 0x3C004000},
                     {0xBC00, 0x3C003800},
                     {0xCB00, 0x3C000400},
                     {0xCB01, 0x3C000000},
                     {0x3800, 0x3C003DA8},
                     {0x4BFF, 0x3C007BF5},
                     {0x4C00, 0x3C007C00},
                     {0x8001, 0x3C003C00},
                     {0xFC00, 0x3C000000},
                     {0x7C00, 0x3C007C00},
                     {0xFE00, 0x3C007E00}});
  EXPECT_EQ(Emu.halfExp2x2(0x3C00BC00), 0x40003800u);
}

TEST(GPUMathEmulator, EmptySlotIsFatal) {
  GPUMathEmulator Emu;
  uint32_t Out = 7;
  EXPECT_THROW(Emu.run(0, 8, &Out), FatalError);
  EXPECT_THROW(Emu.run(0, 12, &Out), FatalError);
  EXPECT_EQ(Out, 7u);
}

TEST(GPUMathEmulator, FoldingEntries) {
  EXPECT_EQ(emulateExp2(One), 0x40000000u);
  EXPECT_EQ(emulateExp2(bitsOf(0.5f)), 0x3FB504F3u);
  EXPECT_EQ(emulateExp2(bitsOf(-126.0f)), 0x00800000u);
  EXPECT_EQ(emulateExp2(bitsOf(128.0f)), PosInf);
  for (float X : {0.5f, -3.0f, 7.25f})
    EXPECT_EQ(exp2Fallback(bitsOf(X), 0), floatExp2(bitsOf(X), 0)) << X;
  EXPECT_EQ(exp2Fallback(bitsOf(3.0f), 1), One);
}

} // namespace
