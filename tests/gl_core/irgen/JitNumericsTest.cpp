// The numbers the generated maths computes, run on the host through the JIT
// harness and compared with <cmath> and plain C++ references. Each check
// names its bound and the reason for it; special values are exact.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"
#include "JitHarness.h"
#include "JitNumericsSupport.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <gtest/gtest-spi.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <random>
#include <functional>
#include <algorithm>

using namespace llvm;

namespace vglc_test {

namespace {
constexpr uint32_t SafeNormalize = 1u << 27;
const double Pi32 = double(float(M_PI));
} // namespace

class JitNumerics : public IRGenFixture {
protected:
  JitHarness Jit;
};

// The harness itself: copies, binds and refuses by name.
TEST_F(JitNumerics, HarnessBindsGPUCallsAndNamesTheUnmappedOnes) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "h", {G.floatTy, G.halfTy, G.i32Ty});
  // Folded (rcp.f32), own meaning (max.f16: the folder has no 16-bit
  // min/max), LLVM's own (sqrt) and integer vendor calls.
  Value *R = G.createCall1(
      dyn_cast<Function>(G.intrinsicCache->getUniform(G.floatTy, G.floatTy, 51, 1)),
      F->getArg(0), "", 0);
  Value *M = G.createCall2(
      dyn_cast<Function>(G.intrinsicCache->getUniform(G.halfTy, G.halfTy, 28, 2)),
      F->getArg(1), ConstantFP::get(G.halfTy, 0.5), "", 0);
  Value *Q = G.createCall1(
      dyn_cast<Function>(G.intrinsicCache->getUniform(G.floatTy, G.floatTy, 11, 1)),
      F->getArg(0), "", 0);
  Value *B = G.createCall1(
      dyn_cast<Function>(G.intrinsicCache->getUniform(G.i32Ty, G.i32Ty, 168, 1)),
      F->getArg(2), "", 0);
  JitKernel K = Jit.compile(*F, {R, M, Q, B});
  ASSERT_TRUE(K.valid());
  EXPECT_EQ(K.numInputs(), 3u);
  EXPECT_EQ(K.numOutputs(), 4u);
  std::vector<uint64_t> Out =
      K.run({floatBits(4.0f), halfBits(0.25), 0x00000001});
  EXPECT_EQ(bitsFloat(uint32_t(Out[0])), 0.25f);
  EXPECT_EQ(halfValue(uint16_t(Out[1])), 0.5);
  EXPECT_EQ(bitsFloat(uint32_t(Out[2])), 2.0f);
  EXPECT_EQ(Out[3], 0x80000000u);
  // A NaN on one side of max gives the other side.
  EXPECT_EQ(halfValue(uint16_t(K.run({0, 0x7E00, 0})[1])), 0.5);
  std::vector<std::string> Called = Jit.calledHostFunctions();
  EXPECT_EQ(Called, (std::vector<std::string>{"llvm.vgpu.bfrev.i32",
                                              "llvm.vgpu.max.f16",
                                              "llvm.vgpu.rcp.f32"}));

  // A bound function wins over the folder.
  Jit.bind("llvm.vgpu.rcp", [](JitHostCall &C) {
    C.setF(-C.f(0));
    return true;
  });
  JitKernel Bound = Jit.compile(*F, {R});
  EXPECT_EQ(Bound.call({3.0, 0.0, 0.0})[0], -3.0);

  // The pre-scaling intrinsic of the 16-bit vec3 has no host meaning.
  Function *U = openFunction(G, "u", {G.halfTy});
  auto *V3 = FixedVectorType::get(G.halfTy, 3);
  Value *S = G.createCall1(
      dyn_cast<Function>(G.intrinsicCache->getUniform(V3, V3, 153, 1)),
      ConstantVector::getSplat(ElementCount::getFixed(3),
                               ConstantFP::get(G.halfTy, 1.0)),
      "", 0);
  EXPECT_NONFATAL_FAILURE(
      EXPECT_FALSE(Jit.compile(*U, {S}).valid()),
      "unmapped vendor call llvm.vgpu.scale.v3f16");
}

TEST_F(JitNumerics, CanonicalizeFlushesOnlyUnderAFlushingDenormalMode) {
  LLVMIRGen &G = generator(4);
  for (bool Flush : {false, true}) {
    SCOPED_TRACE(Flush);
    Function *F = openFunction(G, Flush ? "flush" : "keep", {G.halfTy});
    if (Flush)
      F->addFnAttr("denormal-fp-math", "preserve-sign,preserve-sign");
    Function *Canon =
        Intrinsic::getDeclaration(G.module, Intrinsic::canonicalize, {G.halfTy});
    Value *C = G.createCallInst(Canon, {F->getArg(0)}, "", 0);
    JitKernel K = Jit.compile(*F, {C});
    ASSERT_TRUE(K.valid());
    EXPECT_EQ(K.run({0x8001})[0], Flush ? 0x8000u : 0x8001u);
    EXPECT_EQ(K.run({0x03FF})[0], Flush ? 0x0000u : 0x03FFu);
    EXPECT_EQ(K.run({0x3C00})[0], 0x3C00u);
    EXPECT_EQ(K.run({0x7C01})[0], 0x7E01u); // quietened
  }
}

// Reduction into [-pi, pi) before sin and cos; the sine of the reduced
// argument is the sine of the argument. Bound: the reduction is computed in
// float, x*(1/2pi) + 0.5 then fract then *2pi - pi, so the reduced value is
// off by a few float ulps of |x|/2pi scaled back by 2pi: 4 * 2^-23 * (|x| +
// pi), which bounds |sin(r) - sin(x)| too.
TEST_F(JitNumerics, TrigReductionKeepsTheSine) {
  LLVMIRGen &G = familyGenerator(0);
  Function *F = openFunction(G, "reduce", {G.floatTy});
  IROperand *R = G.reduceTrigArgument(valuesOperand(G, {F->getArg(0)}), false);
  Value *Reduced = R->info->getComponent(0);
  Value *Sine = G.emitUnaryMathBuiltin(R, 62)->info->getComponent(0);
  JitKernel K = Jit.compile(*F, {Reduced, Sine});
  ASSERT_TRUE(K.valid());
  std::vector<double> Xs = {0.0,   1.0,      -1.0,    3.0,     -3.0,
                            3.14159274, -3.14159274, 6.28318548, 10.0,
                            -100.0, 1000.0, 12345.678, -98765.4};
  std::mt19937 Rng(25);
  std::uniform_real_distribution<float> Wide(-4096.0f, 4096.0f);
  for (int I = 0; I < 2000; ++I)
    Xs.push_back(Wide(Rng));
  for (double X : Xs) {
    SCOPED_TRACE(X);
    std::vector<double> Out = K.call({X});
    EXPECT_GE(Out[0], -Pi32 - 1e-6);
    EXPECT_LE(Out[0], Pi32 + 1e-6);
    double Bound = 4 * std::ldexp(1.0, -23) * (std::fabs(X) + Pi32) + 1e-6;
    EXPECT_NEAR(std::sin(Out[0]), std::sin(double(float(X))), Bound);
    // The host's sine of the reduced value, as the GPU would take it.
    EXPECT_NEAR(Out[1], std::sin(Out[0]), 1e-6);
  }
}

// The 16-bit reduction on family 0 runs in half: the reduced value is
// within a few half ulps of 2pi: 4 * 2^-10 * (|x| + pi).
TEST_F(JitNumerics, HalfTrigReductionKeepsTheSine) {
  LLVMIRGen &G = familyGenerator(0);
  Function *F = openFunction(G, "reduce16", {G.halfTy});
  IROperand *R =
      G.reduceTrigArgument(valuesOperand(G, {F->getArg(0)}, Half), false);
  JitKernel K = Jit.compile(*F, {R->info->getComponent(0)});
  ASSERT_TRUE(K.valid());
  for (double X = -64.0; X <= 64.0; X += 0.125) {
    SCOPED_TRACE(X);
    double Out = K.call({X})[0];
    double Bound = 4 * std::ldexp(1.0, -10) * (std::fabs(X) + Pi32);
    EXPECT_LE(std::fabs(Out), Pi32 + Bound);
    EXPECT_NEAR(std::sin(Out), std::sin(X), Bound);
  }
}

// normalize of 16-bit vectors with the exponent pre-scaling: large vectors
// whose squares overflow half and tiny ones whose squares underflow still
// give unit vectors. Bound 2^-7 per component: the scaled squares, their
// sum, rsq and the products each round to half (2^-11 relative each) and
// the 16-bit rsq of the folder is a few ulps.
TEST_F(JitNumerics, HalfNormalizeWithPrescaling) {
  for (unsigned Size : {2u, 4u}) {
    SCOPED_TRACE(Size);
    LLVMIRGen &G = familyGenerator(0, SafeNormalize);
    std::vector<Type *> Params(Size, G.halfTy);
    Function *F = openFunction(G, "normalize" + std::to_string(Size), Params);
    std::vector<Value *> Args;
    for (Argument &A : F->args())
      Args.push_back(&A);
    IROperand *N =
        G.emitGeometricBuiltin(valuesOperand(G, Args, Half), nullptr, 142, false);
    JitKernel K = Jit.compile(*F, components(N));
    ASSERT_TRUE(K.valid());
    std::vector<std::vector<double>> Cases = {
        {3.0, 4.0, 0.0, 12.0},        {60000.0, 60000.0, 1.0, -60000.0},
        {0.001, -0.0002, 0.0005, 0.0}, {1.0, 0.0, 0.0, 0.0},
        {-2.0, -2.0, -2.0, -2.0},     {6e-5, 6e-5, -6e-5, 6e-5}};
    std::mt19937 Rng(Size);
    std::uniform_real_distribution<double> Any(-1000.0, 1000.0);
    for (int I = 0; I < 200; ++I)
      Cases.push_back({Any(Rng), Any(Rng), Any(Rng), Any(Rng)});
    for (std::vector<double> C : Cases) {
      C.resize(Size);
      for (double &X : C)
        X = halfValue(halfBits(X));
      double Len = 0;
      for (double X : C)
        Len += X * X;
      Len = std::sqrt(Len);
      std::vector<double> Out = K.call(C);
      for (unsigned I = 0; I < Size; ++I)
        EXPECT_NEAR(Out[I], C[I] / Len, std::ldexp(1.0, -7))
            << "component " << I << " of case " << C[0];
    }
  }
}


//===-- Min, max, abs and bit fields ---------------------------------------===//


// NMin and NMax: a NaN on one side yields the other, two NaNs yield A; the
// GLSL form is the plain GPU min and max.
TEST_F(JitNumerics, NanAwareMinAndMax) {
  LLVMIRGen &G = generator(4, nullptr, true);
  const double NaN = std::nan(""), Inf = INFINITY;
  struct Row {
    double A, B, Min, Max;
  };
  const Row Rows[] = {
      {NaN, 2.0, 2.0, 2.0},    {2.0, NaN, 2.0, 2.0},   {1.0, 2.0, 1.0, 2.0},
      {-Inf, 3.0, -Inf, 3.0},  {Inf, -Inf, -Inf, Inf}, {-0.0, 5.0, -0.0, 5.0},
      {NaN, NaN, NaN, NaN},    {-7.5, -7.25, -7.5, -7.25},
  };
  for (bool Sixteen : {false, true}) {
    Param P{Sixteen ? f16 : f32, Sixteen ? Half : 0};
    auto Emit = [](unsigned Code) {
      return [Code](LLVMIRGen &G, std::vector<IROperand *> O) {
        return G.emitMinMax(O[0], O[1], Code, true);
      };
    };
    JitKernel Min = kernel(Jit, G, "nmin", {{P, P}, {P, P}}, Emit(93));
    JitKernel Max = kernel(Jit, G, "nmax", {{P, P}, {P, P}}, Emit(94));
    ASSERT_TRUE(Min.valid() && Max.valid());
    for (const Row &R : Rows) {
      SCOPED_TRACE(std::to_string(R.A) + " " + std::to_string(R.B) +
                   (Sixteen ? " f16" : " f32"));
      // Lane 0 is (A, B), lane 1 (B, A): the vector selects per lane.
      std::vector<double> N = Min.call({R.A, R.B, R.B, R.A});
      std::vector<double> X = Max.call({R.A, R.B, R.B, R.A});
      EXPECT_TRUE(sameBitsOrBothNaN(N[0], R.Min)) << N[0];
      EXPECT_TRUE(sameBitsOrBothNaN(X[0], R.Max)) << X[0];
      if (!std::isnan(R.A) && !std::isnan(R.B) && R.A != R.B) {
        EXPECT_EQ(N[1], R.Min);
        EXPECT_EQ(X[1], R.Max);
      }
      if (std::isnan(R.A) != std::isnan(R.B)) {
        EXPECT_EQ(N[1], std::isnan(R.A) ? R.B : R.A);
      }
    }
  }
}

TEST_F(JitNumerics, AbsOfIntegersFloatsAndEightBitValues) {
  LLVMIRGen &G = generator(4);
  G.nativeIntegers = true;
  auto Abs = [](LLVMIRGen &G, std::vector<IROperand *> O) {
    return G.emitAbs(O[0]);
  };
  JitKernel I32 = kernel(Jit, G, "iabs", {{{u32, S}}}, Abs);
  JitKernel I8 = kernel(Jit, G, "babs", {{{u16, Byte | S}}}, Abs);
  JitKernel F16 = kernel(Jit, G, "habs", {{{f16, Half}}}, Abs);
  for (int64_t V : {0ll, 1ll, -1ll, 123456ll, -123456ll, -2147483647ll})
    EXPECT_EQ(int32_t(I32.run({uint64_t(V)})[0]), std::abs(int32_t(V)));
  // The 8-bit value is the low byte of its carrier, sign-extended first;
  // the carrier holds abs(-128).
  for (unsigned B = 0; B < 256; ++B) {
    int Want = std::abs(int(int8_t(B)));
    EXPECT_EQ(int16_t(I8.run({0x5500u | B})[0]), Want) << B;
  }
  for (uint32_t H = 0; H < 0x10000; ++H)
    if (!std::isnan(halfValue(uint16_t(H)))) {
      ASSERT_EQ(F16.run({H})[0], H & 0x7FFF) << H;
    }
}

// bitfieldExtract and bitfieldInsert over every offset and width, signed and
// unsigned, 32- and 16-bit; bitfieldReverse and bitCount.
TEST_F(JitNumerics, BitFieldsOverOffsetsAndWidths) {
  LLVMIRGen &G = generator(4);
  G.nativeIntegers = true;
  auto Extract = [](LLVMIRGen &G, std::vector<IROperand *> O) {
    return G.emitBitfieldExtract(O[0], O[1], O[2], false);
  };
  auto Insert = [](LLVMIRGen &G, std::vector<IROperand *> O) {
    return G.emitBitfieldInsert(O[0], O[1], O[2], O[3], false);
  };
  for (unsigned W : {32u, 16u}) {
    SCOPED_TRACE(W);
    Param V = {W == 32 ? u32 : u16, W == 32 ? 0u : Half};
    Param SV = {V.Ty, V.Flags | S}, UV = {V.Ty, V.Flags | U};
    Param Int = {u32, S};
    JitKernel ES = kernel(Jit, G, "exs", {{SV}, {Int}, {Int}}, Extract);
    JitKernel EU = kernel(Jit, G, "exu", {{UV}, {Int}, {Int}}, Extract);
    JitKernel In = kernel(Jit, G, "ins", {{UV}, {UV}, {Int}, {Int}}, Insert);
    ASSERT_TRUE(ES.valid() && EU.valid() && In.valid());
    uint64_t Mask = W == 32 ? 0xFFFFFFFFull : 0xFFFFull;
    for (uint64_t Value : {0xF00DCAFEull, 0x12345678ull, 0x80000001ull,
                           0xFFFFFFFFull, 0ull}) {
      Value &= Mask;
      uint64_t Other = (~Value * 0x9E3779B9ull) & Mask;
      for (unsigned Off = 0; Off <= W; ++Off)
        for (unsigned Bits = 0; Off + Bits <= W; ++Bits) {
          uint64_t Field = Bits == 64 ? Value : (Value >> Off) &
                                                    ((1ull << Bits) - 1);
          if (Off == W)
            Field = 0;
          uint64_t Signed = Field;
          if (Bits && (Field >> (Bits - 1)) & 1)
            Signed = (Field | ~((1ull << Bits) - 1)) & Mask;
          uint64_t FieldMask = Bits == 0 ? 0 : ((((1ull << Bits) - 1)) << Off) & Mask;
          uint64_t Inserted = (Value & ~FieldMask) | ((Other << Off) & FieldMask);
          ASSERT_EQ(EU.run({Value, Off, Bits})[0], Field)
              << std::hex << Value << " at " << std::dec << Off << "+" << Bits;
          ASSERT_EQ(ES.run({Value, Off, Bits})[0], Signed)
              << std::hex << Value << " at " << std::dec << Off << "+" << Bits;
          ASSERT_EQ(In.run({Value, Other, Off, Bits})[0] & Mask, Inserted)
              << std::hex << Value << " at " << std::dec << Off << "+" << Bits;
        }
    }
  }
  // bitfieldReverse: 32-bit values, every 16-bit value without the keep
  // flag (0x0001 gives 0x8000), every 8-bit one.
  auto Reverse = [](bool Keep) {
    return [Keep](LLVMIRGen &G, std::vector<IROperand *> O) {
      return G.emitBitfieldReverse(O[0], Keep);
    };
  };
  JitKernel R32 = kernel(Jit, G, "rev32", {{{u32, U}}}, Reverse(true));
  JitKernel R16 = kernel(Jit, G, "rev16", {{{u16, Half | U}}}, Reverse(false));
  JitKernel R8 = kernel(Jit, G, "rev8", {{{u16, Byte | U}}}, Reverse(false));
  JitKernel Count = kernel(Jit, G, "cnt8", {{{u16, Byte | U}}},
                           [](LLVMIRGen &G, std::vector<IROperand *> O) {
                             return G.emitBitCount(O[0]);
                           });
  auto Rev = [](uint64_t X, unsigned W) {
    uint64_t R = 0;
    for (unsigned I = 0; I < W; ++I)
      R |= ((X >> I) & 1) << (W - 1 - I);
    return R;
  };
  std::mt19937 Rng(5);
  for (int I = 0; I < 1000; ++I) {
    uint32_t X = Rng();
    ASSERT_EQ(R32.run({X})[0], Rev(X, 32)) << X;
  }
  EXPECT_EQ(R16.run({0x0001})[0], 0x8000u);
  for (uint64_t X = 0; X < 0x10000; ++X) {
    ASSERT_EQ(R16.run({X})[0], Rev(X, 16)) << X;
    ASSERT_EQ(Count.run({X})[0], uint64_t(__builtin_popcount(X & 0xFF))) << X;
  }
  for (uint64_t X = 0; X < 0x100; ++X)
    ASSERT_EQ(R8.run({X})[0] & 0xFF, Rev(X, 8)) << X;
}

//===-- Pack and unpack ----------------------------------------------------===//


TEST_F(JitNumerics, PackBuiltinsAgainstTheirDefinitions) {
  LLVMIRGen &G = generator(4);
  auto Pack = [](unsigned Code) {
    return [Code](LLVMIRGen &G, std::vector<IROperand *> O) {
      return G.emitPackBuiltin(O[0], Code);
    };
  };
  std::vector<float> Sample = {-1.5f, -1.0f, -0.5f, -0.0f, 0.0f, 0.25f, 0.5f,
                               1.0f,  2.0f,  1e-8f, -1e-8f, 65504.0f, 1e6f};
  std::mt19937 Rng(7);
  std::uniform_real_distribution<float> Unit(-1.2f, 1.2f);
  for (int I = 0; I < 4000; ++I)
    Sample.push_back(Unit(Rng));
  // Every product that is a tie of the rounding.
  for (int I = 0; I <= 255; ++I)
    Sample.push_back((I + 0.5f) / 255.0f);
  for (unsigned Code : {120u, 122u, 124u, 126u, 128u}) {
    SCOPED_TRACE(Code);
    unsigned N = Code >= 126 ? 4 : 2;
    JitKernel K = kernel(Jit, G, "pack", {std::vector<Param>(N, {f32, 0})},
                         Pack(Code));
    ASSERT_TRUE(K.valid());
    for (size_t I = 0; I + N <= Sample.size(); ++I) {
      std::vector<float> V(Sample.begin() + I, Sample.begin() + I + N);
      std::vector<uint64_t> In;
      for (float X : V)
        In.push_back(floatBits(X));
      ASSERT_EQ(K.run(In)[0], refPack(Code, V)) << V[0] << " " << V[1];
    }
  }
  JitKernel Snorm = kernel(Jit, G, "snorm", {{{f32, 0}, {f32, 0}}}, Pack(120));
  EXPECT_EQ(Snorm.call({-1.5, 0.5})[0], double(0x40008001u));

  // mediump packUnorm4x8 and packSnorm4x8 run in half: the scaled value is
  // rounded to half (0.125 apart near 255) before roundne, so a byte may
  // differ by one from the float definition; every half in range.
  for (unsigned Code : {126u, 128u}) {
    SCOPED_TRACE(Code);
    JitKernel K = kernel(Jit, G, "pack16", {std::vector<Param>(4, {f16, Half})},
                         Pack(Code));
    ASSERT_TRUE(K.valid());
    for (uint32_t H = 0; H < 0x10000; ++H) {
      double X = halfValue(uint16_t(H));
      if (std::isnan(X))
        continue;
      uint32_t Got = uint32_t(K.run({H, H, H, H})[0]);
      uint32_t Want = refPack(Code, std::vector<float>(4, float(X)));
      int Diff = int(int8_t(Got & 0xFF)) - int(int8_t(Want & 0xFF));
      if (Code == 128)
        Diff = int(Got & 0xFF) - int(Want & 0xFF);
      ASSERT_LE(std::abs(Diff), 1) << X;
      ASSERT_EQ(Got, (Got & 0xFF) * 0x01010101u) << X;
    }
  }
}

TEST_F(JitNumerics, UnpackBuiltinsOverTheirInputs) {
  LLVMIRGen &G = generator(4);
  auto Unpack = [](unsigned Code) {
    return [Code](LLVMIRGen &G, std::vector<IROperand *> O) {
      return G.emitUnpackBuiltin(O[0], Code);
    };
  };
  Param Word = {u32, U};
  JitKernel S8 = kernel(Jit, G, "us8", {{Word}}, Unpack(127));
  JitKernel U8 = kernel(Jit, G, "uu8", {{Word}}, Unpack(129));
  JitKernel S16 = kernel(Jit, G, "us16", {{Word}}, Unpack(121));
  JitKernel U16 = kernel(Jit, G, "uu16", {{Word}}, Unpack(123));
  JitKernel H = kernel(Jit, G, "uh", {{Word}}, Unpack(125));
  ASSERT_TRUE(S8.valid() && U8.valid() && S16.valid() && U16.valid() &&
              H.valid());
  // Four 0x80 bytes: -128/127 clamps to -1.
  for (double V : S8.call({double(0x80808080u)}))
    EXPECT_EQ(V, -1.0);
  // Bound: the reciprocal scale and the product each round once, 2^-23
  // relative to the exact quotient.
  auto Near = [](double Got, double Want) {
    return std::fabs(Got - Want) <= std::ldexp(std::fabs(Want), -23);
  };
  for (uint32_t B = 0; B < 256; ++B) {
    uint32_t W = B | (B ^ 0xFF) << 8 | ((B + 1) & 0xFF) << 16 | (255 - B) << 24;
    std::vector<double> S = S8.call({double(W)}), U = U8.call({double(W)});
    for (unsigned L = 0; L < 4; ++L) {
      uint32_t F = (W >> (8 * L)) & 0xFF;
      ASSERT_TRUE(Near(U[L], F / 255.0)) << F;
      ASSERT_TRUE(Near(S[L], std::max(int8_t(F) / 127.0, -1.0))) << F;
    }
  }
  for (uint32_t V = 0; V < 0x10000; ++V) {
    uint32_t W = V | (V ^ 0xFFFF) << 16;
    std::vector<double> S = S16.call({double(W)}), U = U16.call({double(W)});
    for (unsigned L = 0; L < 2; ++L) {
      uint32_t F = L ? V ^ 0xFFFF : V;
      ASSERT_TRUE(Near(U[L], F / 65535.0)) << F;
      ASSERT_TRUE(Near(S[L], std::max(int16_t(F) / 32767.0, -1.0))) << F;
    }
    // Every half comes back bit for bit.
    std::vector<uint64_t> Hb = H.run({W});
    ASSERT_EQ(Hb[0], V);
    ASSERT_EQ(Hb[1], V ^ 0xFFFF);
  }
}

// Under the 16-bit flush mode (shaderFlags bit 9, with the function's
// denormal mode flushing) denormal halves unpack as zeros of their sign,
// NaNs come back quiet and every other half unchanged.
TEST_F(JitNumerics, UnpackHalfFlushesDenormalsUnderTheFlushMode) {
  LLVMIRGen &G = generator(4);
  G.shaderFlags |= ShaderFlagFlushDenorm16;
  Function *F = openFunction(G, "uhflush", {G.i32Ty});
  F->addFnAttr("denormal-fp-math", "preserve-sign,preserve-sign");
  IROperand *Out =
      G.emitUnpackBuiltin(valuesOperand(G, {F->getArg(0)}, U), 125);
  JitKernel K = Jit.compile(*F, {Out->info->getComponent(0),
                                 Out->info->getComponent(1)});
  ASSERT_TRUE(K.valid());
  for (uint32_t V = 0; V < 0x10000; ++V) {
    uint32_t Exp = (V >> 10) & 0x1F, Frac = V & 0x3FF;
    uint32_t Want = V;
    if (Exp == 0 && Frac)
      Want = V & 0x8000;
    else if (Exp == 0x1F && Frac)
      Want = V | 0x200;
    std::vector<uint64_t> R = K.run({V | V << 16});
    ASSERT_EQ(R[0], Want) << std::hex << V;
    ASSERT_EQ(R[1], Want) << std::hex << V;
  }
}

//===-- Exponential, hyperbolic and inverse trigonometric forms -----------===//


TEST_F(JitNumerics, FloatingFormsAgainstCMath) {
  std::mt19937 Rng(145);
  for (const FloatForm &Form : FloatForms) {
    for (bool Sixteen : {false, true}) {
      SCOPED_TRACE(std::string(Form.Name) + (Sixteen ? " f16" : " f32") + ": " +
                   Form.Why);
      LLVMIRGen &G = generator(4);
      Param P = {Sixteen ? f16 : f32, Sixteen ? Half : 0};
      JitKernel K = kernel(Jit, G, Form.Name, {{P}},
                           [&](LLVMIRGen &G, std::vector<IROperand *> O) {
                             return Form.Emit(G, O[0]);
                           });
      ASSERT_TRUE(K.valid());
      std::vector<double> Xs;
      if (Sixteen) {
        // Every half in the domain whose result is a finite half.
        for (uint32_t H = 0; H < 0x10000; ++H) {
          double X = halfValue(uint16_t(H));
          double Hi = Form.HalfHi ? Form.HalfHi : Form.Hi;
          if (X >= Form.Lo && X <= Hi && std::fabs(Form.Ref(X)) < 65504)
            Xs.push_back(X);
        }
      } else {
        Xs = {Form.Lo, Form.Hi, 0.5 * (Form.Lo + Form.Hi)};
        bool Logarithmic = Form.Lo > 0 && Form.Hi / Form.Lo > 1e6;
        std::uniform_real_distribution<double> D(
            Logarithmic ? std::log(Form.Lo) : Form.Lo,
            Logarithmic ? std::log(Form.Hi) : Form.Hi);
        for (int I = 0; I < 3000; ++I) {
          double X = D(Rng);
          Xs.push_back(double(float(Logarithmic ? std::exp(X) : X)));
        }
      }
      unsigned Bad = 0;
      for (double X : Xs) {
        double R = Form.Ref(X), Got = K.call({X})[0];
        double B = Form.Bound(X, R, Sixteen);
        if (!(std::fabs(Got - R) <= B) && Bad++ < 5)
          ADD_FAILURE() << Form.Name << "(" << X << ") = " << Got << ", want "
                        << R << " within " << B;
      }
      EXPECT_EQ(Bad, 0u) << Xs.size() << " inputs";
    }
  }
}

// Exact results the edge-case checks and the special-value paths give.
TEST_F(JitNumerics, SpecialValuesOfTheFloatingForms) {
  const double Inf = INFINITY;
  for (bool Remove : {false, true}) {
    SCOPED_TRACE(Remove);
    LLVMIRGen &G = generator(4);
    G.removeEdgeCaseCheck = Remove;
    Param P = {f32, 0};
    auto One = [&](const char *Name,
                   std::function<IROperand *(LLVMIRGen &, IROperand *)> E) {
      return kernel(Jit, G, Name, {{P}},
                    [E](LLVMIRGen &G, std::vector<IROperand *> O) {
                      return E(G, O[0]);
                    });
    };
    JitKernel Tanh = One("tanh", [](LLVMIRGen &G, IROperand *O) {
      return G.emitHyperbolic(O, 70);
    });
    JitKernel Atanh = One("atanh", [](LLVMIRGen &G, IROperand *O) {
      return G.emitInverseHyperbolic(O, 73);
    });
    JitKernel Atan = One("atan", [](LLVMIRGen &G, IROperand *O) {
      return G.emitAtan(O, nullptr);
    });
    if (Remove) {
      // Both exponentials overflow: inf * rcp(inf) is NaN without the check.
      EXPECT_TRUE(std::isnan(Tanh.call({100.0})[0]));
      EXPECT_TRUE(std::isinf(Atanh.call({-1.0})[0]));
      // The degree-11 polynomial: within 3.5e-6 of atan on [0, 1].
      EXPECT_NEAR(Atan.call({1.0})[0], M_PI / 4, 4e-6);
      EXPECT_NEAR(Atan.call({-3.0})[0], std::atan(-3.0), 4e-6);
      continue;
    }
    EXPECT_EQ(Tanh.call({100.0})[0], 1.0);
    EXPECT_EQ(Tanh.call({-100.0})[0], -1.0);
    // u = 0: the most negative float, halved.
    EXPECT_EQ(Atanh.call({-1.0})[0], double(-FLT_MAX * 0.5f));
    // u = 2 * rcp(0) is infinite, not replaced.
    EXPECT_EQ(Atanh.call({1.0})[0], Inf);
    EXPECT_EQ(Atan.call({Inf})[0], double(float(M_PI / 2)));
    EXPECT_EQ(Atan.call({-Inf})[0], -double(float(M_PI / 2)));
    EXPECT_EQ(Atan.call({-0.0})[0], 0.0);

    JitKernel Asin = One("asin", [](LLVMIRGen &G, IROperand *O) {
      return G.emitAsinAcos(O, 65);
    });
    JitKernel Acos = One("acos", [](LLVMIRGen &G, IROperand *O) {
      return G.emitAsinAcos(O, 66);
    });
    const double HalfPi = double(float(M_PI / 2)), Pi = double(float(M_PI));
    EXPECT_EQ(Asin.call({1.0})[0], HalfPi);
    EXPECT_EQ(Asin.call({-1.0})[0], -HalfPi);
    EXPECT_EQ(Acos.call({1.0})[0], 0.0);
    EXPECT_EQ(Acos.call({-1.0})[0], Pi);
    // At most 2^-42 in magnitude: the argument itself.
    EXPECT_TRUE(sameBitsOrBothNaN(Asin.call({-0.0})[0], -0.0));
    EXPECT_EQ(Asin.call({std::ldexp(1.0, -42)})[0], std::ldexp(1.0, -42));
    EXPECT_EQ(Asin.call({-std::ldexp(3.0, -44)})[0], -std::ldexp(3.0, -44));

    // atan2 at the axes and the infinities.
    JitKernel Atan2 = kernel(Jit, G, "atan2", {{P}, {P}},
                             [](LLVMIRGen &G, std::vector<IROperand *> O) {
                               return G.emitAtan(O[0], O[1]);
                             });
    EXPECT_EQ(Atan2.call({0.0, -1.0})[0], Pi);
    EXPECT_EQ(Atan2.call({-0.0, -1.0})[0], Pi);
    EXPECT_EQ(Atan2.call({1.0, 0.0})[0], HalfPi);
    EXPECT_EQ(Atan2.call({-1.0, -0.0})[0], -HalfPi);
    EXPECT_NEAR(Atan2.call({Inf, Inf})[0], M_PI / 4, 1e-5);
    EXPECT_NEAR(Atan2.call({Inf, -Inf})[0], 3 * M_PI / 4, 1e-5);
    EXPECT_NEAR(Atan2.call({-Inf, -Inf})[0], -3 * M_PI / 4, 1e-5);
    // Divisors beyond 2^126 are scaled before the reciprocal.
    EXPECT_NEAR(Atan2.call({1e38, 2e38})[0], std::atan2(1.0, 2.0), 1e-5);
  }
}

// atan2 over the plane (bound: atan's, the added pi rounds once more), pow
// against std::pow, fmod and cross against their definitions, and fma of
// mediump operands computed by one float mad.
TEST_F(JitNumerics, TwoArgumentForms) {
  LLVMIRGen &G = generator(4);
  Param P = {f32, 0}, H = {f16, Half};
  auto Two = [](std::function<IROperand *(LLVMIRGen &, IROperand *, IROperand *)> E) {
    return [E](LLVMIRGen &G, std::vector<IROperand *> O) {
      return E(G, O[0], O[1]);
    };
  };
  JitKernel Atan2 = kernel(Jit, G, "atan2", {{P}, {P}},
                           Two([](LLVMIRGen &G, IROperand *Y, IROperand *X) {
                             return G.emitAtan(Y, X);
                           }));
  JitKernel Atan2H = kernel(Jit, G, "atan2h", {{H}, {H}},
                            Two([](LLVMIRGen &G, IROperand *Y, IROperand *X) {
                              return G.emitAtan(Y, X);
                            }));
  JitKernel Pow = kernel(Jit, G, "pow", {{P}, {P}},
                         Two([](LLVMIRGen &G, IROperand *X, IROperand *Y) {
                           return G.emitPow(X, Y);
                         }));
  JitKernel Mod = kernel(Jit, G, "mod", {{P}, {P}},
                         Two([](LLVMIRGen &G, IROperand *X, IROperand *Y) {
                           return G.emitFMod(X, Y, false);
                         }));
  JitKernel Rem = kernel(Jit, G, "rem", {{P}, {P}},
                         Two([](LLVMIRGen &G, IROperand *X, IROperand *Y) {
                           return G.emitFMod(X, Y, true);
                         }));
  ASSERT_TRUE(Atan2.valid() && Atan2H.valid() && Pow.valid() && Mod.valid() &&
              Rem.valid());
  std::mt19937 Rng(146);
  std::uniform_real_distribution<double> D(-50, 50);
  for (int I = 0; I < 3000; ++I) {
    double Y = float(D(Rng)), X = float(D(Rng));
    SCOPED_TRACE(std::to_string(Y) + ", " + std::to_string(X));
    ASSERT_NEAR(Atan2.call({Y, X})[0], std::atan2(Y, X), 1.2e-5);
    double Yh = halfValue(halfBits(Y)), Xh = halfValue(halfBits(X));
    // Half: the quotient and the steps round to 11 bits; 2^-10 at pi.
    ASSERT_NEAR(Atan2H.call({Yh, Xh})[0], std::atan2(Yh, Xh), 5e-3);
    // mod: x - y * floor(x / y), the quotient rounded once: within a few
    // ULP of |x| (and of |y| when the floor moves by one at a tie).
    double M = X - Y * std::floor(X / Y);
    double Ulps = 4 * (ulpOf(X, false) + ulpOf(Y, false));
    double Got = Mod.call({X, Y})[0];
    ASSERT_TRUE(std::fabs(Got - M) <= Ulps ||
                std::fabs(std::fabs(Got - M) - std::fabs(Y)) <= Ulps)
        << Got << " vs " << M;
    ASSERT_NEAR(Rem.call({X, Y})[0], std::fmod(X, Y), Ulps);
    double B = std::fabs(X) / 5 + 0.01;
    double E = Y / 10;
    double Want = std::pow(B, E);
    // Inherited from exp2(y * log2(x)): the exp bound at y * log2(x), plus
    // the error of log2 times |y|.
    double Bound = (4 + 2 * std::fabs(E * std::log2(B))) * ulpOf(Want, false) +
                   std::fabs(E) * 4 * std::ldexp(std::fabs(Want), -23);
    ASSERT_NEAR(Pow.call({B, E})[0], Want, Bound) << B << "^" << E;
  }
  // The chains and shortcuts agree with the general form.
  for (double E : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 8.0, 9.0}) {
    JitKernel K = kernel(Jit, G, "powk", {{P}},
                         [E](LLVMIRGen &G, std::vector<IROperand *> O) {
                           return G.emitPow(
                               O[0], valuesOperand(G, {ConstantFP::get(G.floatTy, E)}));
                         });
    for (double X : {0.0, 1.5, -2.0, 0.75, 3.0})
      EXPECT_NEAR(K.call({X})[0], std::pow(X, E), 8 * ulpOf(std::pow(X, E), false))
          << X << "^" << E;
  }
  JitKernel Exp2 = kernel(Jit, G, "pow2", {{P}},
                          [](LLVMIRGen &G, std::vector<IROperand *> O) {
                            return G.emitPow(
                                valuesOperand(G, {ConstantFP::get(G.floatTy, 2.0)}),
                                O[0]);
                          });
  EXPECT_EQ(Exp2.call({10.0})[0], 1024.0);

  // cross against its definition; fma of halves is one float mad (the
  // product and the sum each rounded to float) narrowed to half.
  JitKernel Cross = kernel(Jit, G, "cross", {{P, P, P}, {P, P, P}},
                           Two([](LLVMIRGen &G, IROperand *A, IROperand *B) {
                             return G.emitCross(A, B);
                           }));
  std::vector<double> C = Cross.call({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(C, (std::vector<double>{-3, 6, -3}));
  JitKernel Fma = kernel(Jit, G, "fma", {{H}, {H}, {H}},
                         [](LLVMIRGen &G, std::vector<IROperand *> O) {
                           return G.emitFma(O[0], O[1], O[2]);
                         });
  for (int I = 0; I < 2000; ++I) {
    double A = halfValue(halfBits(D(Rng))), B = halfValue(halfBits(D(Rng))),
           Cc = halfValue(halfBits(D(Rng) * 40));
    float Product = float(A * B);
    double Want = halfValue(halfBits(double(float(double(Product) + Cc))));
    ASSERT_EQ(Fma.call({A, B, Cc})[0], Want) << A << " " << B << " " << Cc;
  }
}

} // namespace vglc_test
