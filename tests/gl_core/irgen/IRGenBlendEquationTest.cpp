// The fifteen advanced blend equations, run on the host against C++
// versions of the published formulas (premultiplied colours, X = Y = Z = 1)
// over a grid of colours in [0, 1], with float and half sources; the two
// module functions and the ClipColor rule on inputs outside [0, 1].
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"
#include "JitHarness.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace llvm;

namespace vglc_test {

namespace {
using Color = std::array<double, 4>;

// The weights add up to 1, so adding the same amount to the three channels moves the luminance by
// exactly that amount; setLum depends on this.
double lum(const Color &C) { return 0.3 * C[0] + 0.59 * C[1] + 0.11 * C[2]; }
double minOf(const Color &C) { return std::min({C[0], C[1], C[2]}); }
double maxOf(const Color &C) { return std::max({C[0], C[1], C[2]}); }

Color clipColor(Color C) {
  // Taken once before the loop, because the channels are overwritten one by one and later ones
  // must still use the original limits.
  double L = lum(C), N = minOf(C), X = maxOf(C);
  for (int K = 0; K < 3; ++K) {
    // The low side wins when both limits are exceeded. With colours in [0, 1] the luminance set
    // beforehand is not negative, so L - N is above zero whenever N is below it.
    if (N < 0)
      C[K] = L + (C[K] - L) * L / (L - N);
    else if (X > 1 && X - L != 0)
      C[K] = L + (C[K] - L) * (1 - L) / (X - L);
  }
  return C;
}
Color setLum(Color C, double L) {
  double D = L - lum(C);
  for (int K = 0; K < 3; ++K)
    C[K] += D;
  // The shift can push channels out of [0, 1]; clipping pulls them toward the luminance, which
  // stays as set.
  return clipColor(C);
}
Color setSat(Color C, double S) {
  double N = minOf(C), X = maxOf(C);
  // Stretches the range so the smallest channel becomes 0 and the largest S: (0.2, 0.5, 0.8) with
  // S = 0.3 gives (0, 0.15, 0.3). A grey has no range to stretch and becomes black, which also
  // avoids dividing by zero.
  for (int K = 0; K < 3; ++K)
    C[K] = X > N ? (C[K] - N) * S / (X - N) : 0.0;
  return C;
}

// The blended premultiplied colour of premultiplied Src and Dst; with
// Half, the unpremultiplied colours are rounded to half as the shader
// divides in the colours' own precision.
Color reference(unsigned E, const Color &Src, const Color &Dst,
                bool Half = false) {
  double As = Src[3], Ad = Dst[3];
  Color S{}, D{};
  for (int K = 0; K < 3; ++K) {
    // With alpha 0 the colour is taken as 0, so no division by zero reaches the formulas.
    S[K] = As == 0 ? 0 : Src[K] / As;
    D[K] = Ad == 0 ? 0 : Dst[K] / Ad;
    if (Half) {
      S[K] = halfValue(halfBits(S[K]));
      D[K] = halfValue(halfBits(D[K]));
    }
  }
  Color F{};
  // The first argument selects the branch. Both branches give Cd at Cs = 0.5, so the curve has no
  // jump there.
  auto hard = [](double Cs, double Cd) {
    return Cs <= 0.5 ? 2 * Cs * Cd : 1 - 2 * (1 - Cs) * (1 - Cd);
  };
  for (int K = 0; K < 3; ++K) {
    double Cs = S[K], Cd = D[K];
    switch (E) {
    case 0: F[K] = Cs * Cd; break;
    case 1: F[K] = Cs + Cd - Cs * Cd; break;
    // The same curve as case 7 with the arguments swapped, so here the destination selects the
    // branch.
    case 2: F[K] = hard(Cd, Cs); break;
    case 3: F[K] = std::min(Cs, Cd); break;
    case 4: F[K] = std::max(Cs, Cd); break;
    case 5: // Cs >= 1 tested on the premultiplied values
      // The zero destination is tested first, so Cs = 1 with Cd = 0 gives 0. With Half, Cs may
      // round up to 1 while Src[K] is still below As; the quotient is then infinite and min brings
      // it back to 1.
      F[K] = Cd <= 0 ? 0 : (As != 0 && Src[K] >= As) ? 1
                                                     : std::min(1.0, Cd / (1 - Cs));
      break;
    case 6:
      // The full destination is tested before the empty source, so Cd = 1 with Cs = 0 gives 1. The
      // second test then keeps the division away from zero.
      F[K] = (Ad != 0 && Dst[K] >= Ad) ? 1
             : Cs <= 0                  ? 0
                                        : 1 - std::min(1.0, (1 - Cd) / Cs);
      break;
    case 7: F[K] = hard(Cs, Cd); break;
    case 8:
      // The two upper forms meet at Cd = 0.25, where both add (2 * Cs - 1) * 0.25.
      F[K] = Cs <= 0.5   ? Cd - (1 - 2 * Cs) * Cd * (1 - Cd)
             : Cd <= 0.25 ? Cd + (2 * Cs - 1) * Cd * ((16 * Cd - 12) * Cd + 3)
                          : Cd + (2 * Cs - 1) * (std::sqrt(Cd) - Cd);
      break;
    case 9: F[K] = std::fabs(Cs - Cd); break;
    case 10: F[K] = Cs + Cd - 2 * Cs * Cd; break;
    // Equations 11 to 14 mix the channels, so they cannot be computed one channel at a time and
    // are filled in after the loop.
    default: break;
    }
  }
  auto sat = [](const Color &C) { return maxOf(C) - minOf(C); };
  // The last argument of setLum decides whose brightness survives: the destination's for 11 to 13,
  // the source's for 14.
  if (E == 11)
    F = setLum(setSat(S, sat(D)), lum(D));
  else if (E == 12)
    F = setLum(setSat(D, sat(S)), lum(D));
  else if (E == 13)
    F = setLum(S, lum(D));
  else if (E == 14)
    F = setLum(D, lum(S));
  Color R;
  // Weights for the overlap, the source alone and the destination alone. With As = 0.5 and Ad =
  // 0.8 they are 0.4, 0.1 and 0.4, which add up to the result alpha of 0.9.
  for (int K = 0; K < 3; ++K)
    R[K] = F[K] * As * Ad + S[K] * As * (1 - Ad) + D[K] * Ad * (1 - As);
  R[3] = As + Ad * (1 - As);
  return R;
}

// Premultiplied colours in [0, 1]: the edge cases first, then a fixed
// pseudo-random spread.
std::vector<std::pair<Color, Color>> colorPairs() {
  std::vector<std::pair<Color, Color>> Out = {
      {{0, 0, 0, 0}, {0.2, 0.4, 0.6, 0.8}},     // source alpha 0
      {{0.2, 0.4, 0.1, 0.5}, {0, 0, 0, 0}},     // destination alpha 0
      {{0.5, 0.5, 0.25, 0.5}, {0, 0.3, 0.6, 0.6}}, // Cs = 1, Cd = 0
      {{0.3, 0.0, 0.1, 0.6}, {0.8, 0.8, 0.4, 0.8}}, // Cd = 1, Cs = 0
      {{0.25, 0.1, 0.4, 0.5}, {0.25, 0.5, 0.1, 1.0}}, // Cs = 0.5, Cd = 0.25
      {{1, 1, 1, 1}, {1, 1, 1, 1}},
      {{0.3, 0.3, 0.3, 0.3}, {0.1, 0.7, 0.2, 0.9}}, // grey source
  };
  uint32_t Seed = 12345;
  auto next = [&] {
    // Unsigned arithmetic wraps by definition, so the sequence is the same on any host and a
    // failure can be repeated.
    Seed = Seed * 1103515245u + 12345u;
    return double((Seed >> 8) & 0xFFFF) / 65535.0;
  };
  for (int I = 0; I < 120; ++I) {
    Color S, D;
    // Alphas are drawn first because the channels are scaled by them; a premultiplied channel must
    // not exceed its alpha.
    S[3] = next();
    D[3] = next();
    for (int K = 0; K < 3; ++K) {
      S[K] = next() * S[3];
      D[K] = next() * D[3];
    }
    Out.push_back({S, D});
  }
  return Out;
}
} // namespace

class IRGenBlendEquation : public IRGenFixture {
protected:
  // blend<E>(vec4 S, vec4 D) of element type Ty for one equation.
  JitKernel kernel(LLVMIRGen &G, unsigned E, Type *Ty) {
    auto *V4 = FixedVectorType::get(Ty, 4);
    Function *F = openFunction(G, "blend" + std::to_string(E), {V4, V4});
    LLVMIRGen::BlendRecord Blend;
    // Both helpers are made before the equation is emitted. Building them moves the generator into
    // other functions, so the check below makes sure it is back in F.
    G.createBlendModuleFunction(true, "blendModulate", 13, Blend);
    G.createBlendModuleFunction(false, "sourceOver", 10, Blend);
    EXPECT_EQ(G.currentFunction, F);
    // The destination goes in as four scalars in an operand, while the source stays a vector.
    std::vector<Value *> D;
    for (unsigned K = 0; K < 4; ++K)
      D.push_back(G.createExtractElement(F->getArg(1), K, 0));
    IROperand *Dst = valuesOperand(G, D, Ty->isHalfTy() ? Half : 0);
    Value *R = G.emitAdvancedBlendEquation(F->getArg(0), Dst, E);
    EXPECT_EQ(R->getType(), V4);
    return Jit.compile(*F, {R});
  }
  JitHarness Jit;
};

TEST_F(IRGenBlendEquation, FloatEquationsMatchThePublishedFormulas) {
  auto Pairs = colorPairs();
  for (unsigned E = 0; E < 15; ++E) {
    SCOPED_TRACE(E);
    LLVMIRGen &G = generator(4);
    JitKernel K = kernel(G, E, G.floatTy);
    ASSERT_TRUE(K.valid());
    for (auto &[S, D] : Pairs) {
      // Rounded to float before either side sees them, so the tolerance covers differences in
      // arithmetic and not in the inputs.
      Color Sf, Df;
      for (int I = 0; I < 4; ++I) {
        Sf[I] = float(S[I]);
        Df[I] = float(D[I]);
      }
      std::vector<double> Out =
          K.call({Sf[0], Sf[1], Sf[2], Sf[3], Df[0], Df[1], Df[2], Df[3]});
      Color Want = reference(E, Sf, Df);
      for (int I = 0; I < 4; ++I)
        ASSERT_NEAR(Out[I], Want[I], 2e-5)
            << "component " << I << " of S (" << Sf[0] << ", " << Sf[1]
            << ", " << Sf[2] << ", " << Sf[3] << ") D (" << Df[0] << ", "
            << Df[1] << ", " << Df[2] << ", " << Df[3] << ")";
    }
  }
}

TEST_F(IRGenBlendEquation, HalfSourcesBlendInFloat) {
  auto Pairs = colorPairs();
  for (unsigned E = 0; E < 15; ++E) {
    SCOPED_TRACE(E);
    LLVMIRGen &G = generator(4);
    JitKernel K = kernel(G, E, G.halfTy);
    ASSERT_TRUE(K.valid());
    for (auto &[S, D] : Pairs) {
      Color Sh, Dh;
      std::vector<uint64_t> In;
      for (int I = 0; I < 4; ++I) {
        // The reference gets the value that the half bits really stand for, not the double they
        // were made from.
        Sh[I] = halfValue(halfBits(S[I]));
        In.push_back(halfBits(S[I]));
      }
      for (int I = 0; I < 4; ++I) {
        Dh[I] = halfValue(halfBits(D[I]));
        In.push_back(halfBits(D[I]));
      }
      // run() takes and returns raw bit patterns, one per lane, whereas call() in the float test
      // works on numbers.
      std::vector<uint64_t> Out = K.run(In);
      Color Want = reference(E, Sh, Dh, true);
      for (int I = 0; I < 4; ++I) {
        // Computed in float, rounded once to half.
        double Tolerance = 2e-4 + std::fabs(Want[I]) / 1024.0;
        // The relative part is one step of half's ten fraction bits; for 0.5 the whole tolerance
        // is about 0.0007. The result is in the low 16 bits of the lane.
        ASSERT_NEAR(halfValue(uint16_t(Out[I])), Want[I], Tolerance)
            << "component " << I;
      }
    }
  }
}

TEST_F(IRGenBlendEquation, ModuleFunctionsAreMadeOnce) {
  LLVMIRGen &G = generator(4);
  Function *Main = openMain(G);
  LLVMIRGen::BlendRecord Blend;
  G.createBlendModuleFunction(true, "blendModulate", 13, Blend);
  // Repeats the call above on purpose: it has to find the existing function and leave the module
  // as it is.
  G.createBlendModuleFunction(true, "blendModulate", 13, Blend);
  G.createBlendModuleFunction(false, "sourceOver", 10, Blend);
  EXPECT_EQ(G.currentFunction, Main);
  // The insertion block has to be restored too, or later code for main would land inside a helper.
  EXPECT_EQ(G.insertBlock, &Main->getEntryBlock());
  Function *M = G.module->getFunction("blendModulate");
  Function *O = G.module->getFunction("sourceOver");
  ASSERT_TRUE(M && O);
  EXPECT_EQ(M->arg_size(), 3u);
  EXPECT_EQ(O->arg_size(), 2u);
  EXPECT_TRUE(M->hasFnAttribute(Attribute::AlwaysInline));
  EXPECT_TRUE(O->hasFnAttribute(Attribute::AlwaysInline));
  unsigned Functions = 0;
  for (Function &F : *G.module)
    Functions += F.getName() == "blendModulate";
  EXPECT_EQ(Functions, 1u);
  // The return block comes last.
  EXPECT_TRUE(isa<ReturnInst>(M->back().getTerminator()));
  checkModule(*G.module, "IRGenBlendEquation", "module-functions",
              "CHECK: define private <4 x float> @blendModulate(<4 x float> "
              "%src_modulate, <4 x float> %blend, float %weight)\n"
              "CHECK: define private <4 x float> @sourceOver(<4 x float> "
              "%src_sourceOver, <4 x float> %dst)\n");
}

TEST_F(IRGenBlendEquation, ClipColorAppliesOnlyTheLowAdjustmentWhenBothAreOut) {
  LLVMIRGen &G = generator(4);
  Function *F = openFunction(G, "clip", {G.floatTy, G.floatTy, G.floatTy,
                                         G.floatTy});
  IROperand *K = valuesOperand(G, args(F, 0, 3));
  // The luminance is passed in and not computed from the colour, so the test can choose it freely.
  IROperand *L = valuesOperand(G, {F->getArg(3)});
  IROperand *R = G.emitClipColor(K, L);
  JitKernel Kn = Jit.compile(*F, {R->info->getComponent(0),
                                  R->info->getComponent(1),
                                  R->info->getComponent(2)});
  ASSERT_TRUE(Kn.valid());
  // min -0.5 < 0 and max 1.5 > 1 around l = 0.5: the low form only.
  std::vector<double> Out = Kn.call({-0.5, 0.5, 1.5, 0.5});
  // The low form scales distances from l by 0.5 / (0.5 + 0.5), so -0.5, 0.5 and 1.5 become 0, 0.5
  // and 1.
  EXPECT_NEAR(Out[0], 0.0, 1e-6);
  EXPECT_NEAR(Out[1], 0.5, 1e-6);
  EXPECT_NEAR(Out[2], 1.0, 1e-6);
  // maxv equal to l leaves the component unchanged on the high side.
  Out = Kn.call({2.0, 2.0, 2.0, 2.0});
  // Compared exactly, because maxv - l is 0 and the component has to pass through without any
  // arithmetic on it.
  EXPECT_EQ(Out[0], 2.0);
  // Only the high side out: scaled back to 1.
  Out = Kn.call({0.5, 0.5, 1.5, 0.6});
  // The expected value is 1: the distance of 0.9 above l is scaled by 0.4 / 0.9.
  EXPECT_NEAR(Out[2], 0.6 + 0.9 * 0.4 / 0.9, 1e-6);
}

} // namespace vglc_test
