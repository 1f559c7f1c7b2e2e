// The numbers the generated maths computes, run on the host through the JIT
// harness and compared with <cmath> and plain C++ references. Each check
// names its bound and the reason for it; special values are exact.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"
#include "JitHarness.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <gtest/gtest-spi.h>

#include <cmath>
#include <cstdlib>
#include <random>

using namespace llvm;

namespace vglc_test {

namespace {
constexpr uint32_t SafeNormalize = 1u << 27;
const double Pi32 = double(float(M_PI));
} // namespace

class JitNumerics : public IRGenFixture {
protected:
  ~JitNumerics() override {
    Generators.clear();
    for (vglc::Context *C : FamilyContexts)
      VGLCDestroyContext(C);
  }
  // A fragment generator whose context reports GPU family Family.
  LLVMIRGen &familyGenerator(int32_t Family, uint32_t Word0 = 0) {
    VGLC_CLIENT_INTERFACE I = Client.interface();
    I.family = Family;
    auto *C = static_cast<vglc::Context *>(VGLCCreateContext(&I));
    EXPECT_NE(C, nullptr);
    FamilyContexts.push_back(C);
    VGLC_SHADER_OPTIONS O = optionsWith(Word0);
    LLVMIRGen &G = generator(4, &O);
    G.context = C;
    return G;
  }
  std::vector<vglc::Context *> FamilyContexts;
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

} // namespace vglc_test
