// The numbers of the shaping built-ins, the determinants and inverses and
// the YUV conversions, run on the host through the JIT harness against
// double-precision references. Each check names its bound and the reason
// for it; special values are exact.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"
#include "JitHarness.h"

#include "gl_core/irgen/YuvMatrices.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace llvm;

namespace vglc_test {

namespace {
const double Ulp32 = std::ldexp(1.0, -24); // half an ulp at 1.0, float
const double Ulp16 = std::ldexp(1.0, -11); // the same for half

double clamp01(double X) { return std::min(1.0, std::max(0.0, X)); }

using Matrix = std::vector<double>; // column-major, N*N

double det(const Matrix &M, unsigned N) {
  // Gaussian elimination with partial pivoting in double.
  Matrix A = M;
  double D = 1.0;
  for (unsigned C = 0; C < N; ++C) {
    unsigned P = C;
    for (unsigned R = C + 1; R < N; ++R)
      if (std::fabs(A[C * N + R]) > std::fabs(A[C * N + P]))
        P = R;
    if (A[C * N + P] == 0.0)
      return 0.0;
    if (P != C) {
      for (unsigned K = 0; K < N; ++K)
        std::swap(A[K * N + P], A[K * N + C]);
      D = -D;
    }
    D *= A[C * N + C];
    for (unsigned R = C + 1; R < N; ++R) {
      double F = A[C * N + R] / A[C * N + C];
      for (unsigned K = C; K < N; ++K)
        A[K * N + R] -= F * A[K * N + C];
    }
  }
  return D;
}

// adj(M) / det(M), the adjugate from the cofactors in double.
Matrix adjugateInverse(const Matrix &M, unsigned N) {
  double D = det(M, N);
  Matrix Out(N * N);
  for (unsigned R = 0; R < N; ++R)
    for (unsigned C = 0; C < N; ++C) {
      Matrix Minor;
      for (unsigned K = 0; K < N; ++K)
        for (unsigned L = 0; L < N; ++L)
          if (K != C && L != R)
            Minor.push_back(M[K * N + L]);
      double Cof = (N == 1 ? 1.0 : det(Minor, N - 1)) *
                   (((R + C) % 2) ? -1.0 : 1.0);
      // inverse(C, R) = cofactor(R, C) / det: element (row C, column R).
      Out[R * N + C] = Cof / D;
    }
  return Out;
}

// A diagonally dominant matrix: well conditioned.
Matrix wellConditioned(std::mt19937 &Rng, unsigned N) {
  std::uniform_real_distribution<double> Any(-1.0, 1.0);
  Matrix M(N * N);
  for (unsigned I = 0; I < N * N; ++I)
    M[I] = static_cast<float>(Any(Rng));
  for (unsigned I = 0; I < N; ++I) {
    double &D = M[I * N + I];
    D = static_cast<float>(D + (D < 0 ? -double(N) : double(N)));
  }
  return M;
}

double maxAbs(const Matrix &M) {
  double A = 0;
  for (double X : M)
    A = std::max(A, std::fabs(X));
  return A;
}
} // namespace

class JitNumerics : public IRGenFixture {
protected:
  static IROperand *matrix(LLVMIRGen &G, const std::vector<Value *> &Vs,
                           unsigned N, uint32_t Flags = 0) {
    return matrixOperand(G, Vs, N, N, Flags);
  }
  JitHarness Jit;
};

// mix, step and smoothstep in float against the formulas in double.
// Bounds: mix rounds three times (1 - a, two products, the sum): 4 half-ulps
// of |x| + |y|. step is exact. smoothstep rounds the difference, the
// quotient and the three polynomial steps: 8 half-ulps in [0, 1].
TEST_F(JitNumerics, ShapingMixStepSmoothStepInFloat) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "shape", std::vector<Type *>(5, G.floatTy));
  auto One = [&](unsigned I) { return valuesOperand(G, {F->getArg(I)}); };
  // x, y, a, e0, e1
  Value *Mix = G.emitMix(One(0), One(1), One(2), 96)->info->getComponent(0);
  Value *Step = G.emitStep(One(3), One(0))->info->getComponent(0);
  Value *Smooth =
      G.emitSmoothStep(One(3), One(4), One(0))->info->getComponent(0);
  JitKernel K = Jit.compile(*F, {Mix, Step, Smooth});
  ASSERT_TRUE(K.valid());
  std::mt19937 Rng(125);
  std::uniform_real_distribution<float> Any(-4.0f, 4.0f), Unit(0.0f, 1.0f);
  for (int I = 0; I < 3000; ++I) {
    double X = Any(Rng), Y = Any(Rng), A = Unit(Rng);
    double E0 = Any(Rng), E1 = Any(Rng);
    if (E0 == E1)
      continue;
    SCOPED_TRACE(testing::Message() << X << " " << Y << " " << A << " " << E0
                                    << " " << E1);
    std::vector<double> Out = K.call({X, Y, A, E0, E1});
    EXPECT_NEAR(Out[0], X * (1 - A) + Y * A,
                4 * Ulp32 * (std::fabs(X) + std::fabs(Y)));
    EXPECT_EQ(Out[1], X < E0 ? 0.0 : 1.0);
    double T = clamp01((X - E0) / (E1 - E0));
    EXPECT_NEAR(Out[2], T * T * (3 - 2 * T), 8 * Ulp32 * 3);
  }
  // Ends and special values: mix reaches x and y exactly; step at the edge
  // is 1; smoothstep is 0 and 1 outside the edges, also for equal edges.
  EXPECT_EQ(K.call({2.5, -7.0, 0.0, 0.0, 1.0})[0], 2.5);
  EXPECT_EQ(K.call({2.5, -7.0, 1.0, 0.0, 1.0})[0], -7.0);
  EXPECT_EQ(K.call({0.5, 0.0, 0.0, 0.5, 1.0})[1], 1.0);
  EXPECT_EQ(K.call({-3.0, 0.0, 0.0, 0.0, 1.0})[2], 0.0);
  EXPECT_EQ(K.call({3.0, 0.0, 0.0, 0.0, 1.0})[2], 1.0);
  EXPECT_EQ(K.call({0.5, 0.0, 0.0, 0.0, 1.0})[2], 0.5);
  EXPECT_EQ(K.call({2.0, 0.0, 0.0, 1.0, 1.0})[2], 1.0);  // +inf clamped
  EXPECT_EQ(K.call({0.0, 0.0, 0.0, 1.0, 1.0})[2], 0.0);  // -inf clamped
  // Reversed edges mirror the curve.
  EXPECT_NEAR(K.call({0.25, 0.0, 0.0, 1.0, 0.0})[2], 0.84375, 8 * Ulp32);
}

// The same in half for every half x in [-2, 2] against the formulas in
// double over the same half inputs. Bounds: as above in half ulps.
TEST_F(JitNumerics, ShapingMixAndSmoothStepInHalf) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "shape16", std::vector<Type *>(3, G.halfTy));
  auto One = [&](unsigned I) { return valuesOperand(G, {F->getArg(I)}, Half); };
  Value *Mix = G.emitMix(One(0), One(1), One(2), 96)->info->getComponent(0);
  IROperand *E0 = valuesOperand(G, {ConstantFP::get(G.halfTy, -1.0)}, Half);
  IROperand *E1 = valuesOperand(G, {ConstantFP::get(G.halfTy, 1.5)}, Half);
  Value *Smooth = G.emitSmoothStep(E0, E1, One(0))->info->getComponent(0);
  JitKernel K = Jit.compile(*F, {Mix, Smooth});
  ASSERT_TRUE(K.valid());
  for (uint32_t Bits = 0; Bits < 0x10000; ++Bits) {
    double X = halfValue(uint16_t(Bits));
    if (!(std::fabs(X) <= 2.0))
      continue;
    SCOPED_TRACE(X);
    const double Y = -0.75, A = 0.375;
    std::vector<double> Out = K.call({X, Y, A});
    EXPECT_NEAR(Out[0], X * (1 - A) + Y * A,
                4 * Ulp16 * (std::fabs(X) + std::fabs(Y)));
    double T = clamp01((X + 1.0) / 2.5);
    EXPECT_NEAR(Out[1], T * T * (3 - 2 * T), 8 * Ulp16 * 3);
  }
}

// reflect, faceforward and refract of vec3 against GLSL's definitions in
// double. Bounds: a dot product of three terms and two more roundings per
// component, 8 half-ulps of the inputs' scale (unit vectors, eta <= 1.5);
// refract adds the square root: 16. faceforward and total internal
// reflection are exact.
TEST_F(JitNumerics, ShapingGeometricBuiltins) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "geom", std::vector<Type *>(10, G.floatTy));
  auto Vec = [&](unsigned First) {
    return valuesOperand(G, args(F, First, 3));
  };
  IROperand *Dot = G.emitGeometricBuiltin(Vec(3), Vec(0), 140, false);
  std::vector<const Value *> Results;
  for (IROperand *R :
       {G.emitReflect(Vec(0), Vec(3), Dot), G.emitFaceForward(Vec(3), Vec(0), Vec(6)),
        G.emitRefract(Vec(0), Vec(3), valuesOperand(G, {F->getArg(9)}))})
    for (unsigned I = 0; I < 3; ++I)
      Results.push_back(R->info->getComponent(I));
  JitKernel K = Jit.compile(*F, Results);
  ASSERT_TRUE(K.valid());

  // A unit vector of floats.
  auto Unit = [](std::mt19937 &Rng) {
    std::normal_distribution<double> N;
    double V[3];
    for (double &X : V)
      X = N(Rng);
    double L = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    std::vector<double> Out;
    for (double X : V)
      Out.push_back(static_cast<float>(X / L));
    return Out;
  };
  std::mt19937 Rng(126);
  std::uniform_real_distribution<float> Eta(0.5f, 1.5f);
  unsigned Total = 0;
  for (int Case = 0; Case < 2000; ++Case) {
    std::vector<double> I = Unit(Rng), N = Unit(Rng), R = Unit(Rng);
    double E = Eta(Rng);
    std::vector<double> In = I;
    In.insert(In.end(), N.begin(), N.end());
    In.insert(In.end(), R.begin(), R.end());
    In.push_back(E);
    std::vector<double> Out = K.call(In);
    double D = I[0] * N[0] + I[1] * N[1] + I[2] * N[2];
    double DR = R[0] * I[0] + R[1] * I[1] + R[2] * I[2];
    double Kq = 1 - E * E * (1 - D * D);
    for (unsigned C = 0; C < 3; ++C) {
      EXPECT_NEAR(Out[C], I[C] - 2 * D * N[C], 8 * Ulp32 * 3);
      if (std::fabs(DR) > 1e-5) {
        EXPECT_EQ(Out[3 + C], DR < 0 ? N[C] : -N[C]);
      }
      if (Kq < -1e-5) {
        EXPECT_EQ(Out[6 + C], 0.0);
      } else if (Kq > 1e-5) {
        double Want = E * I[C] - (E * D + std::sqrt(Kq)) * N[C];
        EXPECT_NEAR(Out[6 + C], Want, 16 * Ulp32 * 3);
      }
    }
    Total += Kq < -1e-5;
  }
  EXPECT_GT(Total, 0u); // the sample meets total internal reflection

  // faceforward with dot(Nref, I) = 0 gives -N; k < 0 gives 0 everywhere.
  std::vector<double> Out =
      K.call({1, 0, 0, 0, 1, 0, 0, 0, 1, 1.0});
  EXPECT_EQ(Out[4], -1.0);
  EXPECT_TRUE(Out[3] == 0.0 && std::signbit(Out[3]));
  EXPECT_TRUE(Out[5] == 0.0 && std::signbit(Out[5]));
  Out = K.call({0.8, 0.6, 0, 0, 1, 0, 0, 0, 1, 1.5}); // k = 1 - 2.25*0.64
  for (unsigned C = 6; C < 9; ++C)
    EXPECT_EQ(Out[C], 0.0) << C;
}

// Determinants and inverses of identities (exact) and of random
// well-conditioned matrices against det and adj/det in double; the 4x4
// product M * inverse(M) goes through the multiply-add chains as well.
// Bounds: the determinant sums at most 24 rounded products of elements
// below N + 1 in magnitude: 64 half-ulps of (N + 1)^N relative to it. The
// inverse's elements add the reciprocal (exact on the host, refined by a
// Newton step for 4x4): 128 half-ulps of the largest element.
TEST_F(JitNumerics, DeterminantAndInverseAgainstTheAdjugate) {
  std::mt19937 Rng(148);
  for (unsigned N : {2u, 3u, 4u}) {
    SCOPED_TRACE(N);
    LLVMIRGen &G = generator(4);
    Function *F = openFunction(G, "inv" + std::to_string(N),
                               std::vector<Type *>(N * N, G.floatTy));
    IROperand *M = matrix(G, args(F, 0, N * N), N);
    Value *D = G.emitDeterminant(M)->info->getComponent(0);
    IROperand *Inv = N == 2   ? G.emitMatrixInverse2(M)
                     : N == 3 ? G.emitMatrixInverse3(M)
                              : G.emitMatrixInverse4(M);
    IROperand *Product = G.emitMatrixTimesMatrix(M, Inv);
    std::vector<const Value *> Results = {D};
    for (unsigned I = 0; I < N * N; ++I)
      Results.push_back(Inv->info->getComponent(I));
    for (unsigned I = 0; I < N * N; ++I)
      Results.push_back(Product->info->getComponent(I));
    JitKernel K = Jit.compile(*F, Results);
    ASSERT_TRUE(K.valid());

    Matrix Id(N * N, 0.0);
    for (unsigned I = 0; I < N; ++I)
      Id[I * N + I] = 1.0;
    std::vector<double> Out = K.call(Id);
    EXPECT_EQ(Out[0], 1.0);
    for (unsigned I = 0; I < N * N; ++I) {
      EXPECT_EQ(Out[1 + I], Id[I]) << I;
      EXPECT_EQ(Out[1 + N * N + I], Id[I]) << I;
    }

    for (int Case = 0; Case < 300; ++Case) {
      Matrix A = wellConditioned(Rng, N);
      Out = K.call(A);
      double WantDet = det(A, N);
      EXPECT_NEAR(Out[0], WantDet, 64 * Ulp32 * std::pow(N + 1.0, N));
      Matrix Want = adjugateInverse(A, N);
      double Scale = maxAbs(Want);
      for (unsigned I = 0; I < N * N; ++I) {
        EXPECT_NEAR(Out[1 + I], Want[I], 128 * Ulp32 * Scale) << I;
        EXPECT_NEAR(Out[1 + N * N + I], Id[I], 256 * Ulp32 * N) << I;
      }
    }
  }
}

// A mediump mat3 is inverted in half: the same references, bound 32 half
// ulps of the largest element of the inverse.
TEST_F(JitNumerics, HalfInverseOfAMediumpMat3) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "inv3h", std::vector<Type *>(9, G.halfTy));
  IROperand *Inv = G.emitMatrixInverse3(matrix(G, args(F, 0, 9), 3, Half));
  JitKernel K = Jit.compile(*F, components(Inv));
  ASSERT_TRUE(K.valid());
  std::mt19937 Rng(1483);
  for (int Case = 0; Case < 300; ++Case) {
    Matrix A = wellConditioned(Rng, 3);
    for (double &X : A)
      X = halfValue(halfBits(X));
    std::vector<double> Out = K.call(A);
    Matrix Want = adjugateInverse(A, 3);
    double Scale = maxAbs(Want);
    for (unsigned I = 0; I < 9; ++I)
      EXPECT_NEAR(Out[I], Want[I], 32 * Ulp16 * Scale) << I;
  }
}

// yuv_2_rgb and rgb_2_yuv for every standard against the table's matrix in
// double (bound: three mad roundings of values below 4: 12 half-ulps of
// 4), and the two directions of one standard against each other: their
// matrices are inverses only up to the rounding of their published
// coefficients and offsets (in exact arithmetic a round trip of a colour
// in [0, 1] misses by up to 0.0228, for itu_709), so a round trip returns
// the colour within 2^-5, which a wrong digit in a coefficient breaks.
TEST_F(JitNumerics, YuvConversionsForEveryStandard) {
  const unsigned Codes[3] = {YuvStandardItu601, YuvStandardItu601FullRange,
                             YuvStandardItu709};
  std::mt19937 Rng(126);
  std::uniform_real_distribution<float> Channel(0.0f, 1.0f);
  for (unsigned S = 0; S < 3; ++S) {
    SCOPED_TRACE(S);
    LLVMIRGen &G = generator(4);
    Function *F = openFunction(G, "yuv", std::vector<Type *>(3, G.floatTy));
    Symbol *Sym = symbol("standard", 1, StcScalar, 3, uint16_t(Codes[S]), 127);
    IROperand *Standard = valuesOperand(G, {G.zeroI32});
    Standard->symbol = Sym;
    IROperand *Colour = valuesOperand(G, args(F, 0, 3));
    IROperand *Yuv = G.emitYuvConversion(Colour, Standard, 556);
    IROperand *Rgb = G.emitYuvConversion(Colour, Standard, 555);
    IROperand *Back = G.emitYuvConversion(Yuv, Standard, 555);
    std::vector<const Value *> Results;
    for (IROperand *R : {Yuv, Rgb, Back})
      for (unsigned I = 0; I < 3; ++I)
        Results.push_back(R->info->getComponent(I));
    JitKernel K = Jit.compile(*F, Results);
    ASSERT_TRUE(K.valid());
    for (int Case = 0; Case < 500; ++Case) {
      double C[3] = {Channel(Rng), Channel(Rng), Channel(Rng)};
      std::vector<double> Out = K.call({C[0], C[1], C[2]});
      for (unsigned D = 0; D < 2; ++D) {
        const float(&M)[4][3] = YuvConversionMatrices[S][D];
        for (unsigned R = 0; R < 3; ++R) {
          double Want = M[3][R];
          for (unsigned Col = 0; Col < 3; ++Col)
            Want += double(M[Col][R]) * C[Col];
          EXPECT_NEAR(Out[D * 3 + R], Want, 12 * Ulp32 * 4) << D << R;
        }
      }
      for (unsigned R = 0; R < 3; ++R)
        EXPECT_NEAR(Out[6 + R], C[R], std::ldexp(1.0, -5)) << R;
    }
  }
}

// A 16-bit colour is converted in float and narrowed once: within half a
// half-ulp of the float result, plus the float bound.
TEST_F(JitNumerics, YuvConversionOfAHalfColour) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "yuvh", std::vector<Type *>(3, G.halfTy));
  IROperand *Rgb =
      G.emitYuvConversion(valuesOperand(G, args(F, 0, 3), Half), nullptr, 555);
  JitKernel K = Jit.compile(*F, components(Rgb));
  ASSERT_TRUE(K.valid());
  const float(&M)[4][3] = YuvConversionMatrices[2][1];
  for (double Y = 0.0; Y <= 1.0; Y += 0.0625)
    for (double U = 0.0; U <= 1.0; U += 0.125)
      for (double V = 0.0; V <= 1.0; V += 0.125) {
        std::vector<double> Out = K.call({Y, U, V});
        const double C[3] = {Y, U, V};
        for (unsigned R = 0; R < 3; ++R) {
          double Want = M[3][R];
          for (unsigned Col = 0; Col < 3; ++Col)
            Want += double(M[Col][R]) * C[Col];
          EXPECT_NEAR(Out[R], Want,
                      Ulp16 * std::max(1.0, std::fabs(Want)) + 12 * Ulp32 * 4)
              << Y << " " << U << " " << V << " " << R;
        }
      }
}

} // namespace vglc_test
